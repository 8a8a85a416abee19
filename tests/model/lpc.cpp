// SPDX-License-Identifier: Apache-2.0
// LPC analysis in double precision (hi, lo): the windowed autocorrelation with its overflow
// control, the lag window and the Levinson-Durbin recursion with its stability test.
#include <cstdint>

#include "g722_model.h"
#include "model_ops.h"
#include "model_tables.h"

namespace g722_model {

void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n) {
    // 1. Window with the last n entries.
    Word16 y[80];
    for (Word16 i = 0; i < n; ++i) y[i] = mult_r(x[i], LPC_WINDOW[80 - n + i]);

    // 2. s = 1 + 2 (y[0]^2 + ... + y[n-1]^2); while its exact value does not fit in 32 bits,
    // the windowed copy is scaled down by 4 and the sum starts again.
    for (;;) {
        int64_t exact = 1;
        for (Word16 i = 0; i < n; ++i) exact += 2 * int64_t{y[i]} * int64_t{y[i]};
        if (exact <= MAX_32) break;
        for (Word16 i = 0; i < n; ++i) y[i] = static_cast<Word16>(y[i] >> 2);
    }
    Word32 s = 1;
    for (Word16 i = 0; i < n; ++i) s = L_mac(s, y[i], y[i]);

    // 3. r[0], normalised.
    const Word16 e = norm_l(s);
    L_Extract(L_shl(s, e), &r_hi[0], &r_lo[0]);

    // 4. r[1..m] with the same shift.
    for (Word16 k = 1; k <= m; ++k) {
        Word32 c = L_mult(y[0], y[k]);
        for (Word16 j = 1; j <= n - 1 - k; ++j) c = L_mac(c, y[j], y[j + k]);
        L_Extract(L_shl(c, e), &r_hi[k], &r_lo[k]);
    }
}

void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m) {
    for (Word16 k = 1; k <= m; ++k)
        L_Extract(Mpy_32(r_hi[k], r_lo[k], LAG_WINDOW_HI[k - 1], LAG_WINDOW_LO[k - 1]), &r_hi[k], &r_lo[k]);
}

void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a) {
    // A[j]: the coefficients in Q27, An[j] those of the next order; index 1..m.
    Word16 A_hi[9] = {}, A_lo[9] = {}, An_hi[9] = {}, An_lo[9] = {};
    Word16 Kh, Kl, h, l, alp_hi, alp_lo;
    Word32 t, K;

    // 1.
    *unstable = 0;

    // 2. First order; its reflection coefficient is never tested.
    t = L_Comp(r_hi[1], r_lo[1]);
    K = Div_32(L_abs(t), r_hi[0], r_lo[0]);
    if (t > 0) K = L_negate(K);
    L_Extract(K, &Kh, &Kl);
    L_Extract(L_shr(K, 4), &A_hi[1], &A_lo[1]);

    // 3. Prediction error, normalised.
    t = L_sub(MAX_32, L_abs(Mpy_32(Kh, Kl, Kh, Kl)));
    L_Extract(t, &h, &l);
    t = Mpy_32(r_hi[0], r_lo[0], h, l);
    Word16 alp_exp = norm_l(t);
    L_Extract(L_shl(t, alp_exp), &alp_hi, &alp_lo);

    // 4. Orders 2..m.
    for (Word16 i = 2; i <= m; ++i) {
        t = Mpy_32(r_hi[1], r_lo[1], A_hi[i - 1], A_lo[i - 1]);
        for (Word16 j = 2; j <= i - 1; ++j) t = L_add(t, Mpy_32(r_hi[j], r_lo[j], A_hi[i - j], A_lo[i - j]));
        t = L_add(L_shl(t, 4), L_Comp(r_hi[i], r_lo[i]));

        K = Div_32(L_abs(t), alp_hi, alp_lo);
        if (t > 0) K = L_negate(K);
        K = L_shl(K, alp_exp);
        L_Extract(K, &Kh, &Kl);

        // Too close to the unit circle: stop, leaving a[] exactly as it was.
        if (sub(abs_s(Kh), 32750) > 0) {
            *unstable = 1;
            return;
        }

        for (Word16 j = 1; j <= i - 1; ++j)
            L_Extract(L_add(Mpy_32(Kh, Kl, A_hi[i - j], A_lo[i - j]), L_Comp(A_hi[j], A_lo[j])), &An_hi[j], &An_lo[j]);
        L_Extract(L_shr(K, 4), &An_hi[i], &An_lo[i]);

        t = L_sub(MAX_32, L_abs(Mpy_32(Kh, Kl, Kh, Kl)));
        L_Extract(t, &h, &l);
        t = Mpy_32(alp_hi, alp_lo, h, l);
        const Word16 e = norm_l(t);
        L_Extract(L_shl(t, e), &alp_hi, &alp_lo);
        alp_exp = add(alp_exp, e);

        for (Word16 j = 1; j <= i; ++j) {
            A_hi[j] = An_hi[j];
            A_lo[j] = An_lo[j];
        }
    }

    // 5. Q27 to Q12.
    a[0] = 4096;
    for (Word16 k = 1; k <= m; ++k) a[k] = round(L_shl(L_Comp(A_hi[k], A_lo[k]), 1));
}

// When the recursion stops early, lpc keeps the previous analysis (or its initial zeros).
void lpc_analysis(ConcealState *cs) {
    Word16 r_hi[9], r_lo[9], unstable;
    lpc_autocorr(&cs->lowHist[cs->lowHistLen - 80], r_hi, r_lo, 8, 80);
    lpc_lag_window(r_hi, r_lo, 8);
    lpc_levinson(r_hi, r_lo, &unstable, 8, cs->lpc);
}

}  // namespace g722_model
