// SPDX-License-Identifier: Apache-2.0
// QMF analysis and synthesis filters: 24 taps, 12 pairs of delay words, newest pair first.
#pragma once

#include "basicop/basicop.h"

namespace g722_model {

struct QmfDelay {  // w[2i], w[2i+1]: pair i back; w[0..1] are scratch within a call
    Word16 w[24];
};
static_assert(sizeof(QmfDelay) == 24 * 2);

// reset = 1 zeroes the line; otherwise splits the input pair (xOld earlier, xNew later)
// into one lower-band and one higher-band sample, each in -16384..16383.
void qmf_analysis(Word16 reset, Word16 xNew, Word16 xOld, Word16 *xl, Word16 *xh, QmfDelay *delay);

// Turns one band pair into two output samples (y0 earlier) and advances the line.
void qmf_synthesis(Word16 rl, Word16 rh, Word16 *y0, Word16 *y1, QmfDelay *delay);

// The same filter on a caller-owned working buffer: writes the pair below *cursor (moving it
// two words down) and two output samples at *outCursor (moving it two samples up).
void qmf_synthesis_buffered(Word16 rl, Word16 rh, Word16 **cursor, Word16 **outCursor);

}  // namespace g722_model
