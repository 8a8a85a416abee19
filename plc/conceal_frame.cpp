// SPDX-License-Identifier: Apache-2.0
// The erased-frame driver. The first lost frame of a burst analyses the history, chooses the
// attenuation by class and makes the frame plus an 80-sample lower-band continuation; every
// later lost frame plays the continuation made one frame earlier and makes the next one. The
// continuation keeps the lower band one frame ahead for whatever frame comes next.
#include "plc/conceal_frame.h"

#include "basicop/cpu_path.h"
#include "decoder/decode_frame.h"
#include "state/records.h"
#include "plc/classify.h"
#include "plc/fast_ops.h"
#include "plc/extrapolate.h"
#include "plc/gain.h"
#include "plc/lpc.h"
#include "plc/pitch.h"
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

namespace {
// The first lost frame's stages, shared by conceal_frame and conceal_first_batch.

// Before the analysis: the fade restarts from full gain.
inline void first_lost_start(ConcealState *cs) {
    cs->lowFadeCount = 0;
    cs->highFadeCount = 0;
    cs->lowGain = MAX_16;
    cs->highGain = MAX_16;
}

// After the analysis: the fade parameters by class, then the higher band's replay and the
// lower-band shift. Returns the replayed higher band.
inline Word16 *first_lost_bands(ConcealState *cs, FadeParams *fadeOut) {
    FadeParams fade = cs->sigClass == CLASS_HIGHBAND ? kFadeHighband : kFadeDefault;
    if (cs->sigClass == CLASS_TRANSIENT) fade = kFadeTransient;
    cs->fadeStep = fade.fadeStep;
    cs->fadeDec1 = fade.fadeDec1;
    cs->fadeDec2 = fade.fadeDec2;
    cs->fadeDec3 = fade.fadeDec3;
    *fadeOut = fade;

    // The replay borrows the oldest lower-band entries as scratch, so it runs before the
    // lower-band shift overwrites them.
    Word16 *high = replay_high(cs);
    shift_low_history(cs);
    return high;
}

// After the lower band's frame and continuation are made: their attenuation and the higher
// band's.
inline void first_lost_fade(ConcealState *cs, const FadeParams &fade, Word16 *frame, Word16 *high) {
    fade_linear(cs, cs->fadeDec1, frame, frame, &cs->lowFadeCount, &cs->lowGain);
    if (cs->sigClass == CLASS_TRANSIENT) cs->lowGain = 0;  // a transient is not continued
    fade_linear(cs, fade.carryDec, cs->lowCarry, cs->lowCarry, &cs->lowFadeCount,
                &cs->lowGain);
    fade_linear(cs, cs->fadeDec1, high, high, &cs->highFadeCount, &cs->highGain);
}

// The end of every concealed frame: the DC-removal filter's restart and the re-synchronised
// output.
inline void restart_dc_filter(ConcealState *cs) {
    // The DC-removal filter runs through the concealed frame and the next 400 good frames; if
    // it had gone idle, its stale memory is dropped first.
    if (sub(cs->hpfCount, kHpfIdle) >= 0) {
        cs->hpfMem[0] = 0;
        cs->hpfMem[1] = 0;
    }
    cs->hpfCount = 0;
}
inline Word16 conceal_end(DecoderState *st, const Word16 *frame, const Word16 *high, Word16 *out) {
    ConcealState *cs = &st->conceal;
    restart_dc_filter(cs);
    resync_after_conceal(st, frame, high, cs->frameLen, out);
    return shl(cs->frameLen, 1);
}
}  // namespace

Word16 conceal_frame(Word16 *out, DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 *frame = cs->lowHist + sub(cs->lowHistLen, cs->frameLen);
    Word16 *high;

    cs->goodCount = 0;  // the next good frame fades in from the continuation

    if (cs->prevLost == 0) {
        first_lost_start(cs);
        analyze_history(st);
        FadeParams fade;
        high = first_lost_bands(cs, &fade);
        extrapolate_low(cs, frame, cs->frameLen);
        extrapolate_low(cs, cs->lowCarry, kCarryLen);
        first_lost_fade(cs, fade, frame, high);
    } else {
        shift_low_history(cs);
        move_words(cs->lowCarry, frame, kCarryLen);
        extrapolate_low(cs, cs->lowCarry, kCarryLen);
        fade_ramp(cs, cs->lowCarry, cs->lowCarry, kCarryLen, &cs->lowFadeCount, &cs->lowGain);
        high = replay_high(cs);
        fade_ramp(cs, high, high, cs->frameLen, &cs->highFadeCount, &cs->highGain);
    }
    return conceal_end(st, frame, high, out);
}

