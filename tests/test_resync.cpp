// SPDX-License-Identifier: Apache-2.0
// Re-synchronisation after a concealed frame: output synthesis of the concealed band pair and
// the rewrite of both ADPCM states.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "conceal_fixture.h"
#include "decoder/decode_frame.h"
#include "plc/resync.h"
#include "sbadpcm/qmf.h"

namespace {

using g722::BandState;
using g722::DecoderState;
using g722::Word16;
using g722_test::Lcg;

// A decoder state in the middle of a loss: loud concealed bands, busy ADPCM states.
DecoderState lost_frame_state(unsigned seed) {
    DecoderState st = g722_test::initial_decoder_state();
    Lcg rng(seed);
    for (auto &x : st.conceal.lowHist) x = rng.next(12000);
    for (auto &x : st.conceal.highHist) x = rng.next(3000);
    for (auto &x : st.conceal.lowCarry) x = rng.next(12000);
    for (auto &w : st.synthesisDelay.w) w = rng.next(12000);
    Word16 *bands[] = {reinterpret_cast<Word16 *>(&st.lowBand), reinterpret_cast<Word16 *>(&st.highBand)};
    for (Word16 *band : bands)
        for (int i = 0; i < 28; ++i) band[i] = rng.next(5000);
    st.lowBand.nb = 7000;
    st.lowBand.det = 500;
    st.highBand.nb = 20000;
    st.highBand.det = 1000;
    st.conceal.hpfMem[0] = 300;
    st.conceal.hpfMem[1] = -700;
    st.conceal.highFadeCount = 80;
    st.conceal.hpfCount = 0;
    return st;
}

void resync(DecoderState &st, Word16 *out) {
    g722::resync_after_conceal(&st, st.conceal.lowHist + 217, st.conceal.highHist + 80, 80, out);
}

TEST(ResyncAfterConceal, OutputIsFilteredSynthesisOfTheBands) {
    // The higher band is DC-filtered for the synthesis whether or not good frames had the
    // filter running; the delay line ends as after 80 per-pair synthesis steps.
    for (Word16 hpfCount : {Word16{0}, Word16{800}, Word16{32080}}) {
        SCOPED_TRACE(testing::Message() << "hpfCount " << hpfCount);
        DecoderState st = lost_frame_state(1);
        st.conceal.hpfCount = hpfCount;
        const DecoderState before = st;

        g722::QmfDelay line = before.synthesisDelay;
        Word16 mem[2] = {before.conceal.hpfMem[0], before.conceal.hpfMem[1]};
        std::array<Word16, 160> want{};
        for (int k = 0; k < 80; ++k) {
            const Word16 rh = g722::hb_dc_filter(mem, before.conceal.highHist[80 + k]);
            g722::qmf_synthesis(before.conceal.lowHist[217 + k], rh, &want[static_cast<size_t>(2 * k)],
                                &want[static_cast<size_t>(2 * k + 1)], &line);
        }

        std::array<Word16, 161> out{};
        out[160] = 4321;
        resync(st, out.data());
        for (size_t i = 0; i < 160; ++i) ASSERT_EQ(out[i], want[i]) << "sample " << i;
        EXPECT_EQ(out[160], 4321) << "wrote past the frame";
        for (int i = 2; i < 24; ++i) EXPECT_EQ(st.synthesisDelay.w[i], line.w[i]) << "delay word " << i;
        EXPECT_EQ(st.synthesisDelay.w[0], before.synthesisDelay.w[0]);
        EXPECT_EQ(st.synthesisDelay.w[1], before.synthesisDelay.w[1]);
        EXPECT_EQ(st.conceal.hpfMem[0], mem[0]);
        EXPECT_EQ(st.conceal.hpfMem[1], mem[1]);
        // The histories keep the unfiltered concealed bands.
        EXPECT_EQ(0, std::memcmp(&st.conceal, &before.conceal, offsetof(g722::ConcealState, hpfMem)));
    }
}

struct LowCase {
    Word16 last, beforeLast, carry;
    Word16 p1, p2, sz;
};
constexpr LowCase kLow[] = {
    {-3, 7, -1, -2, 3, -1},  // arithmetic shifts: -3 >> 1 = -2, -1 >> 1 = -1
    {5, -5, 9, 2, -3, 4},
    {0, 0, 0, 0, 0, 0},
    {32767, -32768, -32768, 16383, -16384, -16384},
    {-1, 1, 32767, -1, 0, 16383},
};

TEST(ResyncAfterConceal, LowerBandContinuesFromTheConcealedSignal) {
    for (const auto &c : kLow) {
        SCOPED_TRACE(testing::Message() << c.last << " " << c.beforeLast << " " << c.carry);
        DecoderState st = lost_frame_state(2);
        st.conceal.lowHist[296] = c.last;
        st.conceal.lowHist[295] = c.beforeLast;
        st.conceal.lowCarry[0] = c.carry;
        const BandState before = st.lowBand;
        std::array<Word16, 160> out{};
        resync(st, out.data());

        const BandState &lb = st.lowBand;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(lb.d[i], 0) << "d " << i;
        EXPECT_EQ(lb.p[1], c.p1);
        EXPECT_EQ(lb.p[2], c.p2);
        EXPECT_EQ(lb.r[1], c.last);
        EXPECT_EQ(lb.r[2], c.beforeLast);
        EXPECT_EQ(lb.s, c.carry);
        EXPECT_EQ(lb.sz, c.sz);
        // Coefficients, the current slots, the pole prediction and, through a short loss, the
        // scale factor stay as they were.
        EXPECT_EQ(0, std::memcmp(lb.b, before.b, sizeof lb.b));
        EXPECT_EQ(0, std::memcmp(lb.a, before.a, sizeof lb.a));
        EXPECT_EQ(lb.p[0], before.p[0]);
        EXPECT_EQ(lb.r[0], before.r[0]);
        EXPECT_EQ(lb.sp, before.sp);
        EXPECT_EQ(lb.det, before.det);
        EXPECT_EQ(lb.nb, before.nb);
    }
}

struct HighCase {
    Word16 nb, wantNb, wantDet;
};
constexpr HighCase kHigh[] = {
    {1000, 500, 8}, {500, 250, 8}, {1, 0, 8}, {0, 0, 8},
    {20000, 10000, 232}, {10000, 5000, 40}, {22528, 11264, 360},
};

TEST(ResyncAfterConceal, HigherBandHalvesItsLogScaleFactor) {
    for (const auto &c : kHigh) {
        SCOPED_TRACE(testing::Message() << "nb " << c.nb);
        DecoderState st = lost_frame_state(3);
        st.highBand.nb = c.nb;
        BandState want = st.highBand;
        want.nb = c.wantNb;
        want.det = c.wantDet;
        std::array<Word16, 160> out{};
        resync(st, out.data());
        EXPECT_EQ(0, std::memcmp(&st.highBand, &want, sizeof want))
            << "nb " << st.highBand.nb << " det " << st.highBand.det;
    }
}

TEST(ResyncAfterConceal, TwoLostFramesHalveTwice) {
    DecoderState st = lost_frame_state(4);
    st.highBand.nb = 1000;
    std::array<Word16, 160> out{};
    resync(st, out.data());
    EXPECT_EQ(st.highBand.nb, 500);
    resync(st, out.data());
    EXPECT_EQ(st.highBand.nb, 250);
    EXPECT_EQ(st.highBand.det, 8);
}

TEST(ResyncAfterConceal, LongFadeResetsBothScaleFactors) {
    struct Case { Word16 highFadeCount; bool reset; };
    constexpr Case kCases[] = {{0, false}, {160, false}, {161, true}, {320, true}, {324, true}};
    for (auto c : kCases) {
        SCOPED_TRACE(testing::Message() << "highFadeCount " << c.highFadeCount);
        DecoderState st = lost_frame_state(5);
        st.conceal.highFadeCount = c.highFadeCount;
        std::array<Word16, 160> out{};
        resync(st, out.data());
        EXPECT_EQ(st.lowBand.det, c.reset ? 32 : 500);
        EXPECT_EQ(st.lowBand.nb, c.reset ? 0 : 7000);
        EXPECT_EQ(st.highBand.det, c.reset ? 8 : 232);
        EXPECT_EQ(st.highBand.nb, c.reset ? 0 : 10000);
        EXPECT_EQ(st.lowBand.s, st.conceal.lowCarry[0]);  // the rewrite happens either way
    }
}

}  // namespace

