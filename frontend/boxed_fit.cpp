// The boxed fit.
#include "boxed_fit.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace zefo {

namespace {

// Runs the chosen fit on a mask and, when a box is present, undoes what the fit changed outside
// it. FitMask checks the box, copies the whole mask, lets RunMethod pick the colour fit or one of
// the two block fits, and then writes the copy back around the box. Without a box it goes straight
// to RunMethod with no checks or copy of its own.
int RunMethod(const ImagePlanes& planes, int32_t width, int32_t height, uint8_t* mask,
              const FitChoice& choice, const int topLeft[2], const int bottomRight[2],
              FittingWorkspace* workspace) {
    if (choice.method == FitMethod::Colour) {
        const ColourOptions options{choice.band, 0, 0};
        return ColourFitting(mask, &planes, width, height, topLeft, bottomRight, &options);
    }
    if (workspace != nullptr)
        return BoundaryFittingWithWorkspace(workspace, mask, &planes, width, height, topLeft,
                                            bottomRight, SizeCodeOf(choice.size), choice.mode);
    return BoundaryFitting(mask, &planes, width, height, topLeft, bottomRight,
                           SizeCodeOf(choice.size), choice.mode);
}

}  // namespace

int FitMask(const ImagePlanes& planes, int32_t width, int32_t height, uint8_t* mask,
            const FitChoice& choice, const FitBox& box, FittingWorkspace* workspace) {
    // With no box all four coordinates go in as -1, whatever box.x0 and the others hold.
    const int topLeft[2] = {box.present ? box.x0 : -1, box.present ? box.y0 : -1};
    const int bottomRight[2] = {box.present ? box.x1 : -1, box.present ? box.y1 : -1};
    if (!box.present)
        return RunMethod(planes, width, height, mask, choice, topLeft, bottomRight, workspace);
    // x1 and y1 are inclusive, so x1 == width would make the row copy below start past the row's
    // end.
    if (mask == nullptr || width < 1 || height < 1 || box.x0 < 0 || box.y0 < 0 ||
        box.x1 < box.x0 || box.y1 < box.y0 || box.x1 >= width || box.y1 >= height)
        return ZEFO_INVALID_ARGUMENT;

    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> before;
    try {
        // The copy has to come before the fit, which rewrites mask in place.
        before.assign(mask, mask + w * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return ZEFO_OUT_OF_MEMORY;
    }
    const int status =
        RunMethod(planes, width, height, mask, choice, topLeft, bottomRight, workspace);
    if (status != ZEFO_OK) return status;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = before.data() + static_cast<size_t>(y) * w;
        uint8_t* out = mask + static_cast<size_t>(y) * w;
        if (y < box.y0 || y > box.y1) {
            std::copy(in, in + w, out);
            continue;
        }
        // For width 10, x0 3 and x1 6 this restores columns 0 to 2 and 7 to 9; a box touching an
        // edge gives an empty range there.
        std::copy(in, in + box.x0, out);
        std::copy(in + box.x1 + 1, in + w, out + box.x1 + 1);
    }
    return ZEFO_OK;
}

bool MaskIsEmpty(const uint8_t* mask, int32_t width, int32_t height) {
    // A zero area counts as empty, since all_of holds for an empty range.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    return std::all_of(mask, mask + count, [](uint8_t value) { return value == 0; });
}

const char* EmptyFitWarning(bool roughEmpty, bool fittedEmpty) {
    if (!fittedEmpty) return "";
    if (roughEmpty) return "the rough mask has no object pixel, so the fitted mask is empty";
    return "the fit left no object pixel, so the fitted mask is empty";
}

}  // namespace zefo
