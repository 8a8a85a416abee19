// SPDX-License-Identifier: Apache-2.0
// g722::Bank against one g722::Encoder and g722::Decoder per channel: random streams that join
// and leave at random frames and end in partial frames, every mode, losses, coded and random
// bytes, frames in random order; and the per-frame statuses of refused frames, which change
// nothing of their channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "g722.hpp"

#ifndef G722_HPP_BANK
#error "g722.hpp did not find g722_bank.h"
#endif

namespace {

std::vector<int16_t> noise(size_t samples, std::mt19937 &rng) {
    std::uniform_int_distribution<int> value(-12000, 12000);
    std::vector<int16_t> out(samples);
    for (auto &v : out) v = static_cast<int16_t>(value(rng));
    return out;
}

// A stream: its span of frames, its signal (encoded by the bank and by a reference encoder),
// the bytes it decodes (its own code, or random bytes), its modes and losses.
struct Stream {
    size_t start = 0;                // first frame
    size_t samples = 0;              // the last frame may be partial
    std::vector<int16_t> pcm;
    std::vector<uint8_t> randomBytes;  // empty: decode the stream's own code
    int mode = -1;                     // fixed mode, or -1 for a random mode per frame
    unsigned lossPercent = 0;
    g722::Bank::Channel channel;
    g722::Encoder refEncoder;
    g722::Decoder refDecoder;
    std::vector<uint8_t> code, refCode;
    std::vector<int16_t> decoded, refDecoded;
    bool lost = false;
};

TEST(CxxBank, RandomStreamsMatchTheSingleChannelClasses) {
    std::mt19937 rng(0x0722);
    constexpr size_t kStreams = 60, kFrames = 120;
    std::vector<std::unique_ptr<Stream>> streams;
    for (size_t i = 0; i < kStreams; ++i) {
        auto s = std::make_unique<Stream>();
        // The first 40 run from the start and fill the lanes; the others come and go.
        s->start = i < 40 ? 0 : rng() % (kFrames / 2);
        const size_t frames = i < 40 ? kFrames - rng() % 20 : 1 + rng() % (kFrames - s->start);
        s->samples = frames * 160 - (rng() % 2 ? rng() % 160 : 0);
        s->pcm = noise(s->samples, rng);
        if (rng() % 4 == 0) {
            s->randomBytes.resize(s->samples / 2 + s->samples % 2);
            for (auto &b : s->randomBytes) b = static_cast<uint8_t>(rng());
        }
        s->mode = static_cast<int>(rng() % 4) - 1;
        s->lossPercent = rng() % 3 == 0 ? 0 : 5 + static_cast<unsigned>(rng() % 40);
        streams.push_back(std::move(s));
    }

    g722::Bank bank;
    size_t peak = 0;
    for (size_t f = 0; f < kFrames; ++f) {
        std::vector<Stream *> live;
        for (auto &s : streams) {
            const size_t frames = g722::frames_for_samples(s->samples);
            if (f == s->start) s->channel = bank.add();
            if (f >= s->start && f < s->start + frames) live.push_back(s.get());
        }
        std::shuffle(live.begin(), live.end(), rng);
        peak = std::max(peak, live.size());

        // Encode a frame of each.
        std::vector<g722::Bank::EncodeFrame> enc;
        for (Stream *s : live) {
            const size_t at = (f - s->start) * 160;
            const size_t count = std::min<size_t>(160, s->samples - at);
            s->code.resize(s->code.size() + 80);
            s->refCode.resize(s->refCode.size() + 80);
            enc.push_back({s->channel, &s->pcm[at], count, &s->code[s->code.size() - 80]});
            s->refEncoder.encode_frame(&s->pcm[at], count, &s->refCode[s->refCode.size() - 80], 80);
        }
        ASSERT_EQ(bank.encode(enc.data(), enc.size()), 0);
        for (const auto &e : enc) ASSERT_EQ(e.status, G722_OK);

        // Decode a frame of each: its own code (the bytes of its samples) or random bytes.
        std::vector<g722::Bank::DecodeFrame> dec;
        std::vector<std::vector<int16_t>> out(live.size());
        for (size_t i = 0; i < live.size(); ++i) {
            Stream *s = live[i];
            const size_t at = (f - s->start) * 80;
            const size_t total = s->randomBytes.empty() ? (s->samples + 1) / 2 : s->randomBytes.size();
            const size_t count = std::min<size_t>(80, total - at);
            const uint8_t *bytes = s->randomBytes.empty() ? &s->code[at] : &s->randomBytes[at];
            s->lost = rng() % 100 < (s->lost ? 50 + s->lossPercent : s->lossPercent);
            const auto mode = g722::Mode(s->mode >= 0 ? s->mode : static_cast<int>(rng() % 3));
            out[i].assign(count * 2 + 1, 999);
            dec.push_back({s->channel, s->lost && rng() % 2 ? nullptr : bytes, count, out[i].data(),
                           s->lost, mode});
            std::vector<int16_t> ref(count * 2);
            s->refDecoder.decode_frame(bytes, count, s->lost, ref.data(), ref.size(), mode);
            s->refDecoded.insert(s->refDecoded.end(), ref.begin(), ref.end());
        }
        ASSERT_EQ(bank.decode(dec.data(), dec.size()), 0);
        for (size_t i = 0; i < live.size(); ++i) {
            ASSERT_EQ(dec[i].status, G722_OK);
            ASSERT_EQ(out[i].back(), 999) << "written past the frame's samples";
            live[i]->decoded.insert(live[i]->decoded.end(), out[i].begin(), out[i].end() - 1);
        }

        for (Stream *s : live)
            if (f + 1 == s->start + g722::frames_for_samples(s->samples)) {
                EXPECT_TRUE(bank.remove(s->channel));
                EXPECT_FALSE(bank.contains(s->channel));
            }
    }
    EXPECT_EQ(bank.size(), 0u);
    EXPECT_GT(peak, 2u * static_cast<size_t>(g722::Bank::lanes()))
        << "the lanes were not filled";
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream &s = *streams[i];
        EXPECT_EQ(s.code, s.refCode) << "stream " << i;
        EXPECT_EQ(s.decoded, s.refDecoded) << "stream " << i;
        EXPECT_EQ(s.decoded.size(), (s.randomBytes.empty() ? (s.samples + 1) / 2 : s.randomBytes.size()) * 2);
    }
}

