// SPDX-License-Identifier: Apache-2.0
// Concealment end to end, through the five exported functions: an encoded stream is decoded
// with frames marked lost, and the output is measured against the same stream decoded without
// losses. The figures (energy of each concealed frame against the last good frame, steps at the
// frame edges) are printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "codec_buffers.h"
#include "conceal_fixture.h"

namespace {

using g722::Word16;
using g722_test::DecoderBuffer;
using g722_test::EncoderBuffer;
using g722_test::Lcg;

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrames = 60;
constexpr int kSamples = G722_FRAME_SAMPLES;
using Frame = std::array<Word16, kSamples>;
using Bytes = std::array<unsigned char, G722_FRAME_BYTES>;

// A sustained vowel at 16 kHz: 200 Hz with 15 harmonics falling off with frequency, so that the
// lower band is strongly periodic with a pitch lag of 40.
double voiced(int t) {
    double v = 0;
    for (int h = 1; h <= 15; ++h) v += 9000.0 / h * std::sin(2 * kPi * 200.0 * h * t / 16000.0 + 0.7 * h);
    return 0.45 * v;
}

std::vector<Frame> make_signal(const std::function<double(int)> &x) {
    std::vector<Frame> frames(kFrames);
    for (int f = 0; f < kFrames; ++f)
        for (int i = 0; i < kSamples; ++i) {
            const double v = std::round(x(f * kSamples + i));
            frames[static_cast<size_t>(f)][static_cast<size_t>(i)] = static_cast<Word16>(std::clamp(v, -32768.0, 32767.0));
        }
    return frames;
}

std::vector<Bytes> encode(const std::vector<Frame> &pcm) {
    EncoderBuffer enc;
    EXPECT_EQ(enc.init(), G722_OK);
    std::vector<Bytes> coded(pcm.size());
    for (size_t f = 0; f < pcm.size(); ++f) EXPECT_EQ(enc.encode(pcm[f].data(), coded[f].data()), G722_OK);
    return coded;
}

double energy(const Frame &x) {
    double e = 0;
    for (auto v : x) e += double(v) * v;
    return e / kSamples;
}

double db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-12)); }

// The step between neighbouring samples that 90 % of the steps of a signal stay within.
int typical_step(const std::vector<Frame> &out) {
    std::vector<int> steps;
    for (size_t f = 0; f < out.size(); ++f)
        for (size_t i = (f == 0 ? 1 : 0); i < kSamples; ++i) {
            const int prev = i == 0 ? out[f - 1][kSamples - 1] : out[f][i - 1];
            steps.push_back(std::abs(out[f][i] - prev));
        }
    std::sort(steps.begin(), steps.end());
    return steps[steps.size() * 9 / 10];
}

// Step into frame f from the frame before it.
int edge_step(const std::vector<Frame> &out, size_t f) { return std::abs(out[f][0] - out[f - 1][kSamples - 1]); }

// A decoding run: lost[f] marks frame f as erased, mode[f] is the mode passed with it. Records
// the state after every frame for inspection.
struct Decoded {
    std::vector<Frame> out;
    std::vector<g722::DecoderState> after;
};

Decoded decode(const std::vector<Bytes> &coded, const std::function<bool(int)> &lost,
           const std::function<unsigned char(int)> &mode = [](int) { return 0; }) {
    DecoderBuffer dec;
    EXPECT_EQ(dec.init(), G722_OK);
    Decoded run;
    run.out.resize(coded.size());
    for (size_t f = 0; f < coded.size(); ++f) {
        const int i = static_cast<int>(f);
        EXPECT_EQ(dec.decode(coded[f].data(), run.out[f].data(), mode(i), lost(i) ? 1 : 0), G722_OK);
        run.after.push_back(*dec.state());
    }
    return run;
}

bool band_blocks_silent(const g722::DecoderState &st) {
    const auto &cs = st.conceal;
    return std::all_of(cs.lowHist + 217, cs.lowHist + 297, [](Word16 v) { return v == 0; }) &&
           std::all_of(cs.highHist + 80, cs.highHist + 160, [](Word16 v) { return v == 0; }) &&
           std::all_of(cs.lowCarry, cs.lowCarry + 80, [](Word16 v) { return v == 0; });
}

int peak_from(const Frame &x, size_t first) {
    int p = 0;
    for (size_t i = first; i < x.size(); ++i) p = std::max(p, std::abs(int(x[i])));
    return p;
}

