// JPEG decoding through libjpeg, from memory.  The error manager keeps the
// message and jumps back instead of ending the process; the warnings that
// mean damaged or missing image data are treated as errors too, since the
// library would otherwise hand back a partly grey picture.
#include "image_decode_jpeg.h"

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "image_checks.h"

namespace {

// A progressive file may hold any number of scans, each of which costs a
// pass over the whole image; real encoders write a dozen or so.
constexpr int kMaxScans = 100;

// What the markers say about the entropy-coded data, read before anything
// is allocated for the image.
struct JpegComponent {
    int id = 0;
    int horizontal = 1;
    int vertical = 1;
    bool scanned = false;  // appears in a scan that carries its DC values
};

struct JpegLayout {
    bool frame = false;
    uint64_t width = 0;
    uint64_t height = 0;
    int components = 0;
    JpegComponent component[10];  // libjpeg's most
    int scans = 0;
    bool shortData = false;  // a scan holds fewer bits than its blocks need
    bool cut = false;        // a segment runs past the end of the file
    size_t end = 0;          // just past the end-of-image marker, once found
};

uint64_t DivideUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Blocks of one component; the subsampled sizes round up as the decoder
// rounds them.
uint64_t BlocksOf(const JpegLayout& layout, const JpegComponent& c, int maxH, int maxV) {
    const uint64_t w = DivideUp(layout.width * static_cast<uint64_t>(c.horizontal), static_cast<uint64_t>(maxH));
    const uint64_t h = DivideUp(layout.height * static_cast<uint64_t>(c.vertical), static_cast<uint64_t>(maxV));
    return DivideUp(w, 8) * DivideUp(h, 8);
}

// Walks the markers from the start of the file: the frame header, and for
// every scan the bytes of its entropy-coded data.  Every block of a scan that
// carries DC values costs at least one bit, so a scan with fewer bits than
// blocks cannot be what the frame states.
JpegLayout ReadLayout(const uint8_t* data, size_t size) {
    JpegLayout layout;
    int maxH = 1, maxV = 1;
    size_t at = 2;
    while (at < size) {
        // As libjpeg does, bytes between segments are passed over up to the
        // next marker (0xFF 0x00 is no marker).
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < size && data[at] == 0xFF) ++at;
        if (at >= size) break;
        const uint8_t marker = data[at++];
        if (marker == 0x00) continue;
        if (marker == 0xD9) {
            layout.end = at;
            return layout;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (size - at < 2) break;
        // libjpeg skips a side segment whose stated length is below 2 as if
        // it were empty, and refuses such a frame or scan header itself.
        const size_t length = std::max<size_t>((size_t{data[at]} << 8) | data[at + 1], 2);
        if (size - at < length) break;
        const uint8_t* segment = data + at + 2;
        const size_t body = length - 2;
        at += length;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                  marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && !layout.frame && body >= 6) {
            layout.frame = true;
            layout.height = (uint64_t{segment[1]} << 8) | segment[2];
            layout.width = (uint64_t{segment[3]} << 8) | segment[4];
            const int count = segment[5];
            if (count < 1 || count > 10 || body < 6 + 3 * static_cast<size_t>(count)) return JpegLayout();
            layout.components = count;
            for (int k = 0; k < count; ++k) {
                JpegComponent& c = layout.component[k];
                c.id = segment[6 + 3 * k];
                c.horizontal = std::max(1, segment[7 + 3 * k] >> 4);
                c.vertical = std::max(1, segment[7 + 3 * k] & 15);
                maxH = std::max(maxH, c.horizontal);
                maxV = std::max(maxV, c.vertical);
            }
        }
        if (marker != 0xDA) continue;
        // A scan: its components, then entropy-coded bytes up to the next
        // marker that is not a restart (0xFF 0x00 is a stuffed data byte).
        ++layout.scans;
        const size_t count = body >= 1 ? segment[0] : 0;
        if (!layout.frame || body < 1 + 2 * count + 3) return layout;
        const bool carriesDc = segment[1 + 2 * count] == 0;
        const size_t start = at;
        while (at + 1 < size &&
               !(data[at] == 0xFF && data[at + 1] != 0x00 && (data[at + 1] < 0xD0 || data[at + 1] > 0xD7)))
            ++at;
        if (at + 1 >= size) at = size;
        if (!carriesDc) continue;
        uint64_t blocks = 0;
        for (size_t j = 0; j < count; ++j) {
            for (int k = 0; k < layout.components; ++k) {
                JpegComponent& c = layout.component[k];
                if (c.id != segment[1 + 2 * j]) continue;
                c.scanned = true;
                blocks += BlocksOf(layout, c, maxH, maxV);
            }
        }
        if (blocks > 8 * static_cast<uint64_t>(at - start)) layout.shortData = true;
    }
    layout.cut = true;
    return layout;
}

// Refuses, before anything is allocated, data that cannot fill the image
// its frame states, and files with more scans than the cap.
bool DataCanFill(const uint8_t* data, size_t size, ImageError* error) {
    JpegLayout layout = ReadLayout(data, size);
    if (!layout.frame || layout.width == 0 || layout.height == 0) return true;  // libjpeg decides
    if (layout.scans > kMaxScans) {
        SetImageError(error, ImageErrorKind::Corrupt,
                      "corrupt JPEG (more than " + std::to_string(kMaxScans) + " scans)");
        return false;
    }
    bool missing = layout.shortData;
    for (int k = 0; k < layout.components; ++k) missing = missing || !layout.component[k].scanned;
    if (!missing) return true;
    const std::string stated = std::to_string(layout.width) + " x " + std::to_string(layout.height);
    SetImageError(error, ImageErrorKind::Truncated,
                  layout.cut ? "truncated JPEG (the data ends before it fills " + stated + " pixels)"
                             : "truncated JPEG (its data cannot fill " + stated + " pixels)");
    return false;
}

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
    DecodeLimits limits;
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
    // Data that runs into the end-of-image marker before its blocks are
    // complete is a cut file, whatever else it may be.
    const bool endedEarly = code == JWRN_HIT_MARKER &&
                            reinterpret_cast<j_decompress_ptr>(common)->unread_marker == 0xD9;
    const bool truncated = code == JWRN_JPEG_EOF || endedEarly;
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
    if (!CheckImageSize(decoder->image_width, decoder->image_height, job->limits.maxPixels,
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
    if (!DataCanFill(job->data, job->size, job->error)) {
        job->failedHere = true;
        return false;
    }
    if (!AllocatePixels(width, height, channels, job->limits, job->out, job->error)) {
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
    // CMYK rows are wider than the RGB rows they become, so they go through
    // one row from libjpeg's own pool, freed with the decoder.
    JSAMPARRAY cmykRow = nullptr;
    if (cmyk) {
        cmykRow = (*decoder->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decoder), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width) * 4, 1);
    }
    while (decoder->output_scanline < decoder->output_height) {
        uint8_t* row = PixelRow(job->out, decoder->output_scanline);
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

size_t JpegDataEnd(const uint8_t* data, size_t size) { return ReadLayout(data, size).end; }

bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
                DecodedImage* out, ImageError* error) {
    JpegJob job;
    job.data = data;
    job.size = size;
    job.limits = limits;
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
