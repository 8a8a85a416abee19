// SPDX-License-Identifier: Apache-2.0
// The C++ interface g722.hpp against the five functions it wraps: several frames per call give
// what frame-by-frame calls give, concealment and the mode per call, moves, clones, and failed
// calls that change nothing. Built twice: as C++17 (pointer and vector calls) and as C++20
// (spans too).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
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

// The host loop every tool had: frames of a stream of any length, a short last frame padded
// with zeros for the C decoder and only its own samples kept; lost[f] conceals frame f.
std::vector<int16_t> host_loop_decode(const std::vector<uint8_t> &bytes, unsigned char mode,
                                      const std::vector<uint8_t> &lost) {
    alignas(8) unsigned char state[G722_DECODER_STATE_BYTES];
    G722_Decoder_Param param{state, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, mode, 0};
    EXPECT_EQ(G722_Decoder_Init(&param), G722_OK);
    std::vector<int16_t> out(bytes.size() * 2);
    for (size_t f = 0; f * 80 < bytes.size(); ++f) {
        const size_t count = std::min<size_t>(80, bytes.size() - f * 80);
        uint8_t code[80] = {};
        std::copy_n(bytes.begin() + long(f * 80), count, code);
        int16_t pcm[160];
        Word16 len = 160;
        param.frameErased = !lost.empty() && lost[f] ? 1 : 0;
        EXPECT_EQ(G722_Decoder_Proc(code, 80, pcm, &len, &param), G722_OK);
        std::copy_n(pcm, count * 2, out.begin() + long(f * 160));
    }
    return out;
}

// And its encoder: a short last frame padded with silence, every frame's 80 bytes kept.
std::vector<uint8_t> host_loop_encode(const std::vector<int16_t> &pcm) {
    CReference ref;
    std::vector<int16_t> padded = pcm;
    padded.resize((pcm.size() + 159) / 160 * 160, 0);
    return ref.encode(padded);
}

TEST(CxxDriver, ModesAndRates) {
    struct Row {
        g722::Mode mode;
        int kbps;
        const char *name;
    };
    const Row rows[] = {{g722::Mode::k64, 64, "64 kbit/s"},
                        {g722::Mode::k56, 56, "56 kbit/s"},
                        {g722::Mode::k48, 48, "48 kbit/s"}};
    for (const Row &r : rows) {
        EXPECT_TRUE(g722::valid(r.mode));
        EXPECT_EQ(g722::kbps(r.mode), r.kbps);
        EXPECT_STREQ(g722::mode_name(r.mode), r.name);
        EXPECT_EQ(g722::mode_for_kbps(r.kbps), r.mode) << r.kbps;
    }
    EXPECT_EQ(static_cast<int>(g722::Mode::k48), G722_MODE_48K);
    for (long long rate : {0LL, 1LL, 32LL, 63LL, 65LL, -64LL, 64000LL, 64LL + (1LL << 32)})
        EXPECT_FALSE(g722::mode_for_kbps(rate).has_value()) << rate;
    const g722::Mode bad = g722::Mode(3);
    EXPECT_FALSE(g722::valid(bad));
    EXPECT_EQ(g722::kbps(bad), 0);
    EXPECT_STREQ(g722::mode_name(bad), "");
    static_assert(g722::mode_for_kbps(56) == g722::Mode::k56);
    static_assert(g722::frames_for_bytes(0) == 0 && g722::frames_for_bytes(1) == 1 &&
                  g722::frames_for_bytes(80) == 1 && g722::frames_for_bytes(81) == 2);
    static_assert(g722::frames_for_samples(159) == 1 && g722::frames_for_samples(161) == 2);
}

