// The extension module zefo._zefo: thin bindings over the library's exports.
// The Python layer (zefo/_api.py) checks and converts the caller's arguments;
// these bindings check again whatever could make the library read or write
// outside a buffer, so that no call can crash the interpreter.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "boxed_fit.h"
#include "options.h"
#include "planes.h"
#include "polygon_corners.h"
#include "single_corner.h"
#include "video_io.h"
#include "zefo_obj.h"

#ifndef ZEFO_VERSION
#error "ZEFO_VERSION must be defined by the build"
#endif

namespace py = pybind11;

namespace {

using zefo::ContiguousPlanes;
using zefo::PlaneKind;
using zefo::StridedPlane;

using ByteArray = py::array_t<uint8_t, 0>;

// The planes borrow the numpy arrays' memory through bare pointers and hold no references. They
// stay valid because the caller's tuple keeps the arrays alive for the whole binding call.
struct ImageArguments {
    StridedPlane planes[3];
    int32_t width;
    int32_t height;
};

void CheckSize(py::ssize_t height, py::ssize_t width, const char* name) {
    if (height < 1 || width < 1)
        throw py::value_error(std::string(name) + " must have at least one row and one column");
    // The sides are tested first, so the product of two values below 2**31 cannot overflow a
    // 64-bit ssize_t. 46340 x 46340 passes with 2147395600 pixels; 65536 x 32768 is exactly 2**31
    // and is refused.
    if (height > INT32_MAX || width > INT32_MAX || height * width > INT32_MAX)
        throw py::value_error(std::string(name) + " must have fewer than 2**31 pixels");
}

// Reads Python objects and throws Python errors, so it must run while the GIL is held. No pixel is
// copied here; GatherPlanes does the gathering later, without the GIL.
ImageArguments ReadImage(const py::tuple& planes) {
    if (planes.size() != 3) throw py::value_error("image must be given as three planes");
    ImageArguments image{};
    for (size_t p = 0; p < 3; ++p) {
        const py::handle item = planes[p];
        // This tests the element type and converts nothing: a float or int64 array is refused
        // instead of being cast to bytes.
        if (!py::isinstance<ByteArray>(item))
            throw py::type_error("each image plane must be a uint8 numpy array");
        const auto array = py::reinterpret_borrow<py::array>(item);
        if (array.ndim() != 2) throw py::value_error("each image plane must be H x W");
        CheckSize(array.shape(0), array.shape(1), "image");
        // The first plane sets the size and the other two are compared with it, so one width and
        // height describe all three.
        if (p == 0) {
            image.height = static_cast<int32_t>(array.shape(0));
            image.width = static_cast<int32_t>(array.shape(1));
        } else if (array.shape(0) != image.height || array.shape(1) != image.width) {
            throw py::value_error("the three image planes must have the same shape");
        }
        // Strides are in bytes and need not be those of a packed plane: one channel of a packed H
        // x W x 3 array arrives with strides 3 * W and 3.
        image.planes[p] = {static_cast<const uint8_t*>(array.data()), array.strides(0),
                           array.strides(1)};
    }
    return image;
}

// The buffer the library rewrites: C-contiguous, writeable, of the image's size.
uint8_t* ReadMaskBuffer(const py::handle& object, const ImageArguments& image, const char* name) {
    // The array is refused rather than converted, because the result is written through this
    // pointer: a converted copy would receive it and the caller's array would stay unchanged.
    if (!py::isinstance<ByteArray>(object))
        throw py::type_error(std::string(name) + " must be a uint8 numpy array");
    auto array = py::reinterpret_borrow<py::array>(object);
    if (array.ndim() != 2 || array.shape(0) != image.height || array.shape(1) != image.width)
        throw py::value_error(std::string(name) + " must have the image's shape");
    // The library gets a pointer and a size but no strides, so the rows must follow one another
    // without gaps. A view such as a[:, ::2] fails here.
    if (!(array.flags() & py::array::c_style))
        throw py::value_error(std::string(name) + " must be C-contiguous");
    if (!array.writeable()) throw py::value_error(std::string(name) + " must be writeable");
    return static_cast<uint8_t*>(array.mutable_data());
}

// Callers keep the ContiguousPlanes in scope until the library call that uses the record has
// returned.
ImagePlanes RecordOf(const ContiguousPlanes& planes) {
    return ImagePlanes{planes.planes[0], planes.planes[1], planes.planes[2]};
}

// A failed check of the shared option table, as Python's ValueError.
void RaiseIfRefused(bool accepted, const std::string& message) {
    // The message comes by reference because callers fill it inside the expression for the first
    // argument. The order in which arguments are evaluated is not fixed, so a copy could be made
    // before the check has written its text.
    if (!accepted) throw py::value_error(message);
}

// Turns an option's spelling into its value through the shared table. An unknown option name and
// an unknown spelling both end as ValueError, the second with the text that ParseChoice wrote.
int32_t Choice(const std::string& name, const std::string& text) {
    const zefo::ChoiceOption* option = zefo::FindChoice(name);
    if (option == nullptr) throw py::value_error("no option named " + name);
    int32_t value = 0;
    std::string message;
    RaiseIfRefused(zefo::ParseChoice(*option, text, name, &value, &message), message);
    return value;
}

// Takes 64 bits so that a large Python integer reaches the range check whole; narrowing it first
// could turn it into a value that passes.
int32_t Band(int64_t band) {
    std::string message;
    RaiseIfRefused(zefo::CheckRange(band, 0, zefo::kMaxBand, "band", &message), message);
    return static_cast<int32_t>(band);
}

// Sets the four fields given by the caller and leaves the plane kind, which Fit does set,
// untouched.
std::string IgnoredOptions(int32_t method, int32_t band, int32_t size, int32_t mode) {
    zefo::FitChoice choice;
    choice.method = static_cast<zefo::FitMethod>(method);
    choice.band = band;
    choice.size = size;
    choice.mode = mode;
    return zefo::IgnoredOptionWarning(choice, "");
}

// The choice options are returned as spellings, which Choice turns into values, while block and
// band are plain integers.
py::dict Defaults() {
    py::dict defaults;
    for (const zefo::ChoiceOption* option : zefo::FitChoices())
        defaults[py::str(std::string(option->name))] = py::str(std::string(option->defaultText));
    defaults["block"] = zefo::kDefaultCornerBlock;
    defaults["band"] = 0;
    return defaults;
}

// None gives a default-made FitBox and skips the checks. Otherwise the box is converted to four
// 64-bit values and checked against the image's size.
zefo::FitBox CheckedBox(const py::object& box, const ImageArguments& image) {
    zefo::FitBox checked;
    if (box.is_none()) return checked;
    const auto values = box.cast<std::vector<int64_t>>();
    // The count must be tested before CheckBox, which receives a bare pointer without a length and
    // would read past a shorter list.
    if (values.size() != 4) throw py::value_error("box must hold four values (x0, y0, x1, y1)");
    std::string message;
    RaiseIfRefused(zefo::CheckBox(values.data(), image.width, image.height, "box", &checked,
                                  &message),
                   message);
    return checked;
}

// Compares as integers before the cast, so that no value other than the two listed kinds becomes a
// PlaneKind.
PlaneKind KindOf(int32_t planes) {
    if (planes != static_cast<int32_t>(PlaneKind::Rgb) &&
        planes != static_cast<int32_t>(PlaneKind::YCbCr))
        throw py::value_error("planes must be a plane kind of the option table");
    return static_cast<PlaneKind>(planes);
}

// Runs work with the GIL released; a failed allocation becomes the
// library's out-of-memory status.
template <class Work>
int32_t WithoutGil(Work&& work) {
    // The GIL is taken back when this object goes out of scope, on return and on an exception
    // alike. Work must therefore not touch Python objects, while the caller may raise Python
    // errors as soon as this function is back.
    py::gil_scoped_release release;
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return ZEFO_OUT_OF_MEMORY;
    }
}

