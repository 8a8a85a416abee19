// AVX2 form of the frame-long QMF correlations (frame_kernels.h): four pairs per round, each
// pair's 24-word window multiplied and added in pairs of words (two multiply-adds), and the
// four pairs' sums reduced together. Results as qmf_analysis_line and qmf_synthesis_line give
// them; n must be a multiple of 4.
#pragma once

#include "basicop/cpu_path.h"

#if G722_AVX2_PATH

#include <immintrin.h>

#include <array>

#include "sbadpcm/frame_kernels.h"

#define G722_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace g722::avx2 {

struct QmfTaps {
    __m256i first;   // coefficients of window words 0..15
    __m256i second;  // coefficients of window words 16..23, in the low half
};

G722_AVX2_INLINE QmfTaps qmf_taps(const std::array<Word16, 24> &c) {
    return QmfTaps{_mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.data())),
                   _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.data() + 16)))};
}

// Eight 32-bit partial sums whose total is the correlation of the window at t with c.
G722_AVX2_INLINE __m256i partial(const Word16 *t, const QmfTaps &c) {
    const __m256i a = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t)), c.first);
    const __m256i b = _mm256_madd_epi16(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 16))), c.second);
    return _mm256_add_epi32(a, _mm256_zextsi128_si256(_mm256_castsi256_si128(b)));
}

// The totals of four partial-sum vectors, in order.
G722_AVX2_INLINE __m128i totals(__m256i v0, __m256i v1, __m256i v2, __m256i v3) {
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(v0, v1), _mm256_hadd_epi32(v2, v3));
    return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

// Correlations with c1 and c2 of the windows of pairs k .. k + 3: the two sums shifted right
// by `shift` and saturated to 16 bits, c1's four in the low 64 bits.
template <int kShift>
G722_AVX2_INLINE __m128i correlate4(const Word16 *line, int k, const QmfTaps &c1, const QmfTaps &c2) {
    const Word16 *t = line + 2 * k;
    const __m128i s1 = totals(partial(t, c1), partial(t + 2, c1), partial(t + 4, c1), partial(t + 6, c1));
    const __m128i s2 = totals(partial(t, c2), partial(t + 2, c2), partial(t + 4, c2), partial(t + 6, c2));
    return _mm_packs_epi32(_mm_srai_epi32(s1, kShift), _mm_srai_epi32(s2, kShift));
}

G722_AVX2_INLINE void qmf_analysis_line(const Word16 *line, int n, Word16 *xl, Word16 *xh) {
    const QmfTaps sum = qmf_taps(frame::QMF_COEF_ARRAY), diff = qmf_taps(frame::QMF_ALTERNATING);
    const __m128i lo = _mm_set1_epi16(-16384), hi = _mm_set1_epi16(16383);
    for (int k = 0; k < n; k += 4) {
        const __m128i v = _mm_min_epi16(_mm_max_epi16(correlate4<15>(line, k, sum, diff), lo), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(xl + k), v);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(xh + k), _mm_unpackhi_epi64(v, v));
    }
}

G722_AVX2_INLINE void qmf_synthesis_line(const Word16 *line, int n, Word16 *out) {
    const QmfTaps even = qmf_taps(frame::QMF_ODD_TAPS), odd = qmf_taps(frame::QMF_EVEN_TAPS);
    const __m128i interleave = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    for (int k = 0; k < n; k += 4) {
        const __m128i v = correlate4<12>(line, k, even, odd);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_shuffle_epi8(v, interleave));
    }
}

// The synthesis line's words for n band pairs (n a multiple of 16): add(low, high) and
// sub(low, high), pair by pair.
G722_AVX2_INLINE void sum_difference_line(const Word16 *low, const Word16 *high, int n, Word16 *line) {
    for (int k = 0; k < n; k += 16) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(low + k));
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(high + k));
        const __m256i sum = _mm256_adds_epi16(l, h), diff = _mm256_subs_epi16(l, h);
        const __m256i a = _mm256_unpacklo_epi16(sum, diff), b = _mm256_unpackhi_epi16(sum, diff);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + 2 * k), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + 2 * k + 16), _mm256_permute2x128_si256(a, b, 0x31));
    }
}

}  // namespace g722::avx2

#endif  // G722_AVX2_PATH
