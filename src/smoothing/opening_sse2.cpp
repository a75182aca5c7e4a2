// The opening's fast path: the run-length encoder finds the ends of runs 16
// bytes at a time, and the opened runs are written straight into the mask
// rows instead of through a bit image, a byte image and a copy.  Both give
// exactly the plain routines' runs and bytes.
#include "interface/simd.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "smoothing/run_storage.h"

namespace {

// Bit k set when byte k of the 16 at p is zero.
inline unsigned int ZeroBits(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// First position at or after x (up to width) whose kind differs from
// object: a zero byte inside an object run, a nonzero byte otherwise.
int32_t FindChange(const uint8_t* row, int32_t x, int32_t width, bool object) {
    const unsigned int flip = object ? 0u : 0xFFFFu;
    for (; x + 32 <= width; x += 32) {
        const unsigned int changes =
            ((ZeroBits(row + x) ^ flip) & 0xFFFFu) | (((ZeroBits(row + x + 16) ^ flip) & 0xFFFFu) << 16);
        if (changes != 0) return x + __builtin_ctz(changes);
    }
    for (; x + 16 <= width; x += 16) {
        const unsigned int changes = (ZeroBits(row + x) ^ flip) & 0xFFFFu;
        if (changes != 0) return x + __builtin_ctz(changes);
    }
    while (x < width && (row[x] != 0) == object) ++x;
    return x;
}

// Runs of one row as the plain encoder writes them: a leading background
// run (empty when the row starts with object), then one at every change.
int64_t CountRowRuns(const uint8_t* row, int32_t width) {
    bool object = row[0] != 0;
    int64_t count = object ? 2 : 1;
    for (int32_t x = FindChange(row, 0, width, object); x < width; x = FindChange(row, x, width, object)) {
        object = !object;
        ++count;
    }
    return count;
}

int32_t EncodeRow(const uint8_t* row, int32_t width, int32_t* out) {
    int32_t written = 0;
    bool object = row[0] != 0;
    if (object) out[written++] = 0;
    int32_t x = 0;
    while (x < width) {
        const int32_t end = FindChange(row, x, width, object);
        out[written++] = end - x;
        x = end;
        object = !object;
    }
    return written;
}

}  // namespace

int32_t EncodeRunLengthSse2(const uint8_t* mask, RunLengthImage* out, int32_t width,
                            int32_t height) {
    if (width < 1 || height < 1) return -1;
    out->rowStart = nullptr;
    out->runs = nullptr;
    int64_t total = 0;
    for (int32_t y = 0; y < height; ++y) {
        total += CountRowRuns(mask + int64_t{y} * width, width);
        if (total > INT32_MAX) return StatusNoMemory;
    }
    if (!AllocateRunLength(out, height, total)) return StatusNoMemory;
    int32_t written = 0;
    for (int32_t y = 0; y < height; ++y) {
        out->rowStart[y] = written;
        written += EncodeRow(mask + int64_t{y} * width, width, out->runs + written);
    }
    out->rowStart[height] = written;
    return StatusDone;
}

bool WriteRunsIntoMask(const RunLengthImage* runs, uint8_t* mask, int32_t width, int32_t height,
                       int32_t left, int32_t top) {
    if (width < 1 || height < 1) return false;
    const int64_t end = int64_t{left} + width;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = mask + int64_t{y} * width;
        const int32_t first = runs->rowStart[y + top];
        const int32_t last = runs->rowStart[y + top + 1];
        int64_t x = 0;
        // Runs alternate background and object from a background run; each
        // is clipped to the mask's columns of the canvas row.
        for (int32_t i = first; i < last && x < end; ++i) {
            const int64_t runEnd = x + runs->runs[i];
            const int64_t from = x > left ? x : left;
            const int64_t to = runEnd < end ? runEnd : end;
            if (to > from) {
                std::memset(row + (from - left), ((i - first) & 1) != 0 ? 1 : 0,
                            static_cast<size_t>(to - from));
            }
            x = runEnd;
        }
    }
    return true;
}

#else

int32_t EncodeRunLengthSse2(const uint8_t*, RunLengthImage*, int32_t, int32_t) { return -1; }

bool WriteRunsIntoMask(const RunLengthImage*, uint8_t*, int32_t, int32_t, int32_t, int32_t) {
    return false;
}

#endif
