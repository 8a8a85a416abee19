// SPDX-License-Identifier: Apache-2.0
// Channels for the bank benchmarks: each with its own encoder and decoder state, a coded
// voiced signal of its own pitch, and the jobs of the bank and the single-channel calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "g722.hpp"
#include "g722_api.h"
#include "g722_bank.h"

namespace bank_bench {

constexpr int kFrames = 50;  // frames of signal per channel, played in a loop

// Harmonics of a fundamental f0 with a falling envelope, as a voiced speech sound.
inline std::vector<Word16> voiced(int frames, double f0) {
    std::vector<Word16> x(static_cast<size_t>(frames) * G722_FRAME_SAMPLES);
    double phase = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        phase += 2 * 3.14159265358979323846 * f0 / 16000.0;
        double v = 0;
        for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) / h;
        x[n] = static_cast<Word16>(std::lround(4000.0 * v));
    }
    return x;
}

struct Channel {
    alignas(8) unsigned char encState[G722_ENCODER_STATE_BYTES];
    alignas(8) unsigned char decState[G722_DECODER_STATE_BYTES];
    G722_Encoder_Param enc{encState, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    G722_Decoder_Param dec{decState, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    std::vector<Word16> pcm;
    std::vector<unsigned char> bytes;
    unsigned char coded[G722_FRAME_BYTES];
    Word16 out[G722_FRAME_SAMPLES];
    Word16 outLen = 0, codedLen = 0;

    explicit Channel(int index) {
        G722_Encoder_Init(&enc);
        G722_Decoder_Init(&dec);
        pcm = voiced(kFrames, 100.0 + 7.0 * index);
        bytes = g722::Encoder().encode(pcm);
    }
};

struct Bank {
    std::vector<std::unique_ptr<Channel>> ch;
    std::vector<G722_Bank_Decode_Job> dec;
    std::vector<G722_Bank_Encode_Job> enc;
    explicit Bank(int n) {
        for (int i = 0; i < n; ++i) ch.push_back(std::make_unique<Channel>(i));
        dec.resize(static_cast<size_t>(n));
        enc.resize(static_cast<size_t>(n));
    }
    // Points the jobs at frame f of every channel.
    void set_frame(size_t f) {
        for (size_t i = 0; i < ch.size(); ++i) {
            Channel &c = *ch[i];
            c.outLen = G722_FRAME_SAMPLES;
            c.codedLen = G722_FRAME_BYTES;
            dec[i] = G722_Bank_Decode_Job{&c.dec, &c.bytes[f * G722_FRAME_BYTES], G722_FRAME_BYTES, c.out, &c.outLen, 0};
            enc[i] = G722_Bank_Encode_Job{&c.enc, &c.pcm[f * G722_FRAME_SAMPLES], G722_FRAME_SAMPLES, c.coded, &c.codedLen, 0};
        }
    }
};

}  // namespace bank_bench
