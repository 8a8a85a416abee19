// SPDX-License-Identifier: Apache-2.0
// Open-loop pitch estimation on the lower-band history.
#pragma once

#include "basicop/basicop.h"

namespace g722_model {

// First-order DC-removal pre-filter with a double-precision output state.
Word16 pitch_prefilter(Word16 *x1, Word16 *y1_hi, Word16 *y1_lo, Word16 x);
// Lag (16..142) of the 288 samples x, oldest first; the correlation (0..32767) in *corr.
Word16 pitch_estimate(const Word16 *x, Word16 *corr);

}  // namespace g722_model
