// SPDX-License-Identifier: Apache-2.0
// The library against the step-by-step model (tests/model), side by side on random streams:
// random signals and code bytes, a random mode per frame, random losses in random bursts.
// Every output sample and every state word must agree after every frame. Before that: the
// model's own tables against their rules and known values, and the band coders and filters
// one step at a time from random records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codec_buffers.h"
#include "golden/signals.h"
#include "interface/state.h"
#include "sbadpcm/band.h"
#include "sbadpcm/qmf.h"
#include "decoder/decode_frame.h"
#include "model/g722_model.h"
#include "model/model_tables.h"

namespace {

using g722::Word16;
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

// The model's tables are its own copy: checked here against their defining rules and known
// values, so that the model and the library cannot share one slip.
TEST(ModelTables, FollowTheListedValuesAndRules) {
    using namespace g722_model;
    // QMF: symmetric, the listed ends and middle, each half summing to 8192 (12964 in magnitude).
    int even = 0, odd = 0, evenAbs = 0, oddAbs = 0;
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(QMF_COEF[i], QMF_COEF[23 - i]) << i;
        (i % 2 ? odd : even) += QMF_COEF[i];
        (i % 2 ? oddAbs : evenAbs) += std::abs(QMF_COEF[i]);
    }
    EXPECT_EQ(even, 8192);
    EXPECT_EQ(odd, 8192);
    EXPECT_EQ(evenAbs, 12964);
    EXPECT_EQ(oddAbs, 12964);
    EXPECT_EQ(QMF_COEF[0], 6);
    EXPECT_EQ(QMF_COEF[3], 106);
    EXPECT_EQ(QMF_COEF[11], 7752);

    // Decision levels against the magnitude tables derived from them.
    const Word16 iq5[16] = {0, 35, 110, 190, 276, 370, 473, 587, 714, 858, 1023, 1219, 1458, 1765, 2195, 2919};
    const Word16 iq4[8] = {0, 150, 323, 530, 786, 1121, 1612, 2557};
    for (int m = 0; m < 16; ++m) EXPECT_EQ(IQ5[m], iq5[m]) << m;
    for (int m = 0; m < 8; ++m) EXPECT_EQ(IQ4[m], iq4[m]) << m;
    EXPECT_EQ(Q6[2], 72);
    EXPECT_EQ(Q6[29] * 8, 23352);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(ILP[i], 61 - i) << i;
        EXPECT_EQ(ILN[i], i == 0 ? 63 : i == 1 ? 62 : 33 - i) << i;
    }

    // Each search list holds every code once; a code decodes to the listed level.
    auto level = [](const auto &list, const Word16 *iq, int c) {
        for (size_t pos = 0; pos < list.code.size(); ++pos)
            if (list.code[pos] == c) return (list.sign[pos] == -1 ? -8 : 8) * iq[list.mag[pos]];
        return -1;  // not in the list
    };
    auto every_code_once = [](const auto &list) {
        std::vector<int> seen(list.code.size(), 0);
        for (Word16 c : list.code) ++seen.at(static_cast<size_t>(c));
        for (int n : seen)
            if (n != 1) return false;
        return true;
    };
    EXPECT_TRUE(every_code_once(LIST6));
    EXPECT_TRUE(every_code_once(LIST5));
    EXPECT_TRUE(every_code_once(LIST4));
    EXPECT_TRUE(every_code_once(LIST2));
    struct LevelCase { int bits, code, want; };
    const LevelCase levels[] = {
        {6, 4, -24808}, {6, 32, 24808}, {6, 61, 136}, {6, 0, -136}, {6, 3, -136}, {6, 63, -136},
        {6, 62, -432},  {5, 0, -280},   {5, 1, -280}, {5, 31, -280}, {5, 16, 23352}, {4, 0, 0},
        {4, 15, 0},     {4, 1, -20456}, {4, 8, 20456}, {2, 0, -7408}, {2, 1, -1616}, {2, 3, 1616},
        {2, 2, 7408},
    };
    for (const auto &c : levels) {
        const int got = c.bits == 6   ? level(LIST6, IQ6, c.code)
                        : c.bits == 5 ? level(LIST5, IQ5.data(), c.code)
                        : c.bits == 4 ? level(LIST4, IQ4.data(), c.code)
                                      : level(LIST2, IQ2, c.code);
        EXPECT_EQ(got, c.want) << c.bits << "-bit code " << c.code;
    }
    for (int pos = 0; pos < 64; ++pos) EXPECT_EQ(LIST6.sign[pos], pos <= 33 ? -1 : 0) << pos;

    // Scale factors: ILB by its rule, INVLOG at its anchors.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ILB[i], std::lround(2048 * std::exp2(i / 32.0))) << i;
    for (int j = 0; j <= 18; ++j) EXPECT_EQ(INVLOG[j], 1) << j;
    const int anchors[][2] = {{19, 2}, {64, 7}, {320, 2047}, {351, 4007}, {352, 4095}};
    for (const auto &a : anchors) EXPECT_EQ(INVLOG[a[0]], a[1]) << a[0];
    EXPECT_EQ(WL[0], -60);
    EXPECT_EQ(WL[7], 3042);

    // The analysis window by its formula.
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 80; ++i) {
        const double w = i <= 69 ? 0.54 - 0.46 * std::cos(pi * i / 69) : 0.54 + 0.46 * std::cos(pi * (i - 69) / 10);
        EXPECT_EQ(LPC_WINDOW[i], std::lround(32767 * w)) << i;
    }
}

