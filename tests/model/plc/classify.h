// SPDX-License-Identifier: Apache-2.0
// Analysis driver of the first lost frame: pitch, LPC, residual, synthesis memory, class.
#pragma once

#include "plc/conceal_state.h"

namespace g722_model {

void analyze_history(DecoderState *st);
// excHist = LPC residual of lowHist under the current lpc.
void lpc_residual(ConcealState *cs);
// Signal class; may double *pitchLag and limit the last period of excHist.
Word16 classify_signal(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist,
                       Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag);

}  // namespace g722_model
