// SPDX-License-Identifier: Apache-2.0
// LPC analysis in double precision: windowed autocorrelation, lag window, Levinson-Durbin.
#include "plc/lpc.h"

#include "basicop/cpu_path.h"

#include <cstdint>
#include <new>
#include <utility>

#if G722_AVX2_PATH
#include <immintrin.h>
#endif

#include "plc/conceal_tables.h"
#include "plc/fast_ops.h"

namespace g722 {

namespace {

G722_ALWAYS_INLINE void lpc_autocorr_body(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) {
    // The windowed copy, followed by 8 zeros for the lag sums below.
    Word16 y[80 + 8] = {};
    const Word16 *window = LPC_WINDOW + (80 - n);
    // The window is positive, so mult_r cannot saturate.
    for (Word16 i = 0; i < n; ++i) y[i] = mult_r_plain(x[i], window[i]);

    // Energy 1 + 2 * sum y^2; while the exact sum does not fit in 32 bits the windowed copy is
    // scaled down by 4. All terms are non-negative, so the sum fits exactly when no L_mac of
    // the accumulation would saturate.
    Word32 s;
    for (;;) {
        int64_t sum = 0;
        for (Word16 i = 0; i < n; ++i) sum += int32_t{y[i]} * y[i];
        const int64_t exact = 1 + 2 * sum;
        if (exact <= MAX_32) {
            s = static_cast<Word32>(exact);
            break;
        }
        for (Word16 i = 0; i < n; ++i) y[i] = static_cast<Word16>(y[i] >> 2);
    }

    const Word16 e = norm_l_fast(s);
    L_Extract_fast(L_shl(s, e), &r_hi[0], &r_lo[0]);
    // Plain sums: every partial sum of 2 y[j] y[j + k] lies within the sum of
    // y[j]^2 + y[j + k]^2 <= 2 * sum y^2 = s - 1, which fits, so no L_mac of the chain
    // saturates (and no L_mult meets (-32768)^2, whose double alone would not fit).
    // All eight lags side by side; the zeros after the copy end each sum at j = n - 1 - k.
    int32_t c[8] = {};
    for (Word16 j = 0; j < n; ++j) {
        const int32_t v = y[j];
        for (int k = 0; k < 8; ++k) c[k] += v * y[j + 1 + k];
    }
    for (Word16 k = 1; k <= m; ++k) {
        G722_CLAIM(c[k - 1] <= (s - 1) / 2 && c[k - 1] >= -((s - 1) / 2));
        L_Extract_fast(L_shl(2 * c[k - 1], e), &r_hi[k], &r_lo[k]);
    }
}

G722_FLATTEN void lpc_autocorr_portable(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) { return lpc_autocorr_body(x, r_hi, r_lo, m, n); }

#if G722_AVX2_PATH
// The same sums by 16-word multiply-adds. The window by mulhrs, which is mult_r itself:
// ((a b >> 14) + 1) >> 1 = (a b + 16384) >> 15. The energy's pair sums stay below 2^31 (the
// window is positive and below 32768, so |y| <= 32767) and are added in 64 bits; each lag is
// one padded dot product of the copy with itself, exact in any order by the bound above.
G722_TARGET_AVX2 void lpc_autocorr_avx2(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) {
    // The copy rounded up to 16 words, and room for the lagged reads past it.
    alignas(32) Word16 y[80 + 16 + 16] = {};
    const Word16 *window = LPC_WINDOW + (80 - n);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(window + i));
        _mm256_store_si256(reinterpret_cast<__m256i *>(y + i), _mm256_mulhrs_epi16(v, w));
    }
    for (; i < n; ++i) y[i] = mult_r_plain(x[i], window[i]);
    const int blocks = (n + 15) / 16;

