// SPDX-License-Identifier: Apache-2.0
// Sub-band ADPCM: the shared adaptation step and the lower (6-bit) and higher (2-bit) band coders.
#include "sbadpcm/band.h"

#include "sbadpcm/tables.h"

namespace g722 {

namespace {

// Sign of v with zero counted as positive: 0 or -1.
inline Word16 sg(Word16 v) { return static_cast<Word16>(v >> 15); }

// Band outputs are limited to the 15-bit range the QMF synthesis expects.
inline Word16 limit_output(Word32 v) {
    return static_cast<Word16>(v > BAND_OUT_MAX ? BAND_OUT_MAX : (v < BAND_OUT_MIN ? BAND_OUT_MIN : v));
}

// Clears the band and sets its initial scale factor; sp keeps its value.
inline void reset_band(BandState *band, Word16 det) {
    for (auto &v : band->d) v = 0;
    for (auto &v : band->p) v = 0;
    for (auto &v : band->r) v = 0;
    for (auto &v : band->b) v = 0;
    for (auto &v : band->a) v = 0;
    band->s = 0;
    band->nb = 0;
    band->sz = 0;
    band->det = det;
}

// Difference magnitude of the encoders: e, or -e - 1 for a negative e.
inline Word16 magnitude(Word16 e) {
    return e >= 0 ? e : static_cast<Word16>(32767 - (e & 32767));
}

// One adaptation step: scale factor from the quantised difference, then the six-tap zero
// and two-tap pole predictors, then the signal estimate for the next sample. The coders
// pass their constant tables so that each inlined copy folds them.
[[gnu::always_inline]] inline void adapt(BandState *band, Word16 sign, Word16 m, const Word16 *iq,
                                         const Word16 *w, Word16 nbMax, Word16 off) {
    // Quantised difference, scaled by the old scale factor.
    Word32 dq = Word32{iq[m]} * 8;
    if (sign < 0) dq = -dq;
    const Word16 d0 = static_cast<Word16>((Word32{band->det} * dq) >> 15);
    band->d[0] = d0;

    // Log scale factor leaks by 127/128 and moves by the increment of this magnitude.
    Word32 nb = ((Word32{band->nb} * LEAK_127_128) >> 15) + w[m];
    nb = nb < 0 ? 0 : (nb > nbMax ? nbMax : nb);
    band->nb = static_cast<Word16>(nb);
    band->det = static_cast<Word16>((INVLOG[static_cast<std::size_t>((nb >> 6) + off)] + 1) * 4);

    const Word16 p0 = saturate(Word32{band->sz} + d0);
    band->p[0] = p0;
    band->r[0] = saturate(Word32{band->s} + d0);

    // Zero predictor: leak by 255/256, step towards agreement of the difference signs.
    const Word16 g = d0 == 0 ? Word16{0} : Word16{128};
    const Word16 sd0 = sg(d0);
    Word16 bNew[7];
    for (int k = 1; k <= 6; ++k) {
        const Word32 leak = (Word32{band->b[k]} * LEAK_255_256) >> 15;
        bNew[k] = saturate(sd0 == sg(band->d[k]) ? leak + g : leak - g);
    }

    // Pole predictor, second coefficient first (it bounds the first).
    const Word16 sp0 = sg(p0);
    const bool same1 = sp0 == sg(band->p[1]);
    const bool same2 = sp0 == sg(band->p[2]);
    const Word32 a1x4 = saturate(2 * Word32{saturate(2 * Word32{band->a[1]})});
    const Word32 t = (same1 ? saturate(-a1x4) : a1x4) >> 7;
    Word32 a2 = ((Word32{band->a[2]} * LEAK_127_128) >> 15) + t + (same2 ? 128 : -128);
    a2 = a2 > A2_LIMIT ? A2_LIMIT : (a2 < -A2_LIMIT ? -A2_LIMIT : a2);
    Word32 a1 = ((Word32{band->a[1]} * LEAK_255_256) >> 15) + (same1 ? 192 : -192);
    const Word32 lim = A1_LIMIT - a2;
    if (a1 > lim) a1 = lim;
    if (a1 < -lim) a1 = -lim;

    // Delay lines, newest first; slot 0 keeps its value.
    for (int k = 6; k >= 1; --k) band->d[k] = band->d[k - 1];
    band->p[2] = band->p[1];
    band->r[2] = band->r[1];
    band->p[1] = band->p[0];
    band->r[1] = band->r[0];

    for (int k = 1; k <= 6; ++k) band->b[k] = bNew[k];
    band->a[1] = static_cast<Word16>(a1);
    band->a[2] = static_cast<Word16>(a2);

    // Zero-section prediction, saturated after every term; (2 b d) >> 15 is formed as
    // (b d) >> 14, the same value without the doubled product's overflow at -32768^2.
    Word16 sz = 0;
    for (int k = 6; k >= 1; --k) sz = saturate(Word32{sz} + ((Word32{band->b[k]} * band->d[k]) >> 14));
    band->sz = sz;

    // Pole-section prediction and the signal estimate.
    const Word32 pole1 = (Word32{band->a[1]} * saturate(2 * Word32{band->r[1]})) >> 15;
    const Word32 pole2 = (Word32{band->a[2]} * saturate(2 * Word32{band->r[2]})) >> 15;
    band->sp = saturate(pole1 + pole2);
    band->s = saturate(Word32{band->sz} + band->sp);
}

inline void adapt_low(BandState *band, Word16 code4) {
    const SignMag sm = SIGN_MAG4[static_cast<std::size_t>(code4)];
    adapt(band, sm.sign, sm.m, IQ4, WL, LOW_NB_MAX, LOW_INVLOG_OFF);
}

inline void adapt_high(BandState *band, SignMag sm) {
    adapt(band, sm.sign, sm.m, IQ2, WH, HIGH_NB_MAX, HIGH_INVLOG_OFF);
}

}  // namespace

void band_adapt(BandState *band, Word16 sign, Word16 m, const BandParams &params) {
    adapt(band, sign, m, params.iq, params.w, params.nbMax, params.off);
}

void lowband_encode(Word16 reset, Word16 x, Word16 *code, BandState *band) {
    if (reset == 1) {
        reset_band(band, LOW_DET_RESET);
        return;
    }
    const Word16 e = saturate(Word32{x} - band->s);
    const Word16 wd = magnitude(e);

    // Interval = number of scaled levels L[1..29] at or below wd (levels never decrease, so
    // a wd on a level counts it, and coinciding levels give the first interval holding wd).
    const Word32 det = band->det;
    int i = 0;
    for (int k = 1; k <= 29; ++k) i += ((Word32{Q6[k]} * 8 * det) >> 15) <= wd;

    const Word16 c = e >= 0 ? ILP[i] : ILN[i];
    *code = c;
    adapt_low(band, static_cast<Word16>(c >> 2));
}

void lowband_decode(Word16 reset, Word16 mode, Word16 code, Word16 *out, BandState *band) {
    if (reset == 1) {
        reset_band(band, LOW_DET_RESET);
        return;
    }
    const auto c = static_cast<std::size_t>(code & 63);
    // Output difference from 6, 5 or 4 bits of the code.
    SignMag sm;
    Word32 v;
    if (mode == 0) {
        sm = SIGN_MAG6[c];
        v = Word32{IQ6[sm.m]} * 8;
    } else if (mode == 1) {
        sm = SIGN_MAG5[c >> 1];
        v = Word32{IQ5[sm.m]} * 8;
    } else {
        sm = SIGN_MAG4[c >> 2];
        v = Word32{IQ4[sm.m]} * 8;
    }
    if (sm.sign < 0) v = -v;
    const Word32 dl = (Word32{band->det} * v) >> 15;
    *out = limit_output(band->s + dl);
    // The predictor always adapts from the 4 most significant bits.
    adapt_low(band, static_cast<Word16>(c >> 2));
}

void highband_encode(Word16 reset, Word16 x, Word16 *code, BandState *band) {
    if (reset == 1) {
        reset_band(band, HIGH_DET_RESET);
        return;
    }
    const Word16 e = saturate(Word32{x} - band->s);
    const Word16 wd = magnitude(e);
    const Word32 thr = (Word32{Q2[1]} * 8 * band->det) >> 15;
    const int interval = wd >= thr ? 1 : 0;
    const Word16 c = e >= 0 ? IHP[interval] : IHN[interval];
    *code = c;
    adapt_high(band, SIGN_MAG2[static_cast<std::size_t>(c)]);
}

void highband_decode(Word16 reset, Word16 code, Word16 *out, BandState *band) {
    if (reset == 1) {
        reset_band(band, HIGH_DET_RESET);
        return;
    }
    const SignMag sm = SIGN_MAG2[static_cast<std::size_t>(code & 3)];
    Word32 dq = Word32{IQ2[sm.m]} * 8;
    if (sm.sign < 0) dq = -dq;
    const Word32 dh = (Word32{band->det} * dq) >> 15;
    *out = limit_output(band->s + dh);
    adapt_high(band, sm);
}

Word16 highband_det_from_nb(Word16 nb) {
    // nb in 0..22528 indexes 0..352; the index is capped at the table's end for any other nb.
    Word16 j = static_cast<Word16>(shr(nb, 6) & 511);
    if (j > 352) j = 352;
    return shl(add(INVLOG[static_cast<std::size_t>(j)], 1), 2);
}

}  // namespace g722
