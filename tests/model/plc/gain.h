// SPDX-License-Identifier: Apache-2.0
// Attenuation of concealed signals: the three-phase ramp and the fixed linear decrement.
#pragma once

#include "plc/conceal_state.h"

namespace g722_model {

void fade_gain_step(Word16 *count, Word16 dec1, Word16 dec2, Word16 dec3, Word16 *gain);
void fade_ramp(ConcealState *cs, const Word16 *src, Word16 *dst, Word16 n, Word16 *count, Word16 *gain);
void fade_linear(ConcealState *cs, Word16 dec, const Word16 *src, Word16 *dst, Word16 *count, Word16 *gain);

}  // namespace g722_model