// The transition frame plays the continuation for 20 pairs and then cross-fades into the
// decoded lower band. The decoded values come from a copy of the decoder that decodes the same
// frame as an ordinary one.
void expect_cross_fade(const g722::DecoderState &beforeTransition, const Bytes &coded,
                       const g722::DecoderState &afterTransition, unsigned char mode = 0) {
    DecoderBuffer plain;
    std::memcpy(plain.bytes, &beforeTransition, sizeof beforeTransition);
    ASSERT_EQ(plain.state()->conceal.goodCount, 0) << "not a transition frame";
    plain.state()->conceal.goodCount = 80;
    Frame scratch{};
    ASSERT_EQ(plain.decode(coded.data(), scratch.data(), mode), G722_OK);
    const Word16 *decoded = plain.state()->conceal.lowHist + 217;
    const Word16 *carry = beforeTransition.conceal.lowCarry;
    const Word16 *played = afterTransition.conceal.lowHist + 217;
    Word16 w = 546;
    for (int k = 0; k < 80; ++k) {
        Word16 want = g722::mult(carry[k], 32767);
        if (k >= 20) {
            want = g722::add(g722::mult(decoded[k], w), g722::mult(carry[k], g722::sub(32767, w)));
            w = g722::add(w, 546);
        }
        ASSERT_EQ(played[k], want) << "pair " << k;
    }
    EXPECT_EQ(afterTransition.conceal.goodCount, 80);
}

class VoicedStream : public testing::Test {
protected:
    static void SetUpTestSuite() {
        coded_ = new std::vector<Bytes>(encode(make_signal(voiced)));
        reference_ = new Decoded(decode(*coded_, [](int) { return false; }));
        typicalStep_ = typical_step(reference_->out);
    }
    static void TearDownTestSuite() {
        delete coded_;
        delete reference_;
    }
    static std::vector<Bytes> *coded_;
    static Decoded *reference_;
    static int typicalStep_;
};
std::vector<Bytes> *VoicedStream::coded_ = nullptr;
Decoded *VoicedStream::reference_ = nullptr;
int VoicedStream::typicalStep_ = 0;

TEST_F(VoicedStream, BurstsContinueFadeAndRecover) {
    constexpr int kStart = 20;  // first lost frame
    std::printf("voiced 200 Hz, 90th percentile of the sample steps of the loss-free output %d\n", typicalStep_);
    for (int burst : {1, 2, 3, 5, 10}) {
        SCOPED_TRACE(testing::Message() << "burst of " << burst);
        const Decoded run = decode(*coded_, [&](int f) { return f >= kStart && f < kStart + burst; });
        const auto &ref = reference_->out;
        const double lastGood = energy(run.out[kStart - 1]);
        const auto &analysed = run.after[kStart];
        ASSERT_EQ(analysed.conceal.sigClass, 0) << "a sustained vowel is periodic";
        EXPECT_EQ(analysed.conceal.pitchLag, 40);

        std::printf("burst %2d: class %d, lag %d; lost frame energy vs last good frame (dB):", burst,
                    analysed.conceal.sigClass, analysed.conceal.pitchLag);
        for (int j = 0; j < burst; ++j) {
            const size_t f = static_cast<size_t>(kStart + j);
            const double rel = energy(run.out[f]) / lastGood;
            std::printf(" %.2f", db(rel));
            if (j < 2) {
                EXPECT_GT(rel, 0.7) << "lost frame " << j + 1 << " must continue the waveform";
            }
            if (j >= 4) {
                // Both bands are exactly zero from the fifth lost frame on. The output follows
                // once the synthesis filter's 12 pairs of memory have run out, up to the DC
                // filter's rounding floor of a few units.
                EXPECT_TRUE(band_blocks_silent(run.after[f])) << "lost frame " << j + 1;
                EXPECT_LE(peak_from(run.out[f], 24), 8) << "lost frame " << j + 1;
            }
        }
        const size_t transition = static_cast<size_t>(kStart + burst);
        const double tail = energy(run.out[transition]) / lastGood;
        int worstEdge = 0;
        for (size_t f = kStart; f <= transition; ++f) worstEdge = std::max(worstEdge, edge_step(run.out, f));
        std::printf("; transition frame %.2f dB; largest edge step %d\n", db(tail), worstEdge);
        EXPECT_LE(worstEdge, typicalStep_) << "a click at a frame edge";

        expect_cross_fade(run.after[transition - 1], (*coded_)[transition], run.after[transition]);

        // The decoder comes back to the loss-free output once the concealment has faded out.
        double err = 0, sig = 0;
        for (size_t f = transition + 10; f < transition + 20; ++f)
            for (size_t i = 0; i < kSamples; ++i) {
                const double d = double(run.out[f][i]) - ref[f][i];
                err += d * d;
                sig += double(ref[f][i]) * ref[f][i];
            }
        std::printf("          SNR against loss-free output 10..19 frames after: %.1f dB\n", db(sig / err));
        EXPECT_GT(db(sig / err), 15.0);
    }
}