    Word32 s;
    for (;;) {
        __m256i acc = _mm256_setzero_si256();
        for (int b = 0; b < blocks; ++b) {
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(y + 16 * b));
            const __m256i pairs = _mm256_madd_epi16(v, v);  // 0 .. 2 * 32767^2
            acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_unpacklo_epi32(pairs, _mm256_setzero_si256()),
                                                         _mm256_unpackhi_epi32(pairs, _mm256_setzero_si256())));
        }
        const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        const int64_t sum = _mm_cvtsi128_si64(h) + _mm_extract_epi64(h, 1);
        const int64_t exact = 1 + 2 * sum;
        if (exact <= MAX_32) {
            s = static_cast<Word32>(exact);
            break;
        }
        for (int b = 0; b < blocks; ++b) {
            __m256i *p = reinterpret_cast<__m256i *>(y + 16 * b);
            _mm256_store_si256(p, _mm256_srai_epi16(_mm256_load_si256(p), 2));
        }
    }

    const Word16 e = norm_l_fast(s);
    L_Extract_fast(L_shl(s, e), &r_hi[0], &r_lo[0]);
    if (m == 8) {
        // All eight lags side by side, reduced together. L_shl(2 c, e) cannot saturate:
        // |2 c| < s and s << e fits.
        __m256i acc[8];
        for (int k = 0; k < 8; ++k) acc[k] = _mm256_setzero_si256();
        for (int b = 0; b < blocks; ++b) {
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(y + 16 * b));
            for (int k = 0; k < 8; ++k)
                acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + 16 * b + k + 1))));
        }
        const __m256i h01 = _mm256_hadd_epi32(acc[0], acc[1]), h23 = _mm256_hadd_epi32(acc[2], acc[3]);
        const __m256i h45 = _mm256_hadd_epi32(acc[4], acc[5]), h67 = _mm256_hadd_epi32(acc[6], acc[7]);
        const __m256i h03 = _mm256_hadd_epi32(h01, h23), h47 = _mm256_hadd_epi32(h45, h67);
        const __m256i c = _mm256_add_epi32(_mm256_permute2x128_si256(h03, h47, 0x20), _mm256_permute2x128_si256(h03, h47, 0x31));
        const __m256i v = _mm256_sll_epi32(_mm256_slli_epi32(c, 1), _mm_cvtsi32_si128(e));
        const __m256i vhi = _mm256_srai_epi32(v, 16);
        const __m256i vlo = _mm256_and_si256(_mm256_srli_epi32(v, 1), _mm256_set1_epi32(0x7FFF));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(vhi, vlo), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(r_hi + 1), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(r_lo + 1), _mm256_extracti128_si256(packed, 1));
#if defined(G722_CHECKED)
        for (int k = 1; k <= 8; ++k) {
            int64_t exact = 0;
            for (int j = 0; j + k < n; ++j) exact += int32_t{y[j]} * y[j + k];
            G722_CLAIM(exact <= (s - 1) / 2 && exact >= -((s - 1) / 2));
            Word16 h, l;
            L_Extract_fast(L_shl(static_cast<Word32>(2 * exact), e), &h, &l);
            G722_CLAIM(h == r_hi[k] && l == r_lo[k]);
        }
#endif
        return;
    }
    for (Word16 k = 1; k <= m; ++k) {
        const Word32 c = dot_padded_avx2(y, y + k, n);
#if defined(G722_CHECKED)
        int64_t exact = 0;
        for (int j = 0; j + k < n; ++j) exact += int32_t{y[j]} * y[j + k];
        G722_CLAIM(exact == c && c <= (s - 1) / 2 && c >= -((s - 1) / 2));
#endif
        L_Extract_fast(L_shl(2 * c, e), &r_hi[k], &r_lo[k]);
    }
}
#endif

}  // namespace

// The body compiled for both paths (its loops vectorise wider with AVX2).
void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return lpc_autocorr_avx2(x, r_hi, r_lo, m, n);
#endif
    return lpc_autocorr_portable(x, r_hi, r_lo, m, n);
}

namespace {
// Mpy_32 by a lag-window entry for a low word within 0..32767: the window's high words are
// positive and its low words within 0..32767, so no mult saturates, L_mult cannot meet
// (-32768)^2, and the chain's partial sums stay within 2 * 32768 * (hi + 1) < 2^31: the
// plain sum is exact.
constexpr bool lag_window_sums_fit() {
    for (const DoubleWord w : LAG_WINDOW)
        if (w.hi <= 0 || w.lo < 0 || int64_t{2} * 32768 * (w.hi + 1) >= (int64_t{1} << 31)) return false;
    return true;
}
static_assert(lag_window_sums_fit());
}  // namespace

