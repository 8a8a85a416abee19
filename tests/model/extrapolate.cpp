// SPDX-License-Identifier: Apache-2.0
// Concealed band signals. The lower band continues the excitation pitch-periodically, one
// sample at a time, through the 8th-order LPC synthesis filter; the higher band replays its
// latest samples with a period.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

namespace {
constexpr Word16 kOrder = 8;        // LPC synthesis order, also the synthesis memory length
constexpr Word16 kMaxLag = 143;     // largest pitchLag: 142 from the estimator, odd-forced
constexpr Word16 kMaxGuard = 2;     // lagGuard
constexpr Word16 kMaxSamples = 80;  // largest block: one frame
// Newest L = pitchLag + lagGuard excitation samples, then the block being made.
constexpr int kExcWork = kMaxLag + kMaxGuard + kMaxSamples;
}  // namespace

Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign) {
    Word16 i = sub(*altSign, lag);
    *altSign = negate(*altSign);
    return p[i];
}

void lpc_synth_sample(Word16 order, const Word16 *a, const Word16 *x, Word16 *y) {
    Word32 acc = L_mult(a[0], x[0]);
    for (Word16 j = 1; j <= order; ++j) acc = L_msu(acc, a[j], y[-j]);
    y[0] = round(L_shl(acc, 3));
}

void synth_run(ConcealState *cs, Word16 *exc, Word16 *y, Word16 n, Word16 *altSign) {
    for (Word16 k = 0; k < n; ++k) {
        exc[k] = pitch_pick(exc + k, cs->pitchLag, altSign);
        lpc_synth_sample(kOrder, cs->lpc, exc + k, y + k);
    }
}

void update_exc_hist(ConcealState *cs, const Word16 *src, Word16 n) {
    const Word16 lag = add(cs->pitchLag, cs->lagGuard);
    Word16 *hist = cs->excHist + cs->excHistLen;  // one past the newest entry
    if (lag > n) {
        // Keep the newest lag - n old samples, moved down, and append the whole block.
        copy_words(hist - lag + n, hist - lag, sub(lag, n));
        copy_words(src, hist - n, n);
    } else {
        copy_words(src + n - lag, hist - lag, lag);
    }
}

void extrapolate_low(ConcealState *cs, Word16 *out, Word16 n) {
    const Word16 lag = add(cs->pitchLag, cs->lagGuard);  // before the odd forcing below
    Word16 exc[kExcWork];
    Word16 mem[2 * kOrder];

    copy_words(cs->excHist + cs->excHistLen - lag, exc, lag);
    copy_words(cs->synthMem, mem, kOrder);

    // Odd classes read one sample early and late in turn around an odd lag; the odd lag
    // stays for the rest of the burst.
    const Word16 odd = static_cast<Word16>(cs->sigClass & 1);
    cs->pitchLag = s_or(cs->pitchLag, odd);
    Word16 altSign = odd;

    // The first outputs run behind the synthesis memory; the rest use the outputs before them.
    synth_run(cs, exc + lag, mem + kOrder, kOrder, &altSign);
    copy_words(mem + kOrder, out, kOrder);
    synth_run(cs, exc + lag + kOrder, out + kOrder, sub(n, kOrder), &altSign);

    copy_words(out + n - kOrder, cs->synthMem, kOrder);
    update_exc_hist(cs, exc + lag, n);
}

Word16 *replay_high(ConcealState *cs) {
    constexpr Word16 kHighLen = 160;
    const Word16 frame = cs->frameLen;
    const Word16 period = cs->sigClass == CLASS_PERIODIC ? cs->pitchLag : frame;
    Word16 *high = cs->highHist;

    if (frame > period) {
        // The old newest period is still in place after the shift, which writes only below
        // entry frame; the overlapping ascending copy repeats it to the end.
        copy_words(high + frame, high, sub(kHighLen, frame));
        copy_words(high + kHighLen - period, high + frame, period);
        copy_words(high + frame, high + frame + period, sub(frame, period));
    } else {
        // The shift would overwrite the source: stage it in the oldest lower-band entries,
        // which the next lower-band history shift discards unread.
        Word16 *scratch = cs->lowHist;
        copy_words(high + kHighLen - period, scratch, frame);
        copy_words(high + frame, high, sub(kHighLen, frame));
        copy_words(scratch, high + frame, frame);
    }
    return high + kHighLen - frame;
}

}  // namespace g722_model