TEST_F(VoicedStream, SingleLossTracksTheSignal) {
    // A periodic vowel is predicted almost exactly: the concealed frame stays close to what
    // the lost codes would have given.
    constexpr size_t kLost = 30;
    const Decoded run = decode(*coded_, [](int f) { return f == int(kLost); });
    for (size_t f = 0; f < kLost; ++f) ASSERT_EQ(run.out[f], reference_->out[f]) << "frame " << f;
    double err = 0, sig = 0;
    for (size_t i = 0; i < kSamples; ++i) {
        const double d = double(run.out[kLost][i]) - reference_->out[kLost][i];
        err += d * d;
        sig += double(reference_->out[kLost][i]) * reference_->out[kLost][i];
    }
    std::printf("single loss: concealed frame against the loss-free frame %.1f dB SNR\n", db(sig / err));
    EXPECT_GT(db(sig / err), 6.0);
}

TEST_F(VoicedStream, AlternatingGoodAndLostFrames) {
    // Every lost frame starts a burst of its own; every good frame is a transition frame.
    const Decoded run = decode(*coded_, [](int f) { return f >= 10 && f % 2 == 1; });
    double lowest = 1e9;
    for (size_t f = 11; f < kFrames; f += 2) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const auto &cs = run.after[f].conceal;
        EXPECT_EQ(cs.highFadeCount, 80) << "gains restart with every burst";
        EXPECT_EQ(cs.highGain, 31967);
        EXPECT_EQ(cs.lowGain, 30367);
        lowest = std::min(lowest, energy(run.out[f]) / energy(run.out[f - 1]));
        EXPECT_LE(edge_step(run.out, f), typicalStep_);
        if (f + 1 < kFrames) {
            EXPECT_LE(edge_step(run.out, f + 1), typicalStep_);
            expect_cross_fade(run.after[f], (*coded_)[f + 1], run.after[f + 1]);
        }
    }
    std::printf("alternating: lowest lost-frame energy vs the good frame before %.2f dB\n", db(lowest));
    EXPECT_GT(lowest, 0.5);
}

TEST_F(VoicedStream, LossesWhileTheModeChanges) {
    const auto mode = [](int f) { return static_cast<unsigned char>((f / 3) % 3); };
    const auto lost = [](int f) { return f == 14 || f == 15 || f == 25 || f == 33 || f == 34 || f == 35; };
    const Decoded run = decode(*coded_, lost, mode);
    const Decoded same = decode(*coded_, lost, [&](int f) { return lost(f) ? (unsigned char)(2 - mode(f)) : mode(f); });
    const Decoded modeRef = decode(*coded_, [](int) { return false; }, mode);
    // The mode passed with a lost frame plays no part.
    for (size_t f = 0; f < kFrames; ++f) ASSERT_EQ(run.out[f], same.out[f]) << "frame " << f;

    for (size_t f : {size_t{16}, size_t{26}, size_t{36}}) {
        SCOPED_TRACE(testing::Message() << "transition frame " << f << " in mode " << int(mode(int(f))));
        expect_cross_fade(run.after[f - 1], (*coded_)[f], run.after[f], mode(int(f)));
        EXPECT_LE(edge_step(run.out, f), typicalStep_);
        EXPECT_LE(edge_step(run.out, f - 1), typicalStep_);
    }
    double err = 0, sig = 0;
    for (size_t f = 46; f < kFrames; ++f)
        for (size_t i = 0; i < kSamples; ++i) {
            const double d = double(run.out[f][i]) - modeRef.out[f][i];
            err += d * d;
            sig += double(modeRef.out[f][i]) * modeRef.out[f][i];
        }
    std::printf("mode changes: SNR against the loss-free output in the same modes, frames 46..59: %.1f dB\n",
                db(sig / err));
    EXPECT_GT(db(sig / err), 20.0);
}

