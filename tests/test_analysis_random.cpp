// SPDX-License-Identifier: Apache-2.0
// Randomised histories through the whole first-lost-frame analysis: results stay in range and
// agree with the stages run on their own. Each stage also runs on buffers of exactly the size
// it may read, so that a sanitizer build reports any access outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "interface/state.h"
#include "plc/classify.h"
#include "plc/lpc.h"
#include "plc/pitch.h"

namespace {

using g722::Word16;

class History {
public:
    explicit History(uint32_t seed) : rng_(seed) {}

    // One random 297-sample history of a randomly chosen kind.
    std::vector<Word16> next() {
        std::vector<Word16> h(297, 0);
        const int kind = static_cast<int>(u() % 10);
        switch (kind) {
        case 0:  // uniform over the whole range
            for (auto &v : h) v = word();
            break;
        case 1:  // full scale, random signs
            for (auto &v : h) v = u() % 2 ? Word16{32767} : Word16{-32768};
            break;
        case 2:  // silence
            break;
        case 3: {  // sparse pulses of any amplitude
            const uint32_t count = 1 + u() % 6;
            for (uint32_t k = 0; k < count; ++k) h[u() % 297] = word();
            break;
        }
        case 4: {  // tone of any frequency, possibly clipped
            const double hz = 20.0 + u() % 3980, amp = 100.0 + u() % 90000;
            for (int n = 0; n < 297; ++n) h[n] = clamp(amp * std::sin(2 * std::numbers::pi * hz * n / 8000));
            break;
        }
        case 5: {  // pulse train, periods around the whole lag range
            const int period = 8 + static_cast<int>(u() % 160), phase = static_cast<int>(u() % 160);
            const Word16 amp = word();
            for (int n = 0; n < 297; ++n) h[n] = (n + phase) % period == 0 ? amp : Word16{0};
            break;
        }
        case 6: {  // square wave
            const int period = 2 + static_cast<int>(u() % 200);
            const Word16 amp = static_cast<Word16>(u() % 32768);
            for (int n = 0; n < 297; ++n) h[n] = n % period < period / 2 ? amp : static_cast<Word16>(-amp);
            break;
        }
        case 7:  // low-level noise
            for (auto &v : h) v = static_cast<Word16>(static_cast<int>(u() % 7) - 3);
            break;
        case 8: {  // a constant, including the extremes
            const Word16 c = u() % 4 == 0 ? (u() % 2 ? Word16{32767} : Word16{-32768}) : word();
            std::fill(h.begin(), h.end(), c);
            break;
        }
        default: {  // silence, then a loud burst from a random position
            const int from = static_cast<int>(u() % 297);
            for (int n = from; n < 297; ++n) h[n] = word();
            break;
        }
        }
        return h;
    }

