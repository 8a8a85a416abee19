// The channel bank against the single-channel library, one channel at a time: random banks of
// 1 to 70 channels, random modes and erasures per channel and frame, channels joining and
// leaving the bank (stepping on with the single-channel calls meanwhile), random bytes, coded
// speech and extreme signals, and now and then a job with a bad argument. Every output sample
// and every state word must be equal after every frame, on the lane path and the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bank/bank_internal.h"
#include "bank/lanes.h"
#include "codec_buffers.h"
#include "golden/signals.h"
#include "state/layout.h"

namespace {

using g722_test::DecoderBuffer;
using g722_test::EncoderBuffer;
using g722_test::Rng;

constexpr size_t kDecBytes = g722::layout::DECODER_STATE_USED_BYTES;
constexpr size_t kEncBytes = g722::layout::ENCODER_STATE_USED_BYTES;
constexpr int kChannels = 70;

// A channel's input: the frames of a signal, coded, or raw random bytes.
std::vector<int16_t> channel_signal(int frames, Rng &rng) {
    const uint32_t seed = rng.next();
    switch (rng.below(4)) {
        case 0: return g722_test::full_scale(frames, seed);
        case 1: return g722_test::tones(frames, seed);
        case 2: return g722_test::noise(frames, seed);
        default: return g722_test::speech_like(frames, seed);
    }
}

// Runs of 32767 and -32768 of random lengths (1..400 samples): the encoder's signal estimate,
// pole section and zero section saturate far more often than with any other signal here.
std::vector<int16_t> full_scale_steps(int frames, uint32_t seed) {
    Rng rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(frames) * 160);
    uint32_t run = 0;
    int16_t v = 32767;
    for (auto &y : x) {
        if (run-- == 0) {
            run = rng.below(400);
            v = v > 0 ? int16_t{-32768} : int16_t{32767};
        }
        y = v;
    }
    return x;
}

std::vector<unsigned char> channel_bytes(int frames, Rng &rng) {
    if (rng.below(3) == 0) return g722_test::random_bytes(frames, rng.next());
    const auto x = channel_signal(frames, rng);
    EncoderBuffer enc;
    enc.init();
    std::vector<unsigned char> b(static_cast<size_t>(frames) * 80);
    for (int f = 0; f < frames; ++f) enc.encode(&x[static_cast<size_t>(f) * 160], &b[static_cast<size_t>(f) * 80]);
    return b;
}

struct DecoderChannel {
    DecoderBuffer bank, ref;
    std::vector<unsigned char> bytes;
    bool lost = false;
    uint32_t lossStart = 0, lossStay = 0;
    Word16 out[160] = {}, outLen = 160;
};

void run_decoder_bank(bool lanes, uint32_t seed) {
    constexpr int kFrames = 300;
    Rng rng(seed);
    std::vector<std::unique_ptr<DecoderChannel>> ch;
    for (int c = 0; c < kChannels; ++c) {
        auto d = std::make_unique<DecoderChannel>();
        d->bank.init();
        d->ref.init();
        d->bytes = channel_bytes(kFrames, rng);
        d->lossStart = rng.below(25);
        d->lossStay = rng.below(90);
        ch.push_back(std::move(d));
    }
    for (int f = 0; f < kFrames; ++f) {
        // This frame's bank: a random subset of the channels in random order.
        std::vector<int> order(kChannels);
        for (int c = 0; c < kChannels; ++c) order[static_cast<size_t>(c)] = c;
        for (int c = kChannels - 1; c > 0; --c) std::swap(order[static_cast<size_t>(c)], order[rng.below(static_cast<uint32_t>(c) + 1)]);
        const int inBank = 1 + static_cast<int>(rng.below(kChannels));
        std::vector<G722_Bank_Decode_Job> jobs;
        std::vector<int> jobChannel;
        std::vector<bool> bad;
        for (int c = 0; c < kChannels; ++c) {
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            d.lost = d.lost ? rng.below(100) < d.lossStay : rng.below(100) < d.lossStart;
            const auto mode = static_cast<unsigned char>(rng.below(3));
            d.bank.param.mode = d.ref.param.mode = mode;
            d.bank.param.frameErased = d.ref.param.frameErased = d.lost;
        }
        for (int i = 0; i < kChannels; ++i) {
            const int c = order[static_cast<size_t>(i)];
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            const unsigned char *in = &d.bytes[static_cast<size_t>(f) * 80];
            d.outLen = 160;
            if (i >= inBank) {
                // Out of the bank this frame: the single-channel call.
                ASSERT_EQ(G722_Decoder_Proc(in, 80, d.out, &d.outLen, &d.bank.param), 0);
                continue;
            }
            G722_Bank_Decode_Job j{&d.bank.param, in, 80, d.out, &d.outLen, 99};
            const bool isBad = rng.below(50) == 0;
            if (isBad) {
                switch (rng.below(3)) {
                    case 0: j.inLen = 79; break;
                    case 1: j.out = nullptr; break;
                    default: d.bank.param.mode = 3; break;
                }
            }
            jobs.push_back(j);
            jobChannel.push_back(c);
            bad.push_back(isBad);
        }
        // Keep copies to show that a failed channel changes nothing.
        std::vector<std::vector<unsigned char>> before;
        for (size_t i = 0; i < jobs.size(); ++i) {
            const DecoderChannel &d = *ch[static_cast<size_t>(jobChannel[i])];
            before.emplace_back(d.bank.bytes, d.bank.bytes + kDecBytes);
        }
        const int failed = g722::bank_decode(jobs.data(), static_cast<int>(jobs.size()), lanes);
        EXPECT_EQ(failed, static_cast<int>(std::count(bad.begin(), bad.end(), true)));

        for (size_t i = 0; i < jobs.size(); ++i) {
            DecoderChannel &d = *ch[static_cast<size_t>(jobChannel[i])];
            if (bad[i]) {
                ASSERT_NE(jobs[i].status, 0);
                ASSERT_EQ(std::memcmp(d.bank.bytes, before[i].data(), kDecBytes), 0) << "failed job changed its state";
                // Redo the frame correctly through the single-channel call, so that the
                // channel stays comparable.
                d.bank.param.mode = d.ref.param.mode;
                d.outLen = 160;
                ASSERT_EQ(G722_Decoder_Proc(&d.bytes[static_cast<size_t>(f) * 80], 80, d.out, &d.outLen, &d.bank.param), 0);
            } else {
                ASSERT_EQ(jobs[i].status, 0);
                ASSERT_EQ(d.outLen, 160);
            }
        }
        for (int c = 0; c < kChannels; ++c) {
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            Word16 want[160];
            Word16 n = 160;
            ASSERT_EQ(G722_Decoder_Proc(&d.bytes[static_cast<size_t>(f) * 80], 80, want, &n, &d.ref.param), 0);
            ASSERT_EQ(std::memcmp(want, d.out, sizeof want), 0)
                << "channel " << c << " frame " << f << " mode " << int(d.ref.param.mode) << " lost " << d.lost;
            ASSERT_EQ(std::memcmp(d.ref.bytes, d.bank.bytes, kDecBytes), 0) << "channel " << c << " frame " << f << ": state";
        }
    }
}

