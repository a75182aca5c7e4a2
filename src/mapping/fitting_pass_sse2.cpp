// The mask mapping's row moves with 128-bit lanes: the clearing and copying
// of block rows moves 16, 8 or 4 bytes per step.
#include "mapping/fitting_pass_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace zefo {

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
    if (width == 16) {
        for (int32_t r = 0; r < height; ++r, out += stride) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), zero);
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
    if (width == 16) {
        for (int32_t r = 0; r < height; ++r, in += inStride, out += outStride) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Overlay(a, b));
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

}  // namespace zefo

#else

namespace zefo {

bool ClearRowsSse2(uint8_t*, size_t, int32_t, int32_t) { return false; }
bool OverlayRowsSse2(const uint8_t*, size_t, uint8_t*, size_t, int32_t, int32_t) { return false; }

}  // namespace zefo

#endif