// Does nothing for ZEFO_OK; otherwise out of memory becomes MemoryError, refused arguments
// ValueError and any other status RuntimeError. It needs the GIL, so it is called after WithoutGil
// has returned. The operation's name leads the text, as in "zefo.fit: not enough memory for the
// working images".
void RaiseForStatus(int32_t status, const char* operation) {
    if (status == ZEFO_OK) return;
    const std::string prefix = std::string("zefo.") + operation + ": ";
    if (status == ZEFO_OUT_OF_MEMORY) {
        // error_already_set picks up the pending Python error, so the error has to be set before
        // it is thrown.
        PyErr_SetString(PyExc_MemoryError,
                        (prefix + "not enough memory for the working images").c_str());
        throw py::error_already_set();
    }
    if (status == ZEFO_INVALID_ARGUMENT)
        throw py::value_error(prefix + "the library refused the arguments");
    throw std::runtime_error(prefix + "the library returned status " + std::to_string(status));
}

// The calling thread's workspace: repeated fits on one thread (a video loop,
// a Dask worker's thread) keep their working memory from call to call, and
// threads never share one.  Made on the thread's first fit, destroyed with
// the thread; without one (no memory for it) the stateless call runs, which
// gives the same mask.
FittingWorkspace* ThreadWorkspace() {
    struct Holder {
        FittingWorkspace* workspace = CreateFittingWorkspace();
        ~Holder() { DestroyFittingWorkspace(workspace); }
    };
    // The holder is built once per thread, so a null workspace is kept as well and creation is not
    // tried again on that thread.
    thread_local Holder holder;
    return holder.workspace;
}

