// Format recognition, the shared checks, masks and file reading.
#include "image_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_checks.h"
#include "image_decode_jpeg.h"
#include "image_decode_png.h"
#include "image_decode_pnm.h"

namespace {

// Recognises an image by its first bytes, passes it to the matching decoder, and builds the
// memory, mask and file entry points on that one path. A null out travels down to the decoders as
// a request for the header alone. Files are read in two stages into one buffer: a prefix that
// grows until the header parses, then only as much more as the image needs, after which the buffer
// is decoded like any other memory. Functions report failure by returning false and describing it
// in the error record, and results are built in locals before they reach the caller.
enum class Format { Png, Jpeg, Pnm, Other };

// The length is passed in because some signatures contain zero bytes: strlen would cut the TIFF
// one beginning with MM to two. Testing size first keeps memcmp inside the data.
bool StartsWith(const uint8_t* data, size_t size, const char* signature, size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// Image formats that are recognised but not decoded, so that the message can
// say what the file is instead of calling it "not an image".
const char* UnsupportedFormatName(const uint8_t* data, size_t size) {
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return "GIF";
    // Two letters are weak evidence, so the data must also be long enough for the 14-byte BMP file
    // header.
    if (StartsWith(data, size, "BM", 2) && size >= 14) return "BMP";
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) return "TIFF";
    // RIFF is a container used for other content too, such as WAV sound; the tag at byte 8, after
    // the length field, tells them apart.
    if (size >= 12 && StartsWith(data, size, "RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0)
        return "WebP";
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) return "HEIF/AVIF";
    if (StartsWith(data, size, "\0\0\0\x0CjP  ", 8) || StartsWith(data, size, "\xFF\x4F\xFF\x51", 4))
        return "JPEG 2000";
    if (StartsWith(data, size, "qoif", 4)) return "QOI";
    if (StartsWith(data, size, "8BPS", 4)) return "Photoshop";
    if (StartsWith(data, size, "\x76\x2F\x31\x01", 4)) return "OpenEXR";
    if (StartsWith(data, size, "\xFF\x0A", 2)) return "JPEG XL";
    return nullptr;
}

Format RecogniseFormat(const uint8_t* data, size_t size) {
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return Format::Png;
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
    // Every PNM variant, so that the decoder can name the unsupported ones.
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return Format::Pnm;
    return Format::Other;
}

// Returns false on every path, so callers can return its result directly. The named formats are
// tried before the general message.
bool RefuseUnknown(const uint8_t* data, size_t size, ImageError* error) {
    if (size == 0) {
        SetImageError(error, ImageErrorKind::NotImage, "empty file, not an image");
        return false;
    }
    if (const char* name = UnsupportedFormatName(data, size)) {
        SetImageError(error, ImageErrorKind::Unsupported,
                      std::string("unsupported image format ") + name +
                          " (use PNG, JPEG or binary PPM/PGM)");
        return false;
    }
    SetImageError(error, ImageErrorKind::NotImage,
                  "not an image (no PNG, JPEG or PPM/PGM signature)");
    return false;
}

bool Decode(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
            DecodedImage* out, ImageError* error) {
    // With size 0 every signature test fails before it touches the pointer, and null data is
    // reported as an empty file.
    if (data == nullptr) size = 0;
    switch (RecogniseFormat(data, size)) {
        case Format::Png: return DecodePng(data, size, limits, info, out, error);
        case Format::Jpeg: return DecodeJpeg(data, size, limits, info, out, error);
        case Format::Pnm: return DecodePnm(data, size, limits, info, out, error);
        case Format::Other: break;
    }
    return RefuseUnknown(data, size, error);
}

}  // namespace

// A result of 0 tells ReadImageFile to read further. PNM has no end marker and gives 0 here too;
// its end comes from the fileBytes value its decoder computes.
size_t ImageDataEnd(const uint8_t* data, size_t size) {
    if (data == nullptr) return 0;
    switch (RecogniseFormat(data, size)) {
        case Format::Png: return PngDataEnd(data, size);
        case Format::Jpeg: return JpegDataEnd(data, size);
        default: return 0;
    }
}

bool ReadImageInfo(const uint8_t* data, size_t size, int64_t maxPixels, ImageInfo* info,
                   ImageError* error) {
    // The caller's info is written only on success, and may be null.
    ImageInfo local;
    // INT64_MAX leaves the limit on pixel bytes open, so only the pixel count restricts the image.
    if (!Decode(data, size, DecodeLimits{maxPixels, INT64_MAX}, &local, nullptr, error)) return false;
    if (info != nullptr) *info = local;
    return true;
}

bool DecodeImage(const uint8_t* data, size_t size, int64_t maxPixels, DecodedImage* out,
                 ImageError* error) {
    return DecodeImageWithin(data, size, DecodeLimits{maxPixels, INT64_MAX}, out, error);
}

bool DecodeImageWithin(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       DecodedImage* out, ImageError* error) {
    // A null out would mean "header only" further down, so it is refused here and never reaches
    // Decode.
    if (out == nullptr) return false;
    DecodedImage image;
    ImageInfo info;
    if (!Decode(data, size, limits, &info, &image, error)) {
        *out = DecodedImage();
        return false;
    }
    *out = std::move(image);
    return true;
}

bool DecodeImage(const uint8_t* data, size_t size, int64_t maxPixels, DecodedImage* out,
                 std::string* error) {
    ImageError detail;
    const bool done = DecodeImage(data, size, maxPixels, out, &detail);
    if (!done && error != nullptr) *error = detail.message;
    return done;
}

// Gives one byte a pixel, 1 for object and 0 for background. Alpha decides when at least one pixel
// is not fully opaque; otherwise a pixel is object when a colour sample is not zero. With alpha in
// use, black at alpha 128 is object and white at alpha 0 is background.
std::vector<uint8_t> MaskFromImage(const DecodedImage& image) {
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    const int32_t channels = image.channels;
    std::vector<uint8_t> mask(count, 0);
    // When the buffer is smaller than the stated size, the result is an all-background mask of the
    // full size, not a read past the end.
    if (channels < 1 || image.pixels.size() < count * static_cast<size_t>(channels)) return mask;
    const uint8_t* p = image.pixels.data();
    bool useAlpha = false;
    if (channels == 2 || channels == 4) {
        // Stops at the first pixel that is not opaque. An alpha channel of nothing but 255 says
        // nothing about the object, so the colours are used instead.
        for (size_t i = 0; i < count && !useAlpha; ++i) useAlpha = p[i * channels + channels - 1] != 255;
    }
    // Alpha is left out of the colour test: it is 255 throughout on this path and would mark every
    // pixel as object.
    const int32_t colours = (channels == 2 || channels == 4) ? channels - 1 : channels;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = p + i * channels;
        bool object = false;
        if (useAlpha) {
            object = pixel[channels - 1] != 0;
        } else {
            for (int32_t c = 0; c < colours; ++c) object = object || pixel[c] != 0;
        }
        mask[i] = object ? 1 : 0;
    }
    return mask;
}