#if G722_AVX2_PATH
namespace {
// The eight lags at once in that plain form, when every low word is within 0..32767; false
// (nothing written) otherwise.
G722_TARGET_AVX2 bool lag_window8_avx2(Word16 *r_hi, Word16 *r_lo) {
    const __m256i lo = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r_lo + 1)));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(lo)) != 0) return false;
    const __m256i hi = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r_hi + 1)));
    const __m256i whi = _mm256_setr_epi32(LAG_WINDOW[0].hi, LAG_WINDOW[1].hi, LAG_WINDOW[2].hi, LAG_WINDOW[3].hi,
                                          LAG_WINDOW[4].hi, LAG_WINDOW[5].hi, LAG_WINDOW[6].hi, LAG_WINDOW[7].hi);
    const __m256i wlo = _mm256_setr_epi32(LAG_WINDOW[0].lo, LAG_WINDOW[1].lo, LAG_WINDOW[2].lo, LAG_WINDOW[3].lo,
                                          LAG_WINDOW[4].lo, LAG_WINDOW[5].lo, LAG_WINDOW[6].lo, LAG_WINDOW[7].lo);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hi, whi), _mm256_srai_epi32(_mm256_mullo_epi32(hi, wlo), 15)),
                                         _mm256_srai_epi32(_mm256_mullo_epi32(lo, whi), 15));
    const __m256i v = _mm256_slli_epi32(sum, 1);
    const __m256i vhi = _mm256_srai_epi32(v, 16);
    const __m256i vlo = _mm256_and_si256(_mm256_srli_epi32(v, 1), _mm256_set1_epi32(0x7FFF));
    // Pack within the halves, then gather the two halves' low quarters: words 0..7 in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(vhi, vlo), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r_hi + 1), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r_lo + 1), _mm256_extracti128_si256(packed, 1));
    return true;
}
}  // namespace
#endif

void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m) {
#if G722_AVX2_PATH
#if defined(G722_CHECKED)
    Word16 want_hi[9], want_lo[9];
    for (int k = 0; k <= m; ++k) {
        want_hi[k] = r_hi[k];
        want_lo[k] = r_lo[k];
    }
    for (int k = 1; k <= m; ++k)
        L_Extract_fast(Mpy_32(want_hi[k], want_lo[k], LAG_WINDOW[k - 1].hi, LAG_WINDOW[k - 1].lo), &want_hi[k], &want_lo[k]);
#endif
    if (m == 8 && avx2_path_active() && lag_window8_avx2(r_hi, r_lo)) {
#if defined(G722_CHECKED)
        for (int k = 1; k <= 8; ++k) G722_CLAIM(r_hi[k] == want_hi[k] && r_lo[k] == want_lo[k]);
#endif
        return;
    }
#endif
    for (Word16 k = 1; k <= m; ++k) {
        const DoubleWord w = LAG_WINDOW[k - 1];
        const Word16 hi = r_hi[k], lo = r_lo[k];
        Word32 v;
        if (lo >= 0) {
            v = 2 * (int32_t{hi} * w.hi + ((int32_t{hi} * w.lo) >> 15) + ((int32_t{lo} * w.hi) >> 15));
            G722_CLAIM(v == Mpy_32(hi, lo, w.hi, w.lo));
        } else {
            v = Mpy_32(hi, lo, w.hi, w.lo);
        }
        L_Extract_fast(v, &r_hi[k], &r_lo[k]);
    }
}

