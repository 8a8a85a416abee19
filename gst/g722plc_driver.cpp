// SPDX-License-Identifier: Apache-2.0
#include "g722plc_driver.h"

#include <g722.hpp>

#include <new>

struct G722PlcEncoder {
    g722::Encoder encoder;
};

struct G722PlcDecoder {
    g722::Decoder decoder;
};

namespace {

g722::Mode mode_of(int kbps) { return g722::mode_for_kbps(kbps).value_or(g722::Mode::k64); }

// A new coder for the C side, or NULL when memory is short.
template <class Coder>
Coder *make() noexcept {
    try {
        return new Coder;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace

G722PlcEncoder *g722plc_encoder_new(void) { return make<G722PlcEncoder>(); }

void g722plc_encoder_free(G722PlcEncoder *encoder) { delete encoder; }

void g722plc_encoder_reset(G722PlcEncoder *encoder) { encoder->encoder.try_reset(); }

int g722plc_encode_frame(G722PlcEncoder *encoder, const int16_t *samples, size_t count,
                         uint8_t *out) {
    return encoder->encoder.try_encode_frame(samples, count, out, g722::kFrameBytes).status;
}

G722PlcDecoder *g722plc_decoder_new(void) { return make<G722PlcDecoder>(); }

void g722plc_decoder_free(G722PlcDecoder *decoder) { delete decoder; }

void g722plc_decoder_reset(G722PlcDecoder *decoder) { decoder->decoder.try_reset(); }

int g722plc_decode(G722PlcDecoder *decoder, const uint8_t *bytes, size_t size, int kbps,
                   int16_t *out) {
    return decoder->decoder
        .try_decode_stream(bytes, size, nullptr, 0, out, size * 2, mode_of(kbps))
        .status;
}

int g722plc_conceal(G722PlcDecoder *decoder, size_t frames, int kbps, int16_t *out) {
    for (size_t f = 0; f < frames; ++f) {
        const g722::Result result = decoder->decoder.try_decode_frame(
            nullptr, g722::kFrameBytes, true, out + f * g722::kFrameSamples, g722::kFrameSamples,
            mode_of(kbps));
        if (!result) return result.status;
    }
    return G722_OK;
}
