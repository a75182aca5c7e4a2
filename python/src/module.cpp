// The extension module zefo._zefo: thin bindings over the library's exports.
// The Python layer (zefo/_api.py) checks and converts the caller's arguments;
// these bindings check again whatever could make the library read or write
// outside a buffer, so that no call can crash the interpreter.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "corners.h"
#include "planes.h"
#include "zefo_obj.h"

#ifndef ZEFO_VERSION
#error "ZEFO_VERSION must be defined by the build"
#endif

namespace py = pybind11;

namespace {

using ByteArray = py::array_t<uint8_t, 0>;

struct ImageArguments {
    StridedPlane planes[3];
    int32_t width;
    int32_t height;
};

void CheckSize(py::ssize_t height, py::ssize_t width, const char* name) {
    if (height < 1 || width < 1)
        throw py::value_error(std::string(name) + " must have at least one row and one column");
    if (height > INT32_MAX || width > INT32_MAX || height * width > INT32_MAX)
        throw py::value_error(std::string(name) + " must have fewer than 2**31 pixels");
}

ImageArguments ReadImage(const py::tuple& planes) {
    if (planes.size() != 3) throw py::value_error("image must be given as three planes");
    ImageArguments image{};
    for (size_t p = 0; p < 3; ++p) {
        const py::handle item = planes[p];
        if (!py::isinstance<ByteArray>(item))
            throw py::type_error("each image plane must be a uint8 numpy array");
        const auto array = py::reinterpret_borrow<py::array>(item);
        if (array.ndim() != 2) throw py::value_error("each image plane must be H x W");
        CheckSize(array.shape(0), array.shape(1), "image");
        if (p == 0) {
            image.height = static_cast<int32_t>(array.shape(0));
            image.width = static_cast<int32_t>(array.shape(1));
        } else if (array.shape(0) != image.height || array.shape(1) != image.width) {
            throw py::value_error("the three image planes must have the same shape");
        }
        image.planes[p] = {static_cast<const uint8_t*>(array.data()), array.strides(0),
                           array.strides(1)};
    }
    return image;
}

// The buffer the library rewrites: C-contiguous, writeable, of the image's size.
uint8_t* ReadMaskBuffer(const py::handle& object, const ImageArguments& image, const char* name) {
    if (!py::isinstance<ByteArray>(object))
        throw py::type_error(std::string(name) + " must be a uint8 numpy array");
    auto array = py::reinterpret_borrow<py::array>(object);
    if (array.ndim() != 2 || array.shape(0) != image.height || array.shape(1) != image.width)
        throw py::value_error(std::string(name) + " must have the image's shape");
    if (!(array.flags() & py::array::c_style))
        throw py::value_error(std::string(name) + " must be C-contiguous");
    if (!array.writeable()) throw py::value_error(std::string(name) + " must be writeable");
    return static_cast<uint8_t*>(array.mutable_data());
}

PlaneKind Kind(bool ycbcr) { return ycbcr ? PlaneKind::YCbCr : PlaneKind::Rgb; }

// Runs work with the GIL released; a failed allocation becomes the
// library's out-of-memory status.
template <class Work>
int32_t WithoutGil(Work&& work) {
    py::gil_scoped_release release;
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return ZEFO_OUT_OF_MEMORY;
    }
}

void RaiseForStatus(int32_t status, const char* operation) {
    if (status == ZEFO_OK) return;
    const std::string prefix = std::string("zefo.") + operation + ": ";
    if (status == ZEFO_OUT_OF_MEMORY) {
        PyErr_SetString(PyExc_MemoryError,
                        (prefix + "not enough memory for the working images").c_str());
        throw py::error_already_set();
    }
    if (status == ZEFO_INVALID_ARGUMENT)
        throw py::value_error(prefix + "the library refused the arguments");
    throw std::runtime_error(prefix + "the library returned status " + std::to_string(status));
}

void Fit(const py::tuple& planes, bool ycbcr, const py::handle& mask, int32_t sizeCode,
         int32_t mode, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const ImageArguments image = ReadImage(planes);
    uint8_t* maskBytes = ReadMaskBuffer(mask, image, "mask");
    const int32_t topLeft[2] = {x0, y0};
    const int32_t bottomRight[2] = {x1, y1};
    const int32_t status = WithoutGil([&] {
        ContiguousPlanes gathered;
        GatherPlanes(image.planes, image.width, image.height, Kind(ycbcr), gathered);
        const ImagePlanes record{gathered.planes[0], gathered.planes[1], gathered.planes[2]};
        return static_cast<int32_t>(BoundaryFitting(maskBytes, &record, image.width,
                                                    image.height, topLeft, bottomRight,
                                                    sizeCode, mode));
    });
    RaiseForStatus(status, "fit");
}

