// SPDX-License-Identifier: Apache-2.0
// QMF analysis and synthesis filters, one pair per call: 24 taps, 12 pairs of delay words,
// newest pair first. The frame loops use the frame-long correlations of frame_kernels.h and
// qmf_avx2.h instead; these forms serve the re-synchronisation after a concealed frame and
// the tests.
#pragma once

#include "basicop/basicop.h"
#include "state/records.h"

namespace g722 {


// reset = 1 zeroes the line; otherwise splits the input pair (xOld earlier, xNew later, any
// values) into one lower-band and one higher-band sample, each in -16384..16383, and moves
// the line one pair on (w[0..1] and w[2..3] then both hold the pair).
void qmf_analysis(Word16 reset, Word16 xNew, Word16 xOld, Word16 *xl, Word16 *xh, QmfDelay *delay);

// Turns one band pair (any values) into two output samples (y0 earlier) and moves the line
// one pair on (w[0..1] and w[2..3] then both hold the pair's difference and sum).
void qmf_synthesis(Word16 rl, Word16 rh, Word16 *y0, Word16 *y1, QmfDelay *delay);

// The same filter on a caller-owned working buffer: writes the pair's difference and sum
// below *cursor (moving it two words down; the 22 words above hold the eleven older pairs)
// and two output samples at *outCursor (moving it two samples up). Touches nothing else.
void qmf_synthesis_buffered(Word16 rl, Word16 rh, Word16 **cursor, Word16 **outCursor);

}  // namespace g722
