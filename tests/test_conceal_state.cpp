// SPDX-License-Identifier: Apache-2.0
// The concealment block's initial values and the ascending block copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec_buffers.h"
#include "plc/conceal_state.h"

using namespace g722;

namespace {

template <size_t N>
bool all_zero(const Word16 (&a)[N]) {
    return std::all_of(a, a + N, [](Word16 v) { return v == 0; });
}

TEST(ConcealInit, ValuesAfterDecoderInit) {
    g722_test::DecoderBuffer dec;
    std::memset(dec.bytes, 0x5A, sizeof dec.bytes);  // the initialisation must not rely on a clean buffer
    ASSERT_EQ(dec.init(), G722_OK);
    const ConcealState &cs = dec.state()->conceal;

    struct Field { const char *name; Word16 got, want; };
    const Field fields[] = {
        {"prevLost", cs.prevLost, 0},         {"frameLen", cs.frameLen, 80},
        {"lowHistLen", cs.lowHistLen, 297},   {"excHistLen", cs.excHistLen, 289},
        {"lagGuard", cs.lagGuard, 2},         {"sigClass", cs.sigClass, 5},
        {"pitchLag", cs.pitchLag, 0},         {"goodCount", cs.goodCount, 80},
        {"hpfCount", cs.hpfCount, 32767},     {"lowFadeCount", cs.lowFadeCount, 0},
        {"highFadeCount", cs.highFadeCount, 0}, {"fadeStep", cs.fadeStep, 1},
        {"fadeDec1", cs.fadeDec1, 10},        {"fadeDec2", cs.fadeDec2, 10},
        {"fadeDec3", cs.fadeDec3, 170},       {"lowGain", cs.lowGain, 32767},
        {"highGain", cs.highGain, 32767},
    };
    for (const Field &f : fields) EXPECT_EQ(f.got, f.want) << f.name;

    EXPECT_TRUE(all_zero(cs.lowHist));
    EXPECT_TRUE(all_zero(cs.excHist));
    EXPECT_TRUE(all_zero(cs.highHist));
    EXPECT_TRUE(all_zero(cs.lowCarry));
    EXPECT_TRUE(all_zero(cs.hpfMem));
    EXPECT_TRUE(all_zero(cs.lpc));
    EXPECT_TRUE(all_zero(cs.synthMem));
}

// The rest of the decoder record after initialisation: both QMF lines zero, the bands reset.
TEST(ConcealInit, DecoderRecordAroundTheBlock) {
    g722_test::DecoderBuffer dec;
    std::memset(dec.bytes, 0x5A, sizeof dec.bytes);
    ASSERT_EQ(dec.init(), G722_OK);
    const DecoderState &st = *dec.state();

    EXPECT_TRUE(all_zero(st.analysisDelay.w));
    EXPECT_TRUE(all_zero(st.synthesisDelay.w));
    EXPECT_EQ(st.lowBand.det, 32);
    EXPECT_EQ(st.highBand.det, 8);
    BandState low = st.lowBand, high = st.highBand;
    low.det = 0;
    high.det = 0;
    const BandState zero{};
    EXPECT_EQ(std::memcmp(&low, &zero, sizeof zero), 0) << "lowBand: only det is non-zero";
    EXPECT_EQ(std::memcmp(&high, &zero, sizeof zero), 0) << "highBand: only det is non-zero";
}

// conceal_init on its own sets every field but lowCarry, which the caller has zeroed.
TEST(ConcealInit, LeavesLowCarryToTheCaller) {
    alignas(8) DecoderState st{};
    for (Word16 &v : st.conceal.lowCarry) v = 1234;
    for (Word16 &v : st.conceal.lowHist) v = -7;
    for (Word16 &v : st.conceal.excHist) v = -7;
    conceal_init(80, &st);
    EXPECT_TRUE(std::all_of(std::begin(st.conceal.lowCarry), std::end(st.conceal.lowCarry),
                            [](Word16 v) { return v == 1234; }));
    EXPECT_TRUE(all_zero(st.conceal.lowHist));
    EXPECT_TRUE(all_zero(st.conceal.excHist));
}

struct CopyCase {
    const char *name;
    std::vector<Word16> before;
    int src, dst;
    Word16 n;
    std::vector<Word16> after;
};

TEST(CopyWords, AscendingOrder) {
    const CopyCase cases[] = {
        {"n = 0 writes nothing", {1, 2, 3, 4}, 0, 2, 0, {1, 2, 3, 4}},
        {"negative n writes nothing", {1, 2, 3, 4}, 0, 2, -5, {1, 2, 3, 4}},
        {"n = -32768 writes nothing", {1, 2, 3, 4}, 0, 2, -32768, {1, 2, 3, 4}},
        {"shift down moves the block intact", {1, 2, 3, 4, 5, 6}, 2, 0, 4, {3, 4, 5, 6, 5, 6}},
        {"overlapping upward copy repeats the period",
         {1, 2, 3, 0, 0, 0, 0, 0, 0}, 0, 3, 6, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {"period 1 fills", {9, 0, 0, 0, 0}, 0, 1, 4, {9, 9, 9, 9, 9}},
    };
    for (const CopyCase &c : cases) {
        std::vector<Word16> a = c.before;
        copy_words(a.data() + c.src, a.data() + c.dst, c.n);
        EXPECT_EQ(a, c.after) << c.name;
    }
}

}  // namespace
