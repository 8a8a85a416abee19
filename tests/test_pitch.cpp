// SPDX-License-Identifier: Apache-2.0
// Pitch estimation: the DC-removal pre-filter and the lag/correlation of whole histories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <numeric>

#include "plc/conceal_tables.h"
#include "plc/pitch.h"

namespace {

using g722::Word16;

TEST(ConcealTables, DecimationLowPassIsSymmetricWithItsStatedSum) {
    EXPECT_EQ(std::accumulate(std::begin(g722::DECIM_LPF), std::end(g722::DECIM_LPF), 0), 67973);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g722::DECIM_LPF[i], g722::DECIM_LPF[8 - i]) << i;
    EXPECT_EQ(g722::DECIM_LPF[4], 10787);
}

// --- pre-filter --------------------------------------------------------------------------

struct PrefilterCase {
    const char *name;
    std::function<Word16(int)> input;
};

const PrefilterCase kPrefilter[] = {
    {"unit impulse", [](int t) { return Word16(t == 0 ? 1 : 0); }},
    {"impulse 10000", [](int t) { return Word16(t == 0 ? 10000 : 0); }},
    {"step 5000", [](int) { return Word16{5000}; }},
    {"sine", [](int t) { return static_cast<Word16>(12000.0 * std::sin(0.2 * t)); }},
};

TEST(PitchPrefilter, FollowsTheHighPassWithAThirtyTwoBitState) {
    // y(t) = x(t) - x(t-1) + 0.9609375 y(t-1), the output rounded to an integer. The state
    // keeps the fraction, so a unit impulse decays to zero (a 16-bit state would stay at 1).
    for (const auto &c : kPrefilter) {
        Word16 x1 = 0, y1_hi = 0, y1_lo = 0;
        double y = 0, xPrev = 0;
        for (int t = 0; t < 200; ++t) {
            const Word16 x = c.input(t);
            y = x - xPrev + 0.9609375 * y;
            xPrev = x;
            const Word16 got = g722::pitch_prefilter(&x1, &y1_hi, &y1_lo, x);
            EXPECT_EQ(x1, x);
            if (std::fabs(y - std::floor(y) - 0.5) > 0.01) {  // away from rounding ties
                EXPECT_EQ(got, std::floor(y + 0.5)) << c.name << " t=" << t;
            }
        }
    }
}

TEST(PitchPrefilter, FullScaleJumpSaturates) {
    // The scaled sum saturates before the state's low word is added back: 0x7FFFFFFF, then
    // 0x80000000 + 62975 (the fraction 32767 * 15744 >> 13 of the saturated state).
    Word16 x1 = -32768, y1_hi = 0, y1_lo = 0;
    EXPECT_EQ(g722::pitch_prefilter(&x1, &y1_hi, &y1_lo, 32767), 32767);
    EXPECT_TRUE(y1_hi == 32767 && y1_lo == 32767);
    EXPECT_EQ(g722::pitch_prefilter(&x1, &y1_hi, &y1_lo, -32768), -32767);
}

// --- pitch_estimate ----------------------------------------------------------------------

// Deterministic noise in -amp..amp (linear congruential generator).
struct Lcg {
    uint32_t s;
    Word16 next(int amp) {
        s = s * 1664525u + 1013904223u;
        return static_cast<Word16>(static_cast<int>((s >> 16) % static_cast<uint32_t>(2 * amp + 1)) - amp);
    }
};

std::function<double(int)> noise(uint32_t seed) {
    auto g = std::make_shared<Lcg>(Lcg{seed});
    return [g](int) { return double(g->next(1000)); };  // called for n = 0, 1, ... in order
}

double sine(double amp, double hz, int n) { return amp * std::sin(2 * std::numbers::pi * hz * n / 8000); }

struct PitchCase {
    const char *name;
    std::function<double(int)> x;  // x[n], truncated toward zero
    Word16 lag, corr;
};

