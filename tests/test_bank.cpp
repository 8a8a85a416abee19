// SPDX-License-Identifier: Apache-2.0
// The channel bank against the single-channel library, one channel at a time: random banks of
// 1 to 70 channels, random modes and erasures per channel and frame, channels joining and
// leaving the bank (stepping on with the single-channel calls meanwhile), random bytes, coded
// speech and extreme signals, and now and then a job with a bad argument. Every output sample
// and every state word must be equal after every frame, on the lane path and the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "bank/bank_internal.h"
#include "bank/lanes.h"
#include "codec_buffers.h"
#include "golden/rows.h"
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
// One call with every kind of frame side by side: first and later lost frames (single-channel
// path), transition frames and ordinary good frames (lanes) in the same groups, and at
// frame 21 a call in which three of every four channels make their transition. Channel c's losses follow a
// fixed pattern of its own, so that the kinds at frame 12 are known: c % 4 == 0 first lost,
// 1 later lost, 2 transition, 3 good (filtered, some losses back, or never lost).
TEST(Bank, MixedLostTransitionAndGoodFramesInOneCall) {
    constexpr int kMixed = 37, kFrames = 30;
    auto lost = [](int c, int f) {
        switch (c % 4) {
            case 0: return f == 12 || f == 20;
            case 1: return f == 11 || f == 12 || f == 20;
            case 2: return f == 11 || f == 20;
            default: return c % 8 == 3 && f == 5;
        }
    };
    Rng rng(21);
    std::vector<std::unique_ptr<DecoderChannel>> ch;
    for (int c = 0; c < kMixed; ++c) {
        auto d = std::make_unique<DecoderChannel>();
        d->bank.init();
        d->ref.init();
        d->bytes = channel_bytes(kFrames, rng);
        ch.push_back(std::move(d));
    }
    for (int f = 0; f < kFrames; ++f) {
        std::vector<G722_Bank_Decode_Job> jobs;
        int kinds[4] = {};
        for (int c = 0; c < kMixed; ++c) {
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            d.bank.param.mode = d.ref.param.mode = static_cast<unsigned char>(c % 3);
            d.bank.param.frameErased = d.ref.param.frameErased = lost(c, f);
            const g722::ConcealState &cs = d.bank.state()->conceal;
            kinds[lost(c, f) ? (cs.prevLost ? 1 : 0) : (cs.goodCount == 0 ? 2 : 3)]++;
            d.outLen = 160;
            jobs.push_back(G722_Bank_Decode_Job{&d.bank.param, &d.bytes[static_cast<size_t>(f) * 80], 80, d.out, &d.outLen, 99});
        }
        if (f == 12) {
            EXPECT_GT(kinds[0], 0);
            EXPECT_GT(kinds[1], 0);
            EXPECT_GT(kinds[2], 0);
            EXPECT_GT(kinds[3], 0);
        }
        if (f == 21) EXPECT_EQ(kinds[2], 3 * kMixed / 4 + 1);  // every channel but the never-lost ones
        ASSERT_EQ(G722_Bank_Decode(jobs.data(), kMixed), 0);
        for (int c = 0; c < kMixed; ++c) {
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            Word16 want[160];
            Word16 n = 160;
            ASSERT_EQ(G722_Decoder_Proc(&d.bytes[static_cast<size_t>(f) * 80], 80, want, &n, &d.ref.param), 0);
            ASSERT_EQ(jobs[static_cast<size_t>(c)].status, 0);
            ASSERT_EQ(std::memcmp(want, d.out, sizeof want), 0) << "channel " << c << " frame " << f;
            ASSERT_EQ(std::memcmp(d.ref.bytes, d.bank.bytes, kDecBytes), 0) << "channel " << c << " frame " << f;
        }
    }
}

