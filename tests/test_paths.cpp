// SPDX-License-Identifier: Apache-2.0
// The portable and the AVX2 path of the frame kernels against each other, frame by frame, on
// the same inputs: coded speech, tones, full-scale noise and random bytes, every mode, with
// losses in between so that transition frames and DC-filtered frames are covered. Outputs
// and every state word must agree. Skipped where the AVX2 path is not built or not runnable;
// the portable-only build runs the golden and model tests on its own path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basicop/cpu_path.h"
#include "decoder/decode_frame.h"
#include "golden/signals.h"
#include "interface/state.h"
#include "plc/conceal_frame.h"
#include "plc/conceal_state.h"
#include "sbadpcm/band.h"
#include "sbadpcm/encode_frame.h"
#include "sbadpcm/qmf.h"

namespace {

using g722::Word16;
using g722_test::Rng;

void encoder_init(g722::EncoderState *st) {
    *st = g722::EncoderState{};
    Word16 unused = 0;
    g722::qmf_analysis(1, 0, 0, &unused, &unused, &st->analysisDelay);
    g722::lowband_encode(1, 0, &unused, &st->lowBand);
    g722::highband_encode(1, 0, &unused, &st->highBand);
}

void decoder_init(g722::DecoderState *st) {
    *st = g722::DecoderState{};
    Word16 unused = 0;
    g722::lowband_decode(1, 0, 0, &unused, &st->lowBand);
    g722::highband_decode(1, 0, &unused, &st->highBand);
    g722::conceal_init(80, st);
}

std::vector<int16_t> signal(int kind, int frames, uint32_t seed) {
    switch (kind) {
        case 0: return g722_test::speech_like(frames, seed);
        case 1: return g722_test::tones(frames, seed);
        case 2: return g722_test::noise(frames, seed);
        default: return g722_test::full_scale(frames, seed);
    }
}

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g722::avx2_path_active()) GTEST_SKIP() << "AVX2 path not built or not supported here";
    }
};

TEST_F(Paths, EncoderPathsAgree) {
    for (int kind = 0; kind < 4; ++kind) {
        const int frames = 600;
        const auto x = signal(kind, frames, 11u + static_cast<uint32_t>(kind));
        g722::EncoderState a, b;
        encoder_init(&a);
        encoder_init(&b);
        for (int f = 0; f < frames; ++f) {
            unsigned char outA[80], outB[80];
            g722::encode_frame_portable(&x[static_cast<size_t>(f) * 160], outA, &a);
            g722::encode_frame_avx2(&x[static_cast<size_t>(f) * 160], outB, &b);
            ASSERT_EQ(std::memcmp(outA, outB, 80), 0) << "signal " << kind << " frame " << f;
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "signal " << kind << " frame " << f << ": state";
        }
    }
}

TEST_F(Paths, DecoderPathsAgree) {
    Rng rng(99);
    for (int trial = 0; trial < 8; ++trial) {
        const int frames = 500;
        std::vector<unsigned char> bytes;
        if (trial % 4 == 3) {
            bytes = g722_test::random_bytes(frames, rng.next());
        } else {
            const auto x = signal(trial % 4, frames, rng.next());
            bytes.resize(static_cast<size_t>(frames) * 80);
            g722::EncoderState enc;
            encoder_init(&enc);
            for (int f = 0; f < frames; ++f)
                g722::encode_frame_portable(&x[static_cast<size_t>(f) * 160], &bytes[static_cast<size_t>(f) * 80], &enc);
        }
        g722::DecoderState a, b;
        decoder_init(&a);
        decoder_init(&b);
        bool lost = false;
        for (int f = 0; f < frames; ++f) {
            lost = rng.below(100) < (lost ? 50u : 8u);
            const auto mode = static_cast<Word16>(rng.below(3));
            int16_t outA[160], outB[160];
            if (lost) {
                g722::conceal_frame(outA, &a);
                g722::conceal_frame(outB, &b);
            } else {
                g722::decode_frame_portable(&bytes[static_cast<size_t>(f) * 80], outA, mode, &a);
                g722::decode_frame_avx2(&bytes[static_cast<size_t>(f) * 80], outB, mode, &b);
            }
            a.conceal.prevLost = b.conceal.prevLost = lost ? 1 : 0;
            ASSERT_EQ(std::memcmp(outA, outB, sizeof outA), 0) << "trial " << trial << " frame " << f;
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "trial " << trial << " frame " << f << ": state";
        }
    }
}

}  // namespace
