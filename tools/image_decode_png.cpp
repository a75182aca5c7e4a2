// PNG decoding through libpng, from memory.  libpng reports errors by a long
// jump; the frame that sets the jump point holds no C++ objects, and every
// resource lives in a record that the caller releases on both paths.
#include "image_decode_png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "image_checks.h"

namespace {

struct PngJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
    DecodeLimits limits;
    ImageInfo* info = nullptr;
    DecodedImage* out = nullptr;  // nullptr: header only
    ImageError* error = nullptr;
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    bool truncated = false;
    bool failedHere = false;  // the error was already described
    char message[160] = {};
};

void ReadFromMemory(png_structp png, png_bytep destination, size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->size - job->offset) {
        job->truncated = true;
        png_error(png, "unexpected end of data");
    }
    std::memcpy(destination, job->data + job->offset, length);
    job->offset += length;
}

void KeepError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

uint32_t BigEndian32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Deflate turns one byte into at most 1032 (a 258-byte match in two bits),
// so image data of N bytes cannot inflate to more than about 1032 N.
constexpr uint64_t kMostInflation = 1032;
constexpr uint64_t kInflationSlack = 1024;

// The chunks as far as the data goes: the bytes of image data they hold and
// where the end chunk ends (0 while it is not in the data).
struct PngChunks {
    uint64_t imageData = 0;
    size_t end = 0;
};

PngChunks WalkChunks(const uint8_t* data, size_t size) {
    PngChunks chunks;
    for (size_t at = 8; size >= at + 8;) {
        const uint64_t length = BigEndian32(data + at);
        const uint64_t present = std::min<uint64_t>(length, size - at - 8);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) chunks.imageData += present;
        if (present < length || size - at - 8 - length < 4) break;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) {
            chunks.end = at + 8 + length + 4;
            break;
        }
        at += 8 + length + 4;
    }
    return chunks;
}

// Whether the image data chunks hold enough bytes to fill the size the
// header states, checked before the pixels are allocated: a small file that
// states a huge image is refused without costing the memory it states.
bool ImageDataCanFill(const uint8_t* data, size_t size, ImageError* error) {
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return true;  // libpng decides
    const uint64_t width = BigEndian32(data + 16);
    const uint64_t height = BigEndian32(data + 20);
    const uint64_t depth = data[24];
    const uint64_t samples = data[25] == 0 ? 1 : data[25] == 2 ? 3 : data[25] == 3 ? 1
                             : data[25] == 4 ? 2 : data[25] == 6 ? 4 : 0;
    if (samples == 0 || depth == 0 || depth > 16) return true;
    const uint64_t imageData = WalkChunks(data, size).imageData;
    // Sides below 2^31 and at most 64 bits a pixel: the row fits 38 bits, and
    // the product is compared without overflow.
    const uint64_t rowBytes = (width * samples * depth + 7) / 8;
    const uint64_t most = imageData * kMostInflation + kInflationSlack;
    if (height <= most / std::max<uint64_t>(rowBytes, 1)) return true;
    SetImageError(error, ImageErrorKind::Truncated,
                  "truncated PNG (" + std::to_string(imageData) +
                      " bytes of image data cannot fill " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels)");
    return false;
}

// Runs between the jump point and the end of decoding.
bool RunPng(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_structp png = job->png;
    png_infop info = job->pngInfo;
    // The caller's pixel limit governs, not libpng's own default.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Text and colour profiles are never used: skipping them keeps their
    // compressed contents from being inflated, and the other side chunks
    // are kept small and few.
    static const png_byte kSkipped[] = "iCCP\0iTXt\0tEXt\0zTXt\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 4);
    png_set_chunk_malloc_max(png, 8 << 20);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!CheckImageSize(width, height, job->limits.maxPixels, job->error)) {
        job->failedHere = true;
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if (channels < 1 || channels > 4 || png_get_bit_depth(png, info) != 8) {
        std::snprintf(job->message, sizeof job->message, "unexpected sample layout");
        return false;
    }
    job->info->width = static_cast<int32_t>(width);
    job->info->height = static_cast<int32_t>(height);
    job->info->channels = channels;
    job->info->format = "PNG";
    if (job->out == nullptr) return true;
    if (!ImageDataCanFill(job->data, job->size, job->error)) {
        job->failedHere = true;
        return false;
    }
    if (!AllocatePixels(static_cast<int32_t>(width), static_cast<int32_t>(height), channels,
                        job->limits, job->out, job->error)) {
        job->failedHere = true;
        return false;
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    if (png_get_rowbytes(png, info) != stride) {
        std::snprintf(job->message, sizeof job->message, "unexpected row size");
        return false;
    }
    // Row by row straight into the pixels: libpng keeps only its own two
    // row buffers, and an interlaced image fills each row over its passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, PixelRow(job->out, y), nullptr);
    // Reading on to the end checks the remaining chunks, so a file cut after
    // its image data is still reported as truncated.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

size_t PngDataEnd(const uint8_t* data, size_t size) { return WalkChunks(data, size).end; }

bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
               DecodedImage* out, ImageError* error) {
    PngJob job;
    job.data = data;
    job.size = size;
    job.limits = limits;
    job.info = info;
    job.out = out;
    job.error = error;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, KeepError, IgnoreWarning);
    if (job.png == nullptr) {
        SetImageError(error, ImageErrorKind::NoMemory, "not enough memory for the PNG decoder");
        return false;
    }
    job.pngInfo = png_create_info_struct(job.png);
    if (job.pngInfo == nullptr) {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        SetImageError(error, ImageErrorKind::NoMemory, "not enough memory for the PNG decoder");
        return false;
    }
    // libpng reads on to the first data chunk before it reports the size;
    // the size in the header chunk is checked first, so an oversized image
    // is refused from its first 33 bytes.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        if (!CheckImageSize(BigEndian32(data + 16), BigEndian32(data + 20), limits.maxPixels, error)) {
            png_destroy_read_struct(&job.png, &job.pngInfo, nullptr);
            return false;
        }
    }
    png_set_read_fn(job.png, &job, ReadFromMemory);
    const bool done = RunPng(&job);
    png_destroy_read_struct(&job.png, &job.pngInfo, nullptr);
    if (done) return true;
    if (out != nullptr) *out = DecodedImage();
    if (job.failedHere) return false;
    if (job.truncated) {
        SetImageError(error, ImageErrorKind::Truncated, "truncated PNG (the data ends early)");
    } else if (std::strstr(job.message, "is zero") != nullptr) {
        SetImageError(error, ImageErrorKind::ZeroSize,
                      std::string("image has zero width or height (") + job.message + ")");
    } else {
        SetImageError(error, ImageErrorKind::Corrupt,
                      std::string("corrupt PNG (") + job.message + ")");
    }
    return false;
}