// Lost frames are concealed several channels at a time, first and later ones of bursts in
// batches of their kind: every count of each in one call from 1 to 9 (a lone one, batches of
// 2, 3 and 4, and the splits 3 + 2, 4 + 2, 4 + 3, 4 + 4 and 4 + 3 + 2), each call mixed with a
// lost frame of the other kind, a transition frame, a good frame and a failed lost job, in
// shuffled order, on loud and ordinary signals.
TEST(Bank, LostFramesInEveryBatchCount) {
    constexpr int kMost = 9, kOther = kMost, kTransition = kMost + 1, kGood = kMost + 2, kBad = kMost + 3;
    constexpr int kAll = kMost + 4, kWarm = 6, kFrames = kWarm + 3 * kMost;
    static_assert(kGood == kAll - 2);
    Rng rng(24);
    std::vector<std::unique_ptr<DecoderChannel>> ch;
    for (int c = 0; c < kAll; ++c) {
        auto d = std::make_unique<DecoderChannel>();
        d->bank.init();
        d->ref.init();
        if (c % 3 == 0) {
            const auto x = full_scale_steps(kFrames, rng.next());
            EncoderBuffer enc;
            enc.init();
            d->bytes.resize(static_cast<size_t>(kFrames) * 80);
            for (int f = 0; f < kFrames; ++f) enc.encode(&x[static_cast<size_t>(f) * 160], &d->bytes[static_cast<size_t>(f) * 80]);
        } else {
            d->bytes = channel_bytes(kFrames, rng);
        }
        ch.push_back(std::move(d));
    }
    // After the warm-up, three frames per count = 1..9: the first count channels lose the
    // first two (first lost, then later lost) and make their transition in the third.
    auto count = [&](int f) { return f >= kWarm ? (f - kWarm) / 3 + 1 : 0; };
    auto phase = [&](int f) { return f >= kWarm ? (f - kWarm) % 3 : -1; };
    auto lost = [&](int c, int f) {
        if (c < kMost) return c < count(f) && (phase(f) == 0 || phase(f) == 1);
        // First lost in phase 1, later lost in 2; later lost in 0 (from the second round on),
        // transition in 1.
        if (c == kOther) return f >= kWarm && phase(f) != 0;
        if (c == kTransition) return f >= kWarm && phase(f) != 1;
        return c == kBad && f >= kWarm;
    };
    for (int f = 0; f < kFrames; ++f) {
        std::vector<int> order(kAll);
        for (int c = 0; c < kAll; ++c) order[static_cast<size_t>(c)] = c;
        for (int c = kAll - 1; c > 0; --c) std::swap(order[static_cast<size_t>(c)], order[rng.below(static_cast<uint32_t>(c) + 1)]);
        std::vector<G722_Bank_Decode_Job> jobs;
        int first = 0, later = 0;
        for (const int c : order) {
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            d.bank.param.mode = d.ref.param.mode = static_cast<unsigned char>((c + f) % 3);
            d.bank.param.frameErased = d.ref.param.frameErased = lost(c, f);
            if (lost(c, f) && c != kBad) (d.bank.state()->conceal.prevLost ? later : first)++;
            d.outLen = 160;
            jobs.push_back(G722_Bank_Decode_Job{&d.bank.param, &d.bytes[static_cast<size_t>(f) * 80],
                                                static_cast<Word16>(c == kBad ? 79 : 80), d.out, &d.outLen, 99});
        }
        if (phase(f) == 0 && f > kWarm) {
            ASSERT_EQ(first, count(f)) << "frame " << f;
            ASSERT_EQ(later, 1) << "frame " << f;
        }
        if (phase(f) == 1) {
            ASSERT_EQ(first, 1) << "frame " << f;
            ASSERT_EQ(later, count(f)) << "frame " << f;
        }
        ASSERT_EQ(G722_Bank_Decode(jobs.data(), kAll), 1);
        for (size_t i = 0; i < jobs.size(); ++i) {
            const int c = order[i];
            DecoderChannel &d = *ch[static_cast<size_t>(c)];
            if (c == kBad) {
                ASSERT_EQ(jobs[i].status, G722_ERR_PARAM);
                ASSERT_EQ(std::memcmp(d.ref.bytes, d.bank.bytes, kDecBytes), 0) << "the failed channel, frame " << f;
                continue;
            }
            Word16 want[160];
            Word16 n = 160;
            ASSERT_EQ(G722_Decoder_Proc(&d.bytes[static_cast<size_t>(f) * 80], 80, want, &n, &d.ref.param), 0);
            ASSERT_EQ(jobs[i].status, 0);
            ASSERT_EQ(d.outLen, 160);
            ASSERT_EQ(std::memcmp(want, d.out, sizeof want), 0) << "channel " << c << " frame " << f;
            ASSERT_EQ(std::memcmp(d.ref.bytes, d.bank.bytes, kDecBytes), 0) << "channel " << c << " frame " << f;
        }
    }
}

TEST(Bank, EncoderMatchesSingleChannelOnLanes) { run_encoder_bank(true, 13); }
TEST(Bank, EncoderMatchesSingleChannelPortable) { run_encoder_bank(false, 14); }

