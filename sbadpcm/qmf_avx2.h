// SPDX-License-Identifier: Apache-2.0
// AVX2 form of the frame-long QMF correlations (frame_kernels.h): eight pairs per round, one
// 32-bit lane per pair, twelve multiply-adds of two taps each; no horizontal reduction.
// Results as frame::qmf_analysis_line and frame::qmf_synthesis_line give them.
#pragma once

#include "basicop/cpu_path.h"

#if G722_AVX2_PATH

#include <immintrin.h>

#include <array>

#include "basicop/avx2_ops.h"
#include "sbadpcm/frame_kernels.h"

namespace g722::avx2 {

using TapPairs = frame::TapPairs<8>;
using QmfTaps = frame::QmfTapPairs<8>;

// The correlations with c1 and c2 of the windows of pairs k .. k + 7, in pair order.
G722_AVX2_INLINE void correlate8(const Word16 *line, int k, const TapPairs &c1, const TapPairs &c2, __m256i *s1,
                                 __m256i *s2) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    for (int q = 0; q < 12; ++q) {
        const __m256i v = load16(line + 2 * k + 2 * q);
        a = _mm256_add_epi32(a, _mm256_madd_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(c1.v[q]))));
        b = _mm256_add_epi32(b, _mm256_madd_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(c2.v[q]))));
    }
    *s1 = a;
    *s2 = b;
}

// qmf_analysis_line for n pairs, n a multiple of 8.
G722_AVX2_INLINE void qmf_analysis_line(const Word16 *line, int n, Word16 *xl, Word16 *xh) {
    const __m256i lo = _mm256_set1_epi16(-16384), hi = _mm256_set1_epi16(16383);
    for (int k = 0; k < n; k += 8) {
        __m256i sum, diff;
        correlate8(line, k, QmfTaps::sum, QmfTaps::diff, &sum, &diff);
        // Saturated to 16 bits, in the order sums 0..7, differences 0..7, then limited.
        __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(sum, 15), _mm256_srai_epi32(diff, 15));
        v = _mm256_permute4x64_epi64(v, 0xD8);
        v = _mm256_min_epi16(_mm256_max_epi16(v, lo), hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(xl + k), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(xh + k), _mm256_extracti128_si256(v, 1));
    }
}

// qmf_synthesis_line for n pairs, n a multiple of 8.
G722_AVX2_INLINE void qmf_synthesis_line(const Word16 *line, int n, Word16 *out) {
    const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    for (int k = 0; k < n; k += 8) {
        __m256i even, odd;
        correlate8(line, k, QmfTaps::odd, QmfTaps::even, &even, &odd);
        // y0 and y1 of pairs k .. k + 3 in the low half, k + 4 .. k + 7 in the high half.
        const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(even, 12), _mm256_srai_epi32(odd, 12));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k), _mm256_shuffle_epi8(v, interleave));
    }
}

// The synthesis line's words for n band pairs (n a multiple of 16): add(low, high) and
// sub(low, high), pair by pair.
G722_AVX2_INLINE void sum_difference_line(const Word16 *low, const Word16 *high, int n, Word16 *line) {
    for (int k = 0; k < n; k += 16) {
        const __m256i l = load16(low + k);
        const __m256i h = load16(high + k);
        const __m256i sum = _mm256_adds_epi16(l, h), diff = _mm256_subs_epi16(l, h);
        const __m256i a = _mm256_unpacklo_epi16(sum, diff), b = _mm256_unpackhi_epi16(sum, diff);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + 2 * k), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + 2 * k + 16), _mm256_permute2x128_si256(a, b, 0x31));
    }
}

}  // namespace g722::avx2

#endif  // G722_AVX2_PATH
