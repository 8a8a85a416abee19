// SPDX-License-Identifier: Apache-2.0
#include "codec.h"

#include <g722_api.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "loss_model.h"
#include "metrics.h"
#include "progress.h"

namespace g722cli {
namespace {

void check(Word16 status, const char *call) {
    if (status != G722_OK)
        throw runtime_error(std::string("codec: ") + call + " failed with status " +
                            std::to_string(status));
}

}  // namespace

std::string library_version() {
    int version = G722_GetVer();
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
    return text;
}

int mode_for_kbps(int kbps) {
    switch (kbps) {
        case 64: return G722_MODE_64K;
        case 56: return G722_MODE_56K;
        case 48: return G722_MODE_48K;
        default: return -1;
    }
}

Encoder::Encoder() : param_{state_, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE} {
    check(G722_Encoder_Init(&param_), "G722_Encoder_Init");
}

void Encoder::encode(const int16_t pcm[kFrameSamples], uint8_t code[kFrameBytes]) {
    Word16 outLen = G722_FRAME_BYTES;
    check(G722_Encoder_Proc(pcm, G722_FRAME_SAMPLES, code, &outLen, &param_), "G722_Encoder_Proc");
}

Decoder::Decoder(int mode)
    : param_{state_, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
             static_cast<unsigned char>(mode), 0} {
    check(G722_Decoder_Init(&param_), "G722_Decoder_Init");
}

void Decoder::decode(const uint8_t code[kFrameBytes], bool lost, int16_t pcm[kFrameSamples]) {
    param_.frameErased = lost ? 1 : 0;
    Word16 outLen = G722_FRAME_SAMPLES;
    check(G722_Decoder_Proc(code, G722_FRAME_BYTES, pcm, &outLen, &param_), "G722_Decoder_Proc");
}

std::vector<uint8_t> encode_samples(const std::vector<int16_t> &samples, size_t *padding,
                                    bool showProgress) {
    Encoder encoder;
    const size_t frames = (samples.size() + kFrameSamples - 1) / kFrameSamples;
    if (padding) *padding = frames * kFrameSamples - samples.size();
    std::vector<uint8_t> bytes(frames * kFrameBytes);
    int16_t pcm[kFrameSamples];
    Progress progress("encoding", frames, showProgress);
    for (size_t f = 0; f < frames; ++f) {
        size_t start = f * kFrameSamples;
        size_t count = std::min(kFrameSamples, samples.size() - start);
        std::fill(std::begin(pcm), std::end(pcm), int16_t(0));
        std::copy_n(samples.begin() + static_cast<long>(start), count, pcm);
        encoder.encode(pcm, bytes.data() + f * kFrameBytes);
        progress.update(f + 1);
    }
    return bytes;
}

std::vector<int16_t> decode_bytes(const std::vector<uint8_t> &bytes, int mode,
                                  const std::vector<uint8_t> &lost, bool showProgress) {
    Decoder decoder(mode);
    const size_t frames = frame_count(bytes.size());
    std::vector<int16_t> samples(bytes.size() * 2);
    uint8_t code[kFrameBytes];
    int16_t pcm[kFrameSamples];
    Progress progress("decoding", frames, showProgress);
    for (size_t f = 0; f < frames; ++f) {
        size_t start = f * kFrameBytes;
        size_t count = std::min(kFrameBytes, bytes.size() - start);
        // A short last frame is padded; its padding only affects output that is dropped.
        std::memset(code, 0, sizeof code);
        std::memcpy(code, bytes.data() + start, count);
        decoder.decode(code, f < lost.size() && lost[f], pcm);
        std::copy_n(pcm, count * 2, samples.begin() + static_cast<long>(start * 2));
        progress.update(f + 1);
    }
    return samples;
}

int measure_codec_delay(int mode) {
    // A quarter second of white noise at a moderate level.
    SplitMix64 rng(0x0722);
    std::vector<int16_t> probe(4000);
    for (auto &v : probe) v = static_cast<int16_t>(static_cast<int>(rng.next() % 8001) - 4000);
    std::vector<int16_t> decoded =
        decode_bytes(encode_samples(probe, nullptr, false), mode, {}, false);
    return measure_delay(probe, decoded, kMaxCodecDelay);
}

}  // namespace g722cli