TEST(ConcealmentE2E, ErasedFirstFrameAfterInit) {
    const auto coded = encode(make_signal(voiced));
    const Decoded run = decode(coded, [](int f) { return f == 0; });
    const Decoded ref = decode(coded, [](int) { return false; });
    EXPECT_EQ(peak_from(run.out[0], 0), 0) << "nothing to continue: exact silence";
    const auto &cs = run.after[0].conceal;
    EXPECT_EQ(cs.goodCount, 0);
    EXPECT_EQ(cs.hpfCount, 0);
    EXPECT_EQ(cs.prevLost, 1);
    // The first good frame fades in from the silent continuation; the decoder then converges.
    expect_cross_fade(run.after[0], coded[1], run.after[1]);
    double err = 0, sig = 0;
    for (size_t f = 20; f < kFrames; ++f)
        for (size_t i = 0; i < kSamples; ++i) {
            const double d = double(run.out[f][i]) - ref.out[f][i];
            err += d * d;
            sig += double(ref.out[f][i]) * ref.out[f][i];
        }
    std::printf("erased first frame: SNR against the loss-free output, frames 20..59: %.1f dB\n", db(sig / err));
    EXPECT_GT(db(sig / err), 20.0);
}

// Signals that lead the analysis to each class, and what the burst does with them.
struct ClassSignal {
    const char *what;
    std::function<double(int)> x;
    Word16 wantClass;
    int silentFrom;  // lost frame (1-based) from which both bands are zero
};

// Lowpass noise; high_noise is another one moved to the higher band.
std::vector<double> lowpass_noise(unsigned seed) {
    std::vector<double> v(kFrames * kSamples);
    Lcg rng(seed);
    double a = 0, b = 0;
    for (auto &s : v) {
        a = 0.8 * a + rng.next(3000);
        b = 0.8 * b + a;
        s = b;
    }
    return v;
}
double low_noise(int t) {
    static const std::vector<double> v = lowpass_noise(8);
    return v[static_cast<size_t>(t)];
}
double high_noise(int t) {
    static const std::vector<double> v = lowpass_noise(9);
    return t % 2 ? v[static_cast<size_t>(t)] : -v[static_cast<size_t>(t)];
}

const ClassSignal kClassSignals[] = {
    {"periodic vowel", voiced, 0, 5},
    {"vowel with a noisy higher band", [](int t) { return voiced(t) + 1.5 * high_noise(t); }, 5, 5},
    {"2.5 kHz tone", [](int t) { return 12000 * std::sin(2 * kPi * 2500.0 * t / 16000.0); }, 1, 5},
    {"lowpass noise", low_noise, 5, 5},
    {"noise, louder in the higher band", [](int t) { return low_noise(t) + 2.0 * high_noise(t); }, 7, 3},
    {"onset in the last good frame", [](int t) { return t < 19 * kSamples + 120 ? 0.0 : voiced(t); }, 3, 2},
};

TEST(ConcealmentE2E, EnergyPerClass) {
    constexpr int kStart = 20;
    constexpr int kBurst = 6;
    for (const auto &c : kClassSignals) {
        SCOPED_TRACE(c.what);
        const auto coded = encode(make_signal(c.x));
        const Decoded run = decode(coded, [](int f) { return f >= kStart && f < kStart + kBurst; });
        const auto &cs = run.after[kStart].conceal;
        EXPECT_EQ(cs.sigClass, c.wantClass) << "lag " << cs.pitchLag;
        const double lastGood = energy(run.out[kStart - 1]);
        std::printf("class %d (%s), lag %d: lost frames vs last good frame (dB):", cs.sigClass, c.what, cs.pitchLag);
        int tail = 0, floor = 0;
        for (int j = 0; j < kBurst; ++j) {
            const size_t f = static_cast<size_t>(kStart + j);
            std::printf(" %.1f", db(energy(run.out[f]) / lastGood));
            const bool silent = j + 1 >= c.silentFrom;
            EXPECT_EQ(band_blocks_silent(run.after[f]), silent) << "lost frame " << j + 1;
            // The output decays with the synthesis and DC filters over the first silent frame
            // and then stays at the DC filter's rounding floor.
            if (j + 1 == c.silentFrom) tail = peak_from(run.out[f], 24);
            if (j + 1 > c.silentFrom) floor = std::max(floor, peak_from(run.out[f], 0));
        }
        std::printf("; output peak after pair 12 of the first silent frame %d, in later ones %d\n", tail, floor);
        EXPECT_LE(floor, 8);
        if (c.wantClass != 3) {
            EXPECT_GT(energy(run.out[kStart]) / lastGood, 0.25) << "not silence";
        }
    }
}

}  // namespace
