// SPDX-License-Identifier: Apache-2.0
// The erased-frame driver.
#pragma once

#include "basicop/basicop.h"

namespace g722 {

struct DecoderState;

// Conceals one lost frame: on the first of a burst (prevLost 0) analyses the history and sets
// the gains and fade parameters by class, then makes the frame's two bands and the next 80
// lower-band samples (lowCarry), attenuates them, restarts the DC filter's count and
// re-synchronises the band states. Writes 160 samples to out; returns 160. prevLost is left
// for the caller to set.
Word16 conceal_frame(Word16 *out, DecoderState *st);

// conceal_frame(out[c], st[c]) for count (1..4) channels whose frame is the first lost one of
// a burst (prevLost 0) and whose frames are of 80 pairs, with prevLost set to 1 after it, as
// G722_Decoder_Proc records it. Their serial steps (the pitch pre-filter, the synthesis runs)
// run side by side on the AVX2 path (call it there only when avx2_path_active()); one after
// another in a build without it.
void conceal_first_batch(DecoderState *const *st, Word16 *const *out, int count);
// The same for later lost frames of a burst (prevLost 1): their synthesis runs and DC-removal
// filters side by side.
void conceal_later_batch(DecoderState *const *st, Word16 *const *out, int count);

}  // namespace g722
