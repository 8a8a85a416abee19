// SPDX-License-Identifier: Apache-2.0
// Attenuation of the concealed signals: the three-phase ramp of the later lost frames, ending
// in exact silence, and the fixed per-sample decrement of the first lost frame.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

void fade_gain_step(Word16 *count, Word16 dec1, Word16 dec2, Word16 dec3, Word16 *gain) {
    *gain = sub(*gain, dec1);
    if (sub(*count, 80) >= 0) *gain = sub(*gain, dec2);
    if (sub(*count, 160) >= 0) *gain = sub(*gain, dec3);
    if (sub(*count, 320) >= 0) *gain = 0;
    // The first gain at or below zero pins the counter, so every later step gives exactly 0.
    if (*gain <= 0) *count = 320;
}

void fade_ramp(ConcealState *cs, const Word16 *src, Word16 *dst, Word16 n, Word16 *count,
               Word16 *gain) {
    for (Word16 k = 0; k < n; ++k) {
        fade_gain_step(count, cs->fadeDec1, cs->fadeDec2, cs->fadeDec3, gain);
        dst[k] = mult_r(*gain, src[k]);
        *count = add(*count, cs->fadeStep);
    }
}

// Always one block of 80 samples; the gain is not clamped.
void fade_linear(ConcealState *cs, Word16 dec, const Word16 *src, Word16 *dst, Word16 *count,
                 Word16 *gain) {
    for (Word16 k = 0; k < 80; ++k) {
        *gain = sub(*gain, dec);
        dst[k] = mult_r(*gain, src[k]);
    }
    *count = add(*count, i_mult(cs->fadeStep, 80));
}

}  // namespace g722_model
