// SPDX-License-Identifier: Apache-2.0
// The end of every concealed frame: the concealed band pair through the same QMF synthesis
// as good frames, so the delay line runs on without a gap, and both ADPCM decoder records
// bent towards the concealed signal, which the decoder never saw as codes.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

void resync_after_conceal(DecoderState *st, const Word16 *low, const Word16 *high, Word16 n,
                          Word16 *out) {
    ConcealState *cs = &st->conceal;
    BandState *lowBand = &st->lowBand;
    BandState *highBand = &st->highBand;

    // 1. The eleven older pairs of the line behind room for the n new pairs (n is at most 80).
    Word16 buffer[2 * 80 + 22];
    Word16 *cursor = buffer + 2 * n;
    copy_words(&st->synthesisDelay.w[2], cursor, 22);

    // 2. The filtered higher band goes only to the synthesis; highHist keeps the unfiltered one.
    Word16 *outCursor = out;
    for (Word16 k = 0; k < n; ++k) {
        const Word16 rh = hb_dc_filter(cs->hpfMem, high[k]);
        qmf_synthesis_buffered(low[k], rh, &cursor, &outCursor);
    }

    // 3. The eleven newest pairs back into the line.
    copy_words(buffer, &st->synthesisDelay.w[2], 22);

    // 4. The lower band continues as if the concealed signal had been decoded: the next sample
    // is predicted as the first of the continuation, half of it from the zero section.
    const Word16 u = cs->lowHist[296], v = cs->lowHist[295], c = cs->lowCarry[0];
    for (Word16 i = 0; i < 7; ++i) lowBand->d[i] = 0;
    lowBand->p[1] = shr(u, 1);
    lowBand->p[2] = shr(v, 1);
    lowBand->r[1] = u;
    lowBand->r[2] = v;
    lowBand->s = c;
    lowBand->sz = shr(c, 1);

    // 5. Each lost frame halves the higher band's log scale factor; its step size follows.
    highBand->nb = shr(highBand->nb, 1);
    highBand->det = highband_det_from_nb(highBand->nb);

    // 6. After a long fade both bands restart from their reset scale factors.
    if (cs->highFadeCount > 160) {
        lowBand->det = 32;
        lowBand->nb = 0;
        highBand->det = 8;
        highBand->nb = 0;
    }
}

}  // namespace g722_model
