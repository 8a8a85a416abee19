// SPDX-License-Identifier: Apache-2.0
// Analysis driver of the first lost frame: pitch, LPC, residual, synthesis memory, class.
#pragma once

#include "plc/conceal_state.h"

namespace g722 {

// The whole analysis of the history as the last good frame left it: reads lowHist and the
// nb of both band states; writes pitchLag (16..142, or up to 62 doubled for class 1), lpc
// (kept when the recursion stops early), every entry of excHist, synthMem (lowHist entries
// 289..296) and sigClass (0, 1, 3, 5 or 7). Nothing else of st changes.
void analyze_history(DecoderState *st);

// The rest of analyze_history once the caller has set pitchLag from pitch_estimate over the
// newest 288 lowHist entries (corr its correlation) and run lpc_analysis.
void analyze_history_after_lpc(DecoderState *st, Word16 corr);

// excHist[0..288] = the residual of lowHist entries 8..296 under lpc (entries 0..7 serve as
// filter memory), saturated to 16 bits. Reads lowHist, lpc, lowHistLen, excHistLen.
void lpc_residual(ConcealState *cs);

// Signal class from the correlation corr (0..32767), the two log scale factors and the
// newest 81 entries of lowHist. Class 1 doubles a *pitchLag below 32; classes 5 and 7 limit
// excHist[excHistLen - P .. excHistLen - 1] (P = *pitchLag, 16..143) in place to the level
// one period earlier and become 3 when a sample stands 8 times above it. lowHist is read
// only; no other excHist entry is written.
Word16 classify_signal(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist,
                       Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag);

}  // namespace g722
