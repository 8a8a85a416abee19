// SPDX-License-Identifier: Apache-2.0
// Concealed band signals: pitch-periodic excitation through the LPC synthesis filter for the
// lower band, periodic replay for the higher band.
#pragma once

#include "plc/conceal_state.h"

namespace g722 {

// Writes n (8..80) concealed lower-band samples to out, continuing where the previous call
// stopped. Reads sigClass, lpc, lagGuard, excHistLen and the newest pitchLag + lagGuard
// entries of excHist (pitchLag 16..143); sets the lowest bit of pitchLag for an odd class;
// leaves synthMem = out[n-8 .. n-1] and the newest pitchLag + lagGuard entries of excHist
// brought up to date. Everything else of cs, the older excHist entries included, is left
// alone. out must not overlap excHist or synthMem.
void extrapolate_low(ConcealState *cs, Word16 *out, Word16 n);

// extrapolate_low(cs[c], out[c], n) for count (1..4) channels, their synthesis runs side by
// side on the AVX2 path (call it there only when avx2_path_active()); one after another in a
// build without it.
void extrapolate_low_batch(ConcealState *const *cs, Word16 *const *out, Word16 n, int count);

// For k = 0 .. n-1: exc[k] = exc[k + *altSign - pitchLag] with *altSign negated after every
// sample, then y[k] from exc[k] and y[k-8 .. k-1] through the order-8 filter lpc. altSign is
// -1, 0 or 1 (any value but -32768 would do); exc[-pitchLag-1 .. -1] and y[-8 .. -1] must be
// readable. Writes exc[0..n-1],
// y[0..n-1] and *altSign; reads lpc and pitchLag of cs and changes nothing in it.
void synth_run(ConcealState *cs, Word16 *exc, Word16 *y, Word16 n, Word16 *altSign);

// p[*altSign - lag], negating *altSign.
Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign);

// y[0] from x[0] and y[-1] .. y[-order] (order 1..8, a[0..order] in Q12), every step
// saturating; writes y[0] only.
void lpc_synth_sample(Word16 order, const Word16 *a, const Word16 *x, Word16 *y);

// Appends src[0..n-1] to excHist, keeping only its newest pitchLag + lagGuard entries current
// (older entries are left as they were). Reads pitchLag, lagGuard, excHistLen.
void update_exc_hist(ConcealState *cs, const Word16 *src, Word16 n);

// Shifts highHist down by one frame and fills its newest frameLen (80) entries by repeating
// the last period of the old history: pitchLag (16..143) for class 0, else 80. Uses
// lowHist[0..79] as scratch when the period is 80 or more (the caller's next lower-band
// shift discards it). Returns highHist + 80; pitchLag and sigClass are left alone.
Word16 *replay_high(ConcealState *cs);

}  // namespace g722
