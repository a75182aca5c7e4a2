// Format recognition, the shared checks, masks and file reading.
#include "image_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "image_checks.h"
#include "image_decode_jpeg.h"
#include "image_decode_png.h"
#include "image_decode_pnm.h"

namespace {

enum class Format { Png, Jpeg, Pnm, Other };

bool StartsWith(const uint8_t* data, size_t size, const char* signature, size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// Image formats that are recognised but not decoded, so that the message can
// say what the file is instead of calling it "not an image".
const char* UnsupportedFormatName(const uint8_t* data, size_t size) {
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return "GIF";
    if (StartsWith(data, size, "BM", 2) && size >= 14) return "BMP";
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) return "TIFF";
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

bool Decode(const uint8_t* data, size_t size, int64_t maxPixels, ImageInfo* info,
            DecodedImage* out, ImageError* error) {
    if (data == nullptr) size = 0;
    switch (RecogniseFormat(data, size)) {
        case Format::Png: return DecodePng(data, size, maxPixels, info, out, error);
        case Format::Jpeg: return DecodeJpeg(data, size, maxPixels, info, out, error);
        case Format::Pnm: return DecodePnm(data, size, maxPixels, info, out, error);
        case Format::Other: break;
    }
    return RefuseUnknown(data, size, error);
}

}  // namespace

bool ReadImageInfo(const uint8_t* data, size_t size, int64_t maxPixels, ImageInfo* info,
                   ImageError* error) {
    ImageInfo local;
    if (!Decode(data, size, maxPixels, &local, nullptr, error)) return false;
    if (info != nullptr) *info = local;
    return true;
}

bool DecodeImage(const uint8_t* data, size_t size, int64_t maxPixels, DecodedImage* out,
                 ImageError* error) {
    if (out == nullptr) return false;
    DecodedImage image;
    ImageInfo info;
    if (!Decode(data, size, maxPixels, &info, &image, error)) {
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

std::vector<uint8_t> MaskFromImage(const DecodedImage& image) {
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    const int32_t channels = image.channels;
    std::vector<uint8_t> mask(count, 0);
    if (channels < 1 || image.pixels.size() < count * static_cast<size_t>(channels)) return mask;
    const uint8_t* p = image.pixels.data();
    bool useAlpha = false;
    if (channels == 2 || channels == 4) {
        for (size_t i = 0; i < count && !useAlpha; ++i) useAlpha = p[i * channels + channels - 1] != 255;
    }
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
    try {
        std::vector<uint8_t> result = MaskFromImage(image);
        if (mask != nullptr) *mask = std::move(result);
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = "not enough memory for the mask";
        return false;
    }
    if (width != nullptr) *width = image.width;
    if (height != nullptr) *height = image.height;
    return true;
}

namespace {

// Reads a whole file; with refuseNonImages it stops after the first chunk
// when that does not start like an image, so a large unrelated file is not
// read into memory just to be refused.
bool ReadFile(const std::string& path, bool refuseNonImages, std::vector<uint8_t>* bytes,
              ImageError* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int code = errno;
        SetImageError(error, ImageErrorKind::Unreadable,
                      code == ENOENT ? std::string("no such file")
                                     : std::string("cannot open: ") + std::strerror(code));
        return false;
    }
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        const bool folder = S_ISDIR(status.st_mode);
        const int code = errno;
        std::fclose(file);
        SetImageError(error, ImageErrorKind::Unreadable,
                      folder ? std::string("is a folder, not a file")
                             : std::string("cannot read: ") + std::strerror(code));
        return false;
    }
    std::vector<uint8_t> contents;
    bool done = true;
    std::string failure;
    try {
        if (S_ISREG(status.st_mode) && status.st_size > 0)
            contents.reserve(static_cast<size_t>(status.st_size));
        uint8_t chunk[65536];
        for (;;) {
            const size_t got = std::fread(chunk, 1, sizeof chunk, file);
            const bool first = contents.empty();
            contents.insert(contents.end(), chunk, chunk + got);
            if (first && refuseNonImages && !std::ferror(file) &&
                RecogniseFormat(contents.data(), contents.size()) == Format::Other) {
                std::fclose(file);
                return RefuseUnknown(contents.data(), contents.size(), error);
            }
            if (got < sizeof chunk) break;
        }
        if (std::ferror(file)) {
            done = false;
            failure = std::string("cannot read: ") + std::strerror(errno);
        }
    } catch (const std::bad_alloc&) {
        done = false;
        failure = "not enough memory to read the file";
    }
    std::fclose(file);
    if (!done) {
        SetImageError(error, ImageErrorKind::Unreadable, failure);
        return false;
    }
    *bytes = std::move(contents);
    return true;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, ImageError* error) {
    return ReadFile(path, false, bytes, error);
}

bool ReadImageFile(const std::string& path, int64_t maxPixels, DecodedImage* out,
                   ImageError* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, true, &bytes, error)) return false;
    return DecodeImage(bytes.data(), bytes.size(), maxPixels, out, error);
}
