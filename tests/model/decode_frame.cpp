// SPDX-License-Identifier: Apache-2.0
// Good-frame decoding: band decoders, concealment histories, DC-removal filter, QMF synthesis,
// and the transition frame that fades out of a concealed frame.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

namespace {

// Pairs in a transition frame: the length of the concealed continuation lowCarry.
constexpr Word16 kTransitionPairs = 80;
// Older words of the synthesis line carried into and out of a buffered run.
constexpr Word16 kSynthHistory = 22;
// Cross-fade weight step: the decoded lower band gains 546/32768 per pair from pair 20 on.
constexpr Word16 kFadeStep = 546;
// Pairs of a transition frame that play the concealed continuation unchanged.
constexpr Word16 kCarryPairs = 20;

// Splits one code byte and runs both band decoders.
inline void decode_pair(unsigned char byte, Word16 mode, DecoderState *st, Word16 *rl, Word16 *rh) {
    const Word16 b = static_cast<Word16>(byte);
    const Word16 il = static_cast<Word16>(b & 63);
    const Word16 ih = static_cast<Word16>(lshr(b, 6) & 3);
    lowband_decode(0, mode, il, rl, st);
    highband_decode(0, ih, rh, st);
}

// First good frame after a concealed one: the lower band plays lowCarry for 20 pairs and then
// cross-fades into the decoded signal; the higher band is always DC-filtered here.
void decode_transition(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 *lowNew = &cs->lowHist[cs->lowHistLen - cs->frameLen];
    Word16 *highNew = &cs->highHist[160 - cs->frameLen];

    // The new pairs fill the buffer downwards in front of the eleven older pairs of the line.
    Word16 buffer[2 * kTransitionPairs + kSynthHistory];
    copy_words(&st->synthesisDelay.w[2], &buffer[2 * kTransitionPairs], kSynthHistory);
    Word16 *cursor = &buffer[2 * kTransitionPairs];
    Word16 *outCursor = out;

    Word16 weight = kFadeStep;
    for (Word16 k = 0; k < kTransitionPairs; ++k) {
        Word16 rl = 0, rh = 0;
        decode_pair(in[k], mode, st, &rl, &rh);
        Word16 rlOut;
        if (k < kCarryPairs) {
            rlOut = mult(cs->lowCarry[k], 32767);
        } else {
            rlOut = add(mult(rl, weight), mult(cs->lowCarry[k], sub(32767, weight)));
            weight = add(weight, kFadeStep);
        }
        rh = hb_dc_filter(cs->hpfMem, rh);
        lowNew[k] = rlOut;
        highNew[k] = rh;
        qmf_synthesis_buffered(rlOut, rh, &cursor, &outCursor);
    }

    cs->goodCount = add(cs->goodCount, 80);
    copy_words(&buffer[0], &st->synthesisDelay.w[2], kSynthHistory);
}

}  // namespace

Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x) {
    const Word16 scaled = mult_r(x, 29212);
    const Word16 y = add(scaled, sub(mult_r(hpfMem[1], 25656), hpfMem[0]));
    hpfMem[0] = scaled;
    hpfMem[1] = y;
    return y;
}

Word16 decode_frame(const unsigned char *in, Word16 *out, Word16 mode, Word16 n, DecoderState *st) {
    ConcealState *cs = &st->conceal;

    // Both histories move down by one frame; this frame's pairs go to the newest entries.
    const Word16 lowKeep = sub(cs->lowHistLen, cs->frameLen);
    const Word16 highKeep = sub(160, cs->frameLen);
    copy_words(&cs->lowHist[cs->frameLen], &cs->lowHist[0], lowKeep);
    copy_words(&cs->highHist[cs->frameLen], &cs->highHist[0], highKeep);

    // The DC filter runs on the first 400 good frames after a loss.
    if (cs->hpfCount > 32000) cs->hpfCount = 32000;
    cs->hpfCount = add(cs->hpfCount, n);
    const bool filterOn = cs->hpfCount <= 32000;

    if (cs->goodCount == 0) {
        decode_transition(in, out, mode, st);
        return shl(n, 1);
    }

    for (Word16 k = 0; k < n; ++k) {
        Word16 rl = 0, rh = 0;
        decode_pair(in[k], mode, st, &rl, &rh);
        if (filterOn) rh = hb_dc_filter(cs->hpfMem, rh);
        cs->lowHist[lowKeep + k] = rl;
        cs->highHist[highKeep + k] = rh;
        qmf_synthesis(rl, rh, &out[2 * k], &out[2 * k + 1], &st->synthesisDelay);
    }
    return shl(n, 1);
}

}  // namespace g722_model
