// SPDX-License-Identifier: Apache-2.0
// Attenuation of concealed signals. The ramp's decrement grows with the progress counter and
// ends in exact silence; the linear scheme applies one fixed decrement to a whole 80-sample
// block and never clamps.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

namespace {
constexpr Word16 kPhase2 = 80;    // counter from which dec2 applies as well
constexpr Word16 kPhase3 = 160;   // counter from which dec3 applies as well
constexpr Word16 kSilence = 320;  // counter from which the gain is 0
constexpr Word16 kBlock = 80;     // samples per linear block
}  // namespace

void fade_gain_step(Word16 *count, Word16 dec1, Word16 dec2, Word16 dec3, Word16 *gain) {
    Word16 g = sub(*gain, dec1);
    if (sub(*count, kPhase2) >= 0) g = sub(g, dec2);
    if (sub(*count, kPhase3) >= 0) g = sub(g, dec3);
    if (sub(*count, kSilence) >= 0) g = 0;
    // Once the gain has run out, pin the counter so that every later step gives exactly 0.
    if (g <= 0) *count = kSilence;
    *gain = g;
}

void fade_ramp(ConcealState *cs, const Word16 *src, Word16 *dst, Word16 n, Word16 *count,
               Word16 *gain) {
    for (Word16 k = 0; k < n; ++k) {
        fade_gain_step(count, cs->fadeDec1, cs->fadeDec2, cs->fadeDec3, gain);
        dst[k] = mult_r(*gain, src[k]);
        *count = add(*count, cs->fadeStep);
    }
}

void fade_linear(ConcealState *cs, Word16 dec, const Word16 *src, Word16 *dst, Word16 *count,
                 Word16 *gain) {
    Word16 g = *gain;
    for (Word16 k = 0; k < kBlock; ++k) {
        g = sub(g, dec);
        dst[k] = mult_r(g, src[k]);
    }
    *gain = g;
    *count = add(*count, i_mult(cs->fadeStep, kBlock));
}

}  // namespace g722_model
