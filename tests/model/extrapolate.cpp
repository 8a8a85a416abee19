// SPDX-License-Identifier: Apache-2.0
// Concealed band signals. The lower band: the excitation continued pitch-periodically, one
// sample at a time, each new sample driving the 8th-order LPC synthesis filter. The higher
// band: its latest samples replayed with a period.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign) {
    const Word16 i = sub(*altSign, lag);
    *altSign = negate(*altSign);
    return p[i];
}

// y[0] = x[0] - (a[1] y[-1] + ... + a[order] y[-order]) / 4096, with saturation at every step.
void lpc_synth_sample(Word16 order, const Word16 *a, const Word16 *x, Word16 *y) {
    Word32 acc = L_mult(a[0], x[0]);
    for (Word16 j = 1; j <= order; ++j) acc = L_msu(acc, a[j], y[-j]);
    y[0] = round(L_shl(acc, 3));
}

void synth_run(ConcealState *cs, Word16 *exc, Word16 *y, Word16 n, Word16 *altSign) {
    for (Word16 k = 0; k < n; ++k) {
        exc[k] = pitch_pick(exc + k, cs->pitchLag, altSign);  // a copy from about one period back
        lpc_synth_sample(8, cs->lpc, exc + k, y + k);
    }
}

// Only the newest pitchLag + lagGuard entries of excHist are brought up to date.
void update_exc_hist(ConcealState *cs, const Word16 *src, Word16 n) {
    const Word16 L = add(cs->pitchLag, cs->lagGuard);
    const Word16 M = cs->excHistLen;
    if (L > n) {
        copy_words(&cs->excHist[M - L + n], &cs->excHist[M - L], sub(L, n));
        copy_words(src, &cs->excHist[M - n], n);
    } else {
        copy_words(&src[n - L], &cs->excHist[M - L], L);
    }
}

void extrapolate_low(ConcealState *cs, Word16 *out, Word16 n) {
    // 1, 2. The newest L excitation samples, with room behind them for the n new ones: L is at
    // most 143 + 2 (an odd-forced lag of 142 and the guard), n at most 80.
    const Word16 L = add(cs->pitchLag, cs->lagGuard);
    Word16 E[145 + 80];
    copy_words(&cs->excHist[cs->excHistLen - L], E, L);

    // 3. The synthesis memory in front of the first 8 outputs.
    Word16 Y[16];
    copy_words(cs->synthMem, Y, 8);

    // 4. Odd classes read around an odd lag, alternately one sample early and late.
    const Word16 f = static_cast<Word16>(cs->sigClass & 1);
    cs->pitchLag = s_or(cs->pitchLag, f);
    Word16 altSign = f;

    // 5, 6. The first 8 outputs behind the memory, the rest behind the outputs before them.
    synth_run(cs, E + L, Y + 8, 8, &altSign);
    copy_words(Y + 8, out, 8);
    synth_run(cs, E + L + 8, out + 8, sub(n, 8), &altSign);

    // 7, 8.
    copy_words(out + n - 8, cs->synthMem, 8);
    update_exc_hist(cs, E + L, n);
}

Word16 *replay_high(ConcealState *cs) {
    const Word16 F = cs->frameLen;
    const Word16 P = cs->sigClass == CLASS_PERIODIC ? cs->pitchLag : Word16{80};
    Word16 *h = cs->highHist;
    if (F > P) {
        // The shift writes only below entry F, so the old newest period is still in place; the
        // overlapping ascending copy then repeats it to the end.
        copy_words(h + F, h, sub(160, F));
        copy_words(h + 160 - P, h + F, P);
        copy_words(h + F, h + F + P, sub(F, P));
    } else {
        // The shift would overwrite the source: it waits in lowHist[0..79], which nothing reads
        // before the next lower-band shift overwrites it.
        Word16 *scratch = cs->lowHist;
        copy_words(h + 160 - P, scratch, F);
        copy_words(h + F, h, sub(160, F));
        copy_words(scratch, h + F, F);
    }
    return h + 160 - F;
}

}  // namespace g722_model
