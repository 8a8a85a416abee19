// SPDX-License-Identifier: Apache-2.0
// The erased-frame driver: on the first lost frame of a burst the analysis, the gain
// parameters by class and linear fades; on later ones the continuation made one frame earlier
// and ramp fades. Both end in the re-synchronisation, which writes the output.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

Word16 conceal_frame(Word16 *out, DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 *frame = cs->lowHist + 217;  // the lost frame's lower band, after the shift
    Word16 *high = nullptr;

    // 1. The next good frame is a transition frame.
    cs->goodCount = 0;

    if (cs->prevLost == 0) {
        // 2.1 Fresh gains and counters.
        cs->lowFadeCount = 0;
        cs->highFadeCount = 0;
        cs->lowGain = 32767;
        cs->highGain = 32767;
        // 2.2 The analysis of the history as the last good frame left it.
        analyze_history(st);
        // 2.3 Gain parameters by class: class 7 or any other, then class 3 over them.
        Word16 carryDec;
        if (cs->sigClass == CLASS_HIGHBAND) {
            cs->fadeStep = 2;
            cs->fadeDec1 = 10;
            cs->fadeDec2 = 0;
            cs->fadeDec3 = 389;
            carryDec = 399;
        } else {
            cs->fadeStep = 1;
            cs->fadeDec1 = 10;
            cs->fadeDec2 = 10;
            cs->fadeDec3 = 170;
            carryDec = 20;
        }
        if (cs->sigClass == CLASS_TRANSIENT) {
            cs->fadeStep = 4;
            cs->fadeDec1 = 409;
            cs->fadeDec2 = 0;
            cs->fadeDec3 = 0;
            carryDec = 0;
        }
        // 2.4 The higher band first: it borrows lowHist[0..79], which the shift below overwrites.
        high = replay_high(cs);
        // 2.5 - 2.7 The lost frame's lower band and its continuation.
        copy_words(cs->lowHist + cs->frameLen, cs->lowHist, 217);
        extrapolate_low(cs, frame, cs->frameLen);
        extrapolate_low(cs, cs->lowCarry, 80);
        // 2.8 - 2.11 Linear fades; a transient's continuation is silent.
        fade_linear(cs, cs->fadeDec1, frame, frame, &cs->lowFadeCount, &cs->lowGain);
        if (cs->sigClass == CLASS_TRANSIENT) cs->lowGain = 0;
        fade_linear(cs, carryDec, cs->lowCarry, cs->lowCarry, &cs->lowFadeCount, &cs->lowGain);
        fade_linear(cs, cs->fadeDec1, high, high, &cs->highFadeCount, &cs->highGain);
    } else {
        // 3. A later lost frame: play the continuation, make the next one.
        copy_words(cs->lowHist + cs->frameLen, cs->lowHist, 217);
        copy_words(cs->lowCarry, frame, 80);
        extrapolate_low(cs, cs->lowCarry, 80);
        fade_ramp(cs, cs->lowCarry, cs->lowCarry, 80, &cs->lowFadeCount, &cs->lowGain);
        high = replay_high(cs);
        fade_ramp(cs, high, high, cs->frameLen, &cs->highFadeCount, &cs->highGain);
    }

    // 4. The DC filter runs on the next 400 good frames; from idle it restarts from zero.
    if (cs->hpfCount >= 32000) {
        cs->hpfMem[0] = 0;
        cs->hpfMem[1] = 0;
    }
    cs->hpfCount = 0;

    // 5. Output and re-alignment of the band states.
    resync_after_conceal(st, frame, high, cs->frameLen, out);
    return shl(cs->frameLen, 1);
}

}  // namespace g722_model
