// SPDX-License-Identifier: Apache-2.0
// The concealment stages against the step-by-step model, stage by stage, on inputs chosen to
// reach both forms of every fast loop: signals quiet enough for the plain sums and loud enough
// for the saturating chains, predictors with small and with very large coefficients, gain
// parameters outside the per-class values. Whole-codec runs seldom reach the second forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec_buffers.h"
#include "conceal_fixture.h"
#include "golden/signals.h"
#include "interface/state.h"
#include "model/g722_model.h"
#include "decoder/decode_frame.h"
#include "plc/classify.h"
#include "plc/conceal_frame.h"
#include "plc/extrapolate.h"
#include "plc/fast_ops.h"
#include "plc/gain.h"
#include "plc/lpc.h"
#include "plc/pitch.h"
#include "plc/resync.h"


namespace {

using g722::ConcealState;
using g722::DecoderState;
using g722::Word16;
using g722_test::Rng;

// The model's records have the library's layout word for word: a state is handed over by a
// byte copy and compared as bytes.
static_assert(sizeof(g722_model::DecoderState) == sizeof(DecoderState));
g722_model::DecoderState to_model(const DecoderState &st) {
    g722_model::DecoderState m;
    std::memcpy(&m, &st, sizeof m);
    return m;
}
bool same(const DecoderState &lib, const g722_model::DecoderState &model) {
    return std::memcmp(&lib, &model, sizeof lib) == 0;
}

// A random signal at a random level: a tone, noise, pulses or full-scale squares, scaled by
// 2^-k or boosted and clipped, so that sums fall on both sides of the 32-bit range.
void random_signal(Word16 *x, int n, Rng &rng) {
    const int kind = static_cast<int>(rng.below(5));
    const double period = 16 + rng.below(140);
    const int shift = static_cast<int>(rng.below(9));
    const bool boost = rng.below(4) == 0;
    for (int i = 0; i < n; ++i) {
        int64_t v;
        switch (kind) {
            case 0: v = static_cast<int64_t>(30000 * std::sin(6.283185307 * i / period)); break;
            case 1: v = rng.sample(); break;
            case 2: v = static_cast<int>(i % static_cast<int>(period)) == 0 ? rng.sample() : 0; break;
            case 3: v = (i / 7) % 2 ? 32767 : -32768; break;
            default: v = static_cast<int64_t>(20000 * std::sin(6.283185307 * i / period)) + rng.sample() / 8; break;
        }
        v >>= shift;
        if (boost) v *= 4;
        x[i] = g722_test::clamp16(v);
    }
}

// Random LPC coefficients a[0] = 4096 (or 0, as before any analysis), the others up to the
// given magnitude.
void random_lpc(Word16 *a, int32_t magnitude, Rng &rng) {
    a[0] = rng.below(8) == 0 ? Word16{0} : Word16{4096};
    for (int k = 1; k <= 8; ++k)
        a[k] = static_cast<Word16>(static_cast<int32_t>(rng.below(2 * static_cast<uint32_t>(magnitude) + 1)) - magnitude);
}

TEST(PlcFastOps, MatchTheOperators) {
    Rng rng(11);
    const int32_t edges[] = {0, 1, -1, 2, -2, 0x3FFFFFFF, 0x40000000, -0x40000000, -0x40000001,
                             g722::MAX_32, g722::MIN_32, 0x7FFF8000, -32768, 32767, 4095, 4096, -4097};
    for (int32_t L : edges) {
        EXPECT_EQ(g722::norm_l_fast(L), g722::norm_l(L)) << L;
        EXPECT_EQ(g722::round_shl3(L), g722::round(g722::L_shl(L, 3))) << L;
    }
    for (int i = 0; i < 200000; ++i) {
        const int32_t L = static_cast<int32_t>(rng.next()) >> rng.below(32);
        ASSERT_EQ(g722::norm_l_fast(L), g722::norm_l(L)) << L;
        ASSERT_EQ(g722::round_shl3(L), g722::round(g722::L_shl(L, 3))) << L;
        const Word16 a = static_cast<Word16>(rng.sample() >> rng.below(16));
        const Word16 b = static_cast<Word16>(rng.sample() >> rng.below(16));
        ASSERT_EQ(g722::div_s_fast(a, b), g722::div_s(a, b)) << a << " / " << b;
        const Word16 dhi = static_cast<Word16>(16384 + rng.below(16384));
        const Word16 dlo = static_cast<Word16>(rng.below(32768));
        ASSERT_EQ(g722::Div_32_fast(L, dhi, dlo), g722::Div_32(L, dhi, dlo)) << L;
    }
    for (Word16 b : {Word16{1}, Word16{2}, Word16{3}, Word16{16383}, Word16{32767}})
        for (Word16 a : {Word16{0}, Word16{1}, static_cast<Word16>(b - 1), b})
            EXPECT_EQ(g722::div_s_fast(a, b), g722::div_s(a, b)) << a << " / " << b;
}

TEST(PlcStagesDiff, PitchPrefilterFromAnyState) {
    Rng rng(99);
    for (int i = 0; i < 200000; ++i) {
        Word16 lib[3] = {rng.sample(), rng.sample(), rng.sample()};
        if (i % 2) lib[2] = static_cast<Word16>(rng.below(32768));  // as L_Extract leaves it
        Word16 ref[3] = {lib[0], lib[1], lib[2]};
        const Word16 x = rng.sample();
        ASSERT_EQ(g722::pitch_prefilter(&lib[0], &lib[1], &lib[2], x),
                  g722_model::pitch_prefilter(&ref[0], &ref[1], &ref[2], x)) << i;
        ASSERT_EQ(std::memcmp(lib, ref, sizeof lib), 0) << i;
    }
}

TEST(PlcStagesDiff, PitchEstimate) {
    Rng rng(101);
    for (int trial = 0; trial < 3000; ++trial) {
        Word16 x[288];
        random_signal(x, 288, rng);
        Word16 corrLib = -1, corrModel = -1;
        const Word16 lagLib = g722::pitch_estimate(x, &corrLib);
        const Word16 lagModel = g722_model::pitch_estimate(x, &corrModel);
        ASSERT_EQ(lagLib, lagModel) << "trial " << trial;
        ASSERT_EQ(corrLib, corrModel) << "trial " << trial;
    }
}

// Inputs at the edge of the pre-filter's test-free range (+-16383) and just past it: the
// largest swings the filter sees (alternating extremes, steps, single flips), where its
// output comes closest to the 32-bit range.
TEST(PlcStagesDiff, PitchEstimateAtThePreFilterRangeEdge) {
    struct Edge {
        int peak;   // largest magnitude
        int run;    // samples per half period (0: a single flip in the middle)
    };
    const Edge edges[] = {{16383, 1}, {16384, 1}, {16383, 3}, {16384, 7}, {16383, 0}, {16384, 0},
                          {32767, 1}, {32767, 40}, {16383, 144}};
    for (const Edge &e : edges) {
        for (int sign = -1; sign <= 1; sign += 2) {
            Word16 x[288];
            for (int i = 0; i < 288; ++i) {
                const bool high = e.run == 0 ? i >= 144 : (i / e.run) % 2 == 0;
                const int v = (high ? 1 : -1) * sign * e.peak;
                x[i] = static_cast<Word16>(v < -32768 ? -32768 : v);
            }
            Word16 corrLib = -1, corrModel = -1;
            EXPECT_EQ(g722::pitch_estimate(x, &corrLib), g722_model::pitch_estimate(x, &corrModel))
                << e.peak << " " << e.run << " " << sign;
            EXPECT_EQ(corrLib, corrModel) << e.peak << " " << e.run << " " << sign;
        }
    }
}

TEST(PlcStagesDiff, AutocorrelationAndRecursion) {
    Rng rng(202);
    for (int trial = 0; trial < 3000; ++trial) {
        Word16 x[80];
        random_signal(x, 80, rng);
        const Word16 m = trial % 2 ? Word16{8} : Word16{2};
        const Word16 n = m == 8 ? Word16{80} : Word16{72};
        Word16 hiLib[9], loLib[9], hiModel[9], loModel[9];
        g722::lpc_autocorr(x, hiLib, loLib, m, n);
        g722_model::lpc_autocorr(x, hiModel, loModel, m, n);
        for (int k = 0; k <= m; ++k) {
            ASSERT_EQ(hiLib[k], hiModel[k]) << "trial " << trial << " lag " << k;
            ASSERT_EQ(loLib[k], loModel[k]) << "trial " << trial << " lag " << k;
        }
        // The recursion on these and on random normalised correlations.
        if (trial % 3 == 0) {
            hiLib[0] = static_cast<Word16>(16384 + rng.below(16384));
            for (int k = 1; k <= m; ++k) hiLib[k] = static_cast<Word16>(rng.sample() / 2);
            // Low words as L_Extract leaves them (0..32767), or anything at all.
            for (int k = 0; k <= m; ++k)
                loLib[k] = trial % 2 ? static_cast<Word16>(rng.below(32768)) : rng.sample();
        }
        Word16 aLib[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, aModel[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        Word16 uLib = -1, uModel = -1;
        g722::lpc_levinson(hiLib, loLib, &uLib, m, aLib);
        g722_model::lpc_levinson(hiLib, loLib, &uModel, m, aModel);
        ASSERT_EQ(uLib, uModel) << "trial " << trial;
        ASSERT_EQ(std::memcmp(aLib, aModel, sizeof aLib), 0) << "trial " << trial;
    }
}

// Order-8 lag window and recursion on correlations over the whole 16-bit range, where the
// products meet their saturation points: fixed extreme rows, then random ones with low words
// as L_Extract leaves them or anything at all.
TEST(PlcStagesDiff, LagWindowAndRecursionAtFullScale) {
    struct Row {
        const char *name;
        Word16 hi1to8[8];
    };
    const Row rows[] = {
        {"all -32768", {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768}},
        {"all 32767", {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767}},
        {"alternating ends", {32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768}},
        {"decaying", {30000, 25000, 20000, 15000, 10000, 5000, 2000, 1000}},
        {"first lag at the top", {32767, 0, 0, 0, 0, 0, 0, 0}},
    };
    Rng rng(707);
    for (int trial = 0; trial < 3000; ++trial) {
        Word16 hi[9], lo[9];
        const size_t nRows = sizeof rows / sizeof rows[0];
        hi[0] = static_cast<Word16>(16384 + rng.below(16384));
        for (int k = 1; k <= 8; ++k)
            hi[k] = trial < static_cast<int>(2 * nRows) ? rows[trial % nRows].hi1to8[k - 1] : rng.sample();
        for (int k = 0; k <= 8; ++k)
            lo[k] = trial % 4 == 3 ? rng.sample() : static_cast<Word16>(trial % 2 ? rng.below(32768) : 32767 * (k % 2));
        Word16 hiModel[9], loModel[9];
        std::memcpy(hiModel, hi, sizeof hi);
        std::memcpy(loModel, lo, sizeof lo);
        const std::string where = "trial " + std::to_string(trial) + (trial < static_cast<int>(2 * nRows) ? std::string(", ") + rows[trial % nRows].name : "");
        g722::lpc_lag_window(hi, lo, 8);
        g722_model::lpc_lag_window(hiModel, loModel, 8);
        ASSERT_EQ(std::memcmp(hi, hiModel, sizeof hi), 0) << where;
        ASSERT_EQ(std::memcmp(lo, loModel, sizeof lo), 0) << where;

        Word16 aLib[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, aModel[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        Word16 uLib = -1, uModel = -1;
        g722::lpc_levinson(hi, lo, &uLib, 8, aLib);
        g722_model::lpc_levinson(hi, lo, &uModel, 8, aModel);
        ASSERT_EQ(uLib, uModel) << where;
        ASSERT_EQ(std::memcmp(aLib, aModel, sizeof aLib), 0) << where;
    }
}

// The limiting of the last period over every period length (including those below the
// sixteen-sample blocks and lengths that leave a partial block), residuals with and without
// transients, at full scale and with -32768 among them; the classes that limit (mixed and
// higher band) from a history without zero crossings.
TEST(PlcStagesDiff, ClassifierLimitsEveryPeriodLength) {
    Rng rng(808);
    std::vector<Word16> low(297, 1000);
    for (int trial = 0; trial < 2000; ++trial) {
        const Word16 lag = static_cast<Word16>(trial < 141 ? 3 + trial : 3 + rng.below(141));
        Word16 exc[289];
        const int kind = static_cast<int>(rng.below(3));
        for (int i = 0; i < 289; ++i) {
            Word16 v = static_cast<Word16>(static_cast<int32_t>(rng.sample()) >> rng.below(12));
            if (kind == 1 && rng.below(10) == 0) v = rng.below(2) ? Word16{32767} : Word16{-32768};
            if (kind == 2 && i >= 289 - lag && rng.below(6) == 0) v = static_cast<Word16>(v * 8 > 32767 ? 32767 : (v * 8 < -32768 ? -32768 : v * 8));
            exc[i] = v;
        }
        Word16 excModel[289];
        std::memcpy(excModel, exc, sizeof exc);
        Word16 lagLib = lag, lagModel = lag;
        const Word16 nbHigh = static_cast<Word16>(trial % 2);
        const Word16 clsLib = g722::classify_signal(0, 0, nbHigh, low.data(), 297, exc, 289, &lagLib);
        const Word16 clsModel = g722_model::classify_signal(0, 0, nbHigh, low.data(), 297, excModel, 289, &lagModel);
        ASSERT_EQ(clsLib, clsModel) << "trial " << trial << " lag " << lag;
        ASSERT_EQ(lagLib, lagModel) << "trial " << trial << " lag " << lag;
        ASSERT_EQ(std::memcmp(exc, excModel, sizeof exc), 0) << "trial " << trial << " lag " << lag;
    }
}

TEST(PlcStagesDiff, ResidualAndSynthesis) {
    Rng rng(303);
    const int32_t magnitudes[] = {2000, 8000, 20000, 32768};
    for (int trial = 0; trial < 4000; ++trial) {
        DecoderState st = g722_test::initial_decoder_state();
        ConcealState &cs = st.conceal;
        random_signal(cs.lowHist, 297, rng);
        random_lpc(cs.lpc, magnitudes[trial % 4], rng);
        if (trial % 4 == 3) cs.lpc[1 + rng.below(8)] = -32768;
        g722_model::DecoderState ref = to_model(st);

        g722::lpc_residual(&cs);
        g722_model::lpc_residual(&ref.conceal);
        ASSERT_TRUE(same(st, ref)) << "residual, trial " << trial;

        // A synthesis run behind random memory, with a random lag and offset.
        cs.pitchLag = static_cast<Word16>(16 + rng.below(128));
        ref.conceal.pitchLag = cs.pitchLag;
        Word16 excLib[224], excModel[224], yLib[88], yModel[88];
        random_signal(excLib, 224, rng);
        random_signal(yLib, 8, rng);
        std::memcpy(excModel, excLib, sizeof excLib);
        std::memcpy(yModel, yLib, sizeof yLib);
        const Word16 n = static_cast<Word16>(1 + rng.below(80));
        Word16 signLib = static_cast<Word16>(static_cast<int>(rng.below(3)) - 1), signModel = signLib;
        g722::synth_run(&cs, excLib + 144, yLib + 8, n, &signLib);
        g722_model::synth_run(&ref.conceal, excModel + 144, yModel + 8, n, &signModel);
        ASSERT_EQ(signLib, signModel) << "synthesis, trial " << trial;
        ASSERT_EQ(std::memcmp(excLib, excModel, sizeof excLib), 0) << "synthesis, trial " << trial;
        ASSERT_EQ(std::memcmp(yLib, yModel, sizeof yLib), 0) << "synthesis, trial " << trial;
    }
}

TEST(PlcStagesDiff, GainSchemes) {
    Rng rng(404);
    for (int trial = 0; trial < 20000; ++trial) {
        DecoderState st = g722_test::initial_decoder_state();
        ConcealState &cs = st.conceal;
        // Mostly the per-class values, sometimes anything at all.
        const bool wild = trial % 3 == 0;
        const Word16 steps[] = {1, 2, 4};
        cs.fadeStep = wild ? static_cast<Word16>(rng.sample() >> rng.below(16)) : steps[rng.below(3)];
        cs.fadeDec1 = wild ? static_cast<Word16>(rng.sample() >> rng.below(16)) : static_cast<Word16>(rng.below(410));
        cs.fadeDec2 = wild ? static_cast<Word16>(rng.sample() >> rng.below(16)) : static_cast<Word16>(rng.below(20));
        cs.fadeDec3 = wild ? static_cast<Word16>(rng.sample() >> rng.below(16)) : static_cast<Word16>(rng.below(400));
        Word16 count = wild ? static_cast<Word16>(rng.sample() >> rng.below(16)) : static_cast<Word16>(rng.below(400));
        Word16 gain = wild ? rng.sample() : static_cast<Word16>(rng.below(32768));
        Word16 src[80], dstLib[80], dstModel[80];
        random_signal(src, 80, rng);
        const Word16 n = static_cast<Word16>(rng.below(81));
        g722_model::DecoderState ref = to_model(st);
        Word16 countModel = count, gainModel = gain;
        g722::fade_ramp(&cs, src, dstLib, n, &count, &gain);
        g722_model::fade_ramp(&ref.conceal, src, dstModel, n, &countModel, &gainModel);
        ASSERT_EQ(count, countModel) << "trial " << trial;
        ASSERT_EQ(gain, gainModel) << "trial " << trial;
        ASSERT_EQ(std::memcmp(dstLib, dstModel, static_cast<size_t>(n) * 2), 0) << "trial " << trial;

        const Word16 dec = wild ? static_cast<Word16>(rng.sample() >> rng.below(16)) : static_cast<Word16>(rng.below(410));
        g722::fade_linear(&cs, dec, src, dstLib, &count, &gain);
        g722_model::fade_linear(&ref.conceal, dec, src, dstModel, &countModel, &gainModel);
        ASSERT_EQ(count, countModel) << "linear, trial " << trial;
        ASSERT_EQ(gain, gainModel) << "linear, trial " << trial;
        ASSERT_EQ(std::memcmp(dstLib, dstModel, sizeof dstLib), 0) << "linear, trial " << trial;
    }
}

// Whole states through the analysis, both extrapolations and the re-synchronisation.
TEST(PlcStagesDiff, AnalysisExtrapolationResync) {
    Rng rng(505);
    for (int trial = 0; trial < 2000; ++trial) {
        DecoderState st = g722_test::initial_decoder_state();
        ConcealState &cs = st.conceal;
        random_signal(cs.lowHist, 297, rng);
        random_signal(cs.highHist, 160, rng);
        for (auto &w : st.synthesisDelay.w) w = rng.sample();
        cs.hpfMem[0] = rng.sample();
        cs.hpfMem[1] = rng.sample();
        st.lowBand.nb = static_cast<Word16>(rng.below(20000));
        st.highBand.nb = static_cast<Word16>(rng.below(20000));
        cs.highFadeCount = static_cast<Word16>(rng.below(400));
        if (trial % 5 == 0) random_lpc(cs.lpc, 32768, rng);  // kept when the recursion stops early
        g722_model::DecoderState ref = to_model(st);

        g722::analyze_history(&st);
        g722_model::analyze_history(&ref);
        ASSERT_TRUE(same(st, ref)) << "analysis, trial " << trial;
        if (trial % 3 == 0) {  // also large coefficients in the synthesis
            random_lpc(cs.lpc, 32768, rng);
            std::memcpy(ref.conceal.lpc, cs.lpc, sizeof cs.lpc);
        }

        Word16 *frame = cs.lowHist + 217;
        g722::extrapolate_low(&cs, frame, 80);
        g722::extrapolate_low(&cs, cs.lowCarry, 80);
        g722_model::extrapolate_low(&ref.conceal, ref.conceal.lowHist + 217, 80);
        g722_model::extrapolate_low(&ref.conceal, ref.conceal.lowCarry, 80);
        ASSERT_TRUE(same(st, ref)) << "extrapolation, trial " << trial;

        Word16 outLib[160], outModel[160];
        g722::resync_after_conceal(&st, frame, cs.highHist + 80, 80, outLib);
        g722_model::resync_after_conceal(&ref, ref.conceal.lowHist + 217,
                                         ref.conceal.highHist + 80, 80, outModel);
        ASSERT_EQ(std::memcmp(outLib, outModel, sizeof outLib), 0) << "resync, trial " << trial;
        ASSERT_TRUE(same(st, ref)) << "resync, trial " << trial;
    }
}

// A decoder state as a real stream leaves it (band records and synthesis line reachable), with
// the concealment block's signals and counters then drawn at random.
DecoderState decoded_state(Rng &rng) {
    g722_test::DecoderBuffer dec;
    EXPECT_EQ(dec.init(), 0);
    const int frames = 1 + static_cast<int>(rng.below(6));
    const auto bytes = g722_test::random_bytes(frames, rng.next());
    Word16 out[160];
    for (int f = 0; f < frames; ++f)
        EXPECT_EQ(dec.decode(&bytes[static_cast<size_t>(f) * 80], out, static_cast<unsigned char>(rng.below(3))), 0);
    DecoderState st = *dec.state();
    ConcealState &cs = st.conceal;
    random_signal(cs.lowHist, 297, rng);
    random_signal(cs.highHist, 160, rng);
    random_signal(cs.lowCarry, 80, rng);
    cs.hpfMem[0] = rng.sample();
    cs.hpfMem[1] = rng.sample();
    const Word16 counts[] = {0, 80, 800, 31920, 32000, 32080, 32767};
    cs.hpfCount = rng.below(2) ? counts[rng.below(7)] : static_cast<Word16>(rng.below(32768));
    return st;
}

// Whole lost frames, the first of a burst and later ones, from random histories: the analysis
// and gain parameters of a first frame, or random ones of any class for a later frame.
TEST(PlcStagesDiff, ConcealFrame) {
    Rng rng(606);
    const Word16 classes[] = {0, 1, 3, 5, 7};
    for (int trial = 0; trial < 1500; ++trial) {
        DecoderState st = decoded_state(rng);
        ConcealState &cs = st.conceal;
        cs.prevLost = static_cast<Word16>(trial % 2);
        if (cs.prevLost == 1) {
            cs.sigClass = classes[rng.below(5)];
            cs.pitchLag = static_cast<Word16>(16 + rng.below(128));
            random_lpc(cs.lpc, trial % 3 == 0 ? 32768 : 8000, rng);
            random_signal(cs.excHist, 289, rng);
            random_signal(cs.synthMem, 8, rng);
            cs.fadeStep = cs.sigClass == 7 ? 2 : cs.sigClass == 3 ? 4 : 1;
            cs.fadeDec1 = cs.sigClass == 3 ? 409 : 10;
            cs.fadeDec2 = cs.sigClass == 3 || cs.sigClass == 7 ? 0 : 10;
            cs.fadeDec3 = cs.sigClass == 3 ? 0 : cs.sigClass == 7 ? 389 : 170;
            cs.lowFadeCount = static_cast<Word16>(rng.below(400));
            cs.highFadeCount = static_cast<Word16>(rng.below(400));
            cs.lowGain = static_cast<Word16>(rng.below(32768));
            cs.highGain = static_cast<Word16>(rng.below(32768));
        }
        g722_model::DecoderState ref = to_model(st);
        Word16 outLib[160], outModel[160];
        ASSERT_EQ(g722::conceal_frame(outLib, &st), g722_model::conceal_frame(outModel, &ref));
        ASSERT_EQ(std::memcmp(outLib, outModel, sizeof outLib), 0) << "trial " << trial;
        ASSERT_TRUE(same(st, ref)) << "trial " << trial;
    }
}

// Good frames after random concealment blocks: the transition frame (goodCount 0) from a random
// continuation, and normal frames with the DC filter on or off.
TEST(PlcStagesDiff, GoodFrameAfterLoss) {
    Rng rng(707);
    for (int trial = 0; trial < 1500; ++trial) {
        DecoderState st = decoded_state(rng);
        st.conceal.goodCount = trial % 3 == 0 ? Word16{80} : Word16{0};
        g722_model::DecoderState ref = to_model(st);
        const auto bytes = g722_test::random_bytes(1, rng.next());
        const Word16 mode = static_cast<Word16>(rng.below(3));
        Word16 outLib[160], outModel[160];
        ASSERT_EQ(g722::decode_frame(bytes.data(), outLib, mode, 80, &st),
                  g722_model::decode_frame(bytes.data(), outModel, mode, 80, &ref));
        ASSERT_EQ(std::memcmp(outLib, outModel, sizeof outLib), 0) << "trial " << trial;
        ASSERT_TRUE(same(st, ref)) << "trial " << trial;
    }
}

}  // namespace
