// The mask mapping's fast path: each iteration reduces only the parent
// windows that the blocks read, and the clearing and copying of block rows
// moves 16, 8 or 4 bytes per step.  The mask comes out exactly as the plain
// mapping leaves it: every window is reduced from the mask as it stands at
// the iteration's start, before any block is cleared, and no other part of
// the mask phases is ever read.
#include "mapping/fitting_pass_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "imaging/phase_images_sse2.h"
#include "mapping/boundary_blocks.h"

namespace {

inline __m128i Load4(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}
inline void Store4(uint8_t* p, __m128i v) {
    const int32_t bytes = _mm_cvtsi128_si32(v);
    std::memcpy(p, &bytes, sizeof bytes);
}

// Where in is nonzero, in; elsewhere out.
inline __m128i Overlay(__m128i in, __m128i out) {
    const __m128i keep = _mm_cmpeq_epi8(in, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(keep, out), _mm_andnot_si128(keep, in));
}

}  // namespace

bool BuildMaskWindowsSse2(const BoundaryBlock* table, int32_t count, const uint8_t* mask,
                          int32_t width, int32_t height, int32_t averaging,
                          uint8_t* const* maskPhases) {
    const int32_t reducedWidth = width / 2;
    const int32_t reducedHeight = height / 2;
    if (reducedWidth < 1 || reducedHeight < 1) return false;
    for (int32_t i = 0; i < count; ++i) {
        const BoundaryBlock& block = table[i];
        if (!MapsInside(block, width, height, reducedWidth, reducedHeight)) continue;
        uint8_t* phase = maskPhases[block.phase];
        if (phase == nullptr) return false;
        BuildPhaseWindowSse2(mask, width, height, block.phase, averaging, /*maskVote=*/1,
                             block.reducedOffset % reducedWidth, block.reducedOffset / reducedWidth,
                             block.blockWidth, block.blockHeight, phase);
    }
    return true;
}

bool ClearRowsSse2(uint8_t* out, size_t stride, int32_t width, int32_t height) {
    const __m128i zero = _mm_setzero_si128();
    // The block sizes of the passes get a loop each.
    if (width == 4) {
        for (int32_t r = 0; r < height; ++r, out += stride) Store4(out, zero);
        return true;
    }
    if (width == 8) {
        for (int32_t r = 0; r < height; ++r, out += stride) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), zero);
        }
        return true;
    }
    for (int32_t r = 0; r < height; ++r, out += stride) {
        int32_t c = 0;
        for (; c + 16 <= width; c += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), zero);
        if (c + 8 <= width) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), zero);
            c += 8;
        }
        if (c + 4 <= width) {
            Store4(out + c, zero);
            c += 4;
        }
        for (; c < width; ++c) out[c] = 0;
    }
    return true;
}

bool OverlayRowsSse2(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                     int32_t width, int32_t height) {
    if (width == 4) {
        for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
            Store4(out, Overlay(Load4(in), Load4(out)));
        }
        return true;
    }
    if (width == 8) {
        for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), Overlay(a, b));
        }
        return true;
    }
    for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
        int32_t c = 0;
        for (; c + 16 <= width; c += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), Overlay(a, b));
        }
        if (c + 8 <= width) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + c));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + c));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), Overlay(a, b));
            c += 8;
        }
        if (c + 4 <= width) {
            Store4(out + c, Overlay(Load4(in + c), Load4(out + c)));
            c += 4;
        }
        for (; c < width; ++c) {
            if (in[c] != 0) out[c] = in[c];
        }
    }
    return true;
}

#else

bool BuildMaskWindowsSse2(const BoundaryBlock*, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                          uint8_t* const*) {
    return false;
}
bool ClearRowsSse2(uint8_t*, size_t, int32_t, int32_t) { return false; }
bool OverlayRowsSse2(const uint8_t*, size_t, uint8_t*, size_t, int32_t, int32_t) { return false; }

#endif
