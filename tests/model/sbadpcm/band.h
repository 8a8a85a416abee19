// SPDX-License-Identifier: Apache-2.0
// Sub-band ADPCM: the BandState record, the shared adaptation step and the four band coders.
#pragma once

#include <cstddef>

#include "basicop/basicop.h"

namespace g722_model {

struct BandState {  // one sub-band's ADPCM state, 28 words; delay lines newest first
    Word16 d[7];    // quantised difference
    Word16 p[3];    // partial reconstructed signal
    Word16 r[3];    // reconstructed signal
    Word16 b[7];    // zero-predictor coefficients (b[0] unused)
    Word16 a[3];    // pole-predictor coefficients (a[0] unused)
    Word16 s;       // signal estimate
    Word16 det;     // quantiser scale factor
    Word16 nb;      // logarithmic scale factor
    Word16 sz;      // zero-section prediction
    Word16 sp;      // pole-section prediction
};
static_assert(sizeof(BandState) == 28 * 2);
static_assert(offsetof(BandState, p) == 7 * 2);
static_assert(offsetof(BandState, r) == 10 * 2);
static_assert(offsetof(BandState, b) == 13 * 2);
static_assert(offsetof(BandState, a) == 20 * 2);
static_assert(offsetof(BandState, s) == 23 * 2);
static_assert(offsetof(BandState, det) == 24 * 2);
static_assert(offsetof(BandState, nb) == 25 * 2);
static_assert(offsetof(BandState, sz) == 26 * 2);
static_assert(offsetof(BandState, sp) == 27 * 2);

// Per-band constants of the adaptation step.
struct BandParams {
    const Word16 *iq;  // magnitude table (stored / 8)
    const Word16 *w;   // log-scale-factor increments
    Word16 nbMax;      // upper limit of nb
    Word16 off;        // inverse-log table offset
};

// Adaptation shared by all coders: sign (0 / -1) and magnitude index m of the adaptation code.
void band_adapt(BandState *band, Word16 sign, Word16 m, const BandParams &params);

// reset = 1 initialises the band; otherwise codes one sample. Codes are 6-bit (lower band)
// and 2-bit (higher band); mode 0, 1, 2 decodes the lower band from 6, 5 or 4 bits.
void lowband_encode(Word16 reset, Word16 x, Word16 *code, BandState *band);
void lowband_decode(Word16 reset, Word16 mode, Word16 code, Word16 *out, BandState *band);
void highband_encode(Word16 reset, Word16 x, Word16 *code, BandState *band);
void highband_decode(Word16 reset, Word16 code, Word16 *out, BandState *band);

// Higher-band scale factor from a log scale factor nb in 0..22528.
Word16 highband_det_from_nb(Word16 nb);

}  // namespace g722_model