// Refused frames in one call with good ones: each its status, its output untouched, its
// channel as before (its next frame decodes as a new decoder's first); the good frames proceed.
TEST(CxxBank, EachFrameGetsItsOwnStatus) {
    std::mt19937 rng(5);
    const std::vector<int16_t> pcm = noise(160, rng);
    uint8_t code[80];
    g722::Encoder().encode_frame(pcm.data(), 160, code, 80);

    g722::Bank bank;
    std::vector<g722::Bank::Channel> ch;
    for (int i = 0; i < 8; ++i) ch.push_back(bank.add());
    const g722::Bank::Channel gone = bank.add();
    ASSERT_TRUE(bank.remove(gone));
    const g722::Bank::Channel reused = bank.add();  // takes gone's place
    EXPECT_EQ(reused.index, gone.index);
    EXPECT_NE(reused, gone);
    EXPECT_FALSE(bank.remove(gone));
    EXPECT_EQ(bank.reset(gone), G722_ERR_PARAM);

    struct Row {
        const char *name;
        g722::Bank::DecodeFrame frame;
        int status;
    };
    std::vector<std::vector<int16_t>> out(12, std::vector<int16_t>(161, 77));
    const Row rows[] = {
        {"good", {ch[0], code, 80, out[0].data()}, G722_OK},
        {"removed channel", {gone, code, 80, out[1].data()}, G722_ERR_PARAM},
        {"no channel", {g722::Bank::Channel{}, code, 80, out[2].data()}, G722_ERR_PARAM},
        {"channel named twice", {ch[0], code, 80, out[3].data()}, G722_ERR_PARAM},
        {"0 bytes", {ch[1], code, 0, out[4].data()}, G722_ERR_PARAM},
        {"81 bytes", {ch[2], code, 81, out[5].data()}, G722_ERR_PARAM},
        {"mode 3", {ch[3], code, 80, out[6].data(), false, g722::Mode(3)}, G722_ERR_PARAM},
        {"null output", {ch[4], code, 80, nullptr}, G722_ERR_NULL},
        {"null bytes", {ch[5], nullptr, 80, out[8].data()}, G722_ERR_NULL},
        {"lost, null bytes", {ch[6], nullptr, 80, out[9].data(), true}, G722_OK},
        {"partial, 56 kbit/s", {ch[7], code, 33, out[10].data(), false, g722::Mode::k56}, G722_OK},
        {"reused place", {reused, code, 80, out[11].data()}, G722_OK},
    };
    std::vector<g722::Bank::DecodeFrame> frames;
    int refused = 0;
    for (const Row &r : rows) {
        frames.push_back(r.frame);
        refused += r.status != G722_OK;
    }
    EXPECT_EQ(bank.decode(frames.data(), frames.size()), refused);

    auto first_frame = [&](size_t count, bool lost, g722::Mode mode) {
        std::vector<int16_t> want(161, 77);
        g722::Decoder().decode_frame(code, count, lost, want.data(), 160, mode);
        return want;
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        EXPECT_EQ(frames[i].status, r.status) << r.name;
        if (r.status == G722_OK)
            EXPECT_EQ(out[i], first_frame(r.frame.count, r.frame.lost, r.frame.mode)) << r.name;
        else
            EXPECT_EQ(out[i], std::vector<int16_t>(161, 77)) << r.name;
    }
    // The refused frames' channels are as new.
    std::vector<g722::Bank::DecodeFrame> next;
    std::vector<std::vector<int16_t>> again(5, std::vector<int16_t>(161, 77));
    for (size_t i = 1; i <= 5; ++i) next.push_back({ch[i], code, 80, again[i - 1].data()});
    EXPECT_EQ(bank.decode(next.data(), next.size()), 0);
    for (const auto &a : again) EXPECT_EQ(a, first_frame(80, false, g722::Mode::k64));

    // The encoder side: its statuses, and 80 bytes for a partial frame.
    uint8_t bytes[3][80];
    std::fill(&bytes[0][0], &bytes[0][0] + sizeof bytes, uint8_t{0xAA});
    g722::Bank::EncodeFrame enc[] = {
        {ch[0], pcm.data(), 100, bytes[0]},
        {ch[1], pcm.data(), 161, bytes[1]},
        {ch[2], nullptr, 160, bytes[2]},
        {ch[0], pcm.data(), 160, bytes[2]},
    };
    EXPECT_EQ(bank.encode(enc, std::size(enc)), 3);
    EXPECT_EQ(enc[0].status, G722_OK);
    EXPECT_EQ(enc[1].status, G722_ERR_PARAM);
    EXPECT_EQ(enc[2].status, G722_ERR_NULL);
    EXPECT_EQ(enc[3].status, G722_ERR_PARAM);
    uint8_t want[80];
    g722::Encoder().encode_frame(pcm.data(), 100, want, 80);
    EXPECT_TRUE(std::equal(want, want + 80, bytes[0]));
    EXPECT_TRUE(std::all_of(bytes[1], bytes[1] + 160, [](uint8_t b) { return b == 0xAA; }));
    EXPECT_EQ(bank.encode(nullptr, 1), -1);
    EXPECT_EQ(bank.decode(nullptr, 0), 0);

    // A reset channel starts afresh; a moved bank keeps its handles.
    EXPECT_EQ(bank.reset(ch[0]), G722_OK);
    g722::Bank moved = std::move(bank);
    EXPECT_TRUE(moved.contains(ch[0]));
    EXPECT_FALSE(bank.contains(ch[0]));  // NOLINT(bugprone-use-after-move): emptied by the move
    std::vector<int16_t> fresh(161, 77);
    g722::Bank::DecodeFrame one{ch[0], code, 80, fresh.data()};
    EXPECT_EQ(moved.decode(&one, 1), 0);
    EXPECT_EQ(fresh, first_frame(80, false, g722::Mode::k64));
}

