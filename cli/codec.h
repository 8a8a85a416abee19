// SPDX-License-Identifier: Apache-2.0
// The codec, driven through its public interface exactly as a host drives it.
#ifndef G722_CLI_CODEC_H
#define G722_CLI_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <g722_api.h>

namespace g722cli {

constexpr size_t kFrameSamples = 160;  // 10 ms at 16 kHz
constexpr size_t kFrameBytes = 80;
constexpr int kMaxCodecDelay = 160;  // largest delay searched for, in samples

// The codec's fixed delay from encoder input to decoder output, in samples at 16 kHz, the
// same at every mode. Measured, not derived: a unit impulse amid silence comes out with its
// peak 22 samples late, and the cross-correlation of a white-noise probe with its decode
// (measure_codec_delay) peaks at the same lag; a test holds both to this value.
constexpr int kCodecDelay = 22;

// "2.00" from the library's version number (G722_GetVer() / 100).
std::string library_version();

// The codec, frame by frame (160 samples <-> 80 bytes), as a host drives it.
// The parameter records point into the objects, which therefore stay where they are.
class Encoder {
public:
    Encoder();
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    void encode(const int16_t pcm[kFrameSamples], uint8_t code[kFrameBytes]);

private:
    alignas(8) unsigned char state_[G722_ENCODER_STATE_BYTES];
    G722_Encoder_Param param_;
};

class Decoder {
public:
    explicit Decoder(int mode);
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    // Decodes one frame, or conceals it when lost (code is then not read).
    void decode(const uint8_t code[kFrameBytes], bool lost, int16_t pcm[kFrameSamples]);

private:
    alignas(8) unsigned char state_[G722_DECODER_STATE_BYTES];
    G722_Decoder_Param param_;
};

// Decoding mode value for a rate in kbit/s (64, 56, 48); -1 for any other rate.
int mode_for_kbps(int kbps);

// Encodes 16 kHz samples into one code byte per sample pair. A last partial frame is padded
// with silence; *padding receives the number of samples added. Throws CliError on a codec error.
std::vector<uint8_t> encode_samples(const std::vector<int16_t> &samples, size_t *padding,
                                    bool showProgress);

// Decodes code bytes into exactly 2 samples per byte (a last partial frame is padded for the
// decoder and its extra output dropped). lost, when non-empty, holds one flag per frame
// (ceil(bytes / 80) frames): 1 conceals that frame instead of decoding it.
std::vector<int16_t> decode_bytes(const std::vector<uint8_t> &bytes, int mode,
                                  const std::vector<uint8_t> &lost, bool showProgress);

// The codec's delay in samples from encoder input to decoder output at the given mode,
// measured on a broadband probe signal (unambiguous, unlike a user's tone or silence).
int measure_codec_delay(int mode);

inline size_t frame_count(size_t bytes) { return (bytes + kFrameBytes - 1) / kFrameBytes; }

}  // namespace g722cli

#endif
