// SPDX-License-Identifier: Apache-2.0
// Open-loop pitch estimation on the lower-band history.
#pragma once

#include "basicop/basicop.h"

namespace g722 {

// First-order DC-removal pre-filter y(t) = x(t) - x(t-1) + 0.9609375 y(t-1) with the output
// state in double precision: returns the rounded output and updates the three state words,
// which may hold any values (y1_lo always ends within 0..32767).
Word16 pitch_prefilter(Word16 *x1, Word16 *y1_hi, Word16 *y1_lo, Word16 x);
// Lag (16..142) of the 288 samples x (oldest first, read only); the normalised correlation
// at that lag (0..32767) in *corr. Keeps no state between calls.
Word16 pitch_estimate(const Word16 *x, Word16 *corr);

// The estimator in two steps, for callers that run the pre-filter themselves: buf holds
// PITCH_BUF_PAD zeros, the 288 outputs of pitch_prefilter from the zero state over x, and
// 16 zeros; pitch_estimate_filtered then gives what pitch_estimate(x) gives (buf is used as
// scratch).
inline constexpr int PITCH_BUF_PAD = 8;
inline constexpr int PITCH_BUF_WORDS = PITCH_BUF_PAD + 288 + 16;
Word16 pitch_estimate_filtered(Word16 *buf, Word16 *corr);
// Fills buf[c] (PITCH_BUF_WORDS words) for pitch_estimate_filtered from x[c], the 288 samples
// of channel c, for n = 1..4 channels at once, the pre-filter runs side by side.
void pitch_prefilter_batch(const Word16 *const *x, Word16 *const *buf, int n);

}  // namespace g722