namespace {

// The recursion with the double-precision products in their forms for low words within
// 0..32767 (LoInRange: the caller's r_lo are; every other low word comes from L_Extract)
// or as the operators stand.
template <bool LoInRange>
struct Products {
    static Word32 mpy(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
        return LoInRange ? Mpy_32_lo(hi1, lo1, hi2, lo2) : Mpy_32(hi1, lo1, hi2, lo2);
    }
    // L_Comp: with lo within 0..32767, hi * 65536 + 2 lo cannot saturate.
    static Word32 comp(Word16 hi, Word16 lo) {
        return LoInRange ? static_cast<Word32>(static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) + 2 * lo
                         : L_Comp(hi, lo);
    }
    // Reflection coefficient -t / alpha in Q31 (positive t gives a negative coefficient).
    static Word32 reflection(Word32 t, Word16 alp_hi, Word16 alp_lo) {
        Word32 K = Div_32_fast<LoInRange>(L_abs(t), alp_hi, alp_lo);
        return t > 0 ? L_negate(K) : K;
    }
    // alpha * (1 - K^2), with K given as its split (Kh, Kl).
    static Word32 error_update(Word16 alp_hi, Word16 alp_lo, Word16 Kh, Word16 Kl) {
        Word16 h, l;
        L_Extract_fast(L_sub(MAX_32, L_abs(Mpy_32_lo(Kh, Kl, Kh, Kl))), &h, &l);
        return mpy(alp_hi, alp_lo, h, l);
    }
};

// Order: the order m when it is known at compile time (the loops then unroll in full), or 0.
template <bool LoInRange, int Order>
void levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 order, Word16 *a) {
    using P = Products<LoInRange>;
    const Word16 m = Order > 0 ? static_cast<Word16>(Order) : order;
    // Coefficients in Q27 double precision, index 1..m; An holds the next order's set, and
    // the two sets change places after each order.
    Word16 setA_hi[9] = {}, setA_lo[9] = {}, setB_hi[9] = {}, setB_lo[9] = {};
    Word16 *A_hi = setA_hi, *A_lo = setA_lo, *An_hi = setB_hi, *An_lo = setB_lo;
    Word16 Kh, Kl;

    *unstable = 0;

    // First order.
    Word32 K = P::reflection(P::comp(r_hi[1], r_lo[1]), r_hi[0], r_lo[0]);
    L_Extract_fast(K, &Kh, &Kl);
    L_Extract_fast(L_shr(K, 4), &A_hi[1], &A_lo[1]);

    Word32 t = P::error_update(r_hi[0], r_lo[0], Kh, Kl);
    Word16 alp_exp = norm_l_fast(t);
    Word16 alp_hi, alp_lo;
    L_Extract_fast(L_shl(t, alp_exp), &alp_hi, &alp_lo);

#if !defined(__OPTIMIZE_SIZE__)
#pragma GCC unroll 8
#endif
    for (Word16 i = 2; i <= m; ++i) {
        t = P::mpy(r_hi[1], r_lo[1], A_hi[i - 1], A_lo[i - 1]);
        for (Word16 j = 2; j < i; ++j)
            t = L_add(t, P::mpy(r_hi[j], r_lo[j], A_hi[i - j], A_lo[i - j]));
        t = L_add(L_shl(t, 4), P::comp(r_hi[i], r_lo[i]));

        // alp_lo comes from L_Extract from here on.
        K = L_shl(Products<true>::reflection(t, alp_hi, alp_lo), alp_exp);
        L_Extract_fast(K, &Kh, &Kl);

        // Too close to the unit circle: keep the caller's coefficients as they were.
        if (sub(abs_s(Kh), 32750) > 0) {
            *unstable = 1;
            return;
        }

        for (Word16 j = 1; j < i; ++j) {
            const Word32 v = L_add(Mpy_32_lo(Kh, Kl, A_hi[i - j], A_lo[i - j]),
                                   Products<true>::comp(A_hi[j], A_lo[j]));
            L_Extract_fast(v, &An_hi[j], &An_lo[j]);
        }
        L_Extract_fast(L_shr(K, 4), &An_hi[i], &An_lo[i]);

        t = Products<true>::error_update(alp_hi, alp_lo, Kh, Kl);
        const Word16 e = norm_l_fast(t);
        L_Extract_fast(L_shl(t, e), &alp_hi, &alp_lo);
        alp_exp = add(alp_exp, e);

        std::swap(A_hi, An_hi);
        std::swap(A_lo, An_lo);
    }

    // Q27 to Q12.
    a[0] = 4096;
    for (Word16 k = 1; k <= m; ++k) a[k] = round(L_shl(Products<true>::comp(A_hi[k], A_lo[k]), 1));
}

#if G722_AVX2_PATH
// The order-8 recursion with low words in range, the sums over j side by side in 32-bit
// lanes (lane l for j = l + 1). The coefficients are kept as L_Comp of their split, which
// holds the same two words: hi = v >> 16, lo = (v >> 1) & 0x7FFF, and L_Extract followed by
// L_Comp only clears the lowest bit. Products as Mpy_32_lo: 2 (hi1 hi2 + (hi1 lo2 >> 15) +
// (lo1 hi2 >> 15)) unless hi1 hi2 = 2^30 (L_mult saturates) or the sum is below -2^30
// (Mpy_32_lo clamps); an order whose prediction sum meets either takes the chain as it
// stands. In the update the high word of K is within +-32750 (the stop), so the product
// stays within 2 (32750 * 32768 + 32750 + 32767) < 2^31 and needs no test; the L_add after
// it saturates lane by lane. The remaining steps are those of levinson().
// The steps of levinson8_avx2 held apart, one order at a time, for the channels of a batch.
struct Levinson8 {
    using P = Products<true>;
    static constexpr int m = 8;
    // Index 1..8; index 9..15 take the lanes past the order, which nothing reads back.
    alignas(32) int32_t setA[16] = {}, setB[16] = {};
    int32_t *A = setA, *An = setB;
    const Word16 *r_hi, *r_lo;
    __m256i rhi, rlo;
    Word16 Kh, Kl, alp_exp, alp_hi, alp_lo;

