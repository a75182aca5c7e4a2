// PNG decoding through libpng, from memory.  libpng reports errors by a long
// jump; the frame that sets the jump point holds no C++ objects, and every
// resource lives in a record that the caller releases on both paths.
#include "image_decode_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "image_checks.h"

namespace {

struct PngJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
    int64_t maxPixels = 0;
    ImageInfo* info = nullptr;
    DecodedImage* out = nullptr;  // nullptr: header only
    ImageError* error = nullptr;
    std::vector<png_bytep>* rows = nullptr;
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

// Runs between the jump point and the end of decoding.
bool RunPng(PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_structp png = job->png;
    png_infop info = job->pngInfo;
    // The caller's pixel limit governs, not libpng's own default.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!CheckImageSize(width, height, job->maxPixels, job->error)) {
        job->failedHere = true;
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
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
    if (!AllocatePixels(static_cast<int32_t>(width), static_cast<int32_t>(height), channels,
                        job->out, job->error)) {
        job->failedHere = true;
        return false;
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    if (png_get_rowbytes(png, info) != stride) {
        std::snprintf(job->message, sizeof job->message, "unexpected row size");
        return false;
    }
    try {
        job->rows->resize(height);
    } catch (const std::bad_alloc&) {
        SetImageError(job->error, ImageErrorKind::NoMemory, "not enough memory for the rows");
        job->failedHere = true;
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y) (*job->rows)[y] = job->out->pixels.data() + y * stride;
    png_read_image(png, job->rows->data());
    // Reading on to the end checks the remaining chunks, so a file cut after
    // its image data is still reported as truncated.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, int64_t maxPixels, ImageInfo* info,
               DecodedImage* out, ImageError* error) {
    std::vector<png_bytep> rows;
    PngJob job;
    job.data = data;
    job.size = size;
    job.maxPixels = maxPixels;
    job.info = info;
    job.out = out;
    job.error = error;
    job.rows = &rows;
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
        auto bigEndian = [&](size_t at) {
            return (int64_t{data[at]} << 24) | (int64_t{data[at + 1]} << 16) |
                   (int64_t{data[at + 2]} << 8) | int64_t{data[at + 3]};
        };
        if (!CheckImageSize(bigEndian(16), bigEndian(20), maxPixels, error)) {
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
