// SPDX-License-Identifier: Apache-2.0
// The frame loops of the five functions, without the argument checks.
#include "model.h"

#include <new>

#include "decoder/decode_frame.h"
#include "interface/state.h"
#include "plc/conceal_frame.h"
#include "plc/conceal_state.h"
#include "sbadpcm/band.h"
#include "sbadpcm/qmf.h"

namespace g722_model {

namespace {
constexpr Word16 kFramePairs = 80;
}

void encoder_init(void *state) {
    EncoderState *st = new (state) EncoderState{};
    Word16 unused = 0;
    qmf_analysis(1, 0, 0, &unused, &unused, &st->analysisDelay);
    lowband_encode(1, 0, &unused, &st->lowBand);
    highband_encode(1, 0, &unused, &st->highBand);
}

void encoder_proc(const int16_t *in, unsigned char *out, void *state) {
    EncoderState *st = std::launder(reinterpret_cast<EncoderState *>(state));
    for (Word16 k = 0; k < kFramePairs; ++k) {
        Word16 xl = 0, xh = 0, il = 0, ih = 0;
        qmf_analysis(0, in[2 * k + 1], in[2 * k], &xl, &xh, &st->analysisDelay);
        lowband_encode(0, xl, &il, &st->lowBand);
        highband_encode(0, xh, &ih, &st->highBand);
        out[k] = static_cast<unsigned char>(s_or(shl(ih, 6), il));
    }
}

void decoder_init(void *state) {
    DecoderState *st = new (state) DecoderState{};
    Word16 unused = 0;
    lowband_decode(1, 0, 0, &unused, &st->lowBand);
    highband_decode(1, 0, &unused, &st->highBand);
    conceal_init(kFramePairs, st);
}

void decoder_proc(const unsigned char *in, int16_t *out, int mode, int erased, void *state) {
    DecoderState *st = std::launder(reinterpret_cast<DecoderState *>(state));
    if (erased) {
        conceal_frame(out, st);
        st->conceal.prevLost = 1;
    } else {
        decode_frame(in, out, static_cast<Word16>(mode), kFramePairs, st);
        st->conceal.prevLost = 0;
    }
}

}  // namespace g722_model