bool DecodeMask(const uint8_t* data, size_t size, int64_t maxPixels, int32_t* width,
                int32_t* height, std::vector<uint8_t>* mask, std::string* error) {
    DecodedImage image;
    if (!DecodeImage(data, size, maxPixels, &image, error)) return false;
    // Building the mask can throw when memory runs out; the exception is turned into the same
    // false and message as other failures.
    try {
        std::vector<uint8_t> result = MaskFromImage(image);
        if (mask != nullptr) *mask = std::move(result);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = "not enough memory for the mask";
        return false;
    }
    // Set only once the mask exists, so a failed call leaves both sizes untouched.
    if (width != nullptr) *width = image.width;
    if (height != nullptr) *height = image.height;
    return true;
}

namespace {

// The first read; it holds the header of nearly every file.
constexpr size_t kHeaderBytes = 65536;

// An image file open for reading; closed with the record.
struct OpenedFile {
    // -1 means nothing is open. 0 is a valid descriptor, hence the >= 0 test in the destructor.
    int descriptor = -1;
    uint64_t size = 0;
    OpenedFile() = default;
    // A copy would close the same descriptor twice, and by the second time the number might belong
    // to another open file.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (descriptor >= 0) close(descriptor);
    }
};

bool OpenImageFile(const std::string& path, OpenedFile* file, ImageError* error) {
    // Without blocking, so that a pipe nobody writes to does not hold the
    // tool before it is refused.
    file->descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file->descriptor < 0) {
        // Saved at once, because building the message strings may change errno.
        const int code = errno;
        SetImageError(error, ImageErrorKind::Unreadable,
                      code == ENOENT ? std::string("no such file")
                                     : std::string("cannot open: ") + std::strerror(code));
        return false;
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the answers hold for the very file that
    // will be read even if the path is replaced meanwhile.
    if (fstat(file->descriptor, &status) != 0) {
        SetImageError(error, ImageErrorKind::Unreadable, std::string("cannot read: ") + std::strerror(errno));
        return false;
    }
    // Opening a folder for reading succeeds on POSIX systems, so it has to be caught here.
    if (S_ISDIR(status.st_mode)) {
        SetImageError(error, ImageErrorKind::Unreadable, "is a folder, not a file");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        SetImageError(error, ImageErrorKind::Unreadable,
                      "not a regular file (a device, pipe or socket is not read as an image)");
        return false;
    }
    file->size = static_cast<uint64_t>(status.st_size);
    return true;
}

