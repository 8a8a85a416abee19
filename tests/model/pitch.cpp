// SPDX-License-Identifier: Apache-2.0
// Open-loop pitch estimation: a coarse search on the high-passed, decimated and flattened
// signal at 2 kHz, then a refinement at the full rate around four times the coarse lag.
#include "g722_model.h"
#include "model_ops.h"
#include "model_tables.h"

namespace g722_model {

// y(t) = x(t) - x(t-1) + 0.9609375 y(t-1), the output carried in double precision.
Word16 pitch_prefilter(Word16 *x1, Word16 *y1_hi, Word16 *y1_lo, Word16 x) {
    Word32 L = L_mult0(x, PITCH_HPF_NUM);
    L = L_mac0(L, *x1, static_cast<Word16>(-PITCH_HPF_NUM));
    *x1 = x;
    L = L_mac0(L, *y1_hi, PITCH_HPF_POLE);
    L = L_add(L_shl(L, 2), L_shr(L_mult0(*y1_lo, PITCH_HPF_POLE), 13));
    L_Extract(L, y1_hi, y1_lo);
    return round(L);
}

Word16 pitch_estimate(const Word16 *x, Word16 *corr) {
    // 1. Pre-filter from zero; eight zeros stand before S[0].
    Word16 Sbuf[8 + 288] = {};
    Word16 *S = Sbuf + 8;
    Word16 x1 = 0, y1_hi = 0, y1_lo = 0;
    for (Word16 i = 0; i < 288; ++i) S[i] = pitch_prefilter(&x1, &y1_hi, &y1_lo, x[i]);

    // 2. Low-pass and decimate 4:1.
    Word16 D[72];
    for (Word16 k = 0; k < 72; ++k) {
        const Word16 c = static_cast<Word16>(4 * k + 3);
        Word32 L = L_mult0(S[c], DECIM_LPF[0]);
        for (Word16 i = 1; i <= 8; ++i) L = L_mac0(L, S[c - i], DECIM_LPF[i]);
        D[k] = round(L);
    }

    // 3. Flattening by the bandwidth-expanded order-2 inverse filter. When the recursion stops
    // early the coefficients stay zero and the decimated signal passes unweighted.
    Word16 r_hi[3], r_lo[3], u;
    Word16 a[3] = {0, 0, 0};
    lpc_autocorr(D, r_hi, r_lo, 2, 72);
    lpc_lag_window(r_hi, r_lo, 2);
    lpc_levinson(r_hi, r_lo, &u, 2, a);
    const Word16 b1 = round(L_mult(a[1], PITCH_BWE1));
    const Word16 b2 = round(L_mult(a[2], PITCH_BWE2));
    Word16 W[72] = {};
    for (Word16 n = 2; n <= 71; ++n)
        W[n] = add(D[n], round(L_shl(L_mac(L_mult(b1, D[n - 1]), b2, D[n - 2]), 3)));

    // 4. Coarse search over lags 1..35 of the target W[37..71].
    Word32 E0 = 1;
    for (Word16 k = 71; k >= 37; --k) E0 = L_mac0(E0, W[k], W[k]);
    Word16 nE = norm_l(E0);
    Word32 El = L_msu0(E0, W[71], W[71]);
    Word16 R = 0, T = 18, cnt = 0, neg = 0;
    for (Word16 t = 1; t <= 35; ++t) {
        cnt = add(cnt, 1);
        Word32 X = 0;
        for (Word16 k = 71; k >= 37; --k) X = L_mac0(X, W[k], W[k - t]);
        El = L_mac0(El, W[37 - t], W[37 - t]);
        const Word16 sh = s_min(nE, norm_l(El));
        const Word16 e0 = round(L_shl(E0, sh));
        const Word16 el = round(L_shl(El, sh));
        const Word16 c = round(L_shl(X, sh));
        El = L_msu0(El, W[71 - t], W[71 - t]);
        Word16 d = s_max(e0, el);
        if (sub(c, d) > 0) d = c;
        const Word16 rho = c > 0 ? div_s(c, d) : c;
        if (rho < 0) neg = 1;
        if (neg == 1) {
            // One and two periods past the best lag its correlation is raised.
            if (cnt == T || cnt == shl(T, 1)) {
                if (sub(R, 27850) > 0) R = 32767;
                if (sub(R, 29126) < 0) R = add(R, shr(R, 3));
            }
            if (sub(rho, R) > 0 && t >= 4) {
                R = rho;
                T = t;
                cnt = 1;
            }
        }
    }

    // 5. Refinement at the full rate within two samples of 4T; the target is the last 4T.
    const Word16 T4 = shl(T, 2);
    if (L_sub(E0, 0x1000000) > 0) {
        for (Word16 i = 1; i <= 287; ++i) S[i] = shr(S[i], 1);
    }
    const Word16 lo = s_max(sub(T4, 2), 16);
    const Word16 hi = add(T4, 2);
    const Word16 N1 = sub(288, T4);
    Word32 E = L_mac0(1, S[287], S[287]);
    El = L_mac0(1, S[287 - lo], S[287 - lo]);
    for (Word16 k = 286; k >= N1; --k) {
        E = L_mac0(E, S[k], S[k]);
        El = L_mac0(El, S[k - lo], S[k - lo]);
    }
    El = L_msu0(El, S[N1 - lo], S[N1 - lo]);
    nE = norm_l(E);

    R = 0;
    Word16 Tf = T4;
    for (Word16 t = lo; t <= hi; ++t) {
        El = L_mac0(El, S[N1 - t], S[N1 - t]);
        Word32 X = 0;
        for (Word16 k = 287; k >= N1; --k) X = L_mac0(X, S[k], S[k - t]);
        const Word16 sh = s_min(nE, norm_l(El));
        const Word16 e0 = round(L_shl(E, sh));
        const Word16 el = round(L_shl(El, sh));
        const Word16 c = round(L_shl(X, sh));
        // Normalised by the larger energy (or by c itself): 0..32767 when positive.
        Word16 d = s_max(e0, el);
        if (sub(c, d) > 0) d = c;
        const Word16 rho = c > 0 ? div_s(c, d) : c;
        if (sub(rho, R) > 0) Tf = t;
        R = s_max(rho, R);
        El = L_msu0(El, S[287 - t], S[287 - t]);
    }

    // 6, 7. A weakly correlated short lag is taken as half the period.
    *corr = R;
    if (sub(R, 8192) >= 0 || sub(Tf, 32) >= 0) return Tf;
    return shl(Tf, 1);
}

}  // namespace g722_model
