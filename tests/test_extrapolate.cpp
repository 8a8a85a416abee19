// SPDX-License-Identifier: Apache-2.0
// Concealed band signals: pitch-periodic excitation, LPC synthesis, excitation history update
// and the periodic higher-band replay.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "conceal_fixture.h"
#include "basicop/cpu_path.h"
#include "plc/extrapolate.h"

namespace {

using g722::ConcealState;
using g722::Word16;
using g722_test::Lcg;

constexpr std::array<Word16, 9> kIdentity = {4096, 0, 0, 0, 0, 0, 0, 0, 0};
// The predictor of a constant frame: a realistic, stable filter.
constexpr std::array<Word16, 9> kSmooth = {4096, -6440, 477, 1443, 970, 152, -455, -548, 327};

ConcealState conceal_state() { return g722_test::initial_decoder_state().conceal; }

TEST(PitchPick, ReadsOffsetPositionAndFlipsSign) {
    struct Case { Word16 altSign, lag, wantIndex, wantSign; };
    constexpr Case kCases[] = {{1, 40, -39, -1}, {-1, 40, -41, 1}, {0, 40, -40, 0}, {1, 143, -142, -1}};
    std::array<Word16, 200> buf{};
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<Word16>(i);
    const Word16 *p = buf.data() + 150;
    for (auto c : kCases) {
        Word16 sign = c.altSign;
        EXPECT_EQ(g722::pitch_pick(p, c.lag, &sign), 150 + c.wantIndex) << c.altSign << " " << c.lag;
        EXPECT_EQ(sign, c.wantSign);
    }
}

struct SynthCase {
    const char *what;
    std::array<Word16, 9> a;
    Word16 x;
    std::array<Word16, 8> past;  // y[-8] .. y[-1]
    Word16 want;
};
const SynthCase kSynth[] = {
    {"identity", kIdentity, 1234, {9, 9, 9, 9, 9, 9, 9, 9}, 1234},
    {"identity, most negative", kIdentity, -32768, {}, -32768},
    {"integrator", {4096, -4096}, 5, {0, 0, 0, 0, 0, 0, 0, 100}, 105},
    {"difference", {4096, 4096}, 100, {0, 0, 0, 0, 0, 0, 0, 30}, 70},
    {"a8 reads the oldest", {4096, 0, 0, 0, 0, 0, 0, 0, -4096}, 0, {77, 0, 0, 0, 0, 0, 0, 1}, 77},
    {"half rounds up", {4096, -2048}, 0, {0, 0, 0, 0, 0, 0, 0, 3}, 2},
    {"minus half rounds up", {4096, -2048}, 0, {0, 0, 0, 0, 0, 0, 0, -3}, -1},
    {"saturates high", {4096, -4096}, 32767, {0, 0, 0, 0, 0, 0, 0, 32767}, 32767},
    {"saturates low", {4096, -4096}, -32768, {0, 0, 0, 0, 0, 0, 0, -32768}, -32768},
    {"all-zero predictor", {}, 5000, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
};

TEST(LpcSynthSample, Cases) {
    for (const auto &c : kSynth) {
        std::array<Word16, 9> y{};
        for (size_t j = 0; j < 8; ++j) y[j] = c.past[j];
        g722::lpc_synth_sample(8, c.a.data(), &c.x, y.data() + 8);
        EXPECT_EQ(y[8], c.want) << c.what;
    }
}

// Excitation delays by class and lag parity. With the identity predictor the output is the
// excitation itself, so each output sample shows which earlier excitation sample it copied.
struct DelayCase {
    Word16 sigClass, pitchLag;
    Word16 lagAfter, delayEven, delayOdd;
};
constexpr DelayCase kDelays[] = {
    {0, 40, 40, 40, 40},
    {5, 40, 41, 40, 42},
    {5, 41, 41, 40, 42},
    {1, 62, 63, 62, 64},     // largest doubled short lag
    {0, 16, 16, 16, 16},     // shortest lag
    {7, 16, 17, 16, 18},
    {0, 142, 142, 142, 142},  // largest estimated lag
    {3, 142, 143, 142, 144},  // largest lag after odd forcing: reads reach back furthest
    {7, 143, 143, 142, 144},
};

TEST(ExtrapolateLow, DelaysPerClassAndLagParity) {
    for (const auto &c : kDelays) {
        SCOPED_TRACE(testing::Message() << "class " << c.sigClass << " lag " << c.pitchLag);
        ConcealState cs = conceal_state();
        cs.sigClass = c.sigClass;
        cs.pitchLag = c.pitchLag;
        for (size_t j = 0; j < 9; ++j) cs.lpc[j] = kIdentity[j];
        for (int i = 0; i < 289; ++i) cs.excHist[i] = static_cast<Word16>(1000 + i);

        // ext: the excitation history followed by every sample made, in time order.
        std::vector<Word16> ext(cs.excHist, cs.excHist + 289);
        for (int call = 0; call < 3; ++call) {
            std::array<Word16, 80> out{};
            g722::extrapolate_low(&cs, out.data(), 80);
            EXPECT_EQ(cs.pitchLag, c.lagAfter);
            for (size_t k = 0; k < 80; ++k) {
                const Word16 delay = k % 2 == 0 ? c.delayEven : c.delayOdd;
                ext.push_back(ext[ext.size() - static_cast<size_t>(delay)]);
                ASSERT_EQ(out[k], ext.back()) << "call " << call << " sample " << k;
            }
            // Only the newest pitchLag + lagGuard entries of the history are kept current.
            const size_t kept = static_cast<size_t>(c.lagAfter + 2);
            for (size_t i = 0; i < kept; ++i)
                ASSERT_EQ(cs.excHist[289 - kept + i], ext[ext.size() - kept + i]) << "entry " << 289 - kept + i;
        }
    }
}

TEST(ExtrapolateLow, SynthesisMemoryIsOldestFirstAndSeamless) {
    // y = x + y[-8] with a silent excitation repeats the synthesis memory with period 8, across
    // the seam between the first 8 outputs and the rest.
    ConcealState cs = conceal_state();
    cs.sigClass = 0;
    cs.pitchLag = 40;
    cs.lpc[0] = 4096;
    cs.lpc[8] = -4096;
    for (int j = 0; j < 8; ++j) cs.synthMem[j] = static_cast<Word16>(100 * (j + 1));
    std::array<Word16, 80> out{};
    g722::extrapolate_low(&cs, out.data(), 80);
    for (size_t k = 0; k < 80; ++k) ASSERT_EQ(out[k], 100 * (k % 8 + 1)) << "sample " << k;

    // y = x + y[-1] continues from the newest memory word.
    cs = conceal_state();
    cs.pitchLag = 40;
    cs.lpc[0] = 4096;
    cs.lpc[1] = -4096;
    for (int j = 0; j < 8; ++j) cs.synthMem[j] = static_cast<Word16>(j == 7 ? 1234 : -j);
    g722::extrapolate_low(&cs, out.data(), 80);
    for (size_t k = 0; k < 80; ++k) ASSERT_EQ(out[k], 1234) << "sample " << k;
}

TEST(ExtrapolateLow, NextCallContinuesTheFilter) {
    ConcealState cs = conceal_state();
    cs.sigClass = 5;
    cs.pitchLag = 57;
    for (size_t j = 0; j < 9; ++j) cs.lpc[j] = kSmooth[j];
    Lcg rng(21);
    for (auto &e : cs.excHist) e = rng.next(300);
    for (auto &m : cs.synthMem) m = rng.next(8000);

    std::array<Word16, 80> first{}, second{};
    g722::extrapolate_low(&cs, first.data(), 80);
    for (size_t j = 0; j < 8; ++j) ASSERT_EQ(cs.synthMem[j], first[72 + j]) << j;

    // With the odd lag 57 the first excitation sample of every call copies the one 56 back.
    const Word16 exc0 = cs.excHist[289 - 56];
    g722::extrapolate_low(&cs, second.data(), 80);
    std::array<Word16, 9> y{};
    for (size_t j = 0; j < 8; ++j) y[j] = first[72 + j];
    g722::lpc_synth_sample(8, kSmooth.data(), &exc0, y.data() + 8);
    EXPECT_EQ(second[0], y[8]);
    for (size_t j = 0; j < 8; ++j) ASSERT_EQ(cs.synthMem[j], second[72 + j]) << j;
}

TEST(UpdateExcHist, KeepsNewestLagPlusGuard) {
    struct Case { Word16 pitchLag; };
    // L = pitchLag + 2 against n = 80: longer (moves L - n old samples), equal, shorter.
    constexpr Case kCases[] = {{98}, {143}, {78}, {58}, {14}};
    for (auto c : kCases) {
        SCOPED_TRACE(testing::Message() << "pitchLag " << c.pitchLag);
        ConcealState cs = conceal_state();
        cs.pitchLag = c.pitchLag;
        for (int i = 0; i < 289; ++i) cs.excHist[i] = static_cast<Word16>(i);
        std::vector<Word16> src(80);
        for (size_t i = 0; i < 80; ++i) src[i] = static_cast<Word16>(-1 - static_cast<int>(i));

        std::vector<Word16> all(cs.excHist, cs.excHist + 289);
        all.insert(all.end(), src.begin(), src.end());
        g722::update_exc_hist(&cs, src.data(), 80);

        const size_t kept = static_cast<size_t>(c.pitchLag + 2);
        for (size_t i = 0; i < 289; ++i) {
            const Word16 want = i < 289 - kept ? static_cast<Word16>(i) : all[i + 80];
            ASSERT_EQ(cs.excHist[i], want) << "entry " << i;
        }
    }
}

TEST(UpdateExcHist, NamedCounts) {
    // L = 100: 20 old samples move down in front of the 80 new ones.
    ConcealState cs = conceal_state();
    cs.pitchLag = 98;
    for (int i = 0; i < 289; ++i) cs.excHist[i] = static_cast<Word16>(i);
    std::array<Word16, 80> src{};
    for (size_t i = 0; i < 80; ++i) src[i] = static_cast<Word16>(5000 + i);
    g722::update_exc_hist(&cs, src.data(), 80);
    EXPECT_EQ(cs.excHist[188], 188);
    EXPECT_EQ(cs.excHist[189], 269);
    EXPECT_EQ(cs.excHist[208], 288);
    EXPECT_EQ(cs.excHist[209], 5000);
    EXPECT_EQ(cs.excHist[288], 5079);

    // L = 60: only the last 60 new samples are kept.
    cs.pitchLag = 58;
    for (int i = 0; i < 289; ++i) cs.excHist[i] = static_cast<Word16>(i);
    g722::update_exc_hist(&cs, src.data(), 80);
    EXPECT_EQ(cs.excHist[228], 228);
    EXPECT_EQ(cs.excHist[229], 5020);
    EXPECT_EQ(cs.excHist[288], 5079);
}

struct ReplayCase {
    Word16 sigClass, pitchLag, period;
};
constexpr ReplayCase kReplays[] = {
    {0, 40, 40},   // the last 40 samples twice
    {0, 16, 16},
    {0, 79, 79},   // just shorter than the frame
    {0, 80, 80},
    {0, 81, 81},   // just longer
    {0, 100, 100},  // old entries 60..139
    {0, 142, 142},
    {5, 40, 80},   // any other class repeats the previous frame
    {7, 100, 80},
    {3, 16, 80},
    {1, 142, 80},
};

TEST(ReplayHigh, RepeatsTheNewestPeriod) {
    for (const auto &c : kReplays) {
        SCOPED_TRACE(testing::Message() << "class " << c.sigClass << " lag " << c.pitchLag);
        ConcealState cs = conceal_state();
        cs.sigClass = c.sigClass;
        cs.pitchLag = c.pitchLag;
        for (int i = 0; i < 160; ++i) cs.highHist[i] = static_cast<Word16>(3000 + i);
        for (int i = 0; i < 297; ++i) cs.lowHist[i] = static_cast<Word16>(-i);
        const ConcealState before = cs;

        Word16 *high = g722::replay_high(&cs);
        EXPECT_EQ(high, cs.highHist + 80);
        EXPECT_EQ(cs.pitchLag, c.pitchLag);
        for (int k = 0; k < 80; ++k) {
            ASSERT_EQ(cs.highHist[k], before.highHist[80 + k]) << "shifted entry " << k;
            ASSERT_EQ(cs.highHist[80 + k], before.highHist[160 - c.period + k % c.period]) << "new entry " << k;
        }
        // Only the oldest lower-band frame may serve as scratch.
        for (int i = 80; i < 297; ++i) ASSERT_EQ(cs.lowHist[i], before.lowHist[i]) << "lowHist " << i;
    }
}

TEST(ReplayHigh, PeriodHundredTakesOldSixtyToHundredThirtyNine) {
    ConcealState cs = conceal_state();
    cs.sigClass = 0;
    cs.pitchLag = 100;
    for (int i = 0; i < 160; ++i) cs.highHist[i] = static_cast<Word16>(i);
    g722::replay_high(&cs);
    EXPECT_EQ(cs.highHist[80], 60);
    EXPECT_EQ(cs.highHist[159], 139);
}

}  // namespace

#if G722_AVX2_PATH
// Several channels' runs side by side give each channel its single run, output and state
// alike, over two calls in a row: for 1..4 channels, in mixes of stable filters at speech
// level and loud filters whose sums would saturate (the channel is then made again alone),
// over lags from 16 to 143, every class (odd ones force an odd lag) and a block length that
// is not a multiple of eight.
TEST(ExtrapolateLow, BatchGivesEachChannelsSingleRun) {
    if (!g722::avx2_path_active()) GTEST_SKIP() << "the batch runs on the AVX2 path only";
    Lcg rng(99);
    for (const Word16 n : {Word16{80}, Word16{37}}) {
        for (int count = 1; count <= 4; ++count) {
            for (int round = 0; round < 12; ++round) {
                ConcealState single[4], batch[4];
                for (int c = 0; c < count; ++c) {
                    ConcealState cs = conceal_state();
                    const bool loud = (round + c) % 3 == 0;
                    cs.sigClass = static_cast<Word16>((round + 3 * c) % 8);
                    cs.pitchLag = static_cast<Word16>(16 + (rng.next(1000) + 1000) % 128);
                    for (size_t j = 0; j < 9; ++j) cs.lpc[j] = loud ? rng.next(32767) : kSmooth[j];
                    cs.lpc[0] = loud ? Word16{32767} : Word16{4096};
                    for (Word16 &e : cs.excHist) e = rng.next(loud ? 32767 : 3000);
                    for (Word16 &m : cs.synthMem) m = rng.next(loud ? 32767 : 3000);
                    single[c] = batch[c] = cs;
                }
                for (int call = 0; call < 2; ++call) {
                    SCOPED_TRACE(testing::Message() << "n " << n << ", " << count << " channels, round " << round << ", call " << call);
                    Word16 want[4][80] = {}, got[4][80] = {};
                    ConcealState *cs[4];
                    Word16 *outs[4];
                    for (int c = 0; c < count; ++c) {
                        g722::extrapolate_low(&single[c], want[c], n);
                        cs[c] = &batch[c];
                        outs[c] = got[c];
                    }
                    g722::extrapolate_low_batch(cs, outs, n, count);
                    for (int c = 0; c < count; ++c) {
                        ASSERT_EQ(std::memcmp(want[c], got[c], sizeof want[c]), 0) << "channel " << c;
                        ASSERT_EQ(std::memcmp(&single[c], &batch[c], sizeof single[c]), 0) << "channel " << c;
                    }
                }
            }
        }
    }
}
#endif
