// SPDX-License-Identifier: Apache-2.0
// Output synthesis of a concealed frame and re-alignment of the ADPCM states with it.
#pragma once

#include "basicop/basicop.h"

namespace g722 {

struct DecoderState;

// The last step of every concealed frame. low is lowHist + 217, high is highHist + 80, n is
// frameLen (1..80). Passes high[0..n-1] through the DC-removal filter (advancing hpfMem; the
// filtered values go to the synthesis only, high keeps the unfiltered ones) and the band
// pairs through the QMF synthesis into out[0..2n-1], advancing synthesisDelay (its two
// scratch words are left alone). Then sets lowBand.d to 0 and lowBand.p[1..2], r[1..2], s,
// sz from the last two concealed samples and lowCarry[0], halves highBand.nb and derives
// highBand.det from it; when highFadeCount is above 160 both bands' det and nb return to
// their initial values. Every other field of the two band states is left alone.
void resync_after_conceal(DecoderState *st, const Word16 *low, const Word16 *high, Word16 n, Word16 *out);

// resync_after_conceal(st[c], low[c], high[c], 80, out[c]) for count (1..4) channels, their
// DC-removal filters side by side.
void resync_after_conceal_batch(DecoderState *const *st, const Word16 *const *low, const Word16 *const *high,
                                Word16 *const *out, int count);

}  // namespace g722
