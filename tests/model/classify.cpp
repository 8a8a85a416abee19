// SPDX-License-Identifier: Apache-2.0
// Analysis driver of the first lost frame: pitch, LPC, residual, synthesis memory, class.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

namespace {

constexpr Word16 kPeriodicCorr = 22936;  // about 0.7 in Q15
constexpr Word16 kManyCrossings = 20;    // downward zero crossings in the latest frame
constexpr Word16 kShortLag = 32;

}  // namespace

void analyze_history(DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 corr;
    // The pitch estimate reads the newest 288 samples and does not depend on the LPC steps.
    cs->pitchLag = pitch_estimate(cs->lowHist + cs->lowHistLen - 288, &corr);
    lpc_analysis(cs);
    lpc_residual(cs);
    // The synthesis continues the history without a seam.
    copy_words(cs->lowHist + cs->lowHistLen - 8, cs->synthMem, 8);
    cs->sigClass = classify_signal(corr, st->lowBand.nb, st->highBand.nb, cs->lowHist,
                                   cs->lowHistLen, cs->excHist, cs->excHistLen, &cs->pitchLag);
}

void lpc_residual(ConcealState *cs) {
    // 289 outputs for lowHist entries 8..296; entries 0..7 serve as filter memory.
    const Word16 *x = cs->lowHist + cs->lowHistLen - 289;
    Word16 *y = cs->excHist + cs->excHistLen - 289;
    for (Word16 i = 0; i < 289; ++i) {
        Word32 L = L_mult(x[i], cs->lpc[0]);
        for (Word16 k = 1; k <= 8; ++k) L = L_mac(L, cs->lpc[k], x[i - k]);
        y[i] = round(L_shl(L, 3));
    }
}

Word16 classify_signal(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist,
                       Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag) {
    // Downward zero crossings of the latest frame; the first comparison uses the sample before.
    Word16 zc = 0;
    for (Word16 i = sub(lowHistLen, 80); i < lowHistLen; ++i)
        if (lowHist[i - 1] > 0 && lowHist[i] <= 0) zc = add(zc, 1);

    Word16 cls = CLASS_MIXED;
    if (sub(corr, kPeriodicCorr) > 0) cls = CLASS_PERIODIC;
    if (sub(nbHigh, nbLow) > 0) cls = cls == CLASS_PERIODIC ? CLASS_MIXED : CLASS_HIGHBAND;
    if (sub(zc, kManyCrossings) >= 0) {
        cls = CLASS_ZERO_CROSSING;
        if (sub(*pitchLag, kShortLag) < 0) *pitchLag = shl(*pitchLag, 1);
    }
    if (cls <= 4) return cls;

    // Limit each residual sample of the last period to the largest magnitude of the five
    // samples one period earlier, in ascending order and in place; a sample 8 times above
    // that level marks a transient.
    const Word16 P = *pitchLag;
    const Word16 start = sub(excHistLen, P);
    const Word16 base = sub(start, P);
    Word16 count = 0;
    for (Word16 i = 0; i < P; ++i) {
        Word16 M = 0;
        for (Word16 j = -2; j <= 2; ++j) M = s_max(M, abs_s(excHist[base + i + j]));
        const Word16 v = abs_s(excHist[start + i]);
        if (sub(v, M) > 0) {
            if (sub(shr(v, 3), M) >= 0) count = add(count, 1);
            excHist[start + i] = excHist[start + i] >= 0 ? M : negate(M);
        }
    }
    return count > 0 ? CLASS_TRANSIENT : cls;
}

}  // namespace g722_model
