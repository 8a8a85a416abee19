// SPDX-License-Identifier: Apache-2.0
// Exact fast forms of the operators and steps that the concealment's hot loops repeat: each
// gives the same result as the operator chain it replaces for every input, or for the inputs
// its comment names (the caller keeps the chain for the others).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "basicop/basicop.h"
#include "basicop/checked.h"
#include "basicop/cpu_path.h"
#include "state/records.h"

#if G722_AVX2_PATH
#include "basicop/avx2_ops.h"
#endif

namespace g722 {

// norm_l by a leading-zero count: the shifts that bring L (or ~L for negative L) into
// 0x40000000..0x7FFFFFFF are its leading zeros less one; 0 gives 0, -1 gives 31.
inline Word16 norm_l_fast(Word32 L) {
    if (L == 0) return 0;
    const uint32_t v = static_cast<uint32_t>(L < 0 ? ~L : L);
    return static_cast<Word16>(std::countl_zero(v) - 1);
}

// div_s by one integer division: for 0 < a < b the fifteen restoring steps give exactly
// floor(a * 32768 / b). Every other operand pair goes to div_s itself.
inline Word16 div_s_fast(Word16 a, Word16 b) {
    if (a > 0 && a < b) return static_cast<Word16>((Word32{a} << 15) / b);
    return div_s(a, b);
}

// L_Extract without its L_msu: lo = (L >> 1) - hi * 32768 is the 15 bits of L below its high
// word, for every L.
inline void L_Extract_fast(Word32 L, Word16 *hi, Word16 *lo) {
    *hi = static_cast<Word16>(L >> 16);
    *lo = static_cast<Word16>((L >> 1) & 0x7FFF);
}

// The double-precision products for low words within 0..32767, as L_Extract leaves them.
// No mult can saturate (that needs a low word of -32768). In Mpy_32 the value is below
// 2 (hi1 + lo1 / 32768) (hi2 + lo2 / 32768) <= 2^31 when both high words are positive, at
// most L_mult(hi1, hi2) when both are negative (the two terms are then 0 or below), and at
// most 65534 with mixed signs; the first L_mac stays above -2^31 + 1, so only the second can
// saturate, at the bottom. In Mpy_32_16 with c >= 0 the added term is 0..65532 and nothing
// can saturate.
inline Word32 Mpy_32_lo(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
    G722_CLAIM(lo1 >= 0 && lo2 >= 0);
    const int64_t v = int64_t{L_mult(hi1, hi2)} + 2 * ((int32_t{hi1} * lo2) >> 15) +
                      2 * ((int32_t{lo1} * hi2) >> 15);
    G722_CLAIM(v == L_mac(L_mac(L_mult(hi1, hi2), mult(hi1, lo2), 1), mult(lo1, hi2), 1) ||
               v < MIN_32);
    return v < MIN_32 ? MIN_32 : static_cast<Word32>(v);
}
inline Word32 Mpy_32_16_lo(Word16 hi, Word16 lo, Word16 c) {
    G722_CLAIM(lo >= 0 && c >= 0);
    return L_mult(hi, c) + 2 * ((int32_t{lo} * c) >> 15);
}

// Div_32 with div_s_fast for its first approximation; the rest is the same chain. LoInRange:
// dlo is within 0..32767, so the products can take their forms above (every other low word
// comes from L_Extract).
template <bool LoInRange = false>
inline Word32 Div_32_fast(Word32 L, Word16 dhi, Word16 dlo) {
    const Word16 approx = div_s_fast(16383, dhi);  // 0..32767, as every div_s result
    Word32 R = L_sub(MAX_32, LoInRange ? Mpy_32_16_lo(dhi, dlo, approx) : Mpy_32_16(dhi, dlo, approx));
    Word16 rhi = 0, rlo = 0;
    L_Extract_fast(R, &rhi, &rlo);
    R = Mpy_32_16_lo(rhi, rlo, approx);
    L_Extract_fast(R, &rhi, &rlo);
    Word16 nhi = 0, nlo = 0;
    L_Extract_fast(L, &nhi, &nlo);
    return L_shl(Mpy_32_lo(nhi, nlo, rhi, rlo), 2);
}

// round(L_shl(acc, 3)) in one step: (8 acc + 32768) >> 16 is (acc + 4096) >> 13, and both
// saturation points (of the shift and of the rounding addition) clamp to the same ends.
inline Word16 round_shl3(Word32 acc) {
    return saturate(static_cast<Word32>((int64_t{acc} + 4096) >> 13));
}

// mult_r without its clamp, which only (-32768) * (-32768) reaches.
inline Word16 mult_r_plain(Word16 a, Word16 b) {
    G722_CLAIM(a != MIN_16 || b != MIN_16);
    return static_cast<Word16>((int32_t{a} * b + 16384) >> 15);
}

// Sum of |a[0..8]|: an order-8 filter chain of L_mult/L_mac terms over 16-bit samples has
// partial sums within 2 * 32768 * this, so with this at most 32767 no partial sum can reach
// 2^31 - 65536 and no L_mult can meet (-32768)^2: plain 32-bit sums equal the chain.
inline int32_t coef_abs_sum(const Word16 *a) {
    int32_t s = 0;
    for (int k = 0; k <= 8; ++k) s += a[k] < 0 ? -int32_t{a[k]} : int32_t{a[k]};
    return s;
}
inline constexpr int32_t kPlainFilterLimit = 32767;

// copy_words as a memmove wherever the two agree: everywhere but where dst lies above src
// inside the source range, which the ascending copy fills periodically.
inline void move_words(const Word16 *src, Word16 *dst, Word16 n) {
    if (n <= 0) return;
    const auto s = reinterpret_cast<std::uintptr_t>(src), d = reinterpret_cast<std::uintptr_t>(dst);
    if (d > s && d < s + static_cast<std::uintptr_t>(n) * sizeof(Word16)) {
        copy_words(src, dst, n);
        return;
    }
    std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(Word16));
}

#if G722_AVX2_PATH
// The plain sum of x[i] y[i] over i < n by multiply-adds, reading both up to n rounded up to
// 16, where x holds zeros. For callers whose sums are exact in any order (every partial sum,
// the pair sums of the multiply-add among them, bounded by the energies of the samples read).
G722_ALWAYS_INLINE G722_TARGET_AVX2 Word32 dot_padded_avx2(const Word16 *x, const Word16 *y, int n) {
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
    }
    return avx2::sum32(acc);
}
#endif

}  // namespace g722
