// SPDX-License-Identifier: Apache-2.0
// The concealment block's initial values and the ascending block copy of every history shift.
#include <algorithm>

#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

void conceal_init(Word16 frameLen, DecoderState *st) {
    ConcealState *cs = &st->conceal;
    auto zero = [](Word16 *words, Word16 n) { std::fill_n(words, n, Word16{0}); };
    // Steps 1 to 8 of the initialisation, one line each.
    cs->frameLen = frameLen; cs->lagGuard = 2;
    cs->excHistLen = add(shl(144, 1), 1); cs->lowHistLen = add(cs->excHistLen, 8);
    cs->prevLost = 0; zero(cs->lpc, 9); zero(cs->synthMem, 8);
    cs->pitchLag = 0; cs->sigClass = CLASS_MIXED;
    zero(cs->lowHist, cs->lowHistLen); zero(cs->highHist, 160); zero(cs->excHist, cs->excHistLen);
    cs->goodCount = 80; cs->hpfCount = 32767; cs->lowGain = cs->highGain = 32767;
    cs->hpfMem[0] = cs->hpfMem[1] = 0; cs->lowFadeCount = cs->highFadeCount = 0;
    cs->fadeStep = 1; cs->fadeDec1 = 10; cs->fadeDec2 = 10; cs->fadeDec3 = 170;
    // lowCarry is not written: the decoder's initialisation has zeroed it.
}

// Element by element, upwards: a copy to an overlapping range above repeats the source.
void copy_words(const Word16 *src, Word16 *dst, Word16 n) {
    for (Word16 i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace g722_model
