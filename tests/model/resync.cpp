// SPDX-License-Identifier: Apache-2.0
// The last step of every concealed frame: the concealed band pair goes through the same QMF
// synthesis as good frames, so the delay line runs on without a gap, and both ADPCM decoder
// states are bent towards the concealed signal, which the decoder never saw as codes.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

namespace {
constexpr Word16 kMaxPairs = 80;     // one frame
constexpr Word16 kOldWords = 22;     // the eleven older pairs of the synthesis delay line
constexpr Word16 kResetCount = 160;  // beyond this much fading both scale factors restart
}  // namespace

void resync_after_conceal(DecoderState *st, const Word16 *low, const Word16 *high, Word16 n,
                          Word16 *out) {
    ConcealState *cs = &st->conceal;

    // Buffered synthesis run: the new pairs fill the buffer downwards in front of the old ones.
    Word16 work[2 * kMaxPairs + kOldWords];
    const Word16 fresh = shl(n, 1);
    copy_words(st->synthesisDelay.w + 2, work + fresh, kOldWords);
    Word16 *cursor = work + fresh;
    Word16 *outCursor = out;
    for (Word16 k = 0; k < n; ++k) {
        // Only the synthesis sees the filtered value; highHist keeps the unfiltered one.
        const Word16 rh = hb_dc_filter(cs->hpfMem, high[k]);
        qmf_synthesis_buffered(low[k], rh, &cursor, &outCursor);
    }
    copy_words(work, st->synthesisDelay.w + 2, kOldWords);

    // The decoder continues as if the concealed signal had been decoded: the next sample is
    // predicted as the first sample of the continuation, half of it from the zero section.
    BandState *lb = &st->lowBand;
    const Word16 last = cs->lowHist[cs->lowHistLen - 1];
    const Word16 beforeLast = cs->lowHist[cs->lowHistLen - 2];
    const Word16 next = cs->lowCarry[0];
    for (Word16 &d : lb->d) d = 0;
    lb->p[1] = shr(last, 1);
    lb->p[2] = shr(beforeLast, 1);
    lb->r[1] = last;
    lb->r[2] = beforeLast;
    lb->s = next;
    lb->sz = shr(next, 1);

    // Each lost frame halves the higher band's log scale factor, its step size following.
    BandState *hb = &st->highBand;
    hb->nb = shr(hb->nb, 1);
    hb->det = highband_det_from_nb(hb->nb);

    // After a long fade both bands restart from their initial scale factors; short losses keep
    // the lower band's.
    if (cs->highFadeCount > kResetCount) {
        lb->det = 32;
        lb->nb = 0;
        hb->det = 8;
        hb->nb = 0;
    }
}

}  // namespace g722_model