// Fits the mask in place and returns the warning for an empty result ("" for
// none).
std::string Fit(const py::tuple& planes, int32_t kind, const py::handle& mask, int32_t method,
                int32_t band, int32_t size, int32_t mode, const py::object& box) {
    // Everything that reads Python objects or raises Python errors comes before WithoutGil. After
    // that the work uses plain pointers into arrays that the call's arguments keep alive.
    const ImageArguments image = ReadImage(planes);
    uint8_t* maskBytes = ReadMaskBuffer(mask, image, "mask");
    const PlaneKind planeKind = KindOf(kind);
    std::string message;
    RaiseIfRefused(zefo::CheckRange(method, 0, 1, "method", &message), message);
    RaiseIfRefused(zefo::CheckRange(band, 0, zefo::kMaxBand, "band", &message), message);
    // Only the check matters here, so the returned value is dropped: the number is looked up by
    // its decimal text and an unknown one throws.
    Choice("size", std::to_string(size));  // a block size of the table, or ValueError
    RaiseIfRefused(zefo::CheckRange(mode, 0, 2, "mode", &message), message);
    const zefo::FitBox checkedBox = CheckedBox(box, image);
    // The casts follow the range checks above, so method is 0 or 1 by now.
    const zefo::FitChoice choice{static_cast<zefo::FitMethod>(method), band, size, mode,
                                 planeKind};
    // Declared outside the lambda because the warning is built from them after the GIL has been
    // taken back.
    bool roughEmpty = false, fittedEmpty = false;
    const int32_t status = WithoutGil([&] {
        // Made inside the lambda so that a failed allocation while gathering is caught by
        // WithoutGil and reported as out of memory.
        ContiguousPlanes gathered;
        zefo::GatherPlanes(image.planes, image.width, image.height, planeKind, gathered);
        // Has to be read before FitMask, which rewrites the same bytes. The two flags together
        // tell a mask that was empty from the start from one that the fit emptied.
        roughEmpty = zefo::MaskIsEmpty(maskBytes, image.width, image.height);
        const int32_t result = zefo::FitMask(RecordOf(gathered), image.width, image.height,
                                             maskBytes, choice, checkedBox,
                                             ThreadWorkspace());
        fittedEmpty = zefo::MaskIsEmpty(maskBytes, image.width, image.height);
        return result;
    });
    // Throws on failure, so a warning is returned only for a fit that succeeded.
    RaiseForStatus(status, "fit");
    return zefo::EmptyFitWarning(roughEmpty, fittedEmpty);
}