const PitchCase kPitch[] = {
    {"all zero", [](int) { return 0.0; }, 72, 0},
    {"pulses every 100", [](int n) { return n % 100 == 0 ? 8000.0 : 0.0; }, 100, 32767},
    {"pulses every 50", [](int n) { return n % 50 == 0 ? 8000.0 : 0.0; }, 100, 32766},
    {"250 Hz", [](int n) { return sine(10000, 250, n); }, 32, 32767},
    {"1000 Hz, shortest lag", [](int n) { return sine(10000, 1000, n); }, 16, 32767},
    {"100 Hz, ties keep the shorter lag", [](int n) { return sine(10000, 100, n); }, 78, 32767},
    {"loud sawtooth, halved", [](int n) { return 300.0 * ((n % 40) - 20); }, 40, 32767},
    // A nonzero constant enters the pre-filter as a step; its decaying response reaches the
    // search, so a lag is chosen with correlation 0 (not the all-zero lag 72).
    {"constant 5000", [](int) { return 5000.0; }, 40, 0},
    // Longest lag: coarse lag 35, refined to 4 * 35 + 2.
    {"pulses every 142", [](int n) { return n % 142 == 0 ? 8000.0 : 0.0; }, 142, 32765},
};

Word16 estimate(const std::function<double(int)> &f, Word16 *corr) {
    Word16 x[288];
    for (int n = 0; n < 288; ++n) x[n] = static_cast<Word16>(std::trunc(f(n)));
    *corr = -1;
    return g722::pitch_estimate(x, corr);
}

TEST(PitchEstimate, Examples) {
    for (const auto &c : kPitch) {
        Word16 corr;
        EXPECT_EQ(estimate(c.x, &corr), c.lag) << c.name;
        EXPECT_EQ(corr, c.corr) << c.name;
    }
}

// Histories on which one detail of the search decides the result: the order of the saturating
// sums and energy updates of loud signals, the halving, the boosts, the floor of the
// refinement range. The values are those the steps produce; the comments give what the
// search without that detail gives instead.
double clamp16(double v) { return std::max(-32768.0, std::min(32767.0, v)); }
double square(int period, int amp, int n) { return (n % period) < period / 2 ? amp : -amp; }

const PitchCase kTraced[] = {
    {"two tones 160 + 406 Hz, clipped",  // coarse correlation summed upward: 38
     [](int n) { return clamp16(32767 * (sine(1, 160, n) + sine(1, 406, n))); }, 57, 32767},
    {"two tones 121 + 889 Hz, clipped",  // coarse lagged energy summed afresh per lag: 70
     [](int n) { return clamp16(32767 * (sine(1, 121, n) + sine(1, 889, n))); }, 134, 32767},
    {"square, period 53",  // refinement correlation summed upward: 50
     [](int n) { return square(53, 16007, n); }, 53, 32767},
    {"565 Hz at 24334",  // refinement lagged energy summed afresh per lag: 28 / 32389
     [](int n) { return sine(24334, 565, n); }, 28, 32488},
    {"square, period 107",  // without the halving: 106 / 32767
     [](int n) { return square(107, 8352, n); }, 107, 32685},
    {"square, period 23",  // without the boost three periods on: 90
     [](int n) { return square(23, 17832, n); }, 23, 32767},
    {"361 Hz",  // coarse lagged energy taken one sample off the segment: 44 / 32631
     [](int n) { return sine(10000, 361, n); }, 22, 32668},
    {"286 Hz",  // refinement lagged energy taken one sample off the segment: 28 / 31889
     [](int n) { return sine(10000, 286, n); }, 28, 32767},
    {"440 Hz",  // boost by a quarter instead of an eighth: 18 / 32642
     [](int n) { return sine(10000, 440, n); }, 36, 32468},
    {"square, period 15",  // refinement range not floored at 16: 15 / 32767
     [](int n) { return square(15, 10110, n); }, 16, 24560},
};

TEST(PitchEstimate, TracedCasesFollowEveryStep) {
    for (const auto &c : kTraced) {
        Word16 corr;
        EXPECT_EQ(estimate(c.x, &corr), c.lag) << c.name;
        EXPECT_EQ(corr, c.corr) << c.name;
    }
}