struct EncoderChannel {
    EncoderBuffer bank, ref;
    std::vector<int16_t> x;
    unsigned char out[80] = {};
    Word16 outLen = 80;
};

void run_encoder_bank(bool lanes, uint32_t seed) {
    constexpr int kFrames = 200;
    Rng rng(seed);
    std::vector<std::unique_ptr<EncoderChannel>> ch;
    for (int c = 0; c < kChannels; ++c) {
        auto e = std::make_unique<EncoderChannel>();
        e->bank.init();
        e->ref.init();
        e->x = rng.below(5) == 0 ? full_scale_steps(kFrames, rng.next()) : channel_signal(kFrames, rng);
        ch.push_back(std::move(e));
    }
    for (int f = 0; f < kFrames; ++f) {
        const int inBank = 1 + static_cast<int>(rng.below(kChannels));
        std::vector<G722_Bank_Encode_Job> jobs;
        for (int c = 0; c < kChannels; ++c) {
            EncoderChannel &e = *ch[static_cast<size_t>(c)];
            const int16_t *in = &e.x[static_cast<size_t>(f) * 160];
            e.outLen = 80;
            if (c >= inBank) {
                ASSERT_EQ(G722_Encoder_Proc(in, 160, e.out, &e.outLen, &e.bank.param), 0);
                continue;
            }
            jobs.push_back(G722_Bank_Encode_Job{&e.bank.param, in, 160, e.out, &e.outLen, 99});
        }
        ASSERT_EQ(g722::bank_encode(jobs.data(), static_cast<int>(jobs.size()), lanes), 0);
        for (int c = 0; c < kChannels; ++c) {
            EncoderChannel &e = *ch[static_cast<size_t>(c)];
            unsigned char want[80];
            Word16 n = 80;
            ASSERT_EQ(G722_Encoder_Proc(&e.x[static_cast<size_t>(f) * 160], 160, want, &n, &e.ref.param), 0);
            ASSERT_EQ(std::memcmp(want, e.out, 80), 0) << "channel " << c << " frame " << f;
            ASSERT_EQ(std::memcmp(e.ref.bytes, e.bank.bytes, kEncBytes), 0) << "channel " << c << " frame " << f << ": state";
        }
    }
}

TEST(Bank, DecoderMatchesSingleChannelOnLanes) { run_decoder_bank(true, 11); }
TEST(Bank, DecoderMatchesSingleChannelPortable) { run_decoder_bank(false, 12); }
TEST(Bank, EncoderMatchesSingleChannelOnLanes) { run_encoder_bank(true, 13); }
TEST(Bank, EncoderMatchesSingleChannelPortable) { run_encoder_bank(false, 14); }

TEST(Bank, EmptyAndNullCalls) {
    EXPECT_EQ(G722_Bank_Decode(nullptr, 0), 0);
    EXPECT_EQ(G722_Bank_Decode(nullptr, 3), -1);
    EXPECT_EQ(G722_Bank_Encode(nullptr, -1), 0);
    EXPECT_EQ(G722_Bank_Encode(nullptr, 1), -1);
    EXPECT_TRUE(G722_Bank_Lanes() == 1 || G722_Bank_Lanes() == g722::kLanes);
}

}  // namespace
