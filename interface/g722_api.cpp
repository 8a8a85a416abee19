// SPDX-License-Identifier: Apache-2.0
// The five exported functions: argument checks in a fixed order, all before any write, then
// dispatch to the coding stages. A failed call changes nothing.
#include "g722_api.h"

#include "decoder/decode_frame.h"
#include "interface/state.h"
#include "plc/conceal_frame.h"
#include "plc/conceal_state.h"
#include "sbadpcm/encode_frame.h"
#include "sbadpcm/band.h"
#include "sbadpcm/qmf.h"

namespace g722 {
namespace {

constexpr Word16 kFramePairs = G722_FRAME_BYTES;
// The interface's sizes and the records' layout name the same frame and fit the same records.
static_assert(layout::FRAME_PAIRS == G722_FRAME_BYTES && 2 * layout::FRAME_PAIRS == G722_FRAME_SAMPLES);
static_assert(layout::ENCODER_STATE_USED_BYTES <= G722_ENCODER_STATE_BYTES &&
              layout::DECODER_STATE_USED_BYTES <= G722_DECODER_STATE_BYTES);

}  // namespace
}  // namespace g722

using namespace g722;

extern "C" {

Word16 G722_GetVer(void) { return 200; }

Word16 G722_Encoder_Init(G722_Encoder_Param *param) {
    if (param == nullptr || param->state == nullptr || misaligned(param->state)) return G722_ERR_NULL;
    if (param->stateSize < G722_ENCODER_STATE_BYTES) return G722_ERR_PARAM;
    if (param->paramSize != G722_ENCODER_PARAM_SIZE) return G722_ERR_PARAM;

    EncoderState *st = new (param->state) EncoderState{};
    Word16 unused = 0;
    qmf_analysis(1, 0, 0, &unused, &unused, &st->analysisDelay);
    lowband_encode(1, 0, &unused, &st->lowBand);
    highband_encode(1, 0, &unused, &st->highBand);
    return G722_OK;
}

Word16 G722_Encoder_Proc(const Word16 *in, Word16 inLen, unsigned char *out, Word16 *outLen,
                         G722_Encoder_Param *param) {
    if (const Word16 status = encoder_proc_status(in, inLen, out, outLen, param); status != G722_OK) return status;

    encode_frame(in, out, encoder_state(param->state));
    *outLen = G722_FRAME_BYTES;
    return G722_OK;
}

Word16 G722_Decoder_Init(G722_Decoder_Param *param) {
    if (param == nullptr || param->state == nullptr || misaligned(param->state)) return G722_ERR_NULL;
    if (param->paramSize != G722_DECODER_PARAM_SIZE) return G722_ERR_PARAM;
    if (param->stateSize < G722_DECODER_STATE_BYTES) return G722_ERR_PARAM;

    // Value-initialisation zeroes all 966 words, both QMF lines included.
    DecoderState *st = new (param->state) DecoderState{};
    Word16 unused = 0;
    lowband_decode(1, param->mode, 0, &unused, &st->lowBand);
    highband_decode(1, 0, &unused, &st->highBand);
    for (Word16 &w : st->analysisDelay.w) w = 0;
    for (Word16 &w : st->synthesisDelay.w) w = 0;
    conceal_init(kFramePairs, st);
    return G722_OK;
}

Word16 G722_Decoder_Proc(const unsigned char *in, Word16 inLen, Word16 *out, Word16 *outLen,
                         G722_Decoder_Param *param) {
    if (const Word16 status = decoder_proc_status(in, inLen, out, outLen, param); status != G722_OK) return status;

    DecoderState *st = decoder_state(param->state);
    // prevLost is written only after the frame's work: the concealment reads it during the
    // call to tell the start of a burst from its continuation.
    if (param->frameErased == 1) {
        conceal_frame(out, st);
        st->conceal.prevLost = 1;
    } else {
        decode_frame(in, out, static_cast<Word16>(param->mode), kFramePairs, st);
        st->conceal.prevLost = 0;
    }
    *outLen = G722_FRAME_SAMPLES;
    return G722_OK;
}

}  // extern "C"