    Word16 word() { return static_cast<Word16>(static_cast<int>(u() % 65536) - 32768); }

private:
    uint32_t u() { return static_cast<uint32_t>(rng_()); }
    static Word16 clamp(double v) { return static_cast<Word16>(std::max(-32768.0, std::min(32767.0, std::trunc(v)))); }
    std::mt19937 rng_;
};

// Histories that reach the ends of the lag range and the doubling of a weak short lag.
std::vector<std::vector<Word16>> extreme_histories() {
    std::vector<std::vector<Word16>> out;
    std::vector<Word16> h(297);
    for (int n = 0; n < 297; ++n) h[n] = static_cast<Word16>(std::trunc(10000 * std::sin(2 * std::numbers::pi * 1000 * n / 8000)));
    out.push_back(h);  // lag 16
    for (int n = 0; n < 297; ++n) h[n] = (n - 9) % 142 == 0 ? Word16{8000} : Word16{0};
    out.push_back(h);  // lag 142
    for (uint32_t seed : {11u, 19u, 38u}) {  // weak refined lags 22, 26, 23: doubled
        uint32_t s = seed;
        for (int n = 9; n < 297; ++n) {
            s = s * 1664525u + 1013904223u;
            h[n] = static_cast<Word16>(static_cast<int>((s >> 16) % 2001u) - 1000);
        }
        out.push_back(h);
    }
    return out;
}

struct Outcome {
    Word16 lag, cls;
};

Outcome analyse(const std::vector<Word16> &hist, Word16 nbLow, Word16 nbHigh, std::mt19937 &rng) {
    auto st = std::make_unique<g722::DecoderState>();
    std::memset(st.get(), 0, sizeof *st);
    g722::ConcealState &cs = st->conceal;
    cs.frameLen = 80;
    cs.lowHistLen = 297;
    cs.excHistLen = 289;
    cs.lagGuard = 2;
    std::copy(hist.begin(), hist.end(), cs.lowHist);
    for (auto &v : cs.excHist) v = static_cast<Word16>(static_cast<uint32_t>(rng()));  // stale excitation
    st->lowBand.nb = nbLow;
    st->highBand.nb = nbHigh;

    g722::analyze_history(st.get());

    // Each stage again, on buffers of exactly the size it may read.
    std::vector<Word16> newest(hist.end() - 288, hist.end());
    Word16 corr = -1;
    const Word16 lag = g722::pitch_estimate(newest.data(), &corr);
    EXPECT_GE(lag, 16);
    EXPECT_LE(lag, 142);
    EXPECT_GE(corr, 0);

    std::vector<Word16> frame(hist.end() - 80, hist.end()), rHi(9), rLo(9), a(9, 0);
    Word16 unstable = -1;
    g722::lpc_autocorr(frame.data(), rHi.data(), rLo.data(), 8, 80);
    g722::lpc_lag_window(rHi.data(), rLo.data(), 8);
    g722::lpc_levinson(rHi.data(), rLo.data(), &unstable, 8, a.data());
    EXPECT_TRUE(unstable == 0 || unstable == 1);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), cs.lpc));
    std::vector<Word16> dec(hist.end() - 72, hist.end());
    g722::lpc_autocorr(dec.data(), rHi.data(), rLo.data(), 2, 72);

    g722::ConcealState residual = cs;
    g722::lpc_residual(&residual);
    std::vector<Word16> low(hist), exc(residual.excHist, residual.excHist + 289);
    Word16 classLag = lag;
    const Word16 cls = g722::classify_signal(corr, nbLow, nbHigh, low.data(), 297, exc.data(), 289, &classLag);

    // The driver agrees with its stages.
    EXPECT_EQ(cs.sigClass, cls);
    EXPECT_EQ(cs.pitchLag, classLag);
    EXPECT_TRUE(std::equal(exc.begin(), exc.end(), cs.excHist));
    EXPECT_TRUE(std::equal(cs.synthMem, cs.synthMem + 8, hist.begin() + 289));
    EXPECT_TRUE(cls == 0 || cls == 1 || cls == 3 || cls == 5 || cls == 7) << cls;
    EXPECT_EQ(cs.pitchLag, cls == 1 && lag < 32 ? 2 * lag : lag);
    EXPECT_TRUE(std::equal(hist.begin(), hist.end(), cs.lowHist));  // history is only read
    return {cs.pitchLag, cls};
}

TEST(AnalysisRandom, RangesAndAgreementOverRandomHistories) {
    std::mt19937 rng(20240611);
    History gen(7);
    std::set<Word16> lags, classes;
    auto run = [&](const std::vector<Word16> &h, Word16 nbLow, Word16 nbHigh) {
        const Outcome o = analyse(h, nbLow, nbHigh, rng);
        lags.insert(o.lag);
        classes.insert(o.cls);
    };
    // The extremes also with the higher band louder, so that the limiting of classes 5 and 7
    // runs over the longest period.
    for (const auto &h : extreme_histories()) run(h, 0, 0), run(h, 0, 1);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::vector<Word16> h = gen.next();
        // Scale factors of any value, including both extremes and equal ones.
        Word16 nbLow = gen.word(), nbHigh = gen.word();
        if (iter % 5 == 0) nbHigh = nbLow;
        if (iter % 7 == 0) nbLow = 32767, nbHigh = -32768;
        run(h, nbLow, nbHigh);
        if (::testing::Test::HasFailure()) break;  // one failing history is enough to report
    }
    // The histories reached both ends of the lag range and every class.
    EXPECT_TRUE(lags.count(16) && lags.count(142));
    EXPECT_EQ(classes, (std::set<Word16>{0, 1, 3, 5, 7}));
}

}  // namespace
