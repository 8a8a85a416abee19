// SPDX-License-Identifier: Apache-2.0
// End to end: encoder and decoder stay in step, and a generated signal survives the round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "codec_buffers.h"
#include "sbadpcm/band.h"
#include "sbadpcm/qmf.h"

using namespace g722;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 16000;

// Four seconds in half-second sections: tones low and high in either sub-band, a chirp over
// the whole band, noise, a two-tone mix, a quiet tone and a loud one near full scale.
std::vector<Word16> test_signal() {
    std::vector<Word16> x;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const int section = kRate / 2;
    double phase = 0;
    for (int s = 0; s < 8; ++s) {
        for (int i = 0; i < section; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double v = 0;
            switch (s) {
                case 0: v = 8000 * std::sin(2 * kPi * 440 * t); break;
                case 1: v = 6000 * std::sin(2 * kPi * 2900 * t); break;
                case 2: {  // linear chirp 100 Hz -> 7500 Hz
                    const double f = 100 + (7400.0 * i) / section;
                    phase += 2 * kPi * f / kRate;
                    v = 6000 * std::sin(phase);
                    break;
                }
                case 3: v = 3000 * noise(rng); break;
                case 4: v = 5000 * std::sin(2 * kPi * 300 * t) + 3000 * std::sin(2 * kPi * 1250 * t); break;
                case 5: v = 4000 * std::sin(2 * kPi * 5500 * t); break;
                case 6: v = 150 * std::sin(2 * kPi * 700 * t); break;
                case 7: v = 30000 * std::sin(2 * kPi * 1000 * t); break;
            }
            x.push_back(static_cast<Word16>(std::lround(v)));
        }
    }
    return x;
}

std::vector<Word16> round_trip(const std::vector<Word16> &x, unsigned char mode) {
    g722_test::EncoderBuffer enc;
    g722_test::DecoderBuffer dec;
    EXPECT_EQ(enc.init(), G722_OK);
    EXPECT_EQ(dec.init(), G722_OK);
    std::vector<Word16> y(x.size());
    unsigned char bytes[G722_FRAME_BYTES];
    for (size_t f = 0; f + G722_FRAME_SAMPLES <= x.size(); f += G722_FRAME_SAMPLES) {
        EXPECT_EQ(enc.encode(&x[f], bytes), G722_OK);
        EXPECT_EQ(dec.decode(bytes, &y[f], mode), G722_OK);
    }
    return y;
}

// SNR in dB of y against x delayed by `delay` samples, over [begin, end) of x.
double snr_db(const std::vector<Word16> &x, const std::vector<Word16> &y, int delay, size_t begin, size_t end) {
    double signal = 0, error = 0;
    for (size_t i = begin; i < end; ++i) {
        const double e = static_cast<double>(y[i + static_cast<size_t>(delay)]) - x[i];
        signal += static_cast<double>(x[i]) * x[i];
        error += e * e;
    }
    return 10 * std::log10(signal / std::max(error, 1.0));
}

// The delay that fits y best to x.
int best_delay(const std::vector<Word16> &x, const std::vector<Word16> &y) {
    int best = 0;
    double bestSnr = -1e9;
    for (int d = 0; d < 64; ++d) {
        const double s = snr_db(x, y, d, 0, x.size() - 64);
        if (s > bestSnr) bestSnr = s, best = d;
    }
    return best;
}

