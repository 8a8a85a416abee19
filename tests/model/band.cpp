// SPDX-License-Identifier: Apache-2.0
// The two sub-band ADPCM coders and their shared adaptation step, in plain integer arithmetic:
// products in 32 bits, arithmetic right shifts, and a 16-bit clamp where the steps name one.
#include <algorithm>
#include <cstdint>

#include "g722_model.h"
#include "model_ops.h"
#include "model_tables.h"

namespace g722_model {

namespace {

// 0 for v >= 0, -1 for v < 0: zero counts as positive.
int sg(int v) { return v < 0 ? -1 : 0; }

Word16 limit(int v, int lo, int hi) {
    if (v < lo) return static_cast<Word16>(lo);
    if (v > hi) return static_cast<Word16>(hi);
    return static_cast<Word16>(v);
}

// Scans the code list from position 0 for c; gives the sign and magnitude index stored there.
template <int N>
void look_up(const SearchList<N> &list, int c, Word16 *sign, Word16 *m) {
    for (int pos = 0; pos < N; ++pos) {
        if (list.code[pos] == c) {
            *sign = list.sign[pos];
            *m = list.mag[pos];
            return;
        }
    }
}

const BandParams kLowParams{IQ4.data(), WL, 18432, 64};
const BandParams kHighParams{IQ2, WH, 22528, 0};

void reset_band(BandState *band, Word16 det) {
    for (Word16 &v : band->d) v = 0;
    for (Word16 &v : band->p) v = 0;
    for (Word16 &v : band->r) v = 0;
    for (Word16 &v : band->b) v = 0;
    for (Word16 &v : band->a) v = 0;
    band->s = 0;
    band->nb = 0;
    band->sz = 0;
    band->det = det;  // sp is left as it is
}

// Magnitude of a difference: e itself, or -e - 1 for a negative e.
int magnitude(int e) { return e >= 0 ? e : 32767 - (e & 32767); }

}  // namespace

void band_adapt(BandState *band, Word16 sign, Word16 m, const BandParams &params) {
    const int oldDet = band->det, oldNb = band->nb, oldSz = band->sz, oldS = band->s;

    // 1. Quantised difference.
    int dq = params.iq[m] * 8;
    if (sign == -1) dq = -dq;
    band->d[0] = static_cast<Word16>((oldDet * dq) >> 15);
    const int d0 = band->d[0];

    // 2, 3. Log scale factor with its leak, then the scale factor from the new value.
    band->nb = limit(((oldNb * 32512) >> 15) + params.w[m], 0, params.nbMax);
    band->det = static_cast<Word16>((INVLOG[(band->nb >> 6) + params.off] + 1) * 4);

    // 4. Partial and full reconstruction.
    band->p[0] = saturate(oldSz + d0);
    band->r[0] = saturate(oldS + d0);
    const int p0 = band->p[0], p1 = band->p[1], p2 = band->p[2];

    // 5. Zero predictor, into temporaries.
    const int g = d0 == 0 ? 0 : 128;
    Word16 bNew[7] = {};
    for (int k = 1; k <= 6; ++k) {
        const int leak = (band->b[k] * 32640) >> 15;
        bNew[k] = saturate(sg(d0) == sg(band->d[k]) ? leak + g : leak - g);
    }

    // 6. Pole predictor, second coefficient first.
    int t = saturate(2 * saturate(2 * band->a[1]));
    if (sg(p0) == sg(p1)) t = saturate(-t);
    t >>= 7;
    const int u = sg(p0) == sg(p2) ? 128 : -128;
    const int a2 = limit(((band->a[2] * 32512) >> 15) + t + u, -12288, 12288);
    const int v = sg(p0) == sg(p1) ? 192 : -192;
    int a1 = ((band->a[1] * 32640) >> 15) + v;
    const int lim = 15360 - a2;  // the triangle of stable pole pairs
    a1 = a1 > lim ? lim : a1;
    a1 = a1 < -lim ? -lim : a1;

    // 7. Delay lines: d one place back, then p[2] and r[2], then p[1] and r[1]; slot 0 stays.
    for (int k = 6; k >= 1; --k) band->d[k] = band->d[k - 1];
    band->p[2] = band->p[1]; band->r[2] = band->r[1];
    band->p[1] = band->p[0]; band->r[1] = band->r[0];

    // 8. New coefficients.
    std::copy(bNew + 1, bNew + 7, band->b + 1);
    band->a[1] = static_cast<Word16>(a1); band->a[2] = static_cast<Word16>(a2);

    // 9-11. Predictions.
    int acc = 0;
    for (int k = 6; k >= 1; --k) acc = saturate(acc + ((2 * band->b[k] * band->d[k]) >> 15));
    band->sz = static_cast<Word16>(acc);
    band->sp = saturate(((band->a[1] * saturate(2 * band->r[1])) >> 15) +
                        ((band->a[2] * saturate(2 * band->r[2])) >> 15));
    band->s = saturate(band->sz + band->sp);
}

void lowband_encode(Word16 reset, Word16 x, Word16 *code, EncoderState *st) {
    BandState *band = &st->lowBand;
    if (reset == 1) {
        reset_band(band, 32);
        return;
    }
    const int e = saturate(x - band->s);
    const int wd = magnitude(e);
    // The interval is the number of scaled levels 1..29 at or below wd.
    int level[30];
    for (int k = 0; k < 30; ++k) level[k] = (Q6[k] * 8 * band->det) >> 15;
    int i = 29;
    for (int j = 0; j <= 28; ++j) {
        if (level[j] <= wd && wd < level[j + 1]) {
            i = j;
            break;
        }
    }
    *code = e >= 0 ? ILP[i] : ILN[i];
    Word16 sign = 0, m = 0;
    look_up(LIST4, *code >> 2, &sign, &m);
    band_adapt(band, sign, m, kLowParams);
}

void lowband_decode(Word16 reset, Word16 mode, Word16 code, Word16 *out, DecoderState *st) {
    BandState *band = &st->lowBand;
    if (reset == 1) {
        reset_band(band, 32);
        return;
    }
    Word16 sign = 0, m = 0;
    int v = 0;
    if (mode == 0) {
        look_up(LIST6, code, &sign, &m);
        v = IQ6[m] * 8;
    } else if (mode == 1) {
        look_up(LIST5, code >> 1, &sign, &m);
        v = IQ5[m] * 8;
    } else {
        look_up(LIST4, code >> 2, &sign, &m);
        v = IQ4[m] * 8;
    }
    if (sign == -1) v = -v;
    const int dl = (band->det * v) >> 15;
    *out = limit(band->s + dl, -16384, 16383);
    // The predictor adapts from the 4 most significant bits in every mode.
    look_up(LIST4, code >> 2, &sign, &m);
    band_adapt(band, sign, m, kLowParams);
}

void highband_encode(Word16 reset, Word16 x, Word16 *code, EncoderState *st) {
    BandState *band = &st->highBand;
    if (reset == 1) {
        reset_band(band, 8);
        return;
    }
    const int e = saturate(x - band->s);
    const int wd = magnitude(e);
    const int thr = (Q2[1] * 8 * band->det) >> 15;
    const int interval = wd < thr ? 0 : 1;
    *code = e >= 0 ? IHP[interval] : IHN[interval];
    Word16 sign = 0, m = 0;
    look_up(LIST2, *code, &sign, &m);
    band_adapt(band, sign, m, kHighParams);
}

void highband_decode(Word16 reset, Word16 code, Word16 *out, DecoderState *st) {
    BandState *band = &st->highBand;
    if (reset == 1) {
        reset_band(band, 8);
        return;
    }
    Word16 sign = 0, m = 0;
    look_up(LIST2, code, &sign, &m);
    int dq = IQ2[m] * 8;
    if (sign == -1) dq = -dq;
    const int dh = (band->det * dq) >> 15;
    *out = limit(band->s + dh, -16384, 16383);
    band_adapt(band, sign, m, kHighParams);
}

Word16 highband_det_from_nb(Word16 nb) {
    return shl(add(INVLOG[static_cast<size_t>(shr(nb, 6) & 511)], 1), 2);
}

}  // namespace g722_model
