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

}  // namespace g722
