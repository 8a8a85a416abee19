// SPDX-License-Identifier: Apache-2.0
// LPC analysis: the window tables, the windowed autocorrelation with its overflow scaling,
// the lag window and the Levinson-Durbin recursion with its early stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "plc/conceal_tables.h"
#include "basicop/cpu_path.h"
#include "plc/lpc.h"

namespace {

using g722::Word16;
using g722::Word32;
using Lpc = std::array<Word16, 9>;

TEST(ConcealTables, LpcWindowFollowsItsFormula) {
    for (int i = 0; i < 80; ++i) {
        const double v = i <= 69 ? 0.54 - 0.46 * std::cos(std::numbers::pi * i / 69.0)
                                 : 0.54 + 0.46 * std::cos(std::numbers::pi * (i - 69) / 10.0);
        EXPECT_EQ(g722::LPC_WINDOW[i], std::lround(32767.0 * v)) << "entry " << i;
    }
    constexpr Word16 kHead[] = {2621, 2637, 2684, 2762};
    constexpr Word16 kTail[] = {32029, 29888, 26554, 22352, 17694, 13036, 8835, 5500, 3359, 2621};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g722::LPC_WINDOW[i], kHead[i]) << "entry " << i;
    EXPECT_EQ(g722::LPC_WINDOW[69], 32767);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g722::LPC_WINDOW[70 + i], kTail[i]) << "entry " << 70 + i;
}

TEST(ConcealTables, LagWindowIsTheGaussianInQ31) {
    // The table holds single-precision values; they agree with the exact Gaussian to within
    // the float resolution near 2^31 (128), which a mistyped word would exceed.
    for (int k = 1; k <= 8; ++k) {
        const auto w = g722::LAG_WINDOW[k - 1];
        EXPECT_GE(w.lo, 0);
        const double arg = 2.0 * std::numbers::pi * 60.0 * k / 8000.0;
        const double want = std::exp(-0.5 * arg * arg) / 1.0001 * 2147483648.0;
        const double got = w.hi * 65536.0 + w.lo * 2.0;
        EXPECT_NEAR(got, want, 256.0) << "lag " << k;
    }
}

// --- autocorrelation ---------------------------------------------------------------------

struct Autocorr {
    Word16 hi[9], lo[9];
};

Autocorr autocorr(const Word16 *x, Word16 m, Word16 n) {
    Autocorr r;
    std::fill(std::begin(r.hi), std::end(r.hi), Word16{-7});
    std::fill(std::begin(r.lo), std::end(r.lo), Word16{-7});
    g722::lpc_autocorr(x, r.hi, r.lo, m, n);
    return r;
}

TEST(LpcAutocorr, SilenceAndSinglePulseLeaveOnlyTheEnergy) {
    Word16 x[80] = {};
    Autocorr r = autocorr(x, 8, 80);
    EXPECT_EQ(r.hi[0], 16384);  // the energy starts at 1, normalised to 0x40000000
    EXPECT_EQ(r.lo[0], 0);
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(r.hi[k] == 0 && r.lo[k] == 0) << "lag " << k;

    x[79] = 12345;
    r = autocorr(x, 8, 80);
    EXPECT_GE(r.hi[0], 16384);  // normalised
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(r.hi[k] == 0 && r.lo[k] == 0) << "lag " << k;
}

struct EnergyCase {
    Word16 at68, at69;  // the only nonzero samples, at window entries 68 (32751) and 69 (32767)
    Word16 hi, lo;      // r[0]
};
// One full-scale sample fits (windowed 32766, energy 1 + 2 * 32766^2); two overflow, and the
// windowed copy is scaled by 4 to 8187, 8191 (or -8188, -8192) before the energy is taken.
constexpr EnergyCase kEnergy[] = {
    {0, 32767, 32764, 4},
    {32767, 32767, 32744, 212},
    {-32768, -32768, 32752, 132},
};

TEST(LpcAutocorr, EnergyOverflowScalesTheWindowedCopy) {
    for (auto c : kEnergy) {
        Word16 x[80] = {};
        x[68] = c.at68;
        x[69] = c.at69;
        const Autocorr r = autocorr(x, 8, 80);
        EXPECT_EQ(r.hi[0], c.hi) << c.at68 << ", " << c.at69;
        EXPECT_EQ(r.lo[0], c.lo) << c.at68 << ", " << c.at69;
    }
}

