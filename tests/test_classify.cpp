// SPDX-License-Identifier: Apache-2.0
// Analysis driver and classification: whole-history examples, the LPC residual, the class
// decision and the in-place limiting of the last pitch period.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "interface/state.h"
#include "plc/classify.h"
#include "plc/pitch.h"

namespace {

using g722::Word16;

std::unique_ptr<g722::DecoderState> decoder_with_history(const std::function<double(int)> &entry,
                                                         Word16 nbLow, Word16 nbHigh) {
    auto st = std::make_unique<g722::DecoderState>();
    std::memset(st.get(), 0, sizeof *st);
    g722::ConcealState &cs = st->conceal;
    cs.frameLen = 80;
    cs.lowHistLen = 297;
    cs.excHistLen = 289;
    cs.lagGuard = 2;
    cs.sigClass = 5;
    for (int n = 0; n < 297; ++n) cs.lowHist[n] = static_cast<Word16>(std::trunc(entry(n)));
    std::fill(std::begin(cs.excHist), std::end(cs.excHist), Word16{-999});  // all rewritten
    st->lowBand.nb = nbLow;
    st->highBand.nb = nbHigh;
    return st;
}

double sine(double amp, double hz, int n) { return amp * std::sin(2 * std::numbers::pi * hz * n / 8000); }

struct Limited {
    int index;
    Word16 value;
};

struct HistoryCase {
    const char *name;
    std::function<double(int)> entry;  // lowHist entry n, truncated toward zero
    Word16 nbLow, nbHigh;
    Word16 cls, lag;
    bool checkLimited;                 // excHist = plain residual except the entries below
    std::vector<Limited> limited;
};

const HistoryCase kHistories[] = {
    {"silence", [](int) { return 0.0; }, 0, 0, 5, 72, true, {}},
    {"silence, higher band louder", [](int) { return 0.0; }, 0, 1, 7, 72, true, {}},
    {"250 Hz", [](int n) { return sine(10000, 250, n); }, 0, 0, 0, 32, true, {}},
    {"250 Hz, higher band louder", [](int n) { return sine(10000, 250, n); }, 100, 200, 5, 32, true, {}},
    {"growing 250 Hz", [](int n) { return 3000 * std::pow(1.003, n) * sine(1, 250, n); }, 100, 200, 5, 32,
     true, {{265, -72}, {266, -72}, {267, -72}, {268, -72}, {281, 75}, {282, 75}, {283, 75}, {284, 75}}},
    {"2500 Hz, lag 16 doubled", [](int n) { return sine(10000, 2500, n); }, 0, 0, 1, 32, true, {}},
    {"2100 Hz, lag 80 kept", [](int n) { return sine(10000, 2100, n); }, 0, 0, 1, 80, true, {}},
    {"step after silence", [](int n) { return n >= 277 ? 10000.0 : 0.0; }, 0, 0, 3, 72, false, {}},
    {"pulses every 60", [](int n) { return n % 60 == 0 ? 8000.0 : 0.0; }, 0, 0, 0, 60, true, {}},
};

TEST(AnalyzeHistory, Examples) {
    for (const auto &c : kHistories) {
        auto st = decoder_with_history(c.entry, c.nbLow, c.nbHigh);
        g722::ConcealState &cs = st->conceal;
        g722::analyze_history(st.get());
        EXPECT_EQ(cs.sigClass, c.cls) << c.name;
        EXPECT_EQ(cs.pitchLag, c.lag) << c.name;
        EXPECT_EQ(cs.lpc[0], 4096) << c.name;
        EXPECT_TRUE(std::equal(cs.synthMem, cs.synthMem + 8, cs.lowHist + 289)) << c.name;
        if (!c.checkLimited) continue;
        g722::ConcealState plain = cs;
        g722::lpc_residual(&plain);
        for (auto l : c.limited) plain.excHist[l.index] = l.value;
        for (int i = 0; i < 289; ++i) EXPECT_EQ(cs.excHist[i], plain.excHist[i]) << c.name << " entry " << i;
    }
}

TEST(AnalyzeHistory, ExampleDetails) {
    using Coefs = std::array<Word16, 9>;
    auto lpcOf = [](const g722::ConcealState &cs) {
        Coefs a;
        std::copy(cs.lpc, cs.lpc + 9, a.begin());
        return a;
    };
    // Silence: the predictor and residual are trivial.
    auto st = decoder_with_history([](int) { return 0.0; }, 0, 0);
    g722::analyze_history(st.get());
    EXPECT_EQ(lpcOf(st->conceal), (Coefs{4096, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(std::begin(st->conceal.excHist), std::end(st->conceal.excHist),
                            [](Word16 v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(st->conceal.synthMem), std::end(st->conceal.synthMem),
                            [](Word16 v) { return v == 0; }));

    // 250 Hz: the synthesis memory continues the last 8 samples.
    st = decoder_with_history([](int n) { return sine(10000, 250, n); }, 0, 0);
    g722::analyze_history(st.get());
    const Word16 wantMem[8] = {1950, 3826, 5555, 7071, 8314, 9238, 9807, 10000};
    EXPECT_TRUE(std::equal(wantMem, wantMem + 8, st->conceal.synthMem));

    // One pulse in the latest frame: a trivial predictor, so the residual is the signal.
    st = decoder_with_history([](int n) { return n % 60 == 0 ? 8000.0 : 0.0; }, 0, 0);
    Word16 corr;
    EXPECT_EQ(g722::pitch_estimate(st->conceal.lowHist + 9, &corr), 60);
    EXPECT_EQ(corr, 32767);
    g722::analyze_history(st.get());
    EXPECT_EQ(lpcOf(st->conceal), (Coefs{4096, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::equal(st->conceal.excHist, st->conceal.excHist + 289, st->conceal.lowHist + 8));

    // 2500 Hz: the estimator's lag 16 is what the classifier doubles.
    st = decoder_with_history([](int n) { return sine(10000, 2500, n); }, 0, 0);
    EXPECT_EQ(g722::pitch_estimate(st->conceal.lowHist + 9, &corr), 16);
}

// --- LPC residual ------------------------------------------------------------------------

struct ResidualCase {
    const char *name;
    std::array<Word16, 9> lpc;
    std::function<Word16(int)> entry;             // lowHist entry n
    std::function<Word16(int)> want;              // excHist entry i
};

const ResidualCase kResidual[] = {
    {"identity", {4096}, [](int n) { return Word16(n * 37 - 5000); }, [](int i) { return Word16((i + 8) * 37 - 5000); }},
    // a1 = -1: first difference of a ramp.
    {"first difference", {4096, -4096}, [](int n) { return Word16(n * 50); }, [](int) { return Word16{50}; }},
    // a8 = 1: entry 0 of excHist reaches back to lowHist entry 0 as filter memory.
    {"eighth lag", {4096, 0, 0, 0, 0, 0, 0, 0, 4096}, [](int n) { return Word16(n); },
     [](int i) { return Word16(2 * i + 8); }},
    // Rounding of the Q12 products: 0.5 * 3 = 1.5 rounds up; -0.5 * 3 = -1.5 rounds to -1.
    // Entry i of excHist belongs to lowHist entry i + 8, so a1 reads entry i + 7.
    {"half, rounding", {0, 2048}, [](int n) { return Word16(n % 2 == 0 ? 3 : -3); },
     [](int i) { return Word16(i % 2 == 0 ? -1 : 2); }},
    // Full-scale alternation through a1 = -1 saturates.
    {"saturation", {4096, -4096}, [](int n) { return n % 2 == 0 ? Word16{32767} : Word16{-32768}; },
     [](int i) { return i % 2 == 0 ? Word16{32767} : Word16{-32768}; }},
};

TEST(LpcResidual, FiltersTheWholeHistory) {
    for (const auto &c : kResidual) {
        g722::ConcealState cs{};
        cs.lowHistLen = 297;
        cs.excHistLen = 289;
        std::copy(c.lpc.begin(), c.lpc.end(), cs.lpc);
        for (int n = 0; n < 297; ++n) cs.lowHist[n] = c.entry(n);
        std::fill(std::begin(cs.excHist), std::end(cs.excHist), Word16{-999});
        g722::lpc_residual(&cs);
        for (int i = 0; i < 289; ++i) EXPECT_EQ(cs.excHist[i], c.want(i)) << c.name << " entry " << i;
    }
}

// --- class decision ----------------------------------------------------------------------

struct ClassCase {
    Word16 corr, nbLow, nbHigh, crossings, lagIn;
    Word16 cls, lagOut;
};

const ClassCase kClass[] = {
    {22937, 0, 0, 0, 40, 0, 40},        // periodic
    {22936, 0, 0, 0, 40, 5, 40},        // at the threshold: mixed
    {22937, 300, 301, 0, 40, 5, 40},    // periodic but the higher band is louder: mixed
    {22937, 301, 301, 0, 40, 0, 40},    // equal scale factors do not count as louder
    {0, 300, 301, 0, 40, 7, 40},        // weak and higher band louder
    {-32768, 32767, -32768, 0, 40, 5, 40},  // the comparison saturates, not wraps
    {32767, 0, 0, 19, 20, 0, 20},       // 19 crossings are not enough
    {32767, 0, 0, 20, 20, 1, 40},       // 20 crossings: class 1, short lag doubled
    {0, 0, 5, 25, 31, 1, 62},
    {0, 0, 0, 20, 32, 1, 32},           // lag 32 is not short
};

// A history whose latest frame has exactly the given number of downward crossings (up to 26);
// the pattern also holds steps that must not count: zero to negative, and upward.
std::vector<Word16> history_with_crossings(int crossings) {
    std::vector<Word16> h(297, 9);
    h[216] = 5;  // the first comparison uses entry 216
    for (int block = 0, i = 217; i + 3 <= 297; ++block, i += 3) {
        if (block < crossings) {
            h[i] = block % 2 == 0 ? Word16{0} : Word16{-3};  // positive to zero or negative
            h[i + 1] = -1;                                   // 0 -> -1 and -3 -> -1 do not count
        } else {
            h[i] = 2;
            h[i + 1] = 1;
        }
        h[i + 2] = 4;  // upward from -1: does not count
    }
    return h;
}

TEST(ClassifySignal, ClassAndLagDecision) {
    for (auto c : kClass) {
        const std::vector<Word16> low = history_with_crossings(c.crossings);
        std::vector<Word16> exc(289, 0);  // silent residual: nothing to limit
        Word16 lag = c.lagIn;
        const Word16 cls = g722::classify_signal(c.corr, c.nbLow, c.nbHigh, low.data(), 297, exc.data(), 289, &lag);
        EXPECT_EQ(cls, c.cls) << "corr " << c.corr << " nb " << c.nbLow << "/" << c.nbHigh << " zc " << c.crossings;
        EXPECT_EQ(lag, c.lagOut) << "corr " << c.corr << " zc " << c.crossings;
    }
}

// --- residual limiting -------------------------------------------------------------------

struct LimitCase {
    const char *name;
    Word16 reference;                 // magnitude of every sample of the period before
    Word16 sample;                    // a sample in the middle of the last period
    Word16 cls, limitedTo;
};

const LimitCase kLimit[] = {
    {"below the reference", 100, 100, 5, 100},
    {"above, less than 8 times", 100, 799, 5, 100},
    {"8 times: transient", 100, 800, 3, 100},
    {"negative 8 times: transient", 100, -800, 3, -100},
    {"negative, limited", 100, -101, 5, -100},
    {"zero reference: any sample counts", 0, 1, 3, 0},
    {"zero reference, negative", 0, -1, 3, 0},
    {"full scale against full scale", 32767, -32768, 5, -32768},
};

TEST(ClassifySignal, LimitsTheLastPeriodToThePeriodBefore) {
    constexpr Word16 P = 40, start = 289 - P, base = 289 - 2 * P;
    const std::vector<Word16> low = history_with_crossings(0);
    for (const auto &c : kLimit) {
        std::vector<Word16> exc(289, 0);
        for (int j = base - 2; j < start; ++j) exc[j] = j % 2 == 0 ? c.reference : Word16(-c.reference);
        exc[start + 20] = c.sample;
        const std::vector<Word16> before = exc;
        Word16 lag = P;
        EXPECT_EQ(g722::classify_signal(0, 0, 0, low.data(), 297, exc.data(), 289, &lag), c.cls) << c.name;
        EXPECT_EQ(exc[start + 20], c.limitedTo) << c.name;
        exc[start + 20] = before[start + 20];
        EXPECT_EQ(exc, before) << c.name;  // nothing else changes
        EXPECT_EQ(lag, P) << c.name;
    }
}

TEST(ClassifySignal, ReferenceIsTheFiveSamplesOnePeriodBefore) {
    // A single reference sample at offset d from the position one period before: within
    // -2..2 it sets the level (500 -> 100); at -3 or 3 the reference is 0 (transient, 500 -> 0).
    constexpr Word16 P = 40, start = 289 - P, base = 289 - 2 * P;
    const std::vector<Word16> low = history_with_crossings(0);
    for (int d = -3; d <= 3; ++d) {
        const bool inside = d >= -2 && d <= 2;
        std::vector<Word16> exc(289, 0);
        exc[base + 20 + d] = d % 2 == 0 ? Word16{100} : Word16{-100};
        exc[start + 20] = 500;
        Word16 lag = P;
        EXPECT_EQ(g722::classify_signal(0, 0, 0, low.data(), 297, exc.data(), 289, &lag), inside ? 5 : 3) << d;
        EXPECT_EQ(exc[start + 20], inside ? 100 : 0) << d;
    }
}

TEST(ClassifySignal, LimitingIsInPlaceAndAscending) {
    // P = 16: the windows of the last two samples reach the first samples of the current
    // period, which have already been limited (1000 -> 100), so 900 at i = 14 is limited too.
    constexpr Word16 P = 16, start = 289 - P, base = 289 - 2 * P;
    std::vector<Word16> exc(289, 0);
    for (int j = base; j < start; ++j) exc[j] = 100;
    exc[start + 0] = 1000;   // 10 times its reference: transient
    exc[start + 7] = -250;   // limited, not a transient
    exc[start + 14] = 900;   // reference window 269..273 includes start + 0
    exc[start + 15] = -50;   // below its reference: kept
    const std::vector<Word16> low = history_with_crossings(0);
    Word16 lag = P;
    EXPECT_EQ(g722::classify_signal(0, 0, 1, low.data(), 297, exc.data(), 289, &lag), 3);
    EXPECT_EQ(exc[start + 0], 100);
    EXPECT_EQ(exc[start + 7], -100);
    EXPECT_EQ(exc[start + 14], 100);
    EXPECT_EQ(exc[start + 15], -50);

    // The same period without the leading spike: the class stays 7 (higher band louder).
    std::fill(exc.begin(), exc.end(), 0);
    for (int j = base; j < start; ++j) exc[j] = 100;
    exc[start + 7] = -250;
    EXPECT_EQ(g722::classify_signal(0, 0, 1, low.data(), 297, exc.data(), 289, &lag), 7);
    EXPECT_EQ(exc[start + 7], -100);
}

TEST(ClassifySignal, PeriodicAndZeroCrossingClassesLeaveTheResidual) {
    const Word16 corrs[] = {32767, 0};
    const Word16 crossings[] = {0, 25};
    for (int k = 0; k < 2; ++k) {
        const std::vector<Word16> low = history_with_crossings(crossings[k]);
        std::vector<Word16> exc(289, 0);
        exc[280] = 5000;  // would be a transient over a silent period
        Word16 lag = 40;
        const Word16 cls = g722::classify_signal(corrs[k], 0, 0, low.data(), 297, exc.data(), 289, &lag);
        EXPECT_EQ(cls, k == 0 ? 0 : 1);
        EXPECT_EQ(exc[280], 5000) << "class " << cls;
    }
}

}  // namespace
