// One end-to-end run of every export through the module, for valgrind's
// memcheck: a boundary fitting in each mode (half-resolution level, smoothing
// and margins included, and of an object clear of the borders), a colour
// fitting with the band chosen, with a narrow band and with a box, a corner
// fitting of a quadrilateral, and one corner query.  It exits with 1 when a call fails or a result is malformed; the
// memory checking itself is valgrind's.
#include <cstdio>
#include <vector>

#include "support/synthetic.h"
#include "zefo_obj.h"

namespace {
bool OnlyZeroOne(const std::vector<uint8_t>& mask) {
    for (uint8_t m : mask)
        if (m > 1) return false;
    return true;
}

int Fail(const char* what) {
    std::printf("memcheck case failed: %s\n", what);
    return 1;
}
}  // namespace

int main() {
    const int32_t w = 150, h = 110;

    // A textured ellipse touching the left border, so that margins are made.
    const std::vector<uint8_t> ellipse = EllipseMask(w, h, 30.0, 60.0, 40.0, 30.0);
    const TestImage scene = RenderObject(ellipse, w, h, 7, 6);
    const ImagePlanes planes{scene.planes[0].data(), scene.planes[1].data(), scene.planes[2].data()};
    const std::vector<uint8_t> rough = Shift(Morph(ellipse, w, h, 3), w, h, 2, -1);
    const int noBox[2] = {-1, -1};
    const int topLeft[2] = {5, 10}, bottomRight[2] = {90, 100};
    for (int mode = 0; mode <= 2; ++mode) {
        std::vector<uint8_t> mask = rough;
        if (BoundaryFitting(mask.data(), &planes, w, h, noBox, noBox, 3, mode) != ZEFO_OK)
            return Fail("BoundaryFitting");
        if (!OnlyZeroOne(mask)) return Fail("BoundaryFitting result not 0/1");
        std::printf("BoundaryFitting mode %d: IoU %.3f -> %.3f\n", mode, Iou(rough, ellipse),
                    Iou(mask, ellipse));
        mask = rough;
        if (BoundaryFitting(mask.data(), &planes, w, h, topLeft, bottomRight, 2, mode) != ZEFO_OK)
            return Fail("BoundaryFitting with a box");
    }

    // An object clear of every border of a larger frame: its window is a
    // band of whole rows, whose full-level mask is first written when the
    // half level is carried back, and only as far as the full level reads it.
    const int32_t fw = 640, fh = 480;
    const std::vector<uint8_t> inner = EllipseMask(fw, fh, 320.0, 240.0, 50.0, 40.0);
    const TestImage inside = RenderObject(inner, fw, fh, 9, 6);
    const ImagePlanes insidePlanes{inside.planes[0].data(), inside.planes[1].data(),
                                   inside.planes[2].data()};
    const std::vector<uint8_t> innerRough = Shift(Morph(inner, fw, fh, 3), fw, fh, 2, -1);
    for (int mode = 0; mode <= 2; ++mode) {
        std::vector<uint8_t> mask = innerRough;
        if (BoundaryFitting(mask.data(), &insidePlanes, fw, fh, noBox, noBox, 3, mode) != ZEFO_OK)
            return Fail("BoundaryFitting clear of the borders");
        if (!OnlyZeroOne(mask)) return Fail("BoundaryFitting clear of the borders not 0/1");
    }

    const ColourOptions colourCases[] = {{0, 0, 0}, {3, 0, 1}, {20, 10, 3}};
    for (const ColourOptions& options : colourCases) {
        std::vector<uint8_t> mask = rough;
        if (ColourFitting(mask.data(), &planes, w, h, noBox, noBox, &options) != ZEFO_OK)
            return Fail("ColourFitting");
        if (!OnlyZeroOne(mask)) return Fail("ColourFitting result not 0/1");
        std::printf("ColourFitting band %d: IoU %.3f -> %.3f\n", options.bandWidth,
                    Iou(rough, ellipse), Iou(mask, ellipse));
        mask = rough;
        if (ColourFitting(mask.data(), &planes, w, h, topLeft, bottomRight, &options) != ZEFO_OK)
            return Fail("ColourFitting with a box");
    }

    // A quadrilateral with a 3 x 3 mark near each corner.
    const std::vector<double> xs = {30.5, 120.5, 110.5, 40.5}, ys = {20.5, 30.5, 90.5, 80.5};
    const TestImage quad = RenderObject(PolygonMask(w, h, xs, ys), w, h, 11, 4);
    const ImagePlanes quadPlanes{quad.planes[0].data(), quad.planes[1].data(), quad.planes[2].data()};
    std::vector<uint8_t> marks(static_cast<size_t>(w) * h, 0);
    for (size_t k = 0; k < xs.size(); ++k)
        for (int32_t dy = 0; dy < 3; ++dy)
            for (int32_t dx = 0; dx < 3; ++dx)
                marks[static_cast<size_t>(static_cast<int32_t>(ys[k]) + 1 + dy) * w +
                      static_cast<int32_t>(xs[k]) + 2 + dx] = 1;
    if (CornerFitting(marks.data(), &quadPlanes, w, h) != ZEFO_OK) return Fail("CornerFitting");
    if (!OnlyZeroOne(marks)) return Fail("CornerFitting result not 0/1");
    std::printf("CornerFitting: IoU %.3f\n", Iou(marks, quad.truth));

    const size_t quarter = static_cast<size_t>(w / 2) * (h / 2);
    std::vector<std::vector<uint8_t>> phases(ZEFO_PHASE_IMAGE_COUNT, std::vector<uint8_t>(quarter));
    unsigned char* images[ZEFO_PHASE_IMAGE_COUNT];
    for (int i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) images[i] = phases[static_cast<size_t>(i)].data();
    if (BuildPhaseImageSet(&quadPlanes, w, h, images) != ZEFO_OK) return Fail("BuildPhaseImageSet");
    int x = 43, y = 79;
    for (int useMmx = 0; useMmx <= 1; ++useMmx)
        if (GetCornerPosition(&x, &y, quadPlanes.plane0, quadPlanes.plane1, quadPlanes.plane2,
                              images, w, h, 16, 0, useMmx) != ZEFO_OK)
            return Fail("GetCornerPosition");
    if (GetCornerAdress(nullptr, nullptr, x, y, quadPlanes.plane0, quadPlanes.plane1,
                        quadPlanes.plane2, images, w, h, 16, 0, 1) != ZEFO_OK)
        return Fail("GetCornerAdress");
    std::printf("GetCornerPosition: (43, 79) -> (%d, %d)\n", x, y);
    return 0;
}
