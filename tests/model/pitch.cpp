// SPDX-License-Identifier: Apache-2.0
// Open-loop pitch estimation: a coarse search on the decimated, flattened signal, then a
// refinement at the full rate around four times the coarse lag.
#include "g722_model.h"
#include "model_ops.h"
#include "model_tables.h"

namespace g722_model {

Word16 pitch_prefilter(Word16 *x1, Word16 *y1_hi, Word16 *y1_lo, Word16 x) {
    Word32 L = L_mult0(x, PITCH_HPF_NUM);
    L = L_mac0(L, *x1, static_cast<Word16>(-PITCH_HPF_NUM));
    *x1 = x;
    L = L_mac0(L, *y1_hi, PITCH_HPF_POLE);
    L = L_add(L_shl(L, 2), L_shr(L_mult0(*y1_lo, PITCH_HPF_POLE), 13));
    L_Extract(L, y1_hi, y1_lo);
    return round(L);
}

namespace {

constexpr Word16 kLen = 288;        // full-rate samples analysed
constexpr Word16 kDecLen = 72;      // decimated samples
constexpr Word16 kPad = 8;          // zeros before the pre-filtered signal
constexpr Word16 kTarget = 37;      // first decimated sample of the coarse target W[37..71]
constexpr Word16 kMaxCoarse = 35;   // coarse lags examined: 1..35
constexpr Word16 kMinCoarse = 4;    // shortest coarse lag that may be chosen
constexpr Word16 kDefaultLag = 18;  // coarse lag when nothing qualifies
constexpr Word16 kBoostFull = 27850;   // a best correlation above this becomes 32767
constexpr Word16 kBoostLimit = 29126;  // one below this grows by 1/8
constexpr Word32 kHalvingEnergy = 0x1000000;  // above this the full-rate signal is halved
constexpr Word16 kWeakCorr = 8192;  // a short lag correlating less than this is doubled
constexpr Word16 kShortLag = 32;

// Normalised correlation of one candidate: energies and correlation share the shift that
// keeps the larger energy within 16 bits; normalised by the larger of the three, so a
// positive correlation stays within 0..32767. Zero and negative correlations pass unscaled.
Word16 normalised_corr(Word32 E, Word32 El, Word32 X, Word16 nE) {
    const Word16 sh = s_min(nE, norm_l(El));
    const Word16 e0 = round(L_shl(E, sh));
    const Word16 el = round(L_shl(El, sh));
    const Word16 c = round(L_shl(X, sh));
    Word16 d = s_max(e0, el);
    if (sub(c, d) > 0) d = c;
    return c > 0 ? div_s(c, d) : c;
}

}  // namespace

Word16 pitch_estimate(const Word16 *x, Word16 *corr) {
    // High-pass the full-rate signal; S[i] is stored at buf[kPad + i], S[-8..-1] = 0.
    Word16 buf[kPad + kLen] = {};
    Word16 *S = buf + kPad;
    Word16 x1 = 0, y1_hi = 0, y1_lo = 0;
    for (Word16 i = 0; i < kLen; ++i) S[i] = pitch_prefilter(&x1, &y1_hi, &y1_lo, x[i]);

    // Low-pass and decimate 4:1; D[k] is centred near S[4k - 1].
    Word16 D[kDecLen];
    for (Word16 k = 0; k < kDecLen; ++k) {
        const Word16 c = static_cast<Word16>(4 * k + 3);
        Word32 L = L_mult0(S[c], DECIM_LPF[0]);
        for (Word16 i = 1; i < 9; ++i) L = L_mac0(L, S[c - i], DECIM_LPF[i]);
        D[k] = round(L);
    }

    // Flatten with a bandwidth-expanded order-2 inverse filter. If the recursion stops early
    // it writes nothing and the coefficients stay zero: the decimated signal passes unweighted.
    Word16 r_hi[3], r_lo[3], a[3] = {0, 0, 0}, unstable;
    lpc_autocorr(D, r_hi, r_lo, 2, kDecLen);
    lpc_lag_window(r_hi, r_lo, 2);
    lpc_levinson(r_hi, r_lo, &unstable, 2, a);
    const Word16 b1 = round(L_mult(a[1], PITCH_BWE1));
    const Word16 b2 = round(L_mult(a[2], PITCH_BWE2));
    Word16 W[kDecLen] = {};  // W[0], W[1] are never read
    for (Word16 n = 2; n < kDecLen; ++n)
        W[n] = add(D[n], round(L_shl(L_mac(L_mult(b1, D[n - 1]), b2, D[n - 2]), 3)));

    // Coarse search over lags 1..35 of the target W[37..71]. Sums run from the newest sample
    // down; El slides with the lagged segment.
    Word32 E0 = 1;
    for (Word16 k = kDecLen - 1; k >= kTarget; --k) E0 = L_mac0(E0, W[k], W[k]);
    Word16 nE = norm_l(E0);
    Word32 El = L_msu0(E0, W[kDecLen - 1], W[kDecLen - 1]);
    Word16 R = 0, T = kDefaultLag, cnt = 0, neg = 0;
    for (Word16 t = 1; t <= kMaxCoarse; ++t) {
        cnt = add(cnt, 1);
        Word32 X = 0;
        for (Word16 k = kDecLen - 1; k >= kTarget; --k) X = L_mac0(X, W[k], W[k - t]);
        El = L_mac0(El, W[kTarget - t], W[kTarget - t]);
        const Word16 rho = normalised_corr(E0, El, X, nE);
        El = L_msu0(El, W[kDecLen - 1 - t], W[kDecLen - 1 - t]);

        // Nothing is chosen before the correlation has once gone negative (skips the main
        // lobe). One and two periods past the best lag its correlation is boosted, so that
        // multiples of it must correlate clearly better to replace it.
        if (rho < 0) neg = 1;
        if (neg == 1) {
            if (cnt == T || cnt == shl(T, 1)) {
                if (sub(R, kBoostFull) > 0) R = MAX_16;
                if (sub(R, kBoostLimit) < 0) R = add(R, shr(R, 3));
            }
            if (sub(rho, R) > 0 && t >= kMinCoarse) {
                R = rho;
                T = t;
                cnt = 1;
            }
        }
    }

    // Refinement at the full rate over 4T - 2 .. 4T + 2 (not below 16), target the last 4T
    // samples. A loud signal is halved first to limit saturation of the sums.
    const Word16 T4 = shl(T, 2);
    if (L_sub(E0, kHalvingEnergy) > 0)
        for (Word16 i = 1; i < kLen; ++i) S[i] = shr(S[i], 1);
    const Word16 lo = s_max(sub(T4, 2), 16);
    const Word16 hi = add(T4, 2);
    const Word16 N1 = sub(kLen, T4);

    Word32 E = L_mac0(1, S[kLen - 1], S[kLen - 1]);
    El = L_mac0(1, S[kLen - 1 - lo], S[kLen - 1 - lo]);
    for (Word16 k = kLen - 2; k >= N1; --k) {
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
        for (Word16 k = kLen - 1; k >= N1; --k) X = L_mac0(X, S[k], S[k - t]);
        const Word16 rho = normalised_corr(E, El, X, nE);
        if (sub(rho, R) > 0) Tf = t;
        R = s_max(rho, R);
        El = L_msu0(El, S[kLen - 1 - t], S[kLen - 1 - t]);
    }

    *corr = R;
    // A weakly correlated short lag is more likely half the period.
    if (sub(R, kWeakCorr) >= 0 || sub(Tf, kShortLag) >= 0) return Tf;
    return shl(Tf, 1);
}

}  // namespace g722_model
