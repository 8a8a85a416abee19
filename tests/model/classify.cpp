// SPDX-License-Identifier: Apache-2.0
// The analysis of the first lost frame of a burst (pitch, LPC, residual, synthesis memory,
// class) and the classifier, which may double a short lag and limit the last period of the
// residual.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

void analyze_history(DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 corr = 0;
    cs->pitchLag = pitch_estimate(&cs->lowHist[cs->lowHistLen - 288], &corr);
    lpc_analysis(cs);
    lpc_residual(cs);
    copy_words(&cs->lowHist[cs->lowHistLen - 8], cs->synthMem, 8);
    cs->sigClass = classify_signal(corr, st->lowBand.nb, st->highBand.nb, cs->lowHist,
                                   cs->lowHistLen, cs->excHist, cs->excHistLen, &cs->pitchLag);
}

// excHist[0..288] = the residual of lowHist[8..296]; lowHist[0..7] only feed the filter.
void lpc_residual(ConcealState *cs) {
    const Word16 *x = &cs->lowHist[cs->lowHistLen - 289];
    Word16 *y = &cs->excHist[cs->excHistLen - 289];
    for (Word16 i = 0; i <= 288; ++i) {
        Word32 L = L_mult(x[i], cs->lpc[0]);
        for (Word16 k = 1; k <= 8; ++k) L = L_mac(L, cs->lpc[k], x[i - k]);
        y[i] = round(L_shl(L, 3));
    }
}

Word16 classify_signal(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist,
                       Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag) {
    // 1. Downward zero crossings in the newest 80 samples (the first against entry 216).
    Word16 zc = 0;
    for (Word16 i = static_cast<Word16>(lowHistLen - 80); i <= lowHistLen - 1; ++i) {
        if (lowHist[i - 1] > 0 && lowHist[i] <= 0) zc = add(zc, 1);
    }

    // 2-4. Periodicity, then the band balance, then the crossings, each over the one before.
    Word16 cls = CLASS_MIXED;
    if (sub(corr, 22936) > 0) cls = CLASS_PERIODIC;
    if (sub(nbHigh, nbLow) > 0) cls = (cls == CLASS_PERIODIC) ? CLASS_MIXED : CLASS_HIGHBAND;
    if (sub(zc, 20) >= 0) {
        cls = CLASS_ZERO_CROSSING;
        if (sub(*pitchLag, 32) < 0) *pitchLag = shl(*pitchLag, 1);
    }

    // 5.
    if (cls <= 4) return cls;

    // 6. In place and in ascending order: each sample of the last period is limited to the
    // largest magnitude of the five samples around its position one period earlier.
    const Word16 P = *pitchLag;
    const Word16 start = static_cast<Word16>(excHistLen - P);
    const Word16 base = static_cast<Word16>(excHistLen - 2 * P);
    Word16 count = 0;
    for (Word16 i = 0; i < P; ++i) {
        Word16 M = abs_s(excHist[base + i - 2]);
        for (Word16 j = static_cast<Word16>(base + i - 1); j <= base + i + 2; ++j) M = s_max(M, abs_s(excHist[j]));
        const Word16 v = abs_s(excHist[start + i]);
        if (sub(v, M) > 0) {
            if (sub(shr(v, 3), M) >= 0) count = add(count, 1);
            excHist[start + i] = (excHist[start + i] >= 0) ? M : negate(M);
        }
    }

    // 7. A sample 8 times above its reference marks a transient.
    return count > 0 ? CLASS_TRANSIENT : cls;
}

}  // namespace g722_model
