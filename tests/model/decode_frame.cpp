// SPDX-License-Identifier: Apache-2.0
// Good frames: both band decoders per byte, the concealment histories, the higher band's
// DC-removal filter after a loss, the QMF synthesis, and the transition frame that plays the
// concealed continuation and cross-fades from it into the decoded lower band.
#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x) {
    const Word16 scaled = mult_r(x, 29212);
    const Word16 y = add(scaled, sub(mult_r(hpfMem[1], 25656), hpfMem[0]));
    hpfMem[0] = scaled;
    hpfMem[1] = y;
    return y;
}

namespace {

// Splits one code byte and decodes its lower (bits 0-5) and higher (bits 6-7) band codes.
void decode_byte(unsigned char byte, Word16 mode, Word16 *rl, Word16 *rh, DecoderState *st) {
    const Word16 b = static_cast<Word16>(byte);
    lowband_decode(0, mode, static_cast<Word16>(b & 63), rl, st);
    highband_decode(0, static_cast<Word16>(lshr(b, 6) & 3), rh, st);
}

}  // namespace

Word16 decode_frame(const unsigned char *in, Word16 *out, Word16 mode, Word16 n, DecoderState *st) {
    ConcealState *cs = &st->conceal;

    // 1. Both histories move down by one frame.
    copy_words(&cs->lowHist[cs->frameLen], &cs->lowHist[0], sub(cs->lowHistLen, cs->frameLen));
    copy_words(&cs->highHist[cs->frameLen], &cs->highHist[0], sub(160, cs->frameLen));

    // 2. The filter runs on the first 400 good frames after a loss.
    if (cs->hpfCount > 32000) cs->hpfCount = 32000;
    cs->hpfCount = add(cs->hpfCount, n);
    const bool filterOn = cs->hpfCount <= 32000;

    if (cs->goodCount == 0) {
        // 4. The transition frame, on a working copy of the synthesis line.
        Word16 buffer[160 + 22];
        copy_words(&st->synthesisDelay.w[2], &buffer[160], 22);
        Word16 *cursor = &buffer[160];
        Word16 *outCursor = out;
        Word16 w = 546;
        for (Word16 k = 0; k < 80; ++k) {
            Word16 rl = 0, rh = 0;
            decode_byte(in[k], mode, &rl, &rh, st);
            Word16 rlOut;
            if (k < 20) {
                rlOut = mult(cs->lowCarry[k], 32767);  // rl is not used
            } else {
                rlOut = add(mult(rl, w), mult(cs->lowCarry[k], sub(32767, w)));
                w = add(w, 546);
            }
            rh = hb_dc_filter(cs->hpfMem, rh);
            cs->lowHist[217 + k] = rlOut;
            cs->highHist[80 + k] = rh;
            qmf_synthesis_buffered(rlOut, rh, &cursor, &outCursor);
        }
        cs->goodCount = add(cs->goodCount, 80);
        copy_words(&buffer[0], &st->synthesisDelay.w[2], 22);
    } else {
        // 5. A normal frame.
        for (Word16 k = 0; k < n; ++k) {
            Word16 rl = 0, rh = 0;
            decode_byte(in[k], mode, &rl, &rh, st);
            if (filterOn) rh = hb_dc_filter(cs->hpfMem, rh);
            cs->lowHist[217 + k] = rl;
            cs->highHist[80 + k] = rh;
            qmf_synthesis(rl, rh, &out[2 * k], &out[2 * k + 1], &st->synthesisDelay);
        }
    }

    // 6.
    return shl(n, 1);
}

}  // namespace g722_model
