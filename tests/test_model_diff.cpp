// SPDX-License-Identifier: Apache-2.0
// The library against the step-by-step model, side by side on random streams: random
// signals and code bytes, a random mode per frame, random losses in random bursts. Every
// output sample and every state word must agree after every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec_buffers.h"
#include "golden/signals.h"
#include "interface/state.h"
#include "model/g722_model.h"

namespace {

using g722_test::Rng;

constexpr size_t kEncoderBytes = sizeof(g722::EncoderState);
constexpr size_t kDecoderBytes = sizeof(g722::DecoderState);
static_assert(sizeof(g722_model::EncoderState) == kEncoderBytes);
static_assert(sizeof(g722_model::DecoderState) == kDecoderBytes);

// A random input of the given length: a piece of one of the test signals at a random gain,
// or raw full-range noise.
std::vector<int16_t> random_signal(int frames, Rng &rng) {
    std::vector<int16_t> x;
    const uint32_t seed = rng.next();
    switch (rng.below(5)) {
        case 0: x = g722_test::speech_like(frames, seed); break;
        case 1: x = g722_test::tones(frames, seed); break;
        case 2: x = g722_test::noise(frames, seed); break;
        case 3: x = g722_test::full_scale(frames, seed); break;
        default: x = g722_test::speech_like(frames, seed); break;
    }
    const int shift = static_cast<int>(rng.below(4));  // gain 1, 1/2, 1/4, 1/8 ...
    const int boost = rng.below(4) == 0 ? 4 : 1;       // ... or 4 with clipping
    for (auto &v : x) v = g722_test::clamp16((int64_t{v} >> shift) * boost);
    return x;
}

TEST(ModelDiff, EncoderMatchesModelEveryFrame) {
    Rng rng(20261222);
    for (int trial = 0; trial < 40; ++trial) {
        const int frames = 50 + static_cast<int>(rng.below(400));
        const auto x = random_signal(frames, rng);
        g722_test::EncoderBuffer lib;
        ASSERT_EQ(lib.init(), 0);
        g722_model::EncoderState model;
        g722_model::encoder_init(&model);
        ASSERT_EQ(std::memcmp(lib.bytes, &model, kEncoderBytes), 0) << "after init";
        for (int f = 0; f < frames; ++f) {
            unsigned char a[80], b[80];
            ASSERT_EQ(lib.encode(&x[static_cast<size_t>(f) * 160], a), 0);
            g722_model::encoder_proc(&x[static_cast<size_t>(f) * 160], b, &model);
            ASSERT_EQ(std::memcmp(a, b, 80), 0) << "trial " << trial << " frame " << f << ": bytes";
            ASSERT_EQ(std::memcmp(lib.bytes, &model, kEncoderBytes), 0) << "trial " << trial << " frame " << f << ": state";
        }
    }
}

TEST(ModelDiff, DecoderMatchesModelEveryFrame) {
    Rng rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        const int frames = 50 + static_cast<int>(rng.below(500));
        // Coded speech (or another signal) from the model encoder, or random bytes.
        std::vector<unsigned char> bytes(static_cast<size_t>(frames) * 80);
        if (rng.below(3) == 0) {
            bytes = g722_test::random_bytes(frames, rng.next());
        } else {
            const auto x = random_signal(frames, rng);
            g722_model::EncoderState enc;
            g722_model::encoder_init(&enc);
            for (int f = 0; f < frames; ++f)
                g722_model::encoder_proc(&x[static_cast<size_t>(f) * 160], &bytes[static_cast<size_t>(f) * 80], &enc);
        }
        // Losses: a per-trial rate and mean burst length; the first frames may be lost too.
        const uint32_t startRate = rng.below(30), stayRate = rng.below(95);
        const bool fixedMode = rng.below(2) == 0;
        const int mode0 = static_cast<int>(rng.below(3));

        g722_test::DecoderBuffer lib;
        ASSERT_EQ(lib.init(), 0);
        g722_model::DecoderState model;
        g722_model::decoder_init(&model);
        ASSERT_EQ(std::memcmp(lib.bytes, &model, kDecoderBytes), 0) << "after init";
        bool lost = false;
        for (int f = 0; f < frames; ++f) {
            lost = lost ? rng.below(100) < stayRate : rng.below(100) < startRate;
            const int mode = fixedMode ? mode0 : static_cast<int>(rng.below(3));
            const unsigned char *in = &bytes[static_cast<size_t>(f) * 80];
            int16_t a[160], b[160];
            ASSERT_EQ(lib.decode(in, a, static_cast<unsigned char>(mode), lost), 0);
            g722_model::decoder_proc(in, b, static_cast<int16_t>(mode), lost, &model);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0)
                << "trial " << trial << " frame " << f << " mode " << mode << " lost " << lost << ": samples";
            ASSERT_EQ(std::memcmp(lib.bytes, &model, kDecoderBytes), 0)
                << "trial " << trial << " frame " << f << " mode " << mode << " lost " << lost << ": state";
        }
    }
}

}  // namespace