// Many streams at once: the bytes and samples of one fresh Encoder or Decoder each, for
// streams of different lengths (empty, partial last frames), modes and masks; a refused stream
// is left unwritten and the others proceed.
TEST(CxxBank, ManyStreamsAtOnceMatchOneStreamAtATime) {
    std::mt19937 rng(77);
    constexpr size_t kStreams = 40;
    std::vector<std::vector<int16_t>> pcm(kStreams);
    std::vector<std::vector<uint8_t>> code(kStreams), lost(kStreams);
    std::vector<g722::EncodeStream> enc(kStreams);
    for (size_t i = 0; i < kStreams; ++i) {
        pcm[i] = noise(i == 3 ? 0 : 1 + rng() % 4000, rng);
        code[i].assign(g722::frames_for_samples(pcm[i].size()) * 80, 0xAA);
        enc[i] = {pcm[i].data(), pcm[i].size(), code[i].data(), code[i].size()};
    }
    enc[5].capacity -= 1;  // refused: room for one byte less than the frames take
    EXPECT_EQ(g722::encode_streams(enc.data(), enc.size()), 1);
    for (size_t i = 0; i < kStreams; ++i) {
        if (i == 5) {
            EXPECT_EQ(enc[i].status, G722_ERR_PARAM);
            EXPECT_EQ(code[i], std::vector<uint8_t>(code[i].size(), 0xAA));
            code[i] = g722::Encoder().encode_stream(pcm[i]);
            continue;
        }
        EXPECT_EQ(enc[i].status, G722_OK) << i;
        EXPECT_EQ(code[i], g722::Encoder().encode_stream(pcm[i])) << "stream " << i;
    }

    std::vector<std::vector<int16_t>> out(kStreams);
    std::vector<g722::DecodeStream> dec(kStreams);
    for (size_t i = 0; i < kStreams; ++i) {
        // Decode a prefix of any length; every third stream with losses.
        const size_t count = code[i].empty() ? 0 : rng() % code[i].size() + 1;
        if (i % 3 == 0) {
            lost[i].resize(g722::frames_for_bytes(count));
            for (auto &l : lost[i]) l = rng() % 4 == 0;
        }
        out[i].assign(count * 2, 77);
        dec[i] = {code[i].data(), count, lost[i].data(), lost[i].size(), out[i].data(),
                  out[i].size(), g722::kModes[i % 3]};
    }
    dec[7].lostCount = g722::frames_for_bytes(dec[7].count) + 1;  // refused: one flag too many
    EXPECT_EQ(g722::decode_streams(dec.data(), dec.size()), 1);
    for (size_t i = 0; i < kStreams; ++i) {
        const std::vector<uint8_t> bytes(code[i].begin(), code[i].begin() + long(dec[i].count));
        if (i == 7) {
            EXPECT_EQ(dec[i].status, G722_ERR_PARAM);
            EXPECT_EQ(out[i], std::vector<int16_t>(out[i].size(), 77));
            continue;
        }
        EXPECT_EQ(dec[i].status, G722_OK) << i;
        EXPECT_EQ(out[i], g722::Decoder().decode_stream(bytes, dec[i].mode, lost[i]))
            << "stream " << i << ", " << dec[i].count << " bytes";
    }
    EXPECT_EQ(g722::decode_streams(nullptr, 2), -1);
    EXPECT_EQ(g722::encode_streams(nullptr, 0), 0);
}

}  // namespace