#if G722_AVX2_PATH
void conceal_first_batch(DecoderState *const *st, Word16 *const *out, int count) {
    ConcealState *cs[4] = {};
    Word16 *frame[4] = {}, *high[4] = {}, *carry[4] = {}, *filtered[4] = {};
    const Word16 *recent[4] = {};
    FadeParams fade[4];
    Word16 buf[4][PITCH_BUF_WORDS];
    for (int c = 0; c < count; ++c) {
        cs[c] = &st[c]->conceal;
        frame[c] = cs[c]->lowHist + sub(cs[c]->lowHistLen, kCarryLen);
        carry[c] = cs[c]->lowCarry;
        recent[c] = cs[c]->lowHist + cs[c]->lowHistLen - 288;
        filtered[c] = buf[c];
        cs[c]->goodCount = 0;
        first_lost_start(cs[c]);
    }
    // The analysis, its pitch pre-filters and LPC recursions side by side.
    pitch_prefilter_batch(recent, filtered, count);
    Word16 corr[4];
    for (int c = 0; c < count; ++c) cs[c]->pitchLag = pitch_estimate_filtered(filtered[c], &corr[c]);
    lpc_analysis_batch(cs, count);
    for (int c = 0; c < count; ++c) {
        analyze_history_after_lpc(st[c], corr[c]);
        high[c] = first_lost_bands(cs[c], &fade[c]);
    }
    extrapolate_low_batch(cs, frame, kCarryLen, count);
    extrapolate_low_batch(cs, carry, kCarryLen, count);
    for (int c = 0; c < count; ++c) {
        first_lost_fade(cs[c], fade[c], frame[c], high[c]);
        restart_dc_filter(cs[c]);
    }
    resync_after_conceal_batch(st, frame, high, out, count);
    for (int c = 0; c < count; ++c) cs[c]->prevLost = 1;
}

void conceal_later_batch(DecoderState *const *st, Word16 *const *out, int count) {
    ConcealState *cs[4] = {};
    Word16 *frame[4] = {}, *high[4] = {}, *carry[4] = {};
    for (int c = 0; c < count; ++c) {
        cs[c] = &st[c]->conceal;
        frame[c] = cs[c]->lowHist + sub(cs[c]->lowHistLen, kCarryLen);
        carry[c] = cs[c]->lowCarry;
        cs[c]->goodCount = 0;
        shift_low_history(cs[c]);
        move_words(cs[c]->lowCarry, frame[c], kCarryLen);
    }
    extrapolate_low_batch(cs, carry, kCarryLen, count);
    for (int c = 0; c < count; ++c) {
        fade_ramp(cs[c], cs[c]->lowCarry, cs[c]->lowCarry, kCarryLen, &cs[c]->lowFadeCount, &cs[c]->lowGain);
        high[c] = replay_high(cs[c]);
        fade_ramp(cs[c], high[c], high[c], kCarryLen, &cs[c]->highFadeCount, &cs[c]->highGain);
        restart_dc_filter(cs[c]);
    }
    resync_after_conceal_batch(st, frame, high, out, count);
    for (int c = 0; c < count; ++c) cs[c]->prevLost = 1;
}
#else
void conceal_first_batch(DecoderState *const *st, Word16 *const *out, int count) {
    for (int c = 0; c < count; ++c) {
        conceal_frame(out[c], st[c]);
        st[c]->conceal.prevLost = 1;
    }
}
void conceal_later_batch(DecoderState *const *st, Word16 *const *out, int count) { conceal_first_batch(st, out, count); }
#endif

}  // namespace g722
