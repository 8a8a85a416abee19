// SPDX-License-Identifier: Apache-2.0
// QMF analysis and synthesis: impulse responses, steady-state and saturation cases, the
// buffered synthesis against the per-pair form, and the analysis-synthesis round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "sbadpcm/qmf.h"
#include "sbadpcm/tables.h"

using namespace g722;

namespace {

// A delay line holding garbage, then reset: the reset must clear all of it.
QmfDelay fresh_analysis() {
    QmfDelay d;
    for (int i = 0; i < 24; ++i) d.w[i] = static_cast<Word16>(1000 * i - 12345);
    qmf_analysis(1, 0, 0, nullptr, nullptr, &d);
    return d;
}

// Runs the analysis over pairs (xOld, xNew) = pairs[k]; returns xl and xh per pair.
void analyse(const std::vector<std::pair<Word16, Word16>> &pairs, std::vector<int> *xl,
             std::vector<int> *xh) {
    QmfDelay d = fresh_analysis();
    for (auto [xOld, xNew] : pairs) {
        Word16 l = 0, h = 0;
        qmf_analysis(0, xNew, xOld, &l, &h, &d);
        xl->push_back(l);
        xh->push_back(h);
    }
}

}  // namespace

TEST(QmfAnalysis, ResetZeroesTheLine) {
    QmfDelay d = fresh_analysis();
    for (int i = 0; i < 24; ++i) EXPECT_EQ(d.w[i], 0) << "w[" << i << "]";
}

// An impulse of 32767 as the newer or the older sample of the first pair, zeros after it.
struct ImpulseCase {
    const char *name;
    Word16 xOld, xNew;
    int xl[13], xh[13];
};
const ImpulseCase kAnalysisImpulses[] = {
    {"newer sample", 0, 32767,
     {5, -22, 23, 63, -420, 1901, 7751, -1610, 723, -312, 105, -22, 0},
     {5, -22, 23, 63, -420, 1901, 7751, -1610, 723, -312, 105, -22, 0}},
    {"older sample", 32767, 0,
     {-22, 105, -312, 723, -1610, 7751, 1901, -420, 63, 23, -22, 5, 0},
     {21, -106, 311, -724, 1609, -7752, -1902, 419, -64, -24, 21, -6, 0}},
};

TEST(QmfAnalysis, ImpulseResponses) {
    for (const auto &c : kAnalysisImpulses) {
        std::vector<std::pair<Word16, Word16>> pairs(20, {0, 0});
        pairs[0] = {c.xOld, c.xNew};
        std::vector<int> xl, xh;
        analyse(pairs, &xl, &xh);
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(xl[k], k < 13 ? c.xl[k] : 0) << c.name << " pair " << k;
            EXPECT_EQ(xh[k], k < 13 ? c.xh[k] : 0) << c.name << " pair " << k;
        }
    }
}

// Constant input pairs: steady output once all 12 pairs of the line hold the input.
struct SteadyCase { Word16 xOld, xNew; int xl, xh; };
constexpr SteadyCase kSteady[] = {
    {10000, 10000, 5000, 0},
    {32767, 32767, 16383, 0},
    {32767, -32768, -1, -16384},  // alternating: the higher band reaches its lower limit
    {-32768, 32767, -1, 16383},
    {-32768, -32768, -16384, 0},
};

TEST(QmfAnalysis, SteadyInputsAndLimits) {
    for (const auto &c : kSteady) {
        std::vector<std::pair<Word16, Word16>> pairs(30, {c.xOld, c.xNew});
        std::vector<int> xl, xh;
        analyse(pairs, &xl, &xh);
        for (int k = 11; k < 30; ++k) {
            EXPECT_EQ(xl[k], c.xl) << c.xOld << "," << c.xNew << " pair " << k;
            EXPECT_EQ(xh[k], c.xh) << c.xOld << "," << c.xNew << " pair " << k;
        }
    }
}

// Twelve pairs whose samples carry the signs of their coefficients (times evenSign on the even
// taps, oddSign on the odd taps): the sums reach about 1.6 times the band range, and the
// outputs stop at its limits.
struct WorstCase { int evenSign, oddSign, xl, xh; };
constexpr WorstCase kWorst[] = {
    {1, 1, 16383, 0}, {1, -1, -1, 16383}, {-1, -1, -16384, 0}, {-1, 1, -1, -16384},
};

TEST(QmfAnalysis, WorstCaseInputsStopAtBandLimits) {
    for (const auto &c : kWorst) {
        std::vector<std::pair<Word16, Word16>> pairs;
        for (int j = 0; j < 12; ++j) {
            const int i = 11 - j;  // pair j sits i pairs back when the last one arrives
            const auto toward = [](int sign) { return static_cast<Word16>(sign > 0 ? 32767 : -32768); };
            pairs.emplace_back(toward((QMF_COEF[2 * i + 1] > 0 ? 1 : -1) * c.oddSign), toward((QMF_COEF[2 * i] > 0 ? 1 : -1) * c.evenSign));
        }
        std::vector<int> xl, xh;
        analyse(pairs, &xl, &xh);
        EXPECT_EQ(xl[11], c.xl) << c.evenSign << "," << c.oddSign;
        EXPECT_EQ(xh[11], c.xh) << c.evenSign << "," << c.oddSign;
    }
}

namespace {
// Per-pair synthesis from a zeroed line; returns y0, y1 interleaved.
std::vector<int> synthesise(const std::vector<std::pair<Word16, Word16>> &bands) {
    QmfDelay d{};
    std::vector<int> y;
    for (auto [rl, rh] : bands) {
        Word16 y0 = 0, y1 = 0;
        qmf_synthesis(rl, rh, &y0, &y1, &d);
        y.push_back(y0);
        y.push_back(y1);
    }
    return y;
}
}  // namespace

