// SPDX-License-Identifier: Apache-2.0
// LPC analysis in double precision: windowed autocorrelation, lag window, Levinson-Durbin.
#include "plc/lpc.h"

#include "basicop/cpu_path.h"

#include <cstdint>
#include <utility>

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
G722_TARGET_AVX2 G722_FLATTEN void lpc_autocorr_avx2(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) { return lpc_autocorr_body(x, r_hi, r_lo, m, n); }
#endif

}  // namespace

// The body compiled for both paths (its loops vectorise wider with AVX2).
void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return lpc_autocorr_avx2(x, r_hi, r_lo, m, n);
#endif
    return lpc_autocorr_portable(x, r_hi, r_lo, m, n);
}

void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m) {
    for (Word16 k = 1; k <= m; ++k) {
        const DoubleWord w = LAG_WINDOW[k - 1];
        L_Extract_fast(Mpy_32(r_hi[k], r_lo[k], w.hi, w.lo), &r_hi[k], &r_lo[k]);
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

}  // namespace

void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a) {
    bool loInRange = true;
    for (Word16 k = 0; k <= m; ++k) loInRange = loInRange && r_lo[k] >= 0;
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

void lpc_analysis(ConcealState *cs) {
    Word16 r_hi[9], r_lo[9];
    Word16 unstable;
    // When the recursion stops early, lpc keeps the previous analysis (or its initial zeros).
    lpc_autocorr(cs->lowHist + cs->lowHistLen - 80, r_hi, r_lo, 8, 80);
    lpc_lag_window(r_hi, r_lo, 8);
    lpc_levinson(r_hi, r_lo, &unstable, 8, cs->lpc);
}

}  // namespace g722
