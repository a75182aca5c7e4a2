// A large fill with 128-bit stores that bypass the cache: a fill of
// megabytes would push everything else out of it, and a store that misses
// the cache would first read the line it overwrites.  Only whole cache lines
// are streamed: a line that is partly streamed and partly stored as usual,
// or only partly streamed, makes the processor merge it with memory, which
// costs more than the read that streaming saves (rows of a few thousand
// bytes streamed from the lanes' alignment alone filled nearly three times
// slower than from the lines').
// The ends of a span outside its whole lines, and short spans, are set as
// the plain routine sets them; one fence at the end makes the stores
// visible before the routine returns, as ordinary stores are.
#include "corner/outline_fill_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace zefo {

namespace {

constexpr size_t LineBytes = 64;
// Spans shorter than this have few whole lines and stay with the cache.
constexpr size_t ShortSpan = 256;

void StreamSpan(uint8_t* p, size_t count, uint8_t value, __m128i lanes) {
    const size_t head = (LineBytes - (reinterpret_cast<uintptr_t>(p) & (LineBytes - 1))) &
                        (LineBytes - 1);
    std::memset(p, value, head);
    uint8_t* q = p + head;
    const size_t body = (count - head) & ~(LineBytes - 1);
    for (size_t i = 0; i < body; i += LineBytes) {
        __m128i* line = reinterpret_cast<__m128i*>(q + i);
        _mm_stream_si128(line, lanes);
        _mm_stream_si128(line + 1, lanes);
        _mm_stream_si128(line + 2, lanes);
        _mm_stream_si128(line + 3, lanes);
    }
    std::memset(q + body, value, count - head - body);
}

}  // namespace

bool SetLargeSpansSse2(uint8_t* mask, int32_t width, int32_t firstRow, int32_t rows,
                       const int64_t* rowStarts, const FillSpan* spans, uint8_t value) {
    const __m128i lanes = _mm_set1_epi8(static_cast<char>(value));
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = mask + (static_cast<int64_t>(firstRow) + r) * width;
        for (int64_t s = rowStarts[r]; s < rowStarts[r + 1]; ++s) {
            const size_t count = static_cast<size_t>(spans[s].last - spans[s].first + 1);
            if (count < ShortSpan) {
                std::memset(row + spans[s].first, value, count);
            } else {
                StreamSpan(row + spans[s].first, count, value, lanes);
            }
        }
    }
    _mm_sfence();
    return true;
}

}  // namespace zefo

#else

namespace zefo {

bool SetLargeSpansSse2(uint8_t*, int32_t, int32_t, int32_t, const int64_t*, const FillSpan*,
                       uint8_t) {
    return false;
}

}  // namespace zefo

#endif
