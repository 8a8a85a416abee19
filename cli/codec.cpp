// SPDX-License-Identifier: Apache-2.0
#include "codec.h"

#include <algorithm>
#include <cstdio>

#include "loss_model.h"
#include "metrics.h"
#include "progress.h"

namespace g722cli {
namespace {

constexpr size_t kChunkFrames = 64;  // frames per call between progress updates

}  // namespace

std::string library_version() {
    int version = g722::version();
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
    return text;
}

std::vector<uint8_t> encode_samples(const std::vector<int16_t> &samples, size_t *padding,
                                    bool showProgress) {
    g722::Encoder encoder;
    const size_t frames = g722::frames_for_samples(samples.size());
    if (padding) *padding = frames * kFrameSamples - samples.size();
    std::vector<uint8_t> bytes(frames * kFrameBytes);
    Progress progress("encoding", frames, showProgress);
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        const size_t start = f * kFrameSamples;
        const size_t count = std::min(kChunkFrames * kFrameSamples, samples.size() - start);
        encoder.encode_stream(samples.data() + start, count, bytes.data() + f * kFrameBytes,
                              bytes.size() - f * kFrameBytes);
        progress.update(std::min(frames, f + kChunkFrames));
    }
    return bytes;
}

std::vector<int16_t> decode_bytes(const std::vector<uint8_t> &bytes, g722::Mode mode,
                                  const std::vector<uint8_t> &lost, bool showProgress) {
    g722::Decoder decoder;
    const size_t frames = frame_count(bytes.size());
    std::vector<int16_t> samples(bytes.size() * 2);
    uint8_t flags[kChunkFrames];
    Progress progress("decoding", frames, showProgress);
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        const size_t start = f * kFrameBytes;
        const size_t count = std::min(kChunkFrames * kFrameBytes, bytes.size() - start);
        const size_t n = g722::frames_for_bytes(count);
        for (size_t i = 0; i < n; ++i) flags[i] = f + i < lost.size() && lost[f + i];
        decoder.decode_stream(bytes.data() + start, count, flags, n, samples.data() + start * 2,
                              samples.size() - start * 2, mode);
        progress.update(f + n);
    }
    return samples;
}

int measure_codec_delay(g722::Mode mode) {
    // A quarter second of white noise at a moderate level.
    g722loss::SplitMix64 rng(0x0722);
    std::vector<int16_t> probe(4000);
    for (auto &v : probe) v = static_cast<int16_t>(static_cast<int>(rng.next() % 8001) - 4000);
    std::vector<int16_t> decoded =
        decode_bytes(encode_samples(probe, nullptr, false), mode, {}, false);
    return measure_delay(probe, decoded, kMaxCodecDelay);
}

}  // namespace g722cli
