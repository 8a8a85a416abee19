// SPDX-License-Identifier: Apache-2.0
// Attenuation of concealed signals: the three-phase ramp and the fixed linear decrement.
#pragma once

#include "plc/conceal_state.h"

namespace g722 {

// One step of the ramp: gain -= dec1, then -= dec2 from a counter of 80, -= dec3 from 160,
// gain = 0 from 320 (each sub saturating); a gain of 0 or below pins the counter at 320.
// Writes *count and *gain only.
void fade_gain_step(Word16 *count, Word16 dec1, Word16 dec2, Word16 dec3, Word16 *gain);

// For n (0..80) samples: one ramp step with fadeDec1..3 of cs, dst[k] = mult_r(gain, src[k]),
// then the counter advances by fadeStep. src and dst may be the same buffer. Writes dst[0..n-1],
// *count and *gain; reads the four fade parameters of cs and changes nothing in it.
void fade_ramp(ConcealState *cs, const Word16 *src, Word16 *dst, Word16 n, Word16 *count, Word16 *gain);

// For exactly 80 samples: gain = sub(gain, dec), dst[k] = mult_r(gain, src[k]); then the
// counter advances by 80 * fadeStep at once, without the ramp's pinning. src and dst may be
// the same buffer. Writes dst[0..79], *count and *gain; reads fadeStep of cs.
void fade_linear(ConcealState *cs, Word16 dec, const Word16 *src, Word16 *dst, Word16 *count, Word16 *gain);

}  // namespace g722