// Replaces the marks by the polygon; returns the corners (N x 2, the
// polygon's order) and the warning for the marks ("" for none).
py::tuple FitCorners(const py::tuple& planes, int32_t kind, const py::handle& mask) {
    // Follows the same order as Fit: checks with the GIL, library work without it, then Python
    // results with it again.
    const ImageArguments image = ReadImage(planes);
    uint8_t* maskBytes = ReadMaskBuffer(mask, image, "marks");
    const PlaneKind planeKind = KindOf(kind);
    zefo::PolygonCorners found;
    const int32_t status = WithoutGil([&] {
        ContiguousPlanes gathered;
        zefo::GatherPlanes(image.planes, image.width, image.height, planeKind, gathered);
        return zefo::FitPolygonCorners(maskBytes, RecordOf(gathered), image.width, image.height,
                                       &found);
    });
    // With checked arguments the only refusal left is the size of the
    // enlarged copy that corner fitting works on.
    if (status == ZEFO_INVALID_ARGUMENT)
        throw py::value_error("image is too large for corner fitting, which works on a copy "
                              "with up to 32 more pixels on every side");
    // ZEFO_INVALID_ARGUMENT was handled above with its own text, so this covers out of memory and
    // the remaining statuses.
    RaiseForStatus(status, "fit_corners");
    // Creating a numpy array needs the GIL, so the corners wait in found until now. With no
    // corners the result is an empty 0 x 2 array.
    py::array_t<int64_t> corners({static_cast<py::ssize_t>(found.count), static_cast<py::ssize_t>(2)});
    // The unchecked view tests no indices; the loop stays inside because found.count is also the
    // array's first dimension.
    auto view = corners.mutable_unchecked<2>();
    for (int32_t k = 0; k < found.count; ++k) {
        view(k, 0) = found.corners[k].x;
        view(k, 1) = found.corners[k].y;
    }
    return py::make_tuple(corners, zefo::MarkWarning(found));
}

py::tuple RefineCorner(const py::tuple& planes, int32_t kind, int64_t x, int64_t y,
                       int64_t block) {
    const ImageArguments image = ReadImage(planes);
    const PlaneKind planeKind = KindOf(kind);
    std::string message;
    // The start must be a pixel of the image: for a width of 640, x may run from 0 to 639. All
    // three values are checked as 64-bit numbers before they are narrowed.
    RaiseIfRefused(zefo::CheckRange(x, 0, image.width - 1, "x", &message), message);
    RaiseIfRefused(zefo::CheckRange(y, 0, image.height - 1, "y", &message), message);
    RaiseIfRefused(zefo::CheckRange(block, zefo::kMinCornerBlock, zefo::kMaxCornerBlock, "block",
                                    &message),
                   message);
    // These carry the start into RefineSingleCorner and the refined position out of it.
    int32_t cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
    const int32_t status = WithoutGil([&] {
        ContiguousPlanes gathered;
        zefo::GatherPlanes(image.planes, image.width, image.height, planeKind, gathered);
        return zefo::RefineSingleCorner(RecordOf(gathered), image.width, image.height,
                                        static_cast<int32_t>(block), &cx, &cy);
    });
    if (status == ZEFO_INVALID_ARGUMENT)
        throw py::value_error("image is too large for corner refinement, which works on a copy "
                              "with 32 more pixels on every side");
    RaiseForStatus(status, "refine_corner");
    return py::make_tuple(cx, cy);
}