void FitColour(const py::tuple& planes, bool ycbcr, const py::handle& mask, int32_t band,
               int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const ImageArguments image = ReadImage(planes);
    uint8_t* maskBytes = ReadMaskBuffer(mask, image, "mask");
    const int32_t topLeft[2] = {x0, y0};
    const int32_t bottomRight[2] = {x1, y1};
    const ColourOptions options{band, 0, 0};
    const int32_t status = WithoutGil([&] {
        ContiguousPlanes gathered;
        GatherPlanes(image.planes, image.width, image.height, Kind(ycbcr), gathered);
        const ImagePlanes record{gathered.planes[0], gathered.planes[1], gathered.planes[2]};
        return static_cast<int32_t>(ColourFitting(maskBytes, &record, image.width, image.height,
                                                  topLeft, bottomRight, &options));
    });
    RaiseForStatus(status, "fit");
}

py::array_t<int64_t> FitCorners(const py::tuple& planes, bool ycbcr, const py::handle& mask) {
    const ImageArguments image = ReadImage(planes);
    uint8_t* maskBytes = ReadMaskBuffer(mask, image, "marks");
    int32_t xs[MaxMarkCorners], ys[MaxMarkCorners], count = 0;
    const int32_t status = WithoutGil([&] {
        ContiguousPlanes gathered;
        GatherPlanes(image.planes, image.width, image.height, Kind(ycbcr), gathered);
        return FitCornerMarks(maskBytes, gathered, image.width, image.height, xs, ys, &count);
    });
    // With checked arguments the only refusal left is the size of the
    // enlarged copy that corner fitting works on.
    if (status == ZEFO_INVALID_ARGUMENT)
        throw py::value_error("image is too large for corner fitting, which works on a copy "
                              "with up to 32 more pixels on every side");
    RaiseForStatus(status, "fit_corners");
    py::array_t<int64_t> corners({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(2)});
    auto view = corners.mutable_unchecked<2>();
    for (int32_t k = 0; k < count; ++k) {
        view(k, 0) = xs[k];
        view(k, 1) = ys[k];
    }
    return corners;
}

py::tuple RefineCorner(const py::tuple& planes, bool ycbcr, int32_t x, int32_t y,
                       int32_t block) {
    const ImageArguments image = ReadImage(planes);
    if (x < 0 || x >= image.width) throw py::value_error("x must lie inside the image");
    if (y < 0 || y >= image.height) throw py::value_error("y must lie inside the image");
    if (block < 1) throw py::value_error("block must be at least 1");
    const int32_t status = WithoutGil([&] {
        ContiguousPlanes gathered;
        GatherPlanes(image.planes, image.width, image.height, Kind(ycbcr), gathered);
        return RefineOneCorner(gathered, image.width, image.height, &x, &y, block);
    });
    RaiseForStatus(status, "refine_corner");
    return py::make_tuple(x, y);
}

}  // namespace

PYBIND11_MODULE(_zefo, m) {
    m.doc() = "Bindings of the Zefo_obj library; use the zefo package instead.";
    m.attr("__version__") = ZEFO_VERSION;
    m.def("fit", &Fit, py::arg("planes"), py::arg("ycbcr"), py::arg("mask"),
          py::arg("size_code"), py::arg("mode"), py::arg("x0"), py::arg("y0"), py::arg("x1"),
          py::arg("y1"),
          "Fits the 0/1 uint8 mask (C-contiguous, rewritten in place) onto the image given "
          "as three uint8 planes; x0..y1 is the box, -1 in all four for none.");
    m.def("fit_colour", &FitColour, py::arg("planes"), py::arg("ycbcr"), py::arg("mask"),
          py::arg("band"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
          "Fits the 0/1 uint8 mask (C-contiguous, rewritten in place) by its colours; band 0 "
          "lets the library choose; x0..y1 is the box, -1 in all four for none.");
    m.def("fit_corners", &FitCorners, py::arg("planes"), py::arg("ycbcr"), py::arg("marks"),
          "Replaces the 0/1 uint8 marks (C-contiguous) by the filled polygon of the refined "
          "corners and returns the corners as an N x 2 int64 array.");
    m.def("refine_corner", &RefineCorner, py::arg("planes"), py::arg("ycbcr"), py::arg("x"),
          py::arg("y"), py::arg("block"), "Returns the refined corner (x, y).");
}