    // The first order.
    G722_ALWAYS_INLINE G722_TARGET_AVX2 Levinson8(const Word16 *rh, const Word16 *rl) : r_hi(rh), r_lo(rl) {
        rhi = _mm256_setr_epi32(r_hi[1], r_hi[2], r_hi[3], r_hi[4], r_hi[5], r_hi[6], r_hi[7], r_hi[8]);
        rlo = _mm256_setr_epi32(r_lo[1], r_lo[2], r_lo[3], r_lo[4], r_lo[5], r_lo[6], r_lo[7], r_lo[8]);
        Word32 K = P::reflection(P::comp(r_hi[1], r_lo[1]), r_hi[0], r_lo[0]);
        L_Extract_fast(K, &Kh, &Kl);
        A[1] = L_shr(K, 4) & ~1;

        Word32 t = P::error_update(r_hi[0], r_lo[0], Kh, Kl);
        alp_exp = norm_l_fast(t);
        L_Extract_fast(L_shl(t, alp_exp), &alp_hi, &alp_lo);
    }
    Levinson8(const Levinson8 &) = delete;
    Levinson8 &operator=(const Levinson8 &) = delete;

    // Order i (2..8); false where the recursion stops (nothing more is to be written).
    G722_ALWAYS_INLINE G722_TARGET_AVX2 bool order(int i) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i low15 = _mm256_set1_epi32(0x7FFF);
        const __m256i noLowBit = _mm256_set1_epi32(~1);
        const __m256i lmultTop = _mm256_set1_epi32(1 << 30);
        const __m256i clampBelow = _mm256_set1_epi32(-(1 << 30));
        alignas(32) int32_t prod[8];
        Word32 t;
        const __m256i Av = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(A + 1));  // A[j]
        // Lane l takes A[i - 1 - l] (j = l + 1 < i; the other lanes are not used).
        const __m256i back = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(i - 2), lane), _mm256_set1_epi32(7));
        const __m256i Ar = _mm256_permutevar8x32_epi32(Av, back);
        const __m256i Ahi = _mm256_srai_epi32(Ar, 16);
        const __m256i Alo = _mm256_and_si256(_mm256_srli_epi32(Ar, 1), low15);
        const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(i - 1), lane);

        const __m256i p1 = _mm256_mullo_epi32(rhi, Ahi);
        const __m256i q = _mm256_add_epi32(_mm256_add_epi32(p1, _mm256_srai_epi32(_mm256_mullo_epi32(rhi, Alo), 15)),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(rlo, Ahi), 15));
        const __m256i odd = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi32(p1, lmultTop), _mm256_cmpgt_epi32(clampBelow, q)), used);
        if (_mm256_testz_si256(odd, odd)) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(prod), _mm256_slli_epi32(q, 1));
            t = prod[0];
            for (int j = 2; j < i; ++j) t = L_add(t, prod[j - 1]);
        } else {
            t = P::mpy(r_hi[1], r_lo[1], static_cast<Word16>(A[i - 1] >> 16), static_cast<Word16>((A[i - 1] >> 1) & 0x7FFF));
            for (int j = 2; j < i; ++j)
                t = L_add(t, P::mpy(r_hi[j], r_lo[j], static_cast<Word16>(A[i - j] >> 16),
                                    static_cast<Word16>((A[i - j] >> 1) & 0x7FFF)));
        }
#if defined(G722_CHECKED)
        {
            Word32 want = P::mpy(r_hi[1], r_lo[1], static_cast<Word16>(A[i - 1] >> 16), static_cast<Word16>((A[i - 1] >> 1) & 0x7FFF));
            for (int j = 2; j < i; ++j)
                want = L_add(want, P::mpy(r_hi[j], r_lo[j], static_cast<Word16>(A[i - j] >> 16),
                                          static_cast<Word16>((A[i - j] >> 1) & 0x7FFF)));
            G722_CLAIM(want == t);
        }