// Streams of any length, every mode, with and without losses (the partial last frame lost
// too): the stream call, a frame at a time and the old host loop give the same samples, and
// nothing is written past count * 2.
TEST(CxxDriver, StreamsOfAnyLengthMatchTheHostLoop) {
    const std::vector<uint8_t> coded = CReference().encode(noise(160 * 6, 21));
    const size_t lengths[] = {1, 2, 79, 80, 81, 159, 160, 161, 399, 400, 479, 480};
    for (size_t length : lengths) {
        const std::vector<uint8_t> bytes(coded.begin(), coded.begin() + long(length));
        const size_t frames = g722::frames_for_bytes(length);
        std::vector<std::vector<uint8_t>> masks = {{}, std::vector<uint8_t>(frames, 0)};
        std::vector<uint8_t> lastLost(frames, 0), firstTwoLost(frames, 0);
        for (size_t f = 0; f < frames; ++f) {
            lastLost[f] = f + 1 == frames;
            firstTwoLost[f] = f < 2;
        }
        masks.push_back(lastLost);
        masks.push_back(firstTwoLost);
        for (g722::Mode mode : g722::kModes) {
            for (const std::vector<uint8_t> &lost : masks) {
                const std::string row = std::to_string(length) + " bytes, " +
                                        g722::mode_name(mode) + ", mask of " +
                                        std::to_string(lost.size());
                const std::vector<int16_t> want =
                    host_loop_decode(bytes, static_cast<unsigned char>(mode), lost);
                EXPECT_EQ(g722::Decoder().decode_stream(bytes, mode, lost), want) << row;

                std::vector<int16_t> framed(length * 2 + 7, 555);
                g722::Decoder decoder;
                for (size_t f = 0; f < frames; ++f) {
                    const size_t count = std::min<size_t>(80, length - f * 80);
                    EXPECT_EQ(decoder.decode_frame(&bytes[f * 80], count, !lost.empty() && lost[f],
                                                   &framed[f * 160], framed.size() - f * 160, mode),
                              count * 2);
                }
                EXPECT_EQ(std::vector<int16_t>(framed.begin(), framed.begin() + long(length * 2)),
                          want) << row;
                EXPECT_EQ(std::vector<int16_t>(framed.end() - 7, framed.end()),
                          std::vector<int16_t>(7, 555)) << row << ": written past the end";
            }
        }
    }
    // A lost frame's bytes are not read: the stream may be null where every frame is lost.
    int16_t out[320];
    const uint8_t allLost[2] = {1, 1};
    const g722::Result r = g722::Decoder().try_decode_stream(nullptr, 160, allLost, 2, out, 320);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(std::vector<int16_t>(out, out + 320), g722::Decoder().conceal(2));
}

TEST(CxxDriver, EncodeStreamPadsTheLastFrame) {
    const std::vector<int16_t> pcm = noise(160 * 4, 9);
    for (size_t count : {size_t{1}, size_t{159}, size_t{160}, size_t{161}, size_t{479}, size_t{640}}) {
        const std::vector<int16_t> part(pcm.begin(), pcm.begin() + long(count));
        const std::vector<uint8_t> want = host_loop_encode(part);
        EXPECT_EQ(g722::Encoder().encode_stream(part), want) << count;
        // The same a frame at a time.
        g722::Encoder encoder;
        std::vector<uint8_t> framed(want.size());
        for (size_t f = 0; f * 160 < count; ++f)
            EXPECT_EQ(encoder.encode_frame(&part[f * 160], std::min<size_t>(160, count - f * 160),
                                           &framed[f * 80], 80),
                      80u);
        EXPECT_EQ(framed, want) << count;
    }
    EXPECT_TRUE(g722::Encoder().encode_stream(std::vector<int16_t>{}).empty());
}

