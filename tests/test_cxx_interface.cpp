// SPDX-License-Identifier: Apache-2.0
// The C++ interface g722.hpp against the five functions it wraps: several frames per call give
// what frame-by-frame calls give, concealment and the mode per call, moves, clones, and failed
// calls that change nothing. Built twice: as C++17 (pointer and vector calls) and as C++20
// (spans too).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <type_traits>

#include "g722.hpp"

namespace {

static_assert(!std::is_copy_constructible_v<g722::Encoder>);
static_assert(!std::is_copy_assignable_v<g722::Decoder>);
static_assert(std::is_nothrow_move_constructible_v<g722::Encoder>);
static_assert(std::is_nothrow_move_assignable_v<g722::Decoder>);

std::vector<int16_t> noise(size_t samples, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(-9000, 9000);
    std::vector<int16_t> out(samples);
    for (auto &v : out) v = static_cast<int16_t>(value(rng));
    return out;
}

// The reference: one frame per call through the C functions; lost[f] conceals frame f.
struct CReference {
    alignas(8) unsigned char enc[G722_ENCODER_STATE_BYTES];
    alignas(8) unsigned char dec[G722_DECODER_STATE_BYTES];
    G722_Encoder_Param ep{enc, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    G722_Decoder_Param dp{dec, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    CReference() {
        EXPECT_EQ(G722_Encoder_Init(&ep), G722_OK);
        EXPECT_EQ(G722_Decoder_Init(&dp), G722_OK);
    }
    std::vector<uint8_t> encode(const std::vector<int16_t> &pcm) {
        std::vector<uint8_t> out(pcm.size() / 2);
        for (size_t f = 0; f < pcm.size() / 160; ++f) {
            Word16 len = 80;
            EXPECT_EQ(G722_Encoder_Proc(&pcm[f * 160], 160, &out[f * 80], &len, &ep), G722_OK);
        }
        return out;
    }
    std::vector<int16_t> decode(const std::vector<uint8_t> &bytes, unsigned char mode,
                                const std::vector<bool> &lost) {
        std::vector<int16_t> out(bytes.size() * 2);
        dp.mode = mode;
        for (size_t f = 0; f < bytes.size() / 80; ++f) {
            dp.frameErased = lost[f] ? 1 : 0;
            Word16 len = 160;
            EXPECT_EQ(G722_Decoder_Proc(&bytes[f * 80], 80, &out[f * 160], &len, &dp), G722_OK);
        }
        return out;
    }
};

TEST(CxxInterface, PacketsOfSeveralFramesMatchFrameByFrameCalls) {
    const std::vector<int16_t> pcm = noise(160 * 30, 7);
    CReference ref;
    const std::vector<uint8_t> refBytes = ref.encode(pcm);

    // Packets of 1, 2, 3 and 6 frames (10, 20, 30, 60 ms) through one encoder.
    g722::Encoder encoder;
    std::vector<uint8_t> bytes;
    const size_t packetFrames[] = {1, 2, 3, 6, 2, 6, 3, 1, 6};
    size_t at = 0;
    for (size_t frames : packetFrames) {
        std::vector<int16_t> packet(pcm.begin() + long(at), pcm.begin() + long(at + frames * 160));
        std::vector<uint8_t> coded = encoder.encode(packet);
        ASSERT_EQ(coded.size(), frames * 80);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
        at += frames * 160;
    }
    ASSERT_EQ(at, pcm.size());
    EXPECT_EQ(bytes, refBytes);

    // Decode at 56 kbit/s with frames 4, 5 and 17 lost; 20 ms packets, conceal() for lost time.
    std::vector<bool> lost(30, false);
    lost[4] = lost[5] = lost[17] = true;
    const std::vector<int16_t> refPcm = ref.decode(refBytes, G722_MODE_56K, lost);
    g722::Decoder decoder;
    std::vector<int16_t> out;
    for (size_t f = 0; f < 30;) {
        std::vector<int16_t> part;
        if (lost[f]) {
            size_t run = 1;
            while (f + run < 30 && lost[f + run]) ++run;
            part = decoder.conceal(run);
            f += run;
        } else {
            size_t run = (f + 1 < 30 && !lost[f + 1]) ? 2 : 1;
            std::vector<uint8_t> packet(bytes.begin() + long(f * 80),
                                        bytes.begin() + long((f + run) * 80));
            part = decoder.decode(packet, g722::Mode::k56);
            f += run;
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(out, refPcm);
}

TEST(CxxInterface, FailedCallsThrowAndChangeNothing) {
    const std::vector<int16_t> pcm = noise(480, 3);
    g722::Encoder encoder;
    g722::Decoder decoder;
    std::vector<uint8_t> coded(240, 0xAA);
    std::vector<int16_t> decoded(480, 77);

    struct Case {
        const char *name;
        std::function<void()> call;
        int status;
    };
    const Case cases[] = {
        {"encode 159 samples", [&] { encoder.encode(pcm.data(), 159, coded.data(), 240); },
         G722_ERR_PARAM},
        {"encode into 239 bytes", [&] { encoder.encode(pcm.data(), 480, coded.data(), 239); },
         G722_ERR_PARAM},
        {"decode 81 bytes", [&] { decoder.decode(coded.data(), 81, decoded.data(), 480); },
         G722_ERR_PARAM},
        {"decode into 319 samples",
         [&] { decoder.decode(coded.data(), 160, decoded.data(), 319); }, G722_ERR_PARAM},
        {"decode mode 3",
         [&] { decoder.decode(coded.data(), 80, decoded.data(), 160, g722::Mode(3)); },
         G722_ERR_PARAM},
        {"conceal 3 frames into 479", [&] { decoder.conceal(3, decoded.data(), 479); },
         G722_ERR_PARAM},
        {"encode from null", [&] { encoder.encode(nullptr, 160, coded.data(), 240); },
         G722_ERR_NULL},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const g722::Error &e) {
            EXPECT_EQ(e.status(), c.status) << c.name;
        }
        EXPECT_EQ(coded, std::vector<uint8_t>(240, 0xAA)) << c.name;
        EXPECT_EQ(decoded, std::vector<int16_t>(480, 77)) << c.name;
    }
    // The failed calls left both states as new.
    CReference ref;
    const std::vector<uint8_t> want = ref.encode(pcm);
    EXPECT_EQ(encoder.encode(pcm), want);
    EXPECT_EQ(decoder.decode(want), ref.decode(want, 0, {false, false, false}));
    // Empty calls are fine and do nothing.
    EXPECT_EQ(encoder.encode(nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(decoder.conceal(0, nullptr, 0), 0u);
}

TEST(CxxInterface, MovesCloneAndReset) {
    const std::vector<int16_t> pcm = noise(1600, 11);
    const std::vector<int16_t> first(pcm.begin(), pcm.begin() + 800);
    const std::vector<int16_t> second(pcm.begin() + 800, pcm.end());
    CReference ref;
    const std::vector<uint8_t> want = ref.encode(pcm);

    g722::Encoder a;
    std::vector<uint8_t> head = a.encode(first);
    g722::Encoder copy = a.clone();
    g722::Encoder moved = std::move(a);
    std::vector<uint8_t> tail = moved.encode(second);
    head.insert(head.end(), tail.begin(), tail.end());
    EXPECT_EQ(head, want);
    EXPECT_EQ(copy.encode(second), tail) << "a clone continues exactly as the original";
    try {
        a.encode(second);  // NOLINT(bugprone-use-after-move): the moved-from object must refuse
        ADD_FAILURE() << "a moved-from encoder encoded";
    } catch (const g722::Error &e) {
        EXPECT_EQ(e.status(), G722_ERR_NULL);
    }
    copy.reset();
    EXPECT_EQ(copy.encode(first), std::vector<uint8_t>(want.begin(), want.begin() + 400));

    // A decoder cloned in the middle of a loss conceals and recovers alike.
    g722::Decoder d;
    d.decode(std::vector<uint8_t>(want.begin(), want.begin() + 400));
    d.conceal(1);
    g722::Decoder twin = d.clone();
    const std::vector<uint8_t> rest(want.begin() + 480, want.end());
    EXPECT_EQ(d.decode(rest), twin.decode(rest));
    g722::Decoder target;
    target = std::move(twin);
    EXPECT_EQ(target.conceal(2).size(), 320u);
}

#ifdef G722_HPP_SPAN
TEST(CxxInterface, Spans) {
    const std::vector<int16_t> pcm = noise(320, 5);
    g722::Encoder encoder;
    uint8_t packet[160];
    EXPECT_EQ(encoder.encode(std::span<const int16_t>(pcm), std::span<uint8_t>(packet)), 160u);
    g722::Decoder decoder;
    int16_t out[320];
    EXPECT_EQ(decoder.decode(std::span<const uint8_t>(packet), std::span<int16_t>(out)), 320u);
    EXPECT_EQ(decoder.conceal(2, std::span<int16_t>(out)), 320u);
    CReference ref;
    EXPECT_EQ(std::vector<uint8_t>(packet, packet + 160), ref.encode(pcm));
}
#endif

}  // namespace