#endif
        t = L_add(L_shl(t, 4), P::comp(r_hi[i], r_lo[i]));

        const Word32 K = L_shl(Products<true>::reflection(t, alp_hi, alp_lo), alp_exp);
        L_Extract_fast(K, &Kh, &Kl);

        if (sub(abs_s(Kh), 32750) > 0) return false;

        const __m256i kh = _mm256_set1_epi32(Kh), kl = _mm256_set1_epi32(Kl);
        const __m256i u = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(kh, Ahi), _mm256_srai_epi32(_mm256_mullo_epi32(kh, Alo), 15)),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(kl, Ahi), 15));
        const __m256i v = _mm256_slli_epi32(u, 1);
        const __m256i sum = _mm256_add_epi32(v, Av);
        // Overflow where both operands share a sign that the sum lacks; it then saturates
        // toward that sign.
        const __m256i over = _mm256_and_si256(_mm256_xor_si256(v, sum), _mm256_xor_si256(Av, sum));
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(Av, 31), _mm256_set1_epi32(MAX_32));
        const __m256i next = _mm256_blendv_epi8(sum, limit, _mm256_srai_epi32(over, 31));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(An + 1), _mm256_and_si256(next, noLowBit));
#if defined(G722_CHECKED)
        for (int j = 1; j < i; ++j) {
            const Word32 want = L_add(Mpy_32_lo(Kh, Kl, static_cast<Word16>(A[i - j] >> 16), static_cast<Word16>((A[i - j] >> 1) & 0x7FFF)), A[j]);
            G722_CLAIM((want & ~1) == An[j]);
        }
#endif
        An[i] = L_shr(K, 4) & ~1;

        t = Products<true>::error_update(alp_hi, alp_lo, Kh, Kl);
        const Word16 e = norm_l_fast(t);
        L_Extract_fast(L_shl(t, e), &alp_hi, &alp_lo);
        alp_exp = add(alp_exp, e);

        std::swap(A, An);
        return true;
    }

    G722_ALWAYS_INLINE void finish(Word16 *a) const {
        a[0] = 4096;
        for (int k = 1; k <= m; ++k) a[k] = round(L_shl(A[k], 1));
    }
};

G722_TARGET_AVX2 void levinson8_avx2(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 *a) {
    using P = Products<true>;
    constexpr int m = 8;
    // Index 1..8; index 9..15 take the lanes past the order, which nothing reads back.
    alignas(32) int32_t setA[16] = {}, setB[16] = {};
    int32_t *A = setA, *An = setB;
    alignas(32) int32_t prod[8];
    const __m256i rhi = _mm256_setr_epi32(r_hi[1], r_hi[2], r_hi[3], r_hi[4], r_hi[5], r_hi[6], r_hi[7], r_hi[8]);
    const __m256i rlo = _mm256_setr_epi32(r_lo[1], r_lo[2], r_lo[3], r_lo[4], r_lo[5], r_lo[6], r_lo[7], r_lo[8]);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    const __m256i noLowBit = _mm256_set1_epi32(~1);
    const __m256i lmultTop = _mm256_set1_epi32(1 << 30);
    const __m256i clampBelow = _mm256_set1_epi32(-(1 << 30));
    Word16 Kh, Kl;

    *unstable = 0;

    Word32 K = P::reflection(P::comp(r_hi[1], r_lo[1]), r_hi[0], r_lo[0]);
    L_Extract_fast(K, &Kh, &Kl);
    A[1] = L_shr(K, 4) & ~1;

    Word32 t = P::error_update(r_hi[0], r_lo[0], Kh, Kl);
    Word16 alp_exp = norm_l_fast(t);
    Word16 alp_hi, alp_lo;
    L_Extract_fast(L_shl(t, alp_exp), &alp_hi, &alp_lo);

    for (int i = 2; i <= m; ++i) {
        const __m256i Av = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(A + 1));  // A[j]
        // Lane l takes A[i - 1 - l] (j = l + 1 < i; the other lanes are not used).
        const __m256i back = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(i - 2), lane), _mm256_set1_epi32(7));
        const __m256i Ar = _mm256_permutevar8x32_epi32(Av, back);
        const __m256i Ahi = _mm256_srai_epi32(Ar, 16);
        const __m256i Alo = _mm256_and_si256(_mm256_srli_epi32(Ar, 1), low15);
        const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(i - 1), lane);

        const __m256i p1 = _mm256_mullo_epi32(rhi, Ahi);
        const __m256i q = _mm256_add_epi32(_mm256_add_epi32(p1, _mm256_srai_epi32(_mm256_mullo_epi32(rhi, Alo), 15)),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(rlo, Ahi), 15));
        const __m256i odd = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi32(p1, lmultTop), _mm256_cmpgt_epi32(clampBelow, q)), used);
        if (_mm256_testz_si256(odd, odd)) {
            _mm256_store_si256(reinterpret_cast<__m256i *>(prod), _mm256_slli_epi32(q, 1));
            t = prod[0];
            for (int j = 2; j < i; ++j) t = L_add(t, prod[j - 1]);
        } else {
            t = P::mpy(r_hi[1], r_lo[1], static_cast<Word16>(A[i - 1] >> 16), static_cast<Word16>((A[i - 1] >> 1) & 0x7FFF));
            for (int j = 2; j < i; ++j)
                t = L_add(t, P::mpy(r_hi[j], r_lo[j], static_cast<Word16>(A[i - j] >> 16),
                                    static_cast<Word16>((A[i - j] >> 1) & 0x7FFF)));
        }