TEST(LpcAutocorr, ShortSignalUsesTheTailOfTheWindow) {
    // n = 72 weights with window entries 8..79: the same as n = 80 after 8 leading zeros.
    Word16 x[72], padded[80] = {};
    for (int i = 0; i < 72; ++i) x[i] = static_cast<Word16>(3000.0 * std::sin(0.3 * i) + 50 * (i % 7));
    std::memcpy(padded + 8, x, sizeof x);
    const Autocorr shortR = autocorr(x, 2, 72), fullR = autocorr(padded, 2, 80);
    for (int k = 0; k <= 2; ++k) {
        EXPECT_EQ(shortR.hi[k], fullR.hi[k]) << "lag " << k;
        EXPECT_EQ(shortR.lo[k], fullR.lo[k]) << "lag " << k;
    }
    EXPECT_EQ(shortR.hi[3], -7);  // order 2 writes r[0..2] only
}

TEST(LpcLagWindow, WeightsOnlyLagsOneToM) {
    Word16 hi[9], lo[9];
    for (int k = 0; k < 9; ++k) hi[k] = 16384, lo[k] = 0;  // 0.5 in Q31 at every lag
    g722::lpc_lag_window(hi, lo, 2);
    EXPECT_EQ(hi[0], 16384);
    EXPECT_EQ(lo[0], 0);
    // 0.5 times the window of lags 1 and 2; lag 3 and beyond are untouched.
    for (int k = 1; k <= 2; ++k) {
        const auto w = g722::LAG_WINDOW[k - 1];
        const Word32 want = g722::Mpy_32(16384, 0, w.hi, w.lo);
        EXPECT_EQ(g722::L_Comp(hi[k], lo[k]), want & ~1) << "lag " << k;
    }
    EXPECT_TRUE(hi[3] == 16384 && lo[3] == 0);

    Word16 hi2[9], lo2[9];
    std::copy(hi, hi + 9, hi2);
    std::copy(lo, lo + 9, lo2);
    g722::lpc_lag_window(hi2, lo2, 0);  // nothing for m < 1
    EXPECT_TRUE(std::equal(hi, hi + 9, hi2) && std::equal(lo, lo + 9, lo2));
}

// --- Levinson-Durbin ---------------------------------------------------------------------

struct LevinsonCase {
    const char *name;
    Word16 m;
    Word32 r[9];     // Q31 autocorrelation, r[0] normalised
    Lpc want;        // a[0..m]; the rest stays at the sentinel
};

constexpr Word16 kSentinel = 1234;

const LevinsonCase kLevinson[] = {
    // First order: K = -r1 / r0 = -0.5 (slightly below, from Div_32), a1 = -2048.
    {"order 1 half", 1, {0x40000000, 0x20000000}, {4096, -2048, kSentinel, kSentinel, kSentinel,
                                                   kSentinel, kSentinel, kSentinel, kSentinel}},
    // The first-order coefficient is never tested: r1 = r0 gives a1 = -4096 and no early stop.
    {"order 1 unit", 1, {0x40000000, 0x40000000}, {4096, -4096, kSentinel, kSentinel, kSentinel,
                                                   kSentinel, kSentinel, kSentinel, kSentinel}},
    // A first-order process with rho = 0.5 has no second-order term.
    {"order 2 ar1", 2, {0x40000000, 0x20000000, 0x10000000},
     {4096, -2048, 0, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel}},
    // White: every coefficient zero.
    {"order 8 white", 8, {0x40000000}, {4096, 0, 0, 0, 0, 0, 0, 0, 0}},
};

Lpc levinson(const Word32 *r, Word16 m, Word16 *unstable) {
    Word16 hi[9], lo[9];
    for (int k = 0; k < 9; ++k) g722::L_Extract(r[k], &hi[k], &lo[k]);
    Lpc a;
    a.fill(kSentinel);
    *unstable = 7;
    g722::lpc_levinson(hi, lo, unstable, m, a.data());
    return a;
}

TEST(LpcLevinson, KnownPredictors) {
    for (const auto &c : kLevinson) {
        Word16 unstable;
        EXPECT_EQ(levinson(c.r, c.m, &unstable), c.want) << c.name;
        EXPECT_EQ(unstable, 0) << c.name;
    }
}

TEST(LpcLevinson, EarlyStopLeavesTheOutputAsItWas) {
    // r2 = r0 with r1 = 0 makes the second reflection coefficient about -1 (unstable at order
    // 2); at order 8 the stop comes from the same place. Every word of a[] must survive.
    for (Word16 m : {Word16{2}, Word16{8}}) {
        const Word32 r[9] = {0x40000000, 0, 0x40000000};
        Word16 unstable;
        Lpc want;
        want.fill(kSentinel);
        EXPECT_EQ(levinson(r, m, &unstable), want) << "order " << m;
        EXPECT_EQ(unstable, 1) << "order " << m;
    }
}

// --- the order-8 analysis of the latest frame --------------------------------------------

struct AnalysisCase {
    const char *name;
    std::function<Word16(int)> entry;  // lowHist entry n
    Lpc want;
};

