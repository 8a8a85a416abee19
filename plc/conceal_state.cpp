// SPDX-License-Identifier: Apache-2.0
// Initial values of the concealment block.
#include "plc/conceal_state.h"

#include "state/records.h"

namespace g722 {

void conceal_init(Word16 frameLen, DecoderState *st) {
    ConcealState *cs = &st->conceal;

    cs->frameLen = frameLen;
    cs->lagGuard = 2;
    // The excitation history holds two of the longest pitch periods plus one sample; the
    // signal history adds the 8 words of LPC filter memory in front of it.
    cs->excHistLen = add(shl(144, 1), 1);
    cs->lowHistLen = add(cs->excHistLen, 8);

    cs->prevLost = 0;
    for (Word16 &v : cs->lpc) v = 0;
    for (Word16 &v : cs->synthMem) v = 0;

    cs->pitchLag = 0;
    cs->sigClass = CLASS_MIXED;

    for (Word16 i = 0; i < cs->lowHistLen; ++i) cs->lowHist[i] = 0;
    for (Word16 &v : cs->highHist) v = 0;
    for (Word16 i = 0; i < cs->excHistLen; ++i) cs->excHist[i] = 0;

    // 80 makes the first good frame an ordinary one; 32767 keeps the DC filter off until the
    // first loss. lowCarry is left alone: the decoder initialisation has zeroed it.
    cs->goodCount = 80;
    cs->hpfCount = 32767;
    cs->lowGain = 32767;
    cs->highGain = 32767;

    cs->hpfMem[0] = 0;
    cs->hpfMem[1] = 0;
    cs->lowFadeCount = 0;
    cs->highFadeCount = 0;

    cs->fadeStep = 1;
    cs->fadeDec1 = 10;
    cs->fadeDec2 = 10;
    cs->fadeDec3 = 170;
}

}  // namespace g722