// One sequence's tracker.  Calls on one object are taken in turn, so that
// threads sharing it cannot run the library's state in parallel.
class SequenceTracker {
public:
    // Fits the first mask in place and fixes the frame size for the sequence. It takes no lock,
    // since no other thread can reach the object before construction ends.
    SequenceTracker(const py::tuple& planes, int32_t kind, const py::handle& mask,
                    int32_t searchRange, int32_t band) {
        const ImageArguments image = ReadImage(planes);
        uint8_t* maskBytes = ReadMaskBuffer(mask, image, "first_mask");
        const PlaneKind planeKind = KindOf(kind);
        width_ = image.width;
        height_ = image.height;
        const int32_t status = WithoutGil([&] {
            ContiguousPlanes gathered;
            zefo::GatherPlanes(image.planes, image.width, image.height, planeKind, gathered);
            const ImagePlanes record = RecordOf(gathered);
            // The braces give any field not set below a zero or its own default instead of an
            // indeterminate value.
            TrackerOptions options{};
            options.searchRange = searchRange;
            options.bandWidth = band;
            return static_cast<int32_t>(
                TrackerCreate(&tracker_, &record, image.width, image.height, maskBytes, &options));
        });
        RaiseForStatus(status, "track");
    }
    ~SequenceTracker() { TrackerDestroy(tracker_); }
    // A copy would hold the same tracker_ pointer, and both destructors would destroy it.
    SequenceTracker(const SequenceTracker&) = delete;
    SequenceTracker& operator=(const SequenceTracker&) = delete;

    void Next(const py::tuple& planes, int32_t kind, const py::handle& mask) {
        const ImageArguments image = ReadImage(planes);
        // TrackerNext takes no size, so both the frame and the output mask must have the size that
        // was given to TrackerCreate. ReadMaskBuffer then holds the mask to the frame's shape.
        if (image.width != width_ || image.height != height_)
            throw py::value_error("every frame must have the first frame's shape");
        uint8_t* maskBytes = ReadMaskBuffer(mask, image, "out");
        const PlaneKind planeKind = KindOf(kind);
        const int32_t status = WithoutGil([&] {
            // The mutex is taken after the GIL is released and given up before the GIL is taken
            // back. Holding it while waiting for the GIL could deadlock with a thread that holds
            // the GIL and waits for the mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            ContiguousPlanes gathered;
            zefo::GatherPlanes(image.planes, image.width, image.height, planeKind, gathered);
            const ImagePlanes record = RecordOf(gathered);
            return static_cast<int32_t>(TrackerNext(tracker_, &record, maskBytes));
        });
        RaiseForStatus(status, "track");
    }

private:
    // Null until TrackerCreate stores the tracker; this object owns it and destroys it in the
    // destructor.
    Tracker* tracker_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // Guards the tracker's state during Next. Threads sharing one object have their frames fitted
    // in the order in which they get this lock.
    std::mutex mutex_;
};

// The frames of a video file, decoded one by one as H x W x 3 RGB arrays.
class VideoFrames {
public:
    // A file that cannot be opened raises ValueError here, so an object that exists has an opened
    // reader.
    explicit VideoFrames(const std::string& path) : path_(path) {
        std::string error;
        if (!reader_.Open(path, int64_t{1} << 28, &error))
            throw py::value_error(path + ": " + error);
    }
    // Height comes first, as in the shape of the frames' arrays.
    py::tuple Size() const { return py::make_tuple(reader_.Info().height, reader_.Info().width); }
    // Reports the reader's stored information. Iteration does not use it: Next stops when the
    // reader says there are no more frames.
    int64_t Count() const { return reader_.Info().frameCount; }
    py::object Next() {
        DecodedImage frame;
        std::string error;
        int got = 0;
        {
            // Decoding runs without the GIL. The inner block ends before the lines below, which
            // raise Python errors and create an array and so need it back.
            py::gil_scoped_release release;
            got = reader_.Next(&frame, &error);
        }
        if (got < 0) throw py::value_error(path_ + ": " + error);
        // A negative result is an error and zero is the end of the video; StopIteration is what
        // ends a Python for loop.
        if (got == 0) throw py::stop_iteration();
        // Each frame gets a new array, so frames that the caller keeps are not overwritten by
        // later ones.
        py::array_t<uint8_t> out({static_cast<py::ssize_t>(frame.height),
                                  static_cast<py::ssize_t>(frame.width), static_cast<py::ssize_t>(3)});
        std::copy(frame.pixels.begin(), frame.pixels.end(), out.mutable_data());
        return out;
    }

private:
    std::string path_;
    VideoReader reader_;
};

}  // namespace