// Reads on until bytes holds want bytes or the file ends.
bool ReadUpTo(const OpenedFile& file, size_t want, std::vector<uint8_t>* bytes, ImageError* error) {
    // Reading goes on from the descriptor's current position, so bytes must hold exactly what was
    // read from this file so far. Callers keep one buffer for each opened file and do not trim it
    // between calls.
    size_t have = bytes->size();
    if (want <= have) return true;
    try {
        bytes->resize(want);
    } catch (const std::bad_alloc&) {
        bytes->resize(have);
        SetImageError(error, ImageErrorKind::NoMemory, "not enough memory to read the file");
        return false;
    }
    while (have < want) {
        const ssize_t got = read(file.descriptor, bytes->data() + have, want - have);
        // A signal interrupted the call before any byte arrived; the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            bytes->resize(have);
            SetImageError(error, ImageErrorKind::Unreadable, std::string("cannot read: ") + std::strerror(errno));
            return false;
        }
        // The file ended before the wanted size, for example because it shrank after it was
        // opened. That is still a success, so callers compare the buffer's size with what they
        // asked for.
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    // Cuts off the zero bytes that resize added but no read filled; they would otherwise pass for
    // file contents.
    bytes->resize(have);
    return true;
}

size_t FileLength(const OpenedFile& file) {
    // Where size_t is narrower than 64 bits, a huge length is capped instead of wrapping round to
    // a small one.
    return file.size > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(file.size);
}

// Opens the file and reads as far as its header: a first chunk, and more
// only while the header goes on beyond what was read.
bool ReadHeader(const std::string& path, int64_t maxPixels, OpenedFile* file,
                std::vector<uint8_t>* bytes, ImageInfo* info, ImageError* error) {
    if (!OpenImageFile(path, file, error)) return false;
    const size_t length = FileLength(*file);
    size_t want = std::min(length, kHeaderBytes);
    for (;;) {
        if (!ReadUpTo(*file, want, bytes, error)) return false;
        // The signature lies in the first bytes, so a file of another kind is refused after at
        // most 65536 bytes, whatever its size.
        if (RecogniseFormat(bytes->data(), bytes->size()) == Format::Other)
            return RefuseUnknown(bytes->data(), bytes->size(), error);
        // Kept apart from the caller's error, since a truncated header may only mean that too
        // little has been read so far.
        ImageError headerError;
        if (ReadImageInfo(bytes->data(), bytes->size(), maxPixels, info, &headerError)) return true;
        // A buffer shorter than want shows that the file really ended, and want equal to length
        // that it has all been read; in both cases another round could bring nothing new.
        const bool more = bytes->size() == want && want < length;
        if (headerError.kind != ImageErrorKind::Truncated || !more) {
            if (error != nullptr) *error = headerError;
            return false;
        }
        // Each round parses the header again from the start, so the size grows fourfold to keep
        // the rounds few. A file of 300000 bytes is tried at 65536, 262144 and then 300000.
        want = length - want < want * 3 ? length : want * 4;
    }
}

}  // namespace

bool ReadImageFileInfo(const std::string& path, int64_t maxPixels, ImageInfo* info,
                       ImageError* error) {
    OpenedFile file;
    std::vector<uint8_t> bytes;
    ImageInfo local;
    if (!ReadHeader(path, maxPixels, &file, &bytes, &local, error)) return false;
    if (info != nullptr) *info = local;
    return true;
}

bool ReadImageFile(const std::string& path, int64_t maxPixels, DecodedImage* out,
                   ImageError* error) {
    OpenedFile file;
    std::vector<uint8_t> bytes;
    ImageInfo info;
    // Cleared before anything can fail, so an error while opening or reading also leaves an empty
    // image.
    if (out != nullptr) *out = DecodedImage();
    if (!ReadHeader(path, maxPixels, &file, &bytes, &info, error)) return false;
    const size_t length = FileLength(file);
    // The smaller of this value and the file's length is read: a header may state more samples
    // than the file holds, and the decoder then reports the truncation.
    if (info.fileBytes > 0) {
        // The header fixes where the samples end.
        if (!ReadUpTo(file, std::min<uint64_t>(static_cast<uint64_t>(info.fileBytes), length), &bytes, error))
            return false;
    } else {
        // Read on in growing steps until the image's end marker has been read
        // or the file ends; whatever follows the image is never read.
        while (bytes.size() < length && ImageDataEnd(bytes.data(), bytes.size()) == 0) {
            // The end is searched for from byte 0 each time, so doubling keeps the repeated work
            // in proportion to the file. With 65536 bytes held of 150000, the next sizes are
            // 131072 and 150000.
            const size_t want = length - bytes.size() < bytes.size() ? length : bytes.size() * 2;
            const size_t before = bytes.size();
            if (!ReadUpTo(file, want, &bytes, error)) return false;
            // Without this, a file that turned out shorter than its recorded length would keep the
            // loop running for ever.
            if (bytes.size() == before) break;
        }
    }
    // Also reached when no end marker was found; the decoder then judges the bytes that are there.
    return DecodeImage(bytes.data(), bytes.size(), maxPixels, out, error);
}
