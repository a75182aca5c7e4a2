// Binary PGM (P5) and PPM (P6) decoding.  Samples above 255 (maxval up to
// 65535, two bytes big-endian) are scaled to 8 bits with rounding.
#include "image_decode_pnm.h"

#include <string>

#include "image_checks.h"

namespace {

// Turns a binary PGM or PPM held in memory into 8-bit samples, or only into its header values. One
// cursor is shared by the parsing helpers: separators are skipped, then width, height and maxval
// are read in that order, which leaves the cursor on the byte just before the samples. The size
// limit and the number of bytes present are checked before pixels are allocated, so a short file
// with a large stated size costs no pixel memory. The header values are stored before the samples
// are looked at, which is why a header-only call works on the start of a file.
struct PnmCursor {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments; false when the data ends.
bool SkipSeparators(PnmCursor* cursor) {
    while (cursor->offset < cursor->size) {
        const uint8_t c = cursor->data[cursor->offset];
        if (c == '#') {
            // Stops on the line end without consuming it; the next round of the outer loop skips
            // it as white space.
            while (cursor->offset < cursor->size && cursor->data[cursor->offset] != '\n' &&
                   cursor->data[cursor->offset] != '\r')
                ++cursor->offset;
        } else if (IsSpace(c)) {
            ++cursor->offset;
        } else {
            return true;
        }
    }
    return false;
}

// Ended means the data ran out before the field began, so a longer read may still succeed; Bad
// means the bytes present are already wrong.
enum class FieldStatus { Done, Ended, Bad };

// One decimal header field, up to 2^32 - 1 (larger values are refused).
FieldStatus ReadField(PnmCursor* cursor, int64_t* value) {
    if (!SkipSeparators(cursor)) return FieldStatus::Ended;
    int64_t result = 0;
    size_t digits = 0;
    while (cursor->offset < cursor->size) {
        const uint8_t c = cursor->data[cursor->offset];
        if (c < '0' || c > '9') break;
        result = result * 10 + (c - '0');
        // Tested after each digit, so result stays far below the int64_t range however many digits
        // follow: 4294967295 passes and 4294967296 is refused.
        if (result > 0xFFFFFFFFll) return FieldStatus::Bad;
        ++digits;
        ++cursor->offset;
    }
    if (digits == 0) return FieldStatus::Bad;
    // A field ends with white space (or a comment), never with other bytes.
    if (cursor->offset < cursor->size) {
        const uint8_t next = cursor->data[cursor->offset];
        if (!IsSpace(next) && next != '#') return FieldStatus::Bad;
    }
    *value = result;
    // The value may then be only the first digits of a cut number. Data ending in "P6 64" gives
    // width 64, and the missing height is what reports the truncation.
    return FieldStatus::Done;
}

}  // namespace

bool DecodePnm(const uint8_t* data, size_t size, const DecodeLimits& limits, ImageInfo* info,
               DecodedImage* out, ImageError* error) {
    const uint8_t variant = size >= 2 ? data[1] : 0;
    if (variant != '5' && variant != '6') {
        const char* name = variant == '4'   ? "PBM (P4)"
                           : variant == '7' ? "PAM (P7)"
                                            : "plain-text PNM (P1/P2/P3)";
        SetImageError(error, ImageErrorKind::Unsupported,
                      std::string("unsupported image format ") + name +
                          " (use PNG, JPEG or binary PPM/PGM)");
        return false;
    }
    const int32_t channels = variant == '5' ? 1 : 3;
    const char* format = variant == '5' ? "PGM" : "PPM";
    PnmCursor cursor{data, size, 2};
    // "P5x" is ordinary text, not a damaged image. With only the two signature bytes there is
    // nothing to test, and reading the width reports the truncation.
    if (size > 2 && !IsSpace(data[2]) && data[2] != '#') {
        SetImageError(error, ImageErrorKind::NotImage,
                      "not an image (no PNG, JPEG or PPM/PGM signature)");
        return false;
    }
    int64_t fields[3] = {0, 0, 0};
    const char* names[3] = {"width", "height", "maxval"};
    for (int i = 0; i < 3; ++i) {
        const FieldStatus status = ReadField(&cursor, &fields[i]);
        if (status == FieldStatus::Ended) {
            SetImageError(error, ImageErrorKind::Truncated,
                          std::string("truncated ") + format + " (the header ends before its " +
                              names[i] + ")");
            return false;
        }
        if (status == FieldStatus::Bad) {
            SetImageError(error, ImageErrorKind::Corrupt,
                          std::string("corrupt ") + format + " header (bad " + names[i] + ")");
            return false;
        }
    }
    const int64_t width = fields[0], height = fields[1], maxval = fields[2];
    if (maxval < 1 || maxval > 65535) {
        SetImageError(error, ImageErrorKind::Corrupt,
                      std::string("corrupt ") + format + " header (maxval " +
                          std::to_string(maxval) + " is not in 1 to 65535)");
        return false;
    }
    // Must come before the sample count below, which multiplies width and height as they stand.
    if (!CheckImageSize(width, height, limits.maxPixels, error)) return false;
    // Exactly one white space byte separates the header from the samples.
    if (cursor.offset >= size) {
        SetImageError(error, ImageErrorKind::Truncated,
                      std::string("truncated ") + format + " (no sample data)");
        return false;
    }
    ++cursor.offset;
    info->width = static_cast<int32_t>(width);
    info->height = static_cast<int32_t>(height);
    info->channels = channels;
    info->format = format;
    const size_t bytesPerSample = maxval > 255 ? 2 : 1;
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) *
                           static_cast<size_t>(channels);
    // Where the samples end, worked out from the header even if those bytes are not here. The
    // 11-byte header "P6 4 2 255" plus newline is followed by 4 * 2 * 3 = 24 samples of one byte,
    // which gives 35.
    info->fileBytes = static_cast<int64_t>(cursor.offset + samples * bytesPerSample);
    if (out == nullptr) return true;

    // Dividing the bytes left avoids multiplying the sample count again, and half a sample does
    // not count: 5 bytes hold two 2-byte samples. Bytes after the last sample are ignored.
    if ((size - cursor.offset) / bytesPerSample < samples) {
        SetImageError(error, ImageErrorKind::Truncated,
                      std::string("truncated ") + format + " (the data ends early)");
        return false;
    }
    if (!AllocatePixels(info->width, info->height, channels, limits, out, error)) return false;
    const uint8_t* source = data + cursor.offset;
    // The samples are all there, so every row is written at once.
    PixelRow(out, info->height - 1);
    uint8_t* target = out->pixels.data();
    const auto top = static_cast<uint32_t>(maxval);
    for (size_t i = 0; i < samples; ++i) {
        uint32_t value = source[i * bytesPerSample];
        if (bytesPerSample == 2) value = (value << 8) | source[i * 2 + 1];
        // Scaling would push such a sample past 255 and the cast would wrap it: 200 under maxval
        // 100 gives 510, stored as 254. The rows written so far are dropped, so no partial image
        // is left in out.
        if (value > top) {
            *out = DecodedImage();
            SetImageError(error, ImageErrorKind::Corrupt,
                          std::string("corrupt ") + format + " (a sample is above maxval " +
                              std::to_string(maxval) + ")");
            return false;
        }
        // Adding half of top rounds to nearest: 512 of 1023 gives (130560 + 511) / 1023 = 128,
        // where plain division gives 127. The largest sum, 65535 * 255 + 32767, fits in 32 bits.
        target[i] = top == 255 ? static_cast<uint8_t>(value)
                               : static_cast<uint8_t>((value * 255 + top / 2) / top);
    }
    return true;
}
