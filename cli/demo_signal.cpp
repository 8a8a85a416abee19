// SPDX-License-Identifier: Apache-2.0
#include "demo_signal.h"

#include <algorithm>
#include <cmath>

#include "audio_io.h"
#include "loss_model.h"

namespace g722cli {
namespace {

constexpr double kRate = 16000.0;
constexpr double kPi = 3.14159265358979323846;

// A vowel: three formant frequencies in Hz.
struct Vowel {
    double f1, f2, f3;
};
constexpr Vowel kA{730, 1090, 2440}, kI{270, 2290, 3010}, kU{300, 870, 2240}, kE{530, 1840, 2480},
    kO{570, 840, 2410};

enum class Kind { Pause, Voiced, Unvoiced };

struct Segment {
    Kind kind;
    double seconds;
    double f0Start, f0End;     // voiced: pitch glide in Hz
    Vowel from, to;            // voiced: formant glide
    double centre, bandwidth;  // unvoiced: noise band in Hz
    double level;              // RMS in full-scale units
};

constexpr Segment kScript[] = {
    {Kind::Pause, 0.30, 0, 0, kA, kA, 0, 0, 0},
    {Kind::Voiced, 0.80, 120, 150, kA, kI, 0, 0, 0.12},
    {Kind::Unvoiced, 0.22, 0, 0, kA, kA, 5500, 2500, 0.04},
    {Kind::Voiced, 0.60, 210, 180, kU, kA, 0, 0, 0.10},
    {Kind::Pause, 0.40, 0, 0, kA, kA, 0, 0, 0},
    {Kind::Unvoiced, 0.28, 0, 0, kA, kA, 3200, 1600, 0.05},
    {Kind::Voiced, 1.00, 110, 85, kE, kO, 0, 0, 0.14},
    {Kind::Pause, 0.30, 0, 0, kA, kA, 0, 0, 0},
    {Kind::Voiced, 0.70, 160, 230, kO, kE, 0, 0, 0.11},
    {Kind::Unvoiced, 0.15, 0, 0, kA, kA, 6000, 3000, 0.03},
    {Kind::Voiced, 0.65, 190, 140, kI, kU, 0, 0, 0.09},
    {Kind::Pause, 0.35, 0, 0, kA, kA, 0, 0, 0},
};

// A two-pole resonator with unity gain at DC; coefficients may change every sample.
struct Resonator {
    double y1 = 0, y2 = 0;
    double step(double x, double freq, double bandwidth) {
        double r = std::exp(-kPi * bandwidth / kRate);
        double a1 = 2.0 * r * std::cos(2.0 * kPi * freq / kRate), a2 = -r * r;
        double y = (1.0 - a1 - a2) * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Rosenberg glottal pulse at phase in [0, 1): opening, closing, closed.
double glottal(double phase) {
    constexpr double kOpen = 0.40, kClose = 0.16;
    if (phase < kOpen) return 0.5 * (1.0 - std::cos(kPi * phase / kOpen));
    if (phase < kOpen + kClose) return std::cos(0.5 * kPi * (phase - kOpen) / kClose);
    return 0.0;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Raised-cosine fade in and out over 15 ms so that segments start and stop smoothly.
double envelope(size_t n, size_t length) {
    const double fade = 0.015 * kRate;
    double t = static_cast<double>(std::min(n, length - 1 - n));
    return t >= fade ? 1.0 : 0.5 * (1.0 - std::cos(kPi * t / fade));
}

std::vector<double> voiced(const Segment &s, size_t length) {
    std::vector<double> out(length);
    Resonator formant[3];
    double phase = 0.0, previous = 0.0;
    for (size_t n = 0; n < length; ++n) {
        double t = static_cast<double>(n) / static_cast<double>(length);
        // Pitch glides and carries a slow 5 Hz vibrato of 2 %.
        double f0 = lerp(s.f0Start, s.f0End, t) *
                    (1.0 + 0.02 * std::sin(2 * kPi * 5.0 * static_cast<double>(n) / kRate));
        phase += f0 / kRate;
        phase -= std::floor(phase);
        double source = glottal(phase);
        double x = source - previous;  // radiation at the lips: a first difference
        previous = source;
        x = formant[0].step(x, lerp(s.from.f1, s.to.f1, t), 90);
        x = formant[1].step(x, lerp(s.from.f2, s.to.f2, t), 110);
        x = formant[2].step(x, lerp(s.from.f3, s.to.f3, t), 170);
        out[n] = x;
    }
    return out;
}

std::vector<double> unvoiced(const Segment &s, size_t length, g722loss::SplitMix64 *rng) {
    std::vector<double> out(length);
    Resonator band[2];
    for (size_t n = 0; n < length; ++n) {
        double noise = rng->uniform() * 2.0 - 1.0;
        double x = band[0].step(noise, s.centre, s.bandwidth);
        out[n] = band[1].step(x, s.centre, s.bandwidth);
    }
    return out;
}

}  // namespace

std::vector<int16_t> make_demo_signal() {
    g722loss::SplitMix64 rng(0x6B21);
    std::vector<int16_t> signal;
    for (const Segment &s : kScript) {
        size_t length = static_cast<size_t>(s.seconds * kRate);
        std::vector<double> part(length, 0.0);
        if (s.kind == Kind::Voiced) part = voiced(s, length);
        if (s.kind == Kind::Unvoiced) part = unvoiced(s, length, &rng);
        double energy = 0.0;
        for (double v : part) energy += v * v;
        double gain =
            energy > 0.0 ? s.level / std::sqrt(energy / static_cast<double>(length)) : 0.0;
        for (size_t n = 0; n < length; ++n)
            signal.push_back(to_pcm16(part[n] * gain * envelope(n, length), nullptr));
    }
    return signal;
}

}  // namespace g722cli
