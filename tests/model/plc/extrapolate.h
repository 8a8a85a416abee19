// SPDX-License-Identifier: Apache-2.0
// Concealed band signals: pitch-periodic excitation through the LPC synthesis filter for the
// lower band, periodic replay for the higher band.
#pragma once

#include "plc/conceal_state.h"

namespace g722_model {

void extrapolate_low(ConcealState *cs, Word16 *out, Word16 n);
void synth_run(ConcealState *cs, Word16 *exc, Word16 *y, Word16 n, Word16 *altSign);
Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign);
void lpc_synth_sample(Word16 order, const Word16 *a, const Word16 *x, Word16 *y);
void update_exc_hist(ConcealState *cs, const Word16 *src, Word16 n);
Word16 *replay_high(ConcealState *cs);

}  // namespace g722_model
