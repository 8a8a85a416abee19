// SPDX-License-Identifier: Apache-2.0
// The erased-frame driver: attenuation per class over a burst, where each concealed block goes,
// and the DC-filter bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "conceal_fixture.h"
#include "decoder/decode_frame.h"
#include "plc/classify.h"
#include "plc/conceal_frame.h"
#include "plc/extrapolate.h"

namespace {

using g722::DecoderState;
using g722::Word16;
using g722_test::Lcg;

constexpr double kPi = 3.14159265358979323846;

// A decoder state after good frames that left the given lower-band history and log scale
// factors, with a loud random higher band.
DecoderState history_state(const std::function<double(int)> &low, Word16 nbLow, Word16 nbHigh) {
    DecoderState st = g722_test::initial_decoder_state();
    for (int n = 0; n < 297; ++n) st.conceal.lowHist[n] = static_cast<Word16>(std::trunc(low(n)));
    Lcg rng(17);
    for (auto &x : st.conceal.highHist) x = rng.next(32767);
    st.lowBand.nb = nbLow;
    st.highBand.nb = nbHigh;
    return st;
}

double tone(double hz, int n) { return 10000.0 * std::sin(2.0 * kPi * hz * n / 8000.0); }

// Lowpassed noise: no period, no zero-crossing storm, no outstanding residual sample.
double noise(int n) {
    static const std::vector<double> v = [] {
        std::vector<double> out(297);
        Lcg rng(99);
        double a = 0, b = 0;
        for (auto &x : out) {
            a = 0.6 * a + rng.next(6000);
            b = 0.6 * b + a;
            x = b;
        }
        return out;
    }();
    return v[static_cast<size_t>(n)];
}

struct Gains {
    Word16 first, last;  // the gain of the first and the last of the frame's 80 samples
};
struct ClassCase {
    const char *what;
    std::function<double(int)> low;
    Word16 nbLow, nbHigh;
    Word16 wantClass;
    std::array<Gains, 6> frames;  // lost frames 1..6 of a burst, both bands
    std::array<Word16, 3> highFadeCount;  // at the end of lost frames 1..3
};

const std::array<Gains, 6> kDefaultFade = {{{32757, 31967}, {31947, 30367}, {30177, 15167}, {14977, -33}, {0, 0}, {0, 0}}};
const std::array<Gains, 6> kHighbandFade = {{{32757, 31967}, {31568, 47}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
const std::array<Gains, 6> kTransientFade = {{{32358, 47}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};

const ClassCase kClasses[] = {
    {"periodic", [](int n) { return tone(250, n); }, 0, 0, 0, kDefaultFade, {80, 160, 240}},
    {"mixed", [](int n) { return tone(250, n); }, 100, 200, 5, kDefaultFade, {80, 160, 240}},
    {"zero crossing", [](int n) { return tone(2500, n); }, 0, 0, 1, kDefaultFade, {80, 160, 240}},
    {"higher band", noise, 0, 3000, 7, kHighbandFade, {160, 320, 322}},
    {"transient", [](int n) { return n < 277 ? 0.0 : 10000.0; }, 0, 0, 3, kTransientFade, {320, 324, 324}},
};

// Gain of sample k in a frame whose gain falls linearly from first to last.
Word16 gain_at(const Gains &g, int k) {
    return static_cast<Word16>(g.first - (g.first - g.last) / 79 * k);
}

TEST(ConcealFrame, BurstAttenuationPerClass) {
    for (const auto &c : kClasses) {
        SCOPED_TRACE(c.what);
        DecoderState st = history_state(c.low, c.nbLow, c.nbHigh);

        // The unattenuated lower band: successive blocks of the extrapolation that the analysis
        // starts; block j is lost frame j, block j + 1 the continuation made with it.
        DecoderState ref = st;
        g722::analyze_history(&ref);
        ASSERT_EQ(ref.conceal.sigClass, c.wantClass);
        std::vector<std::array<Word16, 80>> raw(7);
        for (auto &block : raw) g722::extrapolate_low(&ref.conceal, block.data(), 80);

        for (int j = 0; j < 6; ++j) {
            SCOPED_TRACE(testing::Message() << "lost frame " << j + 1);
            const DecoderState before = st;
            std::array<Word16, 160> out{};
            EXPECT_EQ(g722::conceal_frame(out.data(), &st), 160);
            st.conceal.prevLost = 1;  // as the interface records after the frame

            const auto &cs = st.conceal;
            const Word16 period = cs.sigClass == 0 ? cs.pitchLag : Word16{80};
            for (int k = 0; k < 80; ++k) {
                const auto uk = static_cast<size_t>(k);
                const Word16 g = gain_at(c.frames[static_cast<size_t>(j)], k);
                const Word16 gNext = gain_at(c.frames[static_cast<size_t>(std::min(j + 1, 5))], k);
                ASSERT_EQ(cs.lowHist[217 + k], g722::mult_r(g, raw[static_cast<size_t>(j)][uk])) << "lower band " << k;
                ASSERT_EQ(cs.lowCarry[k], g722::mult_r(gNext, raw[static_cast<size_t>(j + 1)][uk])) << "continuation " << k;
                const Word16 replayed = before.conceal.highHist[160 - period + k % period];
                ASSERT_EQ(cs.highHist[80 + k], g722::mult_r(g, replayed)) << "higher band " << k;
                if (j > 0) {
                    ASSERT_EQ(cs.lowHist[217 + k], before.conceal.lowCarry[k]) << "carry played " << k;
                }
            }
            EXPECT_EQ(cs.goodCount, 0);
            if (j < 3) {
                EXPECT_EQ(cs.highFadeCount, c.highFadeCount[static_cast<size_t>(j)]);
            }
        }
    }
}

TEST(ConcealFrame, LaterFramesKeepTheAnalysis) {
    DecoderState st = history_state([](int n) { return tone(250, n); }, 100, 200);
    std::array<Word16, 160> out{};
    g722::conceal_frame(out.data(), &st);
    ASSERT_EQ(st.conceal.prevLost, 0) << "prevLost is the interface's to write";
    st.conceal.prevLost = 1;
    const DecoderState first = st;
    // A later frame must not rerun the analysis: a changed history has no effect on it.
    for (int n = 0; n < 217; ++n) st.conceal.lowHist[n] = 0;
    g722::conceal_frame(out.data(), &st);
    EXPECT_EQ(st.conceal.prevLost, 1);
    EXPECT_EQ(st.conceal.sigClass, first.conceal.sigClass);
    EXPECT_EQ(st.conceal.pitchLag, first.conceal.pitchLag);
    EXPECT_EQ(0, std::memcmp(st.conceal.lpc, first.conceal.lpc, sizeof st.conceal.lpc));
    EXPECT_EQ(st.conceal.fadeStep, first.conceal.fadeStep);
    EXPECT_EQ(st.conceal.fadeDec3, first.conceal.fadeDec3);
}

TEST(ConcealFrame, ResynchronisesTheDecoder) {
    for (Word16 prevLost : {Word16{0}, Word16{1}}) {
        DecoderState st = history_state([](int n) { return tone(250, n); }, 0, 0);
        std::array<Word16, 160> out{};
        if (prevLost == 1) {
            g722::conceal_frame(out.data(), &st);
            st.conceal.prevLost = 1;
        }
        g722::conceal_frame(out.data(), &st);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(st.lowBand.d[i], 0);
        EXPECT_EQ(st.lowBand.r[1], st.conceal.lowHist[296]);
        EXPECT_EQ(st.lowBand.s, st.conceal.lowCarry[0]);
        double energy = 0;
        for (auto y : out) energy += double(y) * y;
        EXPECT_GT(energy, 160.0 * 1000 * 1000) << "the concealed tone reaches the output";
    }
}

// The DC filter restarts from zero only if it had gone idle; either way it then runs on.
struct HpfCase {
    Word16 hpfCount;
    bool cleared;
};
constexpr HpfCase kHpf[] = {{32080, true}, {32000, true}, {31999, false}, {800, false}, {0, false}};

TEST(ConcealFrame, DcFilterBookkeeping) {
    for (auto c : kHpf) {
        SCOPED_TRACE(testing::Message() << "hpfCount " << c.hpfCount);
        DecoderState st = history_state([](int n) { return tone(250, n); }, 0, 0);
        st.conceal.hpfCount = c.hpfCount;
        st.conceal.hpfMem[0] = 1000;
        st.conceal.hpfMem[1] = 5000;
        std::array<Word16, 160> out{};
        g722::conceal_frame(out.data(), &st);

        Word16 mem[2] = {Word16(c.cleared ? 0 : 1000), Word16(c.cleared ? 0 : 5000)};
        for (int k = 0; k < 80; ++k) g722::hb_dc_filter(mem, st.conceal.highHist[80 + k]);
        EXPECT_EQ(st.conceal.hpfMem[0], mem[0]);
        EXPECT_EQ(st.conceal.hpfMem[1], mem[1]);
        EXPECT_EQ(st.conceal.hpfCount, 0);
    }
}

TEST(ConcealFrame, SilentHistoryAfterInitialisation) {
    // An erased frame right after initialisation analyses the all-zero history: silence.
    DecoderState st = g722_test::initial_decoder_state();
    std::array<Word16, 160> out;
    out.fill(99);
    g722::conceal_frame(out.data(), &st);
    for (auto y : out) ASSERT_EQ(y, 0);
    EXPECT_EQ(st.conceal.sigClass, 5);
    EXPECT_EQ(st.conceal.pitchLag, 73);  // the default lag 72, odd-forced for class 5
    EXPECT_EQ(st.conceal.highFadeCount, 80);
}

}  // namespace
