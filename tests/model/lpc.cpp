// SPDX-License-Identifier: Apache-2.0
// LPC analysis in double precision: windowed autocorrelation, lag window, Levinson-Durbin.
#include <cstdint>

#include "g722_model.h"
#include "model_ops.h"
#include "model_tables.h"

namespace g722_model {

void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) {
    Word16 y[80];
    const Word16 *window = LPC_WINDOW + (80 - n);
    for (Word16 i = 0; i < n; ++i) y[i] = mult_r(x[i], window[i]);

    // Energy 1 + 2 * sum y^2; while the exact sum does not fit in 32 bits the windowed copy is
    // scaled down by 4. All terms are non-negative, so the sum fits exactly when no L_mac of
    // the accumulation would saturate.
    Word32 s;
    for (;;) {
        int64_t exact = 1;
        for (Word16 i = 0; i < n; ++i) exact += 2 * int64_t{y[i]} * y[i];
        if (exact <= MAX_32) {
            s = static_cast<Word32>(exact);
            break;
        }
        for (Word16 i = 0; i < n; ++i) y[i] = static_cast<Word16>(y[i] >> 2);
    }

    const Word16 e = norm_l(s);
    L_Extract(L_shl(s, e), &r_hi[0], &r_lo[0]);
    for (Word16 k = 1; k <= m; ++k) {
        Word32 c = L_mult(y[0], y[k]);
        for (Word16 j = 1; j < n - k; ++j) c = L_mac(c, y[j], y[j + k]);
        L_Extract(L_shl(c, e), &r_hi[k], &r_lo[k]);
    }
}

void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m) {
    for (Word16 k = 1; k <= m; ++k) {
        L_Extract(Mpy_32(r_hi[k], r_lo[k], LAG_WINDOW_HI[k - 1], LAG_WINDOW_LO[k - 1]), &r_hi[k], &r_lo[k]);
    }
}

namespace {

// Reflection coefficient -t / alpha in Q31 (positive t gives a negative coefficient).
Word32 reflection(Word32 t, Word16 alp_hi, Word16 alp_lo) {
    Word32 K = Div_32(L_abs(t), alp_hi, alp_lo);
    return t > 0 ? L_negate(K) : K;
}

// alpha * (1 - K^2), with K given as its split (Kh, Kl).
Word32 error_update(Word16 alp_hi, Word16 alp_lo, Word16 Kh, Word16 Kl) {
    Word16 h, l;
    L_Extract(L_sub(MAX_32, L_abs(Mpy_32(Kh, Kl, Kh, Kl))), &h, &l);
    return Mpy_32(alp_hi, alp_lo, h, l);
}

}  // namespace

void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a) {
    // Coefficients in Q27 double precision, index 1..m; An holds the next order's set.
    Word16 A_hi[9] = {}, A_lo[9] = {}, An_hi[9] = {}, An_lo[9] = {};
    Word16 Kh, Kl;

    *unstable = 0;

    // First order.
    Word32 K = reflection(L_Comp(r_hi[1], r_lo[1]), r_hi[0], r_lo[0]);
    L_Extract(K, &Kh, &Kl);
    L_Extract(L_shr(K, 4), &A_hi[1], &A_lo[1]);

    Word32 t = error_update(r_hi[0], r_lo[0], Kh, Kl);
    Word16 alp_exp = norm_l(t);
    Word16 alp_hi, alp_lo;
    L_Extract(L_shl(t, alp_exp), &alp_hi, &alp_lo);

    for (Word16 i = 2; i <= m; ++i) {
        t = Mpy_32(r_hi[1], r_lo[1], A_hi[i - 1], A_lo[i - 1]);
        for (Word16 j = 2; j < i; ++j)
            t = L_add(t, Mpy_32(r_hi[j], r_lo[j], A_hi[i - j], A_lo[i - j]));
        t = L_add(L_shl(t, 4), L_Comp(r_hi[i], r_lo[i]));

        K = L_shl(reflection(t, alp_hi, alp_lo), alp_exp);
        L_Extract(K, &Kh, &Kl);

        // Too close to the unit circle: keep the caller's coefficients as they were.
        if (sub(abs_s(Kh), 32750) > 0) {
            *unstable = 1;
            return;
        }

        for (Word16 j = 1; j < i; ++j) {
            const Word32 v = L_add(Mpy_32(Kh, Kl, A_hi[i - j], A_lo[i - j]), L_Comp(A_hi[j], A_lo[j]));
            L_Extract(v, &An_hi[j], &An_lo[j]);
        }
        L_Extract(L_shr(K, 4), &An_hi[i], &An_lo[i]);

        t = error_update(alp_hi, alp_lo, Kh, Kl);
        const Word16 e = norm_l(t);
        L_Extract(L_shl(t, e), &alp_hi, &alp_lo);
        alp_exp = add(alp_exp, e);

        for (Word16 j = 1; j <= i; ++j) {
            A_hi[j] = An_hi[j];
            A_lo[j] = An_lo[j];
        }
    }

    // Q27 to Q12.
    a[0] = 4096;
    for (Word16 k = 1; k <= m; ++k) a[k] = round(L_shl(L_Comp(A_hi[k], A_lo[k]), 1));
}

void lpc_analysis(ConcealState *cs) {
    Word16 r_hi[9], r_lo[9];
    Word16 unstable;
    // When the recursion stops early, lpc keeps the previous analysis (or its initial zeros).
    lpc_autocorr(cs->lowHist + cs->lowHistLen - 80, r_hi, r_lo, 8, 80);
    lpc_lag_window(r_hi, r_lo, 8);
    lpc_levinson(r_hi, r_lo, &unstable, 8, cs->lpc);
}

}  // namespace g722_model
