// SPDX-License-Identifier: Apache-2.0
// The erased-frame driver. The first lost frame of a burst analyses the history, chooses the
// attenuation by class and makes the frame plus an 80-sample lower-band continuation; every
// later lost frame plays the continuation made one frame earlier and makes the next one. The
// continuation keeps the lower band one frame ahead for whatever frame comes next.
#include "plc/conceal_frame.h"

#include "decoder/decode_frame.h"
#include "state/records.h"
#include "plc/classify.h"
#include "plc/fast_ops.h"
#include "plc/extrapolate.h"
#include "plc/gain.h"
#include "plc/resync.h"

namespace g722 {

namespace {
constexpr Word16 kCarryLen = 80;
constexpr Word16 kHpfIdle = DC_COUNT_END;  // from here on the DC-removal filter had stopped running

// Attenuation per class. carryDec is the linear decrement of the first continuation: the ramp's
// decrement over the counter range that the continuation covers, so the first lost frame
// follows the same gain curve that the ramp continues on later frames.
struct FadeParams {
    Word16 fadeStep, fadeDec1, fadeDec2, fadeDec3, carryDec;
};
constexpr FadeParams kFadeHighband = {2, 10, 0, 389, 399};
constexpr FadeParams kFadeTransient = {4, 409, 0, 0, 0};
constexpr FadeParams kFadeDefault = {1, 10, 10, 170, 20};

// Shifts the lower-band history down by one frame, making room for the concealed frame.
void shift_low_history(ConcealState *cs) {
    move_words(cs->lowHist + cs->frameLen, cs->lowHist, sub(cs->lowHistLen, cs->frameLen));
}
}  // namespace

Word16 conceal_frame(Word16 *out, DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 *frame = cs->lowHist + sub(cs->lowHistLen, cs->frameLen);
    Word16 *high;

    cs->goodCount = 0;  // the next good frame fades in from the continuation

    if (cs->prevLost == 0) {
        cs->lowFadeCount = 0;
        cs->highFadeCount = 0;
        cs->lowGain = MAX_16;
        cs->highGain = MAX_16;

        analyze_history(st);

        FadeParams fade = cs->sigClass == CLASS_HIGHBAND ? kFadeHighband : kFadeDefault;
        if (cs->sigClass == CLASS_TRANSIENT) fade = kFadeTransient;
        cs->fadeStep = fade.fadeStep;
        cs->fadeDec1 = fade.fadeDec1;
        cs->fadeDec2 = fade.fadeDec2;
        cs->fadeDec3 = fade.fadeDec3;

        // The replay borrows the oldest lower-band entries as scratch, so it runs before the
        // lower-band shift overwrites them.
        high = replay_high(cs);
        shift_low_history(cs);
        extrapolate_low(cs, frame, cs->frameLen);
        extrapolate_low(cs, cs->lowCarry, kCarryLen);

        fade_linear(cs, cs->fadeDec1, frame, frame, &cs->lowFadeCount, &cs->lowGain);
        if (cs->sigClass == CLASS_TRANSIENT) cs->lowGain = 0;  // a transient is not continued
        fade_linear(cs, fade.carryDec, cs->lowCarry, cs->lowCarry, &cs->lowFadeCount,
                    &cs->lowGain);
        fade_linear(cs, cs->fadeDec1, high, high, &cs->highFadeCount, &cs->highGain);
    } else {
        shift_low_history(cs);
        move_words(cs->lowCarry, frame, kCarryLen);
        extrapolate_low(cs, cs->lowCarry, kCarryLen);
        fade_ramp(cs, cs->lowCarry, cs->lowCarry, kCarryLen, &cs->lowFadeCount, &cs->lowGain);
        high = replay_high(cs);
        fade_ramp(cs, high, high, cs->frameLen, &cs->highFadeCount, &cs->highGain);
    }

    // The DC-removal filter runs through the concealed frame and the next 400 good frames; if
    // it had gone idle, its stale memory is dropped first.
    if (sub(cs->hpfCount, kHpfIdle) >= 0) {
        cs->hpfMem[0] = 0;
        cs->hpfMem[1] = 0;
    }
    cs->hpfCount = 0;

    resync_after_conceal(st, frame, high, cs->frameLen, out);
    return shl(cs->frameLen, 1);
}

}  // namespace g722
