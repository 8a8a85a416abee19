// SPDX-License-Identifier: Apache-2.0
// Gain control of concealed signals: one ramp step, the three-phase ramp over a block, and the
// fixed linear decrement over an 80-sample block.
#include <gtest/gtest.h>

#include <vector>

#include "conceal_fixture.h"
#include "plc/gain.h"

namespace {

using g722::ConcealState;
using g722::Word16;
using g722_test::Lcg;

struct StepCase {
    Word16 count, dec1, dec2, dec3, gain;
    Word16 wantCount, wantGain;
};
constexpr StepCase kSteps[] = {
    {0, 10, 10, 170, 32767, 0, 32757},      // first phase: dec1 only
    {79, 10, 10, 170, 1000, 79, 990},
    {80, 10, 10, 170, 1000, 80, 980},       // from 80: dec1 + dec2
    {159, 10, 10, 170, 1000, 159, 980},
    {160, 10, 10, 170, 1000, 160, 810},     // from 160: all three
    {319, 10, 10, 170, 1000, 319, 810},
    {320, 10, 10, 170, 32767, 320, 0},      // from 320: silence whatever the gain
    {500, 10, 10, 170, 32767, 320, 0},      // and the counter is pinned back to 320
    {240, 10, 10, 170, 100, 320, -90},      // runs out: slightly negative, counter pinned
    {0, 10, 0, 0, 10, 320, 0},              // exactly 0 also pins
    {0, 10, 0, 0, -32768, 320, -32768},     // the subtraction saturates
    {160, 10, 0, 389, 31967, 160, 31568},   // higher-band class parameters
    {0, 409, 0, 0, 32767, 0, 32358},        // transient class parameters
};

TEST(FadeGainStep, PhasesAndPinning) {
    for (const auto &c : kSteps) {
        Word16 count = c.count, gain = c.gain;
        g722::fade_gain_step(&count, c.dec1, c.dec2, c.dec3, &gain);
        EXPECT_EQ(count, c.wantCount) << "count " << c.count << " gain " << c.gain;
        EXPECT_EQ(gain, c.wantGain) << "count " << c.count << " gain " << c.gain;
    }
}

std::vector<Word16> random_block(unsigned seed, int n) {
    Lcg rng(seed);
    std::vector<Word16> v(static_cast<size_t>(n));
    for (auto &x : v) x = rng.next(32767);
    return v;
}

ConcealState fade_state(Word16 step, Word16 dec1, Word16 dec2, Word16 dec3) {
    ConcealState cs{};
    cs.fadeStep = step;
    cs.fadeDec1 = dec1;
    cs.fadeDec2 = dec2;
    cs.fadeDec3 = dec3;
    return cs;
}

// A ramp block whose gain falls by a constant amount per sample: sample k is scaled by
// first - dec * k.
struct RampCase {
    const char *what;
    Word16 step, dec1, dec2, dec3, count, gain, n;
    Word16 first, dec;
    Word16 endCount, endGain;
};
constexpr RampCase kRamps[] = {
    {"third phase", 1, 10, 10, 170, 160, 30367, 80, 30177, 190, 240, 15167},
    {"runs out at the last sample", 1, 10, 10, 170, 240, 15167, 80, 14977, 190, 321, -33},
    {"block after running out", 1, 10, 10, 170, 321, -33, 80, 0, 0, 321, 0},
    {"counter at 320", 1, 10, 10, 170, 320, 32767, 80, 0, 0, 321, 0},
    {"counter far beyond", 1, 10, 10, 170, 1000, 5000, 80, 0, 0, 321, 0},
    {"second phase", 1, 10, 10, 170, 80, 31967, 80, 31947, 20, 160, 30367},
    {"higher-band class", 2, 10, 0, 389, 160, 31967, 80, 31568, 399, 320, 47},
    {"transient class, silent", 4, 409, 0, 0, 320, 47, 80, 0, 0, 324, 0},
    {"short block", 1, 10, 10, 170, 0, 32767, 5, 32757, 10, 5, 32717},
};

TEST(FadeRamp, GainCurveCounterAndSilence) {
    for (const auto &c : kRamps) {
        SCOPED_TRACE(c.what);
        ConcealState cs = fade_state(c.step, c.dec1, c.dec2, c.dec3);
        const auto src = random_block(7, c.n);
        std::vector<Word16> dst(static_cast<size_t>(c.n) + 1, 12345);
        Word16 count = c.count, gain = c.gain;
        g722::fade_ramp(&cs, src.data(), dst.data(), c.n, &count, &gain);
        for (int k = 0; k < c.n; ++k) {
            const auto g = static_cast<Word16>(c.first - c.dec * k);
            ASSERT_EQ(dst[static_cast<size_t>(k)], g722::mult_r(g, src[static_cast<size_t>(k)])) << "sample " << k;
        }
        EXPECT_EQ(dst.back(), 12345) << "wrote past the block";
        EXPECT_EQ(count, c.endCount);
        EXPECT_EQ(gain, c.endGain);
    }
}

TEST(FadeRamp, CrossesPhaseBoundaryWithinBlock) {
    // Counter 40 .. 119: samples 0..39 lose 10 each, samples 40..79 lose 20 each.
    ConcealState cs = fade_state(1, 10, 10, 170);
    auto buf = random_block(3, 80);
    const auto src = buf;
    Word16 count = 40, gain = 32767;
    g722::fade_ramp(&cs, buf.data(), buf.data(), 80, &count, &gain);  // in place
    Word16 g = 32767;
    for (size_t k = 0; k < 80; ++k) {
        g = static_cast<Word16>(g - (k < 40 ? 10 : 20));
        ASSERT_EQ(buf[k], g722::mult_r(g, src[k])) << "sample " << k;
    }
    EXPECT_EQ(gain, 31567);
    EXPECT_EQ(count, 120);
}

// A linear block: sample k is scaled by gain - dec * (k + 1), no clamping, no pinning.
struct LinearCase {
    const char *what;
    Word16 step, dec, count, gain;
    Word16 first, last, endCount;
};
constexpr LinearCase kLinears[] = {
    {"frame decrement", 1, 10, 0, 32767, 32757, 31967, 80},
    {"counter by 80 x fadeStep", 2, 10, 0, 32767, 32757, 31967, 160},
    {"transient frame", 4, 409, 0, 32767, 32358, 47, 320},
    {"higher-band continuation", 2, 399, 160, 31967, 31568, 47, 320},
    {"default continuation", 1, 20, 80, 31967, 31947, 30367, 160},
    {"silent gain stays silent", 4, 0, 320, 0, 0, 0, 640},
    {"never clamps", 1, 500, 0, 32767, 32267, -7233, 80},
};

TEST(FadeLinear, FixedDecrementOverOneBlock) {
    for (const auto &c : kLinears) {
        SCOPED_TRACE(c.what);
        ConcealState cs = fade_state(c.step, 1, 2, 3);  // the ramp decrements play no part
        const auto src = random_block(11, 80);
        std::vector<Word16> dst(81, 12345);
        Word16 count = c.count, gain = c.gain;
        g722::fade_linear(&cs, c.dec, src.data(), dst.data(), &count, &gain);
        for (int k = 0; k < 80; ++k) {
            const auto g = static_cast<Word16>(c.first - (c.first - c.last) / 79 * k);
            ASSERT_EQ(dst[static_cast<size_t>(k)], g722::mult_r(g, src[static_cast<size_t>(k)])) << "sample " << k;
        }
        EXPECT_EQ(dst[80], 12345) << "wrote past the block";
        EXPECT_EQ(gain, c.last);
        EXPECT_EQ(count, c.endCount);
    }
}

TEST(FadeLinear, InPlace) {
    ConcealState cs = fade_state(1, 10, 10, 170);
    auto buf = random_block(5, 80);
    const auto src = buf;
    Word16 count = 0, gain = 32767;
    g722::fade_linear(&cs, 10, buf.data(), buf.data(), &count, &gain);
    for (size_t k = 0; k < 80; ++k)
        ASSERT_EQ(buf[k], g722::mult_r(static_cast<Word16>(32757 - 10 * k), src[k]));
}

}  // namespace
