// JPEG decoding through libjpeg, from memory.  The error manager keeps the
// message and jumps back instead of ending the process; the warnings that
// mean damaged or missing image data are treated as errors too, since the
// library would otherwise hand back a partly grey picture.
#include "image_decode_jpeg.h"

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "image_checks.h"

namespace {

// A progressive file may hold any number of scans, each of which costs a
// pass over the whole image; real encoders write a dozen or so.
constexpr int kMaxScans = 1000;

struct JpegJob {
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    bool created = false;
    ImageErrorKind kind = ImageErrorKind::Corrupt;
    bool failedHere = false;
    char message[JMSG_LENGTH_MAX] = {};
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t maxPixels = 0;
    ImageInfo* info = nullptr;
    DecodedImage* out = nullptr;
    ImageError* error = nullptr;
};

JpegJob* JobOf(j_common_ptr common) { return static_cast<JpegJob*>(common->client_data); }

[[noreturn]] void JumpBack(JpegJob* job) { std::longjmp(job->jump, 1); }

void KeepErrorAndJump(j_common_ptr common) {
    JpegJob* job = JobOf(common);
    (*common->err->format_message)(common, job->message);
    job->kind = ImageErrorKind::Corrupt;
    JumpBack(job);
}

void CheckMessage(j_common_ptr common, int level) {
    if (level >= 0) return;  // trace messages
    const int code = common->err->msg_code;
    const bool truncated = code == JWRN_JPEG_EOF;
    const bool damaged = code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
                         code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL ||
                         code == JWRN_BOGUS_PROGRESSION;
    if (!truncated && !damaged) return;
    JpegJob* job = JobOf(common);
    (*common->err->format_message)(common, job->message);
    job->kind = truncated ? ImageErrorKind::Truncated : ImageErrorKind::Corrupt;
    JumpBack(job);
}

void IgnoreOutput(j_common_ptr) {}

void LimitScans(j_common_ptr common) {
    auto* decoder = reinterpret_cast<j_decompress_ptr>(common);
    if (decoder->input_scan_number <= kMaxScans) return;
    JpegJob* job = JobOf(common);
    std::snprintf(job->message, sizeof job->message, "more than %d scans", kMaxScans);
    job->kind = ImageErrorKind::Corrupt;
    JumpBack(job);
}

uint8_t Scale255(int32_t a, int32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// Runs between the jump point and the end of decoding; holds no C++ objects.
bool RunJpeg(JpegJob* job) {
    if (setjmp(job->jump)) return false;
    j_decompress_ptr decoder = &job->decoder;
    // The zeroed record is safe to destroy even if creation fails half-way.
    job->created = true;
    jpeg_create_decompress(decoder);
    decoder->client_data = job;
    job->progress.progress_monitor = LimitScans;
    decoder->progress = &job->progress;
    jpeg_mem_src(decoder, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(decoder, TRUE);
    if (!CheckImageSize(decoder->image_width, decoder->image_height, job->maxPixels,
                        job->error)) {
        job->failedHere = true;
        return false;
    }
    int32_t channels = 3;
    bool cmyk = false;
    switch (decoder->jpeg_color_space) {
        case JCS_GRAYSCALE:
            decoder->out_color_space = JCS_GRAYSCALE;
            channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            decoder->out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
            decoder->out_color_space = JCS_RGB;
            break;
    }
    const auto width = static_cast<int32_t>(decoder->image_width);
    const auto height = static_cast<int32_t>(decoder->image_height);
    job->info->width = width;
    job->info->height = height;
    job->info->channels = channels;
    job->info->format = "JPEG";
    if (job->out == nullptr) return true;
    if (!AllocatePixels(width, height, channels, job->out, job->error)) {
        job->failedHere = true;
        return false;
    }
    jpeg_start_decompress(decoder);
    if (static_cast<int32_t>(decoder->output_width) != width ||
        static_cast<int32_t>(decoder->output_height) != height ||
        decoder->output_components != (cmyk ? 4 : channels)) {
        std::snprintf(job->message, sizeof job->message, "unexpected output layout");
        return false;
    }
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    uint8_t* pixels = job->out->pixels.data();
    // CMYK rows are wider than the RGB rows they become, so they go through
    // one row from libjpeg's own pool, freed with the decoder.
    JSAMPARRAY cmykRow = nullptr;
    if (cmyk) {
        cmykRow = (*decoder->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decoder), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width) * 4, 1);
    }
    while (decoder->output_scanline < decoder->output_height) {
        const size_t y = decoder->output_scanline;
        uint8_t* row = pixels + y * stride;
        if (!cmyk) {
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(decoder, rows, 1);
            continue;
        }
        jpeg_read_scanlines(decoder, cmykRow, 1);
        const uint8_t* source = cmykRow[0];
        // Files with the Adobe marker store CMYK inverted, as nearly all do.
        const bool inverted = decoder->saw_Adobe_marker != 0;
        for (int32_t x = 0; x < width; ++x) {
            int32_t c = source[4 * x], m = source[4 * x + 1], yellow = source[4 * x + 2],
                    k = source[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yellow = 255 - yellow;
                k = 255 - k;
            }
            row[3 * x] = Scale255(c, k);
            row[3 * x + 1] = Scale255(m, k);
            row[3 * x + 2] = Scale255(yellow, k);
        }
    }
    jpeg_finish_decompress(decoder);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, int64_t maxPixels, ImageInfo* info,
                DecodedImage* out, ImageError* error) {
    JpegJob job;
    job.data = data;
    job.size = size;
    job.maxPixels = maxPixels;
    job.info = info;
    job.out = out;
    job.error = error;
    job.decoder.err = jpeg_std_error(&job.errors);
    job.errors.error_exit = KeepErrorAndJump;
    job.errors.emit_message = CheckMessage;
    job.errors.output_message = IgnoreOutput;
    // The error hooks find the job through client_data even before the
    // decoder is created.
    job.decoder.client_data = &job;
    const bool done = RunJpeg(&job);
    if (job.created) jpeg_destroy_decompress(&job.decoder);
    if (done) return true;
    if (out != nullptr) *out = DecodedImage();
    if (job.failedHere) return false;
    if (job.kind == ImageErrorKind::Truncated) {
        SetImageError(error, ImageErrorKind::Truncated, "truncated JPEG (the data ends early)");
    } else {
        SetImageError(error, ImageErrorKind::Corrupt,
                      std::string("corrupt JPEG (") + job.message + ")");
    }
    return false;
}
