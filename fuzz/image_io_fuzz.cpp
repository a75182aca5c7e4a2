// The tool's image and mask loading path on arbitrary bytes.  The first byte
// chooses the pixel limit; the rest is the file.  One choice lets headers
// state as many pixels as the tool accepts by default while capping the
// decoded pixels at kPixelBudget.  There a decoder may reach the budget only
// for a size that a file of that length could fill: no format here turns
// one byte into more than kMostExpansion bytes of pixels (deflate's 1032,
// times 8 for 1-bit samples, times 4 for a palette with transparency), so
// reaching it for more means the decoder allocates for what a header states
// before checking the data.  The fuzzer's allocation limit
// (scripts/test-fuzz.sh) catches whatever is allocated before that point.
//
// Properties: decoding either succeeds with a well-formed image within the
// limit (pixels = width x height x channels, 1..4 channels) that the header
// reader describes alike, or fails with an empty image, an error kind and a
// one-line message; a limit one pixel below the image's size refuses it as
// too large while its exact size decodes the same pixels; the same bytes
// decode the same way twice; the mask loader succeeds exactly when decoding
// does and gives the 0/1 mask of the decoded image.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "image_io.h"

namespace {
// Small limits keep every allocation of a hostile header small.
constexpr int64_t kLimits[] = {int64_t{1} << 20, int64_t{1} << 12, 64, 1};
constexpr int64_t kPixelBudget = int64_t{32} << 20;
constexpr int64_t kMostExpansion = 1032 * 8 * 4;

bool OneLine(const std::string& message) {
    return !message.empty() && message.find('\n') == std::string::npos;
}

bool Empty(const DecodedImage& image) {
    return image.width == 0 && image.height == 0 && image.channels == 0 && image.pixels.empty();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    if (data[0] % 5 == 4) {
        const DecodeLimits limits{kDefaultMaxPixels, kPixelBudget};
        DecodedImage image;
        ImageError error;
        if (DecodeImageWithin(file, length, limits, &image, &error)) {
            FUZZ_REQUIRE(static_cast<int64_t>(image.pixels.size()) <= kPixelBudget);
            FUZZ_REQUIRE(image.pixels.size() ==
                         static_cast<size_t>(image.width) * image.height * image.channels);
            return 0;
        }
        FUZZ_REQUIRE(Empty(image) && error.kind != ImageErrorKind::None && OneLine(error.message));
        ImageInfo stated;
        if (error.kind == ImageErrorKind::TooLarge &&
            ReadImageInfo(file, length, kDefaultMaxPixels, &stated, nullptr)) {
            const int64_t bytes = int64_t{stated.width} * stated.height * stated.channels;
            FUZZ_REQUIRE(bytes <= kMostExpansion * static_cast<int64_t>(length) + (int64_t{1} << 20));
        }
        return 0;
    }
    const int64_t limit = kLimits[data[0] % 5];

    ImageInfo info;
    ImageError infoError;
    const bool headerRead = ReadImageInfo(file, length, limit, &info, &infoError);
    if (!headerRead) FUZZ_REQUIRE(infoError.kind != ImageErrorKind::None && OneLine(infoError.message));

    DecodedImage image;
    ImageError error;
    const bool decoded = DecodeImage(file, length, limit, &image, &error);
    if (decoded) {
        FUZZ_REQUIRE(headerRead);
        FUZZ_REQUIRE(image.width >= 1 && image.height >= 1);
        FUZZ_REQUIRE(image.channels >= 1 && image.channels <= 4);
        const int64_t pixels = int64_t{image.width} * image.height;
        FUZZ_REQUIRE(pixels <= limit);
        FUZZ_REQUIRE(image.pixels.size() == static_cast<size_t>(pixels) * static_cast<size_t>(image.channels));
        FUZZ_REQUIRE(info.width == image.width && info.height == image.height &&
                     info.channels == image.channels);
    } else {
        FUZZ_REQUIRE(Empty(image));
        FUZZ_REQUIRE(error.kind != ImageErrorKind::None && OneLine(error.message));
    }

    DecodedImage again;
    std::string message;
    FUZZ_REQUIRE(DecodeImage(file, length, limit, &again, &message) == decoded);
    FUZZ_REQUIRE(again.width == image.width && again.height == image.height &&
                 again.channels == image.channels && again.pixels == image.pixels);
    if (!decoded) FUZZ_REQUIRE(message == error.message);

    int32_t maskWidth = -1, maskHeight = -1;
    std::vector<uint8_t> mask;
    std::string maskError;
    const bool masked = DecodeMask(file, length, limit, &maskWidth, &maskHeight, &mask, &maskError);
    FUZZ_REQUIRE(masked == decoded);
    if (masked) {
        FUZZ_REQUIRE(maskWidth == image.width && maskHeight == image.height);
        FUZZ_REQUIRE(mask == MaskFromImage(image));
        FUZZ_REQUIRE(mask.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
        FUZZ_REQUIRE(OnlyZeroOne(mask));
    } else {
        FUZZ_REQUIRE(OneLine(maskError));
    }

    // The file reader stops at the image's end mark: the bytes up to it
    // decode exactly as the whole file does.
    const size_t end = ImageDataEnd(file, length);
    FUZZ_REQUIRE(end <= length);
    if (end > 0) {
        DecodedImage upToEnd;
        FUZZ_REQUIRE(DecodeImage(file, end, limit, &upToEnd, &message) == decoded);
        FUZZ_REQUIRE(upToEnd.pixels == image.pixels);
    }

    if (decoded) {
        const int64_t pixels = int64_t{image.width} * image.height;
        DecodedImage exact;
        FUZZ_REQUIRE(DecodeImage(file, length, pixels, &exact, &error));
        FUZZ_REQUIRE(exact.pixels == image.pixels);
        DecodedImage tooLarge;
        error = ImageError();
        FUZZ_REQUIRE(!DecodeImage(file, length, pixels - 1, &tooLarge, &error));
        FUZZ_REQUIRE(error.kind == ImageErrorKind::TooLarge && Empty(tooLarge));
    }
    return 0;
}