#if defined(G722_CHECKED)
        {
            Word32 want = P::mpy(r_hi[1], r_lo[1], static_cast<Word16>(A[i - 1] >> 16), static_cast<Word16>((A[i - 1] >> 1) & 0x7FFF));
            for (int j = 2; j < i; ++j)
                want = L_add(want, P::mpy(r_hi[j], r_lo[j], static_cast<Word16>(A[i - j] >> 16),
                                          static_cast<Word16>((A[i - j] >> 1) & 0x7FFF)));
            G722_CLAIM(want == t);
        }
#endif
        t = L_add(L_shl(t, 4), P::comp(r_hi[i], r_lo[i]));

        K = L_shl(Products<true>::reflection(t, alp_hi, alp_lo), alp_exp);
        L_Extract_fast(K, &Kh, &Kl);

        if (sub(abs_s(Kh), 32750) > 0) {
            *unstable = 1;
            return;
        }

        const __m256i kh = _mm256_set1_epi32(Kh), kl = _mm256_set1_epi32(Kl);
        const __m256i u = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(kh, Ahi), _mm256_srai_epi32(_mm256_mullo_epi32(kh, Alo), 15)),
                                           _mm256_srai_epi32(_mm256_mullo_epi32(kl, Ahi), 15));
        const __m256i v = _mm256_slli_epi32(u, 1);
        const __m256i sum = _mm256_add_epi32(v, Av);
        // Overflow where both operands share a sign that the sum lacks; it then saturates
        // toward that sign.
        const __m256i over = _mm256_and_si256(_mm256_xor_si256(v, sum), _mm256_xor_si256(Av, sum));
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(Av, 31), _mm256_set1_epi32(MAX_32));
        const __m256i next = _mm256_blendv_epi8(sum, limit, _mm256_srai_epi32(over, 31));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(An + 1), _mm256_and_si256(next, noLowBit));
#if defined(G722_CHECKED)
        for (int j = 1; j < i; ++j) {
            const Word32 want = L_add(Mpy_32_lo(Kh, Kl, static_cast<Word16>(A[i - j] >> 16), static_cast<Word16>((A[i - j] >> 1) & 0x7FFF)), A[j]);
            G722_CLAIM((want & ~1) == An[j]);
        }
#endif
        An[i] = L_shr(K, 4) & ~1;

        t = Products<true>::error_update(alp_hi, alp_lo, Kh, Kl);
        const Word16 e = norm_l_fast(t);
        L_Extract_fast(L_shl(t, e), &alp_hi, &alp_lo);
        alp_exp = add(alp_exp, e);

        std::swap(A, An);
    }

    a[0] = 4096;
    for (int k = 1; k <= m; ++k) a[k] = round(L_shl(A[k], 1));
}

// levinson8_avx2 for count (2..4) channels, order by order: each order of every channel
// before the next order of any, so that the processor overlaps the channels' chains. A
// channel that stops drops out.
template <int N>
G722_TARGET_AVX2 void levinson8_lanes(const Word16 *const *r_hi, const Word16 *const *r_lo, Word16 *const *unstable,
                                      Word16 *const *a) {
    alignas(32) unsigned char space[N][sizeof(Levinson8)];
    Levinson8 *l[N];
    bool live[N];
    for (int c = 0; c < N; ++c) {
        *unstable[c] = 0;
        l[c] = new (space[c]) Levinson8(r_hi[c], r_lo[c]);
        live[c] = true;
    }
    for (int i = 2; i <= Levinson8::m; ++i) {
        for (int c = 0; c < N; ++c) {
            if (live[c] && !l[c]->order(i)) {
                *unstable[c] = 1;
                live[c] = false;
            }
        }
    }
    for (int c = 0; c < N; ++c)
        if (live[c]) l[c]->finish(a[c]);
}
#endif

}  // namespace