// The try_ forms: the status of each refused call, nothing written, the state as before; the
// throwing forms throw the same status.
TEST(CxxDriver, RefusedCallsReturnTheirStatus) {
    const std::vector<uint8_t> code = CReference().encode(noise(480, 4));
    const std::vector<int16_t> pcm = noise(480, 4);
    const uint8_t twoFlags[2] = {0, 1};
    g722::Encoder encoder;
    g722::Decoder decoder;
    g722::Decoder moved;
    g722::Decoder taken = std::move(moved);
    std::vector<int16_t> out(480, 77);
    std::vector<uint8_t> bytes(240, 0xAA);

    struct Case {
        const char *name;
        std::function<g722::Result()> call;
        int status;
    };
    const Case cases[] = {
        {"stream: 3 flags for 2 frames",
         [&] { return decoder.try_decode_stream(code.data(), 160, twoFlags, 3, out.data(), 480); },
         G722_ERR_PARAM},
        {"stream: 1 flag for 2 frames",
         [&] { return decoder.try_decode_stream(code.data(), 100, twoFlags, 1, out.data(), 480); },
         G722_ERR_PARAM},
        {"stream: null flags",
         [&] { return decoder.try_decode_stream(code.data(), 160, nullptr, 2, out.data(), 480); },
         G722_ERR_NULL},
        {"stream: 161 bytes into 321 samples",
         [&] { return decoder.try_decode_stream(code.data(), 161, nullptr, 0, out.data(), 321); },
         G722_ERR_PARAM},
        {"stream: null bytes of a good frame",
         [&] { return decoder.try_decode_stream(nullptr, 160, twoFlags, 2, out.data(), 480); },
         G722_ERR_NULL},
        {"stream: mode 3",
         [&] {
             return decoder.try_decode_stream(code.data(), 10, nullptr, 0, out.data(), 480,
                                              g722::Mode(3));
         },
         G722_ERR_PARAM},
        {"frame: 0 bytes",
         [&] { return decoder.try_decode_frame(code.data(), 0, false, out.data(), 480); },
         G722_ERR_PARAM},
        {"frame: 81 bytes",
         [&] { return decoder.try_decode_frame(code.data(), 81, false, out.data(), 480); },
         G722_ERR_PARAM},
        {"frame: 40 bytes into 79 samples",
         [&] { return decoder.try_decode_frame(code.data(), 40, false, out.data(), 79); },
         G722_ERR_PARAM},
        {"frame: null output",
         [&] { return decoder.try_decode_frame(code.data(), 80, true, nullptr, 160); },
         G722_ERR_NULL},
        {"decode: 81 bytes",
         [&] { return decoder.try_decode(code.data(), 81, out.data(), 480); }, G722_ERR_PARAM},
        {"conceal: into 159",
         [&] { return decoder.try_conceal(1, out.data(), 159); }, G722_ERR_PARAM},
        {"moved-from decoder",
         [&] { return moved.try_decode_stream(code.data(), 80, nullptr, 0, out.data(), 480); },
         G722_ERR_NULL},
        {"encode stream: 161 samples into 159 bytes",
         [&] { return encoder.try_encode_stream(pcm.data(), 161, bytes.data(), 159); },
         G722_ERR_PARAM},
        {"encode frame: 161 samples",
         [&] { return encoder.try_encode_frame(pcm.data(), 161, bytes.data(), 240); },
         G722_ERR_PARAM},
        {"encode frame: into 79 bytes",
         [&] { return encoder.try_encode_frame(pcm.data(), 20, bytes.data(), 79); },
         G722_ERR_PARAM},
        {"encode: 159 samples",
         [&] { return encoder.try_encode(pcm.data(), 159, bytes.data(), 240); }, G722_ERR_PARAM},
        {"encode stream: null samples",
         [&] { return encoder.try_encode_stream(nullptr, 1, bytes.data(), 240); }, G722_ERR_NULL},
    };
    for (const Case &c : cases) {
        const g722::Result r = c.call();
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.count, 0u) << c.name;
        EXPECT_NE(r.what, nullptr) << c.name;
        EXPECT_EQ(out, std::vector<int16_t>(480, 77)) << c.name;
        EXPECT_EQ(bytes, std::vector<uint8_t>(240, 0xAA)) << c.name;
    }
    EXPECT_EQ(moved.try_reset(), G722_ERR_NULL);
    EXPECT_FALSE(moved.valid());
    EXPECT_TRUE(taken.valid());
    // Both states are still as new.
    EXPECT_EQ(encoder.encode_stream(pcm), CReference().encode(pcm));
    EXPECT_EQ(decoder.decode_stream(code), host_loop_decode(code, 0, {}));

    const std::vector<uint8_t> oneFlag = {0};
    try {
        decoder.decode_stream(code, g722::Mode::k64, oneFlag);
        ADD_FAILURE() << "a mask of 1 flag for 3 frames was taken";
    } catch (const g722::Error &e) {
        EXPECT_EQ(e.status(), G722_ERR_PARAM);
    }
    try {
        decoder.decode_frame(code.data(), 20, false, nullptr, 40);
        ADD_FAILURE() << "null output taken";
    } catch (const g722::Error &e) {
        EXPECT_EQ(e.status(), G722_ERR_NULL);
    }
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
    const std::vector<uint8_t> lost = {0, 1};
    EXPECT_EQ(g722::Decoder().decode_stream(std::span<const uint8_t>(packet, 150), lost,
                                            std::span<int16_t>(out), g722::Mode::k48),
              300u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 300),
              host_loop_decode(std::vector<uint8_t>(packet, packet + 150), G722_MODE_48K, lost));
    EXPECT_EQ(g722::Encoder().encode_stream(std::span<const int16_t>(pcm.data(), 200),
                                            std::span<uint8_t>(packet)),
              160u);
}
#endif

}  // namespace