// The band coders driven pair by pair, beside an encoder driven through the interface: the
// interface packs the codes of pair k (samples 2k and 2k+1) into byte k, and the decoder's band
// records equal the encoder's after every sample whatever the decoding mode.
TEST(Codec, BandRecordsMatchAfterEverySample) {
    g722_test::EncoderBuffer enc, api;
    g722_test::DecoderBuffer dec;
    ASSERT_EQ(enc.init(), G722_OK);
    ASSERT_EQ(api.init(), G722_OK);
    ASSERT_EQ(dec.init(), G722_OK);
    EncoderState &es = *enc.state();
    DecoderState &ds = *dec.state();
    const std::vector<Word16> x = test_signal();
    std::mt19937 rng(5);
    unsigned char bytes[G722_FRAME_BYTES];
    for (size_t i = 0; i + 1 < x.size(); i += 2) {
        const size_t pair = i / 2;
        if (pair % G722_FRAME_BYTES == 0) {
            ASSERT_EQ(api.encode(&x[i], bytes), G722_OK);
        }
        Word16 xl = 0, xh = 0, il = 0, ih = 0, rl = 0, rh = 0;
        qmf_analysis(0, x[i + 1], x[i], &xl, &xh, &es.analysisDelay);
        lowband_encode(0, xl, &il, &es.lowBand);
        highband_encode(0, xh, &ih, &es.highBand);
        ASSERT_EQ(bytes[pair % G722_FRAME_BYTES], ih * 64 + il) << "pair " << pair;
        const Word16 mode = static_cast<Word16>(rng() % 3);
        lowband_decode(0, mode, il, &rl, &ds.lowBand);
        highband_decode(0, ih, &rh, &ds.highBand);
        ASSERT_EQ(std::memcmp(&es.lowBand, &ds.lowBand, sizeof(BandState)), 0) << "pair " << pair;
        ASSERT_EQ(std::memcmp(&es.highBand, &ds.highBand, sizeof(BandState)), 0) << "pair " << pair;
    }
}

TEST(Codec, BandRecordsMatchAfterEveryFrameForRandomModes) {
    g722_test::EncoderBuffer enc;
    g722_test::DecoderBuffer dec;
    ASSERT_EQ(enc.init(), G722_OK);
    ASSERT_EQ(dec.init(), G722_OK);
    const std::vector<Word16> x = test_signal();
    std::mt19937 rng(6);
    unsigned char bytes[G722_FRAME_BYTES];
    Word16 out[G722_FRAME_SAMPLES];
    for (size_t f = 0; f + G722_FRAME_SAMPLES <= x.size(); f += G722_FRAME_SAMPLES) {
        ASSERT_EQ(enc.encode(&x[f], bytes), G722_OK);
        ASSERT_EQ(dec.decode(bytes, out, static_cast<unsigned char>(rng() % 3)), G722_OK);
        ASSERT_EQ(std::memcmp(&enc.state()->lowBand, &dec.state()->lowBand, sizeof(BandState)), 0) << "frame " << f / 160;
        ASSERT_EQ(std::memcmp(&enc.state()->highBand, &dec.state()->highBand, sizeof(BandState)), 0) << "frame " << f / 160;
    }
}

// Floors sit about 6 dB below the measured figures (printed): overall SNR (dominated by the
// loud sections), the mean of the section SNRs, and the worst section. Swapped bands, a
// misplaced sample of a pair, a dead higher band or a wrong coder step cost far more.
struct RoundTripCase { unsigned char mode; double overallDb, meanDb, worstDb; };
constexpr RoundTripCase kRoundTrip[] = {
    {0, 23.0, 29.0, 6.0},  // measured 29.1, 34.9, 11.3
    {1, 22.5, 26.0, 6.0},  // measured 28.5, 32.2, 11.2
    {2, 21.0, 23.0, 6.0},  // measured 27.3, 29.0, 10.8
};

TEST(Codec, RoundTripTracksTheInput) {
    const std::vector<Word16> x = test_signal();
    for (const RoundTripCase &c : kRoundTrip) {
        const std::vector<Word16> y = round_trip(x, c.mode);
        const int delay = best_delay(x, y);
        const double snr = snr_db(x, y, delay, 0, x.size() - 64);
        std::printf("mode %d: delay %d samples, SNR %.2f dB; per section:", c.mode, delay, snr);
        double mean = 0, worst = 1e9;
        for (size_t s = 0; s < 8; ++s) {
            const double section = snr_db(x, y, delay, s * 8000 + 400, s * 8000 + 7600);
            std::printf(" %.1f", section);
            mean += section / 8;
            worst = std::min(worst, section);
        }
        std::printf("; mean %.1f\n", mean);
        // The QMF pair delays by 22 samples; the ADPCM coders add none.
        EXPECT_EQ(delay, 22) << "mode " << int{c.mode};
        EXPECT_GE(snr, c.overallDb) << "mode " << int{c.mode};
        EXPECT_GE(mean, c.meanDb) << "mode " << int{c.mode};
        EXPECT_GE(worst, c.worstDb) << "mode " << int{c.mode};
    }
}

}  // namespace