const AnalysisCase kAnalysis[] = {
    {"all zero", [](int) { return Word16{0}; }, {4096, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"constant 10000", [](int) { return Word16{10000}; },
     {4096, -6440, 477, 1443, 970, 152, -455, -548, 327}},
    {"alternating full scale", [](int n) { return (n - 217) % 2 == 0 ? Word16{-32768} : Word16{32767}; },
     {4096, 6435, 461, -1458, 971, -151, -456, 553, 330}},
    {"single pulse at 296", [](int n) { return n == 296 ? Word16{20000} : Word16{0}; },
     {4096, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(LpcAnalysis, LatestFrameExamples) {
    for (const auto &c : kAnalysis) {
        g722::ConcealState cs{};
        cs.lowHistLen = 297;
        // Older entries hold noise that the analysis of the latest frame must ignore.
        for (int n = 0; n < 297; ++n) cs.lowHist[n] = n >= 217 ? c.entry(n) : static_cast<Word16>(n * 97 % 2001 - 1000);
        const g722::ConcealState before = cs;
        g722::lpc_analysis(&cs);
        Lpc got;
        std::copy(std::begin(cs.lpc), std::end(cs.lpc), got.begin());
        EXPECT_EQ(got, c.want) << c.name;
        // Nothing but lpc changes.
        std::copy(std::begin(before.lpc), std::end(before.lpc), std::begin(cs.lpc));
        EXPECT_EQ(std::memcmp(&cs, &before, sizeof cs), 0) << c.name;
    }
}

#if G722_AVX2_PATH
// Several channels' order-8 recursions side by side give each its single recursion: for 1..4
// channels, in mixes of the predictors above, a stop at order 2 and random sequences (most of
// them no autocorrelation, so that the recursion stops at every order), a channel that stops
// keeping its coefficients while the others go on.
TEST(LpcLevinson, BatchGivesEachChannelsSingleRecursion) {
    if (!g722::avx2_path_active()) GTEST_SKIP() << "the batch runs on the AVX2 path only";
    std::vector<std::array<Word32, 9>> sets = {{0x40000000}, {0x40000000, 0, 0x40000000},
                                               {0x40000000, 0x20000000, 0x10000000}};
    uint32_t seed = 5;
    for (int i = 0; i < 60; ++i) {
        std::array<Word32, 9> r{0x40000000};
        for (int k = 1; k < 9; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // Decaying magnitudes, so that stops come at every order.
            r[static_cast<size_t>(k)] = static_cast<Word32>(static_cast<int64_t>(seed % 0x7FFFFFFFu) - 0x3FFFFFFF) >> (i % 4);
        }
        sets.push_back(r);
    }
    const int n = static_cast<int>(sets.size());
    std::array<int, 9> stopsAt{};  // by the order of the recursion's last coefficient set
    for (int count = 1; count <= 4; ++count) {
        for (int first = 0; first < n; ++first) {
            Word16 hi[4][9], lo[4][9], unstable[4] = {7, 7, 7, 7}, wantUnstable[4];
            Lpc got[4], want[4];
            const Word16 *hs[4], *ls[4];
            Word16 *us[4], *as[4];
            for (int c = 0; c < count; ++c) {
                const auto &r = sets[static_cast<size_t>((first + 7 * c) % n)];
                want[c] = levinson(r.data(), 8, &wantUnstable[c]);
                for (int k = 0; k < 9; ++k) g722::L_Extract(r[static_cast<size_t>(k)], &hi[c][k], &lo[c][k]);
                got[c].fill(kSentinel);
                hs[c] = hi[c];
                ls[c] = lo[c];
                us[c] = &unstable[c];
                as[c] = got[c].data();
                if (count == 1 && wantUnstable[c] != 0) {
                    // Count where the single recursion stops, by the order that tripped it.
                    for (int m = 2; m <= 8; ++m) {
                        Word16 u;
                        Word16 mh[9], ml[9];
                        std::copy(hi[c], hi[c] + 9, mh);
                        std::copy(lo[c], lo[c] + 9, ml);
                        Lpc scratch;
                        g722::lpc_levinson(mh, ml, &u, static_cast<Word16>(m), scratch.data());
                        if (u != 0) {
                            ++stopsAt[static_cast<size_t>(m)];
                            break;
                        }
                    }
                }
            }
            g722::lpc_levinson8_batch(hs, ls, us, as, count);
            for (int c = 0; c < count; ++c) {
                ASSERT_EQ(got[c], want[c]) << count << " channels from set " << first << ", channel " << c;
                ASSERT_EQ(unstable[c], wantUnstable[c]) << count << " channels from set " << first << ", channel " << c;
            }
        }
    }
    for (int m = 2; m <= 8; ++m) EXPECT_GT(stopsAt[static_cast<size_t>(m)], 0) << "no stop at order " << m;
}
#endif

}  // namespace