// A good frame moves the histories by the frame, as the single-channel decoder does, and not
// by the length fields the record also carries: a record whose fields a stray write of the
// host has changed decodes its good frames in the bank exactly as on its own, every byte of
// the buffer alike.
TEST(Bank, GoodFramesMoveTheHistoriesByTheFrameNotByTheLengthFields) {
    struct Fields {
        Word16 frameLen, lowHistLen;
    };
    constexpr Fields kFields[] = {{0, 0}, {32767, 297}, {80, -32768}, {-80, 32767}, {160, 8}};
    constexpr int kFrames = 12;
    Rng rng(23);
    const std::vector<unsigned char> bytes = channel_bytes(kFrames, rng);
    for (const Fields &fields : kFields) {
        DecoderBuffer bank, ref;
        for (DecoderBuffer *b : {&bank, &ref}) {
            ASSERT_EQ(b->init(), 0);
            b->state()->conceal.frameLen = fields.frameLen;
            b->state()->conceal.lowHistLen = fields.lowHistLen;
        }
        for (int f = 0; f < kFrames; ++f) {
            const unsigned char *in = &bytes[static_cast<size_t>(f) * 80];
            Word16 out[160], outLen = 160, want[160];
            G722_Bank_Decode_Job job{&bank.param, in, 80, out, &outLen, 99};
            ASSERT_EQ(G722_Bank_Decode(&job, 1), 0);
            ASSERT_EQ(ref.decode(in, want), 0);
            ASSERT_EQ(std::memcmp(out, want, sizeof want), 0) << fields.frameLen << ", " << fields.lowHistLen << " frame " << f;
            ASSERT_EQ(std::memcmp(bank.bytes, ref.bytes, sizeof bank.bytes), 0)
                << fields.frameLen << ", " << fields.lowHistLen << " frame " << f;
        }
    }
}

// The pinned whole-codec runs, all rows at once as the channels of one bank (a channel leaves
// when its stream ends), give the pinned hashes.
TEST(Bank, GoldenRowsThroughTheBank) {
    using namespace g722_golden;
    struct Channel {
        const DecoderRow *row;
        std::vector<unsigned char> bytes;
        std::vector<unsigned char> mode, lost;
        DecoderBuffer dec;
        Hash h;
    };
    std::vector<std::unique_ptr<Channel>> ch;
    for (const auto &row : kDecoderRows) {
        auto c = std::make_unique<Channel>();
        c->row = &row;
        c->bytes = coded(row.source);
        // The patterns in the golden test's order: mode, then loss, frame by frame.
        Rng modeRng(row.seed), lossRng(row.seed * 2654435761u);
        for (size_t f = 0; f < c->bytes.size() / 80; ++f) {
            c->mode.push_back(static_cast<unsigned char>(modes().at(row.mode)(static_cast<int>(f), modeRng)));
            c->lost.push_back(static_cast<unsigned char>(losses().at(row.loss)(static_cast<int>(f), lossRng)));
        }
        ASSERT_EQ(c->dec.init(), 0);
        ch.push_back(std::move(c));
    }
    std::vector<Word16> out(ch.size() * 160);
    std::vector<Word16> outLen(ch.size());
    for (size_t f = 0;; ++f) {
        std::vector<G722_Bank_Decode_Job> jobs;
        std::vector<size_t> which;
        for (size_t i = 0; i < ch.size(); ++i) {
            Channel &c = *ch[i];
            if (f >= c.mode.size()) continue;
            c.dec.param.mode = c.mode[f];
            c.dec.param.frameErased = c.lost[f];
            outLen[i] = 160;
            jobs.push_back(G722_Bank_Decode_Job{&c.dec.param, &c.bytes[f * 80], 80, &out[i * 160], &outLen[i], 0});
            which.push_back(i);
        }
        if (jobs.empty()) break;
        ASSERT_EQ(G722_Bank_Decode(jobs.data(), static_cast<int>(jobs.size())), 0);
        for (size_t i : which) ch[i]->h.words(&out[i * 160], 160);
    }
    for (const auto &c : ch) {
        EXPECT_EQ(c->h.h, c->row->out) << c->row->source << " " << c->row->mode << " " << c->row->loss;
        EXPECT_EQ(state_hash(c->dec.bytes, kDecoderWords), c->row->state) << c->row->source;
    }

    std::vector<std::unique_ptr<EncoderBuffer>> enc;
    std::vector<Hash> hashes(std::size(kEncoderRows));
    for (size_t i = 0; i < std::size(kEncoderRows); ++i) {
        enc.push_back(std::make_unique<EncoderBuffer>());
        ASSERT_EQ(enc.back()->init(), 0);
    }
    std::vector<unsigned char> bytes(std::size(kEncoderRows) * 80);
    std::vector<Word16> bytesLen(std::size(kEncoderRows));
    for (size_t f = 0;; ++f) {
        std::vector<G722_Bank_Encode_Job> jobs;
        std::vector<size_t> which;
        for (size_t i = 0; i < std::size(kEncoderRows); ++i) {
            const auto &x = signals().at(kEncoderRows[i].signal);
            if ((f + 1) * 160 > x.size()) continue;
            bytesLen[i] = 80;
            jobs.push_back(G722_Bank_Encode_Job{&enc[i]->param, &x[f * 160], 160, &bytes[i * 80], &bytesLen[i], 0});
            which.push_back(i);
        }
        if (jobs.empty()) break;
        ASSERT_EQ(G722_Bank_Encode(jobs.data(), static_cast<int>(jobs.size())), 0);
        for (size_t i : which) hashes[i].bytes(&bytes[i * 80], 80);
    }
    for (size_t i = 0; i < std::size(kEncoderRows); ++i) {
        EXPECT_EQ(hashes[i].h, kEncoderRows[i].out) << kEncoderRows[i].signal;
        EXPECT_EQ(state_hash(enc[i]->bytes, kEncoderWords), kEncoderRows[i].state) << kEncoderRows[i].signal;
    }
}