// Noise histories whose refinement ends on a short lag. The values are those the steps
// produce (refined lags 22, 26, 23 and 22 traced through the search).
struct ShortLagCase {
    uint32_t seed;
    Word16 lag, corr;
};
constexpr ShortLagCase kShortLag[] = {
    {11, 44, 742},    // refined 22, weak: doubled
    {19, 52, 7115},   // refined 26, weak: doubled
    {38, 46, 4101},   // refined 23, weak: doubled
    {18, 22, 9576},   // refined 22, correlation at least 8192: kept
};

TEST(PitchEstimate, WeakShortLagIsDoubled) {
    for (auto c : kShortLag) {
        Word16 corr;
        const Word16 lag = estimate(noise(c.seed), &corr);
        EXPECT_EQ(lag, c.lag) << "seed " << c.seed;
        EXPECT_EQ(corr, c.corr) << "seed " << c.seed;
        if (corr < 8192) {
            EXPECT_TRUE(lag % 2 == 0 && lag >= 32 && lag <= 62) << "seed " << c.seed;
        }
    }
}

}  // namespace

// The estimator with its pre-filter run for several channels at once: each channel's buffer
// is the pre-filter chain's output from the zero state, and the estimate from it is the
// single call's, for samples within +-16383 (the state stays in range), one past it, and full
// scale (the state leaves its range and the channel runs again alone), in mixes of them.
TEST(PitchEstimate, PrefilterBatchGivesEachChannelsSingleEstimate) {
    struct Channel {
        const char *name;
        int peak;     // samples within -peak..peak
        Word16 edge;  // one sample set to this value (0: none)
    };
    constexpr Channel kChannels[] = {
        {"quiet", 3000, 0},          {"at +16383", 16383, 16383},  {"at -16383", 16383, -16383},
        {"at +16384", 16383, 16384}, {"at -16384", 16383, -16384}, {"full scale", 32767, -32768},
    };
    constexpr int kKinds = static_cast<int>(std::size(kChannels));
    uint32_t seed = 7;
    for (int n = 1; n <= 4; ++n) {
        for (int first = 0; first < kKinds; ++first) {
            Word16 x[4][288];
            const Word16 *xs[4];
            Word16 buf[4][g722::PITCH_BUF_WORDS];
            Word16 *bufs[4];
            for (int c = 0; c < n; ++c) {
                const Channel &k = kChannels[(first + 2 * c) % kKinds];
                for (int t = 0; t < 288; ++t) {
                    seed = seed * 1664525u + 1013904223u;
                    // A periodic part and noise, so that the lags differ from channel to channel.
                    const double v = 0.6 * k.peak * std::sin(0.07 * (c + 1) * t) + 0.4 * k.peak * ((seed >> 8) % 2001 - 1000) / 1000.0;
                    x[c][t] = static_cast<Word16>(std::clamp(v, -double(k.peak), double(k.peak)));
                }
                if (k.edge != 0) x[c][100 + 37 * c] = k.edge;
                xs[c] = x[c];
                bufs[c] = buf[c];
            }
            g722::pitch_prefilter_batch(xs, bufs, n);
            for (int c = 0; c < n; ++c) {
                SCOPED_TRACE(testing::Message() << n << " channels, channel " << c << " "
                                                << kChannels[(first + 2 * c) % kKinds].name);
                Word16 x1 = 0, y1_hi = 0, y1_lo = 0;
                for (int i = 0; i < g722::PITCH_BUF_PAD; ++i) ASSERT_EQ(buf[c][i], 0);
                for (int t = 0; t < 288; ++t)
                    ASSERT_EQ(buf[c][g722::PITCH_BUF_PAD + t], g722::pitch_prefilter(&x1, &y1_hi, &y1_lo, x[c][t])) << "t=" << t;
                for (int i = g722::PITCH_BUF_PAD + 288; i < g722::PITCH_BUF_WORDS; ++i) ASSERT_EQ(buf[c][i], 0);
                Word16 want = 0, got = 0;
                const Word16 lag = g722::pitch_estimate(x[c], &want);
                EXPECT_EQ(g722::pitch_estimate_filtered(buf[c], &got), lag);
                EXPECT_EQ(got, want);
            }
        }
    }
}
