// SPDX-License-Identifier: Apache-2.0
// The AVX2 forms of the 16-bit operators that every AVX2 kernel of the codec repeats: the
// frame kernels of the band coders, the QMF lines, the decoder's frame, the concealment and
// the bank's lane kernels all take them from here. Each is exact where its comment says so.
// Only x86-64 builds with the AVX2 path (basicop/cpu_path.h) define them; every function
// carries the avx2 target itself, so it inlines into AVX2 code only.
#pragma once

#include <cstdint>

#include "basicop/basicop.h"
#include "basicop/cpu_path.h"

// Two 16-bit words as one 32-bit word, lo in the low half: the operand of a multiply-add
// that adds two taps at once. Not AVX2 code: the tables of every path build it.
namespace g722 {
constexpr int32_t word_pair(Word16 lo, Word16 hi) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
}  // namespace g722

#if G722_AVX2_PATH

#include <immintrin.h>

#define G722_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace g722::avx2 {

// v in every 16-bit lane (its low 16 bits, so 0x8000 reads -32768).
G722_AVX2_INLINE __m256i k16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
G722_AVX2_INLINE __m256i load16(const Word16 *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
G722_AVX2_INLINE void store16(Word16 *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// mask ? b : a, lane by lane (mask lanes all ones or all zeros).
G722_AVX2_INLINE __m256i pick(__m256i a, __m256i b, __m256i mask) { return _mm256_blendv_epi8(a, b, mask); }
// a limited to lo .. hi.
G722_AVX2_INLINE __m256i clamp16(__m256i a, int lo, int hi) {
    return _mm256_min_epi16(_mm256_max_epi16(a, k16(lo)), k16(hi));
}

// (a b) >> 15 and (a b) >> 14 per lane, rounded towards minus infinity, for products whose
// shifted value fits in 16 bits (as the static cast to 16 bits would give it otherwise): the
// high half of the product shifted up, with the top bits of the low half below it.
G722_AVX2_INLINE __m256i mul_q15(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, b), 1),
                           _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 15));
}
G722_AVX2_INLINE __m256i mul_q14(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, b), 2),
                           _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 14));
}

// (x kFactor) >> 15 for every 16-bit x, kFactor in 16384 .. 32767 (a leak factor): it is
// x + floor(x (kFactor - 32768) / 32768), and that floor is the high half of the product
// with 2 (kFactor - 32768), which fits in 16 bits. One multiply and an add.
template <int kFactor>
G722_AVX2_INLINE __m256i leak_q15(__m256i x) {
    static_assert(kFactor >= 16384 && kFactor <= 32767);
    return _mm256_add_epi16(x, _mm256_mulhi_epi16(x, k16(2 * (kFactor - 32768))));
}

// The sum of the eight 32-bit lanes (wrapping, as the lanes' own sums do).
G722_AVX2_INLINE int32_t sum32(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

}  // namespace g722::avx2

#endif  // G722_AVX2_PATH