// Symbols of the shared bank library as (type letter, name); dynamic ones only if asked.
std::set<std::pair<char, std::string>> symbols(bool dynamic) {
    std::set<std::pair<char, std::string>> out;
    const std::string command = std::string(G722_NM " ") + (dynamic ? "-D " : "") + "--defined-only '" G722_BANK_SHARED_LIB "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) out.insert({type[0], name});
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// The bank library exports its three functions and nothing else, and keeps no writable data
// of its own: its data and bss sections hold only what the toolchain's start files put there.
TEST(Bank, ExportsAndNoWritableData) {
#if defined(_WIN32)
    GTEST_SKIP() << "an ELF symbol check; the DLL's exports are checked by its own test";
#endif
    std::set<std::string> exported;
    for (const auto &[type, name] : symbols(true)) exported.insert(name);
    EXPECT_EQ(exported, (std::set<std::string>{"G722_Bank_Decode", "G722_Bank_Encode", "G722_Bank_Lanes"}));
    const std::set<std::string> toolchain = {"_DYNAMIC", "_GLOBAL_OFFSET_TABLE_", "__TMC_END__", "__dso_handle",
                                             "__do_global_dtors_aux_fini_array_entry",
                                             "__frame_dummy_init_array_entry", "completed.0", "__bss_start",
                                             "_edata", "_end", "__data_start", "data_start",
                                             // libgcc's processor-feature words, behind the path choice
                                             "__cpu_model", "__cpu_features2"};
    const auto all = symbols(false);
    ASSERT_FALSE(all.empty());
    for (const auto &[type, name] : all)
        if (std::string("bBdDgGsS").find(type) != std::string::npos)
            EXPECT_TRUE(toolchain.count(name)) << "writable data symbol " << name;
}

TEST(Bank, EmptyNullAndNegativeCalls) {
    EXPECT_EQ(G722_Bank_Decode(nullptr, 0), 0);
    EXPECT_EQ(G722_Bank_Decode(nullptr, 3), -1);
    EXPECT_EQ(G722_Bank_Encode(nullptr, -1), -1);
    EXPECT_EQ(G722_Bank_Encode(nullptr, 1), -1);
    // A negative count is refused with jobs at hand too, and the jobs are left untouched.
    G722_Bank_Decode_Job decodeJob{};
    decodeJob.status = 77;
    EXPECT_EQ(G722_Bank_Decode(&decodeJob, -1), -1);
    EXPECT_EQ(decodeJob.status, 77);
    G722_Bank_Encode_Job encodeJob{};
    encodeJob.status = 77;
    EXPECT_EQ(G722_Bank_Encode(&encodeJob, -5), -1);
    EXPECT_EQ(encodeJob.status, 77);
    EXPECT_TRUE(G722_Bank_Lanes() == 1 || G722_Bank_Lanes() == g722::kLanes);
}

}  // namespace