// Several channels' frames at once give each channel its single re-synchronisation, output
// and state alike: for 1..4 channels, mixing ordinary higher bands with full-scale ones whose
// DC-removal filter clips (that channel then runs again step by step) and a long fade.
TEST(ResyncAfterConceal, BatchGivesEachChannelsSingleResync) {
    for (int count = 1; count <= 4; ++count) {
        for (int first = 0; first < 3; ++first) {
            SCOPED_TRACE(testing::Message() << count << " channels from kind " << first);
            DecoderState single[4], batch[4];
            for (int c = 0; c < count; ++c) {
                DecoderState st = lost_frame_state(static_cast<unsigned>(10 * count + c));
                const int kind = (first + c) % 3;
                if (kind == 1) {
                    // Full-scale alternation: the filter's output leaves 16 bits.
                    for (int k = 0; k < 160; ++k) st.conceal.highHist[k] = k % 2 ? Word16{-32768} : Word16{32767};
                    st.conceal.hpfMem[0] = -32768;
                    st.conceal.hpfMem[1] = 32767;
                }
                if (kind == 2) st.conceal.highFadeCount = 161;
                single[c] = batch[c] = st;
            }
            Word16 want[4][160], got[4][160];
            DecoderState *sts[4];
            const Word16 *low[4], *high[4];
            Word16 *outs[4];
            for (int c = 0; c < count; ++c) {
                g722::resync_after_conceal(&single[c], single[c].conceal.lowHist + 217, single[c].conceal.highHist + 80, 80, want[c]);
                sts[c] = &batch[c];
                low[c] = batch[c].conceal.lowHist + 217;
                high[c] = batch[c].conceal.highHist + 80;
                outs[c] = got[c];
            }
            g722::resync_after_conceal_batch(sts, low, high, outs, count);
            for (int c = 0; c < count; ++c) {
                ASSERT_EQ(std::memcmp(want[c], got[c], sizeof want[c]), 0) << "channel " << c;
                ASSERT_EQ(std::memcmp(&single[c], &batch[c], sizeof single[c]), 0) << "channel " << c;
            }
        }
    }
}