void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a) {
    Word16 anyLo = 0;  // its sign bit: any low word below zero
    for (Word16 k = 0; k <= m; ++k) anyLo = static_cast<Word16>(anyLo | r_lo[k]);
    const bool loInRange = anyLo >= 0;
#if G722_AVX2_PATH
    if (loInRange && m == 8 && avx2_path_active()) {
        levinson8_avx2(r_hi, r_lo, unstable, a);
        return;
    }
#endif
#if !defined(__OPTIMIZE_SIZE__)  // the unrolled orders where the build is not for size
    if (loInRange && m == 8)
        levinson<true, 8>(r_hi, r_lo, unstable, m, a);
    else if (loInRange && m == 2)
        levinson<true, 2>(r_hi, r_lo, unstable, m, a);
    else
#endif
    if (loInRange)
        levinson<true, 0>(r_hi, r_lo, unstable, m, a);
    else
        levinson<false, 0>(r_hi, r_lo, unstable, m, a);
}

#if G722_AVX2_PATH
void lpc_levinson8_batch(const Word16 *const *r_hi, const Word16 *const *r_lo, Word16 *const *unstable, Word16 *const *a,
                         int count) {
    const Word16 *bh[4] = {}, *bl[4] = {};
    Word16 *bu[4] = {}, *ba[4] = {};
    int batched = 0;
    for (int c = 0; c < count; ++c) {
        // The recursion with every low word in range side by side; any other alone.
        Word16 anyLo = 0;
        for (int k = 0; k <= 8; ++k) anyLo = static_cast<Word16>(anyLo | r_lo[c][k]);
        if (anyLo < 0) {
            lpc_levinson(r_hi[c], r_lo[c], unstable[c], 8, a[c]);
            continue;
        }
        bh[batched] = r_hi[c];
        bl[batched] = r_lo[c];
        bu[batched] = unstable[c];
        ba[batched++] = a[c];
    }
    switch (batched) {
        case 4: levinson8_lanes<4>(bh, bl, bu, ba); break;
        case 3: levinson8_lanes<3>(bh, bl, bu, ba); break;
        case 2: levinson8_lanes<2>(bh, bl, bu, ba); break;
        case 1: levinson8_avx2(bh[0], bl[0], bu[0], ba[0]); break;
        default: break;
    }
}

void lpc_analysis_batch(ConcealState *const *cs, int count) {
    Word16 r_hi[4][9], r_lo[4][9], unstable[4];
    const Word16 *rh[4] = {}, *rl[4] = {};
    Word16 *u[4] = {}, *a[4] = {};
    for (int c = 0; c < count; ++c) {
        lpc_autocorr(cs[c]->lowHist + cs[c]->lowHistLen - 80, r_hi[c], r_lo[c], 8, 80);
        lpc_lag_window(r_hi[c], r_lo[c], 8);
        rh[c] = r_hi[c];
        rl[c] = r_lo[c];
        u[c] = &unstable[c];
        a[c] = cs[c]->lpc;
    }
    lpc_levinson8_batch(rh, rl, u, a, count);
}
#else
void lpc_levinson8_batch(const Word16 *const *r_hi, const Word16 *const *r_lo, Word16 *const *unstable, Word16 *const *a,
                         int count) {
    for (int c = 0; c < count; ++c) lpc_levinson(r_hi[c], r_lo[c], unstable[c], 8, a[c]);
}
void lpc_analysis_batch(ConcealState *const *cs, int count) {
    for (int c = 0; c < count; ++c) lpc_analysis(cs[c]);
}
#endif

void lpc_analysis(ConcealState *cs) {
    Word16 r_hi[9], r_lo[9];
    Word16 unstable;
    // When the recursion stops early, lpc keeps the previous analysis (or its initial zeros).
    lpc_autocorr(cs->lowHist + cs->lowHistLen - 80, r_hi, r_lo, 8, 80);
    lpc_lag_window(r_hi, r_lo, 8);
    lpc_levinson(r_hi, r_lo, &unstable, 8, cs->lpc);
}

}  // namespace g722
