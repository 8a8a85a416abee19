// SPDX-License-Identifier: Apache-2.0
// The codec, driven through its public interface exactly as a host drives it.
#ifndef G722_CLI_CODEC_H
#define G722_CLI_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <g722.hpp>

namespace g722cli {

constexpr size_t kFrameSamples = g722::kFrameSamples;  // 10 ms at 16 kHz
constexpr size_t kFrameBytes = g722::kFrameBytes;
constexpr int kMaxCodecDelay = 160;  // largest delay searched for, in samples

// The codec's fixed delay from encoder input to decoder output, in samples at 16 kHz, the
// same at every mode. Measured, not derived: a unit impulse amid silence comes out with its
// peak 22 samples late, and the cross-correlation of a white-noise probe with its decode
// (measure_codec_delay) peaks at the same lag; a test holds both to this value.
constexpr int kCodecDelay = 22;

// "2.00" from the library's version number (G722_GetVer() / 100).
std::string library_version();

// Encodes 16 kHz samples into one code byte per sample pair. A last partial frame is padded
// with silence; *padding receives the number of samples added.
std::vector<uint8_t> encode_samples(const std::vector<int16_t> &samples, size_t *padding,
                                    bool showProgress);

// Decodes code bytes into exactly 2 samples per byte (a last partial frame is padded for the
// decoder and its extra output dropped). lost, when non-empty, holds one flag per frame
// (ceil(bytes / 80) frames): 1 conceals that frame instead of decoding it.
std::vector<int16_t> decode_bytes(const std::vector<uint8_t> &bytes, g722::Mode mode,
                                  const std::vector<uint8_t> &lost, bool showProgress);

// The codec's delay in samples from encoder input to decoder output at the given mode,
// measured on a broadband probe signal (unambiguous, unlike a user's tone or silence).
int measure_codec_delay(g722::Mode mode);

inline size_t frame_count(size_t bytes) { return g722::frames_for_bytes(bytes); }

}  // namespace g722cli

#endif
