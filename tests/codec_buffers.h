// SPDX-License-Identifier: Apache-2.0
// Host-side buffers for tests that drive the codec through its five functions and then look
// at the state records inside the buffers.
#pragma once

#include <cstring>
#include <new>

#include "g722_api.h"
#include "interface/state.h"

namespace g722_test {

struct EncoderBuffer {
    alignas(8) unsigned char bytes[G722_ENCODER_STATE_BYTES];
    G722_Encoder_Param param{bytes, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};

    EncoderBuffer() { std::memset(bytes, 0, sizeof bytes); }
    EncoderBuffer(const EncoderBuffer &) = delete;
    Word16 init() { return G722_Encoder_Init(&param); }
    g722::EncoderState *state() { return std::launder(reinterpret_cast<g722::EncoderState *>(bytes)); }
    // Encodes one frame; returns the status.
    Word16 encode(const Word16 *in, unsigned char *out) {
        Word16 outLen = G722_FRAME_BYTES;
        return G722_Encoder_Proc(in, G722_FRAME_SAMPLES, out, &outLen, &param);
    }
};

struct DecoderBuffer {
    alignas(8) unsigned char bytes[G722_DECODER_STATE_BYTES];
    G722_Decoder_Param param{bytes, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};

    DecoderBuffer() { std::memset(bytes, 0, sizeof bytes); }
    DecoderBuffer(const DecoderBuffer &) = delete;
    Word16 init() { return G722_Decoder_Init(&param); }
    g722::DecoderState *state() { return std::launder(reinterpret_cast<g722::DecoderState *>(bytes)); }
    // Decodes (erased = 0) or conceals (erased = 1) one frame in the given mode.
    Word16 decode(const unsigned char *in, Word16 *out, unsigned char mode = 0, unsigned char erased = 0) {
        param.mode = mode;
        param.frameErased = erased;
        Word16 outLen = G722_FRAME_SAMPLES;
        return G722_Decoder_Proc(in, G722_FRAME_BYTES, out, &outLen, &param);
    }
};

}  // namespace g722_test
