// SPDX-License-Identifier: Apache-2.0
// The codec's frame functions: initialisation and one frame each way, without the checks.
#include <cstring>

#include "g722_model.h"
#include "model_ops.h"

namespace g722_model {

void encoder_init(EncoderState *st) {
    std::memset(st, 0, sizeof *st);
    Word16 unused = 0;
    qmf_analysis(1, 0, 0, &unused, &unused, &st->analysisDelay);
    lowband_encode(1, 0, &unused, st);
    highband_encode(1, 0, &unused, st);
}

void encoder_proc(const Word16 *in, unsigned char *out, EncoderState *st) {
    for (int k = 0; k < 80; ++k) {
        Word16 xl = 0, xh = 0, il = 0, ih = 0;
        qmf_analysis(0, in[2 * k + 1], in[2 * k], &xl, &xh, &st->analysisDelay);
        lowband_encode(0, xl, &il, st);
        highband_encode(0, xh, &ih, st);
        out[k] = static_cast<unsigned char>((ih << 6) | il);
    }
}

void decoder_init(DecoderState *st) {
    std::memset(st, 0, sizeof *st);
    Word16 unused = 0;
    lowband_decode(1, 0, 0, &unused, st);
    highband_decode(1, 0, &unused, st);
    for (Word16 &w : st->analysisDelay.w) w = 0;
    for (Word16 &w : st->synthesisDelay.w) w = 0;
    conceal_init(80, st);
}

void decoder_proc(const unsigned char *in, Word16 *out, Word16 mode, Word16 erased, DecoderState *st) {
    if (erased == 1) {
        conceal_frame(out, st);
        st->conceal.prevLost = 1;
    } else {
        decode_frame(in, out, mode, 80, st);
        st->conceal.prevLost = 0;
    }
}

}  // namespace g722_model