// The name given here must match the extension file's module name, or Python cannot find the init
// function on import.
PYBIND11_MODULE(_zefo, m) {
    m.doc() = "Bindings of the Zefo_obj library; use the zefo package instead.";
    m.attr("__version__") = ZEFO_VERSION;
    m.def("defaults", &Defaults,
          "The options' defaults, shared with the command-line tool: method, size, mode, planes, "
          "block, band.");
    m.def("choice", &Choice, py::arg("name"), py::arg("text"),
          "The value of a spelling of the choice option name (size, mode, planes); raises "
          "ValueError naming the option and what it accepts.");
    m.def("ignored_options", &IgnoredOptions, py::arg("method"), py::arg("band"), py::arg("size"),
          py::arg("mode"),
          "The warning for options the method ignores, given other than their defaults, or ''.");
    m.def("band", &Band, py::arg("band"),
          "The colour fit's band, checked: 0 (chosen by the fit) to 1024; raises ValueError.");
    // The mask parameter is a py::handle, so pybind11 passes the caller's object through as it is
    // and ReadMaskBuffer decides whether it can be used.
    m.def("fit", &Fit, py::arg("planes"), py::arg("kind"), py::arg("mask"), py::arg("method"),
          py::arg("band"), py::arg("size"), py::arg("mode"), py::arg("box"),
          "Fits the 0/1 uint8 mask (C-contiguous, rewritten in place) onto the image given "
          "as three uint8 planes; box is (x0, y0, x1, y1) or None, and pixels outside it keep "
          "their value.  Returns the warning for an empty result, or ''.");
    m.def("fit_corners", &FitCorners, py::arg("planes"), py::arg("kind"), py::arg("marks"),
          "Replaces the 0/1 uint8 marks (C-contiguous) by the filled polygon of the refined "
          "corners; returns the corners (N x 2 int64, the polygon's order) and the warning for "
          "the marks, or ''.");
    m.def("refine_corner", &RefineCorner, py::arg("planes"), py::arg("kind"), py::arg("x"),
          py::arg("y"), py::arg("block"), "Returns the refined corner (x, y), inside the image.");
    py::class_<SequenceTracker>(m, "Tracker",
                                "Tracks one object through a sequence; made from the first "
                                "frame, whose 0/1 uint8 mask it fits in place.")
        .def(py::init<const py::tuple&, int32_t, const py::handle&, int32_t, int32_t>(),
             py::arg("planes"), py::arg("kind"), py::arg("first_mask"), py::arg("search_range"),
             py::arg("band"))
        .def("next", &SequenceTracker::Next, py::arg("planes"), py::arg("kind"), py::arg("out"),
             "Fits the next frame into out (H x W uint8, C-contiguous).");
    // The object is its own iterator and therefore gives a single pass: a second loop goes on
    // where the first one stopped instead of starting again.
    py::class_<VideoFrames>(m, "VideoFrames", "The frames of a video file as RGB arrays.")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def_property_readonly("size", &VideoFrames::Size)
        .def_property_readonly("count", &VideoFrames::Count)
        .def("__iter__", [](VideoFrames& self) -> VideoFrames& { return self; },
             py::return_value_policy::reference_internal)
        .def("__next__", &VideoFrames::Next);
}