// The model's synthesis filter, both forms, against the listed impulse response.
TEST(ModelTables, SynthesisImpulseResponse) {
    using g722_model::Word16;
    const Word16 want[13][2] = {{24, -88},    {-88, 424},    {96, -1248},  {256, 2896}, {-1680, -6440},
                                {7608, 31008}, {31008, 7608}, {-6440, -1680}, {2896, 256}, {-1248, 96},
                                {424, -88},   {-88, 24},     {0, 0}};
    g722_model::QmfDelay line{};
    Word16 buffer[2 * 13 + 22] = {};
    Word16 *cursor = buffer + 2 * 13;
    Word16 buffered[26];
    Word16 *outCursor = buffered;
    for (int k = 0; k < 13; ++k) {
        Word16 y0 = 0, y1 = 0;
        const Word16 rl = k == 0 ? 16384 : 0;
        g722_model::qmf_synthesis(rl, 0, &y0, &y1, &line);
        g722_model::qmf_synthesis_buffered(rl, 0, &cursor, &outCursor);
        EXPECT_EQ(y0, want[k][0]) << k;
        EXPECT_EQ(y1, want[k][1]) << k;
        EXPECT_EQ(buffered[2 * k], want[k][0]) << k;
        EXPECT_EQ(buffered[2 * k + 1], want[k][1]) << k;
    }
}

// A band record within the invariants of a coding step (nb in range, det belonging to it, the
// pole coefficients inside their triangle), every other word anything at all.
g722::BandState random_band(bool high, Rng &rng) {
    g722::BandState band;
    Word16 *words = reinterpret_cast<Word16 *>(&band);
    for (size_t i = 0; i < sizeof band / 2; ++i) words[i] = rng.sample();
    const int nbMax = high ? 22528 : 18432;
    // nb at its limits a quarter of the time.
    const uint32_t nb = rng.below(4) == 0 ? (rng.below(2) ? static_cast<uint32_t>(nbMax) : 0u)
                                          : rng.below(static_cast<uint32_t>(nbMax) + 1);
    band.nb = static_cast<Word16>(nb);
    band.det = static_cast<Word16>((g722_model::INVLOG[(nb >> 6) + (high ? 0u : 64u)] + 1) * 4);
    band.a[2] = static_cast<Word16>(static_cast<int>(rng.below(24577)) - 12288);
    const int lim = 15360 - band.a[2];
    band.a[1] = static_cast<Word16>(static_cast<int>(rng.below(static_cast<uint32_t>(2 * lim + 1))) - lim);
    return band;
}

// The band coders one step at a time from such records: codes, outputs and whole records.
TEST(ModelStages, BandCodersFromAnyValidRecord) {
    Rng rng(31);
    for (int i = 0; i < 200000; ++i) {
        const bool high = i % 2 == 1;
        g722::BandState lib = random_band(high, rng);
        g722_model::EncoderState enc{};
        g722_model::DecoderState dec{};
        g722_model::BandState &model =
            i % 4 < 2 ? (high ? enc.highBand : enc.lowBand) : (high ? dec.highBand : dec.lowBand);
        std::memcpy(&model, &lib, sizeof lib);
        Word16 libOut = 0, modelOut = 0;
        const Word16 x = rng.below(3) == 0 ? static_cast<Word16>(rng.sample() >> rng.below(16)) : rng.sample();
        const Word16 mode = static_cast<Word16>(rng.below(3));
        const Word16 code = static_cast<Word16>(rng.below(high ? 4 : 64));
        switch (i % 4) {
            case 0:
                g722::lowband_encode(0, x, &libOut, &lib);
                g722_model::lowband_encode(0, x, &modelOut, &enc);
                break;
            case 1:
                g722::highband_encode(0, x, &libOut, &lib);
                g722_model::highband_encode(0, x, &modelOut, &enc);
                break;
            case 2:
                g722::lowband_decode(0, mode, code, &libOut, &lib);
                g722_model::lowband_decode(0, mode, code, &modelOut, &dec);
                break;
            default:
                g722::highband_decode(0, code, &libOut, &lib);
                g722_model::highband_decode(0, code, &modelOut, &dec);
                break;
        }
        ASSERT_EQ(libOut, modelOut) << "step " << i;
        ASSERT_EQ(std::memcmp(&lib, &model, sizeof lib), 0) << "step " << i;
    }
    for (int nb = 0; nb <= 22528; ++nb)
        ASSERT_EQ(g722::highband_det_from_nb(static_cast<Word16>(nb)),
                  g722_model::highband_det_from_nb(static_cast<Word16>(nb))) << nb;
}

