// SPDX-License-Identifier: Apache-2.0
// Test signals made with integer arithmetic only, so that every platform generates the same
// samples: speech-like (pitch pulses through moving formant resonators, syllables and pauses),
// tones, noise, full-scale and silent signals, and random code bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace g722_test {

// xorshift32: the same sequence everywhere.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // 0..n-1
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t{next()} * n) >> 32); }
    // -32768..32767
    int16_t sample() { return static_cast<int16_t>(static_cast<uint16_t>(next() >> 16)); }
};

inline int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Sine of a 16-bit phase (0..65535 is one period), amplitude 32767, by a refined parabola.
inline int32_t isin(uint32_t phase) {
    const int32_t p = static_cast<int32_t>(phase & 0xFFFF);
    const int32_t half = p & 0x7FFF;                               // 0..32767 within a half period
    const int64_t y = int64_t{4} * half * (32768 - half) / 32768;  // 0..32768 parabola
    const int64_t refined = (y * 225 / 1000) * y / 32768 + y * 775 / 1000;
    const int32_t v = static_cast<int32_t>(std::min<int64_t>(refined, 32767));
    return p < 32768 ? v : -v;
}

// Speech-like: a pitch pulse train (period drifting 60..180 samples) or noise, through two
// resonators whose formants change per syllable, shaped by a syllable envelope with pauses.
inline std::vector<int16_t> speech_like(int frames, uint32_t seed) {
    struct Formants { int32_t a1, a2, b1, b2; };  // resonator coefficients, Q14
    static constexpr Formants kVowels[] = {
        {29000, -15500, 20000, -14000}, {31000, -15800, 10000, -13500}, {25000, -15000, 26000, -15200},
        {30500, -15900, -5000, -13000}, {27000, -14800, 15000, -14500}, {32000, -16000, 22000, -15500},
    };
    Rng rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(frames) * 160);
    int64_t y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    int32_t nextPulse = 0;
    const size_t syllable = 3200;  // 200 ms
    for (size_t n = 0; n < x.size(); ++n) {
        const size_t syl = n / syllable, pos = n % syllable;
        const Formants &f = kVowels[(syl * 7 + seed) % 6];
        const bool pause = (syl % 5) == 4;
        const bool voiced = (syl % 3) != 2;
        const int32_t period = 60 + static_cast<int32_t>((n / 97) % 240 < 120 ? (n / 97) % 120 : 240 - (n / 97) % 240);
        int32_t e = 0;
        if (voiced) {
            if (--nextPulse <= 0) { e = 9000; nextPulse = period; }
            e += rng.sample() >> 7;
        } else {
            e = rng.sample() >> 2;
        }
        // First resonator, then the second on its output.
        const int64_t y = e + ((f.a1 * y1 + f.a2 * y2) >> 14);
        y2 = y1; y1 = std::clamp<int64_t>(y, -200000, 200000);
        const int64_t z = (y1 >> 2) + ((f.b1 * z1 + f.b2 * z2) >> 14);
        z2 = z1; z1 = std::clamp<int64_t>(z, -400000, 400000);
        // Syllable envelope: rise, hold, fall; silence in pauses.
        int32_t env = pos < 800 ? static_cast<int32_t>(pos * 32) : (pos > 2400 ? static_cast<int32_t>((syllable - pos) * 32) : 25600);
        if (pause) env = 0;
        const int32_t level = 2 + static_cast<int32_t>((syl * 13 + seed) % 7);  // loudness per syllable
        x[n] = clamp16(((z1 + y1 / 4) * env / 25600) * level / 8);
    }
    return x;
}

// Tones: frequency and amplitude change every 50 frames, sometimes two tones at once.
inline std::vector<int16_t> tones(int frames, uint32_t seed) {
    Rng rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(frames) * 160);
    uint32_t ph1 = 0, ph2 = 0, inc1 = 0, inc2 = 0;
    int32_t amp1 = 0, amp2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        if (n % 8000 == 0) {
            inc1 = 20 + rng.below(32000);  // 5 Hz .. 7.8 kHz
            inc2 = rng.below(3) == 0 ? 20 + rng.below(32000) : 0;
            amp1 = static_cast<int32_t>(rng.below(32768));
            amp2 = static_cast<int32_t>(rng.below(16384));
        }
        ph1 += inc1;
        ph2 += inc2;
        x[n] = clamp16((int64_t{isin(ph1)} * amp1 + int64_t{isin(ph2)} * amp2) / 32768);
    }
    return x;
}

// White noise whose level steps through 16 octaves.
inline std::vector<int16_t> noise(int frames, uint32_t seed) {
    Rng rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(frames) * 160);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<int16_t>(rng.sample() >> ((n / 4000) % 16));
    return x;
}

// Full scale: square waves between the extremes, full-range noise, a clipped sine, and runs
// of -32768 and 32767, in turn.
inline std::vector<int16_t> full_scale(int frames, uint32_t seed) {
    Rng rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(frames) * 160);
    for (size_t n = 0; n < x.size(); ++n) {
        const size_t part = (n / 4800) % 5;
        int16_t v = 0;
        switch (part) {
            case 0: v = ((n / (1 + (n / 4800) % 40)) & 1) ? 32767 : -32768; break;
            case 1: v = rng.sample(); break;
            case 2: v = clamp16(int64_t{isin(static_cast<uint32_t>(n) * 1500u)} * 4); break;
            case 3: v = (n / 800) & 1 ? -32768 : 32767; break;
            default: v = ((n & 1) ? 32767 : -32768); break;
        }
        x[n] = v;
    }
    return x;
}

// Digital silence with stretches of +-1 dither.
inline std::vector<int16_t> silence(int frames, uint32_t seed) {
    Rng rng(seed);
    std::vector<int16_t> x(static_cast<size_t>(frames) * 160);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (n / 16000) % 2 == 1 ? static_cast<int16_t>(static_cast<int32_t>(rng.below(3)) - 1) : 0;
    return x;
}

// Random code bytes for the decoder.
inline std::vector<unsigned char> random_bytes(int frames, uint32_t seed) {
    Rng rng(seed);
    std::vector<unsigned char> b(static_cast<size_t>(frames) * 80);
    for (auto &v : b) v = static_cast<unsigned char>(rng.next() >> 24);
    return b;
}

// FNV-1a, 64 bits, over 16-bit values taken in little-endian byte order whatever the host.
struct Hash {
    uint64_t h = 0xcbf29ce484222325ull;
    void byte(unsigned char b) { h = (h ^ b) * 0x100000001b3ull; }
    void word(int16_t w) {
        const auto u = static_cast<uint16_t>(w);
        byte(static_cast<unsigned char>(u & 0xFF));
        byte(static_cast<unsigned char>(u >> 8));
    }
    void words(const int16_t *w, size_t n) { for (size_t i = 0; i < n; ++i) word(w[i]); }
    void bytes(const unsigned char *b, size_t n) { for (size_t i = 0; i < n; ++i) byte(b[i]); }
};

}  // namespace g722_test