TEST(QmfSynthesis, ImpulseResponseAndHigherBandSign) {
    const int want[13][2] = {
        {24, -88},     {-88, 424},   {96, -1248},  {256, 2896},  {-1680, -6440},
        {7608, 31008}, {31008, 7608}, {-6440, -1680}, {2896, 256}, {-1248, 96},
        {424, -88},    {-88, 24},    {0, 0},
    };
    std::vector<std::pair<Word16, Word16>> low(20, {0, 0}), high(20, {0, 0});
    low[0] = {16384, 0};
    high[0] = {0, 16384};
    const auto yl = synthesise(low);
    const auto yh = synthesise(high);
    for (int k = 0; k < 20; ++k) {
        const int w0 = k < 13 ? want[k][0] : 0, w1 = k < 13 ? want[k][1] : 0;
        EXPECT_EQ(yl[2 * k], w0) << "pair " << k;
        EXPECT_EQ(yl[2 * k + 1], w1) << "pair " << k;
        // A higher-band impulse flips every earlier sample and keeps every later one.
        EXPECT_EQ(yh[2 * k], -w0) << "pair " << k;
        EXPECT_EQ(yh[2 * k + 1], w1) << "pair " << k;
    }
}

// Constant band pairs that saturate the sum/difference words or the output shift.
struct SynthSatCase { Word16 rl, rh; int y0, y1; };
constexpr SynthSatCase kSynthSat[] = {
    {32767, 32767, 0, 32767},
    {-32768, 32767, -32768, -2},
    {-32768, -32768, 0, -32768},
    {32767, -32768, 32767, -2},
};

TEST(QmfSynthesis, SaturatingInputs) {
    for (const auto &c : kSynthSat) {
        const auto y = synthesise(std::vector<std::pair<Word16, Word16>>(30, {c.rl, c.rh}));
        for (int k = 11; k < 30; ++k) {
            EXPECT_EQ(y[2 * k], c.y0) << c.rl << "," << c.rh << " pair " << k;
            EXPECT_EQ(y[2 * k + 1], c.y1) << c.rl << "," << c.rh << " pair " << k;
        }
    }
}

TEST(QmfSynthesis, BufferedRunEqualsPerPairCalls) {
    std::mt19937 rng(722);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int trial = 0; trial < 20; ++trial) {
        constexpr int n = 50;
        // Odd trials use full-scale pairs so that the sum and difference words saturate.
        const int range = trial % 2 ? 32768 : 16384;
        std::uniform_int_distribution<int> band(-range, range - 1);
        QmfDelay start;
        for (auto &v : start.w) v = static_cast<Word16>(band(rng));
        std::vector<std::pair<Word16, Word16>> pairs;
        for (int k = 0; k < n; ++k)
            pairs.emplace_back(static_cast<Word16>(band(rng)), static_cast<Word16>(band(rng)));

        QmfDelay perPair = start;
        Word16 want[2 * n];
        for (int k = 0; k < n; ++k) qmf_synthesis(pairs[k].first, pairs[k].second, &want[2 * k], &want[2 * k + 1], &perPair);

        QmfDelay buffered = start;
        Word16 work[2 * n + 22];
        std::memcpy(work + 2 * n, buffered.w + 2, 22 * sizeof(Word16));
        Word16 got[2 * n + 1];
        got[2 * n] = static_cast<Word16>(any(rng));  // guard word: must stay untouched
        const Word16 guard = got[2 * n];
        Word16 *cursor = work + 2 * n;
        Word16 *outCursor = got;
        for (int k = 0; k < n; ++k) qmf_synthesis_buffered(pairs[k].first, pairs[k].second, &cursor, &outCursor);
        ASSERT_EQ(cursor, work);
        ASSERT_EQ(outCursor, got + 2 * n);
        std::memcpy(buffered.w + 2, work, 22 * sizeof(Word16));

        for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(got[i], want[i]) << "trial " << trial << " sample " << i;
        EXPECT_EQ(got[2 * n], guard);
        for (int i = 2; i < 24; ++i) EXPECT_EQ(buffered.w[i], perPair.w[i]) << "trial " << trial << " w[" << i << "]";
    }
}

// Analysis straight into synthesis gives the input back 22 samples later. Tones of amplitude
// 8000 starting at phase 0; the bound holds for these (it is not met at every frequency near
// 760 Hz: exactly 760 Hz reaches 8).
struct RoundTripCase { const char *name; double period; int bound; };
const RoundTripCase kRoundTrip[] = {
    {"750 Hz", 16000.0 / 750.0, 7},
    {"21-sample period (761.9 Hz)", 21.0, 7},
};

TEST(QmfRoundTrip, ToneReturnsDelayedBy22) {
    for (const auto &c : kRoundTrip) {
        constexpr int n = 4000;
        std::vector<Word16> x(n), y(n);
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] = static_cast<Word16>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * i / c.period)));
        QmfDelay analysis = fresh_analysis();
        QmfDelay synthesis{};
        for (int k = 0; k < n / 2; ++k) {
            Word16 xl = 0, xh = 0;
            qmf_analysis(0, x[2 * k + 1], x[2 * k], &xl, &xh, &analysis);
            qmf_synthesis(xl, xh, &y[2 * k], &y[2 * k + 1], &synthesis);
        }
        int worst = 0;
        for (int i = 44; i < n; ++i) worst = std::max(worst, std::abs(y[i] - x[i - 22]));
        EXPECT_LE(worst, c.bound) << c.name;
    }
}