// The filters from random delay lines and inputs, full range: the analysis, both synthesis forms
// (a buffered run of random length) and the higher band's DC-removal filter.
TEST(ModelStages, FiltersFromAnyLine) {
    Rng rng(37);
    for (int trial = 0; trial < 3000; ++trial) {
        g722::QmfDelay lib;
        for (auto &w : lib.w) w = rng.sample();
        g722_model::QmfDelay model;
        std::memcpy(&model, &lib, sizeof lib);
        const int n = 1 + static_cast<int>(rng.below(80));
        std::vector<Word16> a(static_cast<size_t>(2 * n)), b(a.size());
        for (auto &v : a) v = static_cast<Word16>(rng.sample() >> rng.below(3));
        for (int k = 0; k < n; ++k) {
            Word16 libL, libH, modelL, modelH;
            g722::qmf_analysis(0, a[2 * k], a[2 * k + 1], &libL, &libH, &lib);
            g722_model::qmf_analysis(0, a[2 * k], a[2 * k + 1], &modelL, &modelH, &model);
            ASSERT_EQ(libL, modelL) << "analysis, trial " << trial;
            ASSERT_EQ(libH, modelH) << "analysis, trial " << trial;
            ASSERT_EQ(std::memcmp(&lib, &model, sizeof lib), 0) << "analysis, trial " << trial;
        }
        for (auto &w : lib.w) w = rng.sample();
        std::memcpy(&model, &lib, sizeof lib);
        // The library's per-pair form against the model's buffered run, and the other way round.
        std::vector<Word16> libBuf(static_cast<size_t>(2 * n + 22)), modelBuf(libBuf.size());
        std::memcpy(&libBuf[static_cast<size_t>(2 * n)], &lib.w[2], 22 * 2);
        std::memcpy(&modelBuf[static_cast<size_t>(2 * n)], &model.w[2], 22 * 2);
        Word16 *libCursor = &libBuf[static_cast<size_t>(2 * n)], *modelCursor = &modelBuf[static_cast<size_t>(2 * n)];
        std::vector<Word16> libOut(a.size()), modelOut(a.size()), libRun(a.size()), modelRun(a.size());
        Word16 *libRunOut = libRun.data(), *modelRunOut = modelRun.data();
        g722::QmfDelay libLine = lib;
        g722_model::QmfDelay modelLine = model;
        for (int k = 0; k < n; ++k) {
            g722::qmf_synthesis(a[2 * k], a[2 * k + 1], &libOut[2 * k], &libOut[2 * k + 1], &libLine);
            g722_model::qmf_synthesis(a[2 * k], a[2 * k + 1], &modelOut[2 * k], &modelOut[2 * k + 1], &modelLine);
            g722::qmf_synthesis_buffered(a[2 * k], a[2 * k + 1], &libCursor, &libRunOut);
            g722_model::qmf_synthesis_buffered(a[2 * k], a[2 * k + 1], &modelCursor, &modelRunOut);
        }
        ASSERT_EQ(libOut, modelOut) << "synthesis, trial " << trial;
        ASSERT_EQ(libRun, modelRun) << "buffered synthesis, trial " << trial;
        ASSERT_EQ(std::memcmp(&libLine.w[2], &modelLine.w[2], 22 * 2), 0) << "synthesis, trial " << trial;
        ASSERT_EQ(libBuf, modelBuf) << "buffered synthesis, trial " << trial;
        ASSERT_EQ(modelOut, modelRun) << "the model's two forms, trial " << trial;

        Word16 libMem[2] = {rng.sample(), rng.sample()}, modelMem[2] = {libMem[0], libMem[1]};
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(g722::hb_dc_filter(libMem, a[2 * k]), g722_model::hb_dc_filter(modelMem, a[2 * k])) << trial;
            ASSERT_EQ(std::memcmp(libMem, modelMem, sizeof libMem), 0) << trial;
        }
    }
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
