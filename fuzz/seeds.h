// SPDX-License-Identifier: Apache-2.0
// The seed corpus of the fuzz targets, made by the project's own generators. Decoder seeds carry
// real code bytes, made by encoding generated signals (voiced, unvoiced, silence, full scale,
// high band) with the library itself; every seed is a valid input in the format of harness.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "g722.hpp"
#include "harness.h"

namespace g722fuzz {
namespace seeds_detail {
using Frame = std::vector<uint8_t>;          // 80 code bytes
using Signal = std::vector<Word16>;          // whole frames of samples

inline Word16 clip(double v) {
    return static_cast<Word16>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
}

// Voiced speech-like signal: harmonics of a gliding pitch under two moving formant peaks.
inline Signal voiced(int frames, double f0Start, double f0End, double level) {
    Signal s(static_cast<size_t>(frames) * G722_FRAME_SAMPLES);
    double phase = 0.0;
    for (size_t n = 0; n < s.size(); ++n) {
        const double t = static_cast<double>(n) / static_cast<double>(s.size());
        const double f0 = f0Start + (f0End - f0Start) * t;
        phase += 2.0 * std::numbers::pi * f0 / 16000.0;
        const double f1 = 500.0 + 300.0 * t, f2 = 1500.0 + 700.0 * (1.0 - t);
        double v = 0.0;
        for (int h = 1; h * f0 < 7000.0; ++h) {
            const double f = h * f0;
            const double gain = 1.0 / (1.0 + std::pow((f - f1) / 150.0, 2)) +
                                0.5 / (1.0 + std::pow((f - f2) / 250.0, 2)) + 0.02;
            v += gain * std::sin(h * phase);
        }
        s[n] = clip(level * v / 3.0);
    }
    return s;
}

inline Signal noise(int frames, double level, uint32_t seed) {
    std::mt19937 gen(seed);  // a sum of four uniforms: near Gaussian, the same everywhere
    Signal s(static_cast<size_t>(frames) * G722_FRAME_SAMPLES);
    for (auto &v : s) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) sum += static_cast<double>(gen()) / 4294967296.0 - 0.5;
        v = clip(level * sum * std::sqrt(3.0));
    }
    return s;
}

inline Signal tone(int frames, double hz, double level) {
    Signal s(static_cast<size_t>(frames) * G722_FRAME_SAMPLES);
    for (size_t n = 0; n < s.size(); ++n) s[n] = clip(level * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / 16000.0));
    return s;
}

inline Signal square(int frames, int halfPeriod) {
    Signal s(static_cast<size_t>(frames) * G722_FRAME_SAMPLES);
    for (size_t n = 0; n < s.size(); ++n) s[n] = (n / static_cast<size_t>(halfPeriod)) % 2 ? Word16{-32768} : Word16{32767};
    return s;
}

// Encodes the whole frames of s through the frame driver, one Frame each; on a failure the
// frames from the failing one on stay zero (the harness reports such faults).
inline std::vector<Frame> encode(const Signal &s) {
    const size_t whole = s.size() - s.size() % G722_FRAME_SAMPLES;
    std::vector<uint8_t> bytes(whole / 2);
    g722::Encoder().try_encode(s.data(), whole, bytes.data(), bytes.size());
    std::vector<Frame> frames;
    for (size_t at = 0; at < bytes.size(); at += G722_FRAME_BYTES)
        frames.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + G722_FRAME_BYTES));
    return frames;
}

inline void put16(std::vector<uint8_t> &b, Word16 v) {
    const auto u = static_cast<uint16_t>(v);
    b.push_back(static_cast<uint8_t>(u & 0xFF));
    b.push_back(static_cast<uint8_t>(u >> 8));
}

// Writes decoder ops in the format of harness.h.
struct DecoderSeed {
    std::vector<uint8_t> b;
    void good(const Frame &f, uint8_t mode = 0) {
        b.push_back(static_cast<uint8_t>(mode | (kPayLiteral << 5)));
        b.insert(b.end(), f.begin(), f.end());
    }
    void good_fill(uint8_t byte, uint8_t mode = 0) {
        b.push_back(static_cast<uint8_t>(mode | (kPayFill << 5)));
        b.push_back(byte);
    }
    void erased(uint8_t mode = 0) { b.push_back(static_cast<uint8_t>(4 | mode)); }
    void repeat(int times) {  // repeats the last call `times` more times (1..256)
        b.push_back(kDecSpecial | kOpRepeat);
        b.push_back(static_cast<uint8_t>(times - 1));
    }
    void init() { b.push_back(kDecSpecial | kOpInit); }
    void relocate() { b.push_back(kDecSpecial | kOpRelocate); }
    // A good-frame call (previous payload) with faults; values follow in harness order.
    void faulty(uint8_t bits, uint8_t bits2, uint8_t misalign, Word16 inLen, Word16 outLen,
                Word16 stateSize = 0, Word16 paramSize = 0, bool erasedFrame = false) {
        b.push_back(static_cast<uint8_t>(16 | (erasedFrame ? 4 : 0) | (kPayPrevious << 5)));
        b.push_back(bits);
        b.push_back(bits2);
        if (bits & kFaultMisalign) b.push_back(misalign);
        if (bits & kFaultInLen) put16(b, inLen);
        if (bits & kFaultOutLen) put16(b, outLen);
        if (bits2 & kFault2StateSize) put16(b, stateSize);
        if (bits2 & kFault2ParamSize) put16(b, paramSize);
    }
    void raw_mode(uint8_t mode, bool erasedFrame) {  // mode byte outside 0..2
        b.push_back(static_cast<uint8_t>(3 | (erasedFrame ? 4 : 0) | (kPayPrevious << 5)));
        b.push_back(mode);
    }
    void raw_erased(uint8_t value) {
        b.push_back(static_cast<uint8_t>(8 | (kPayPrevious << 5)));
        b.push_back(value);
    }
    void init_faulty(uint8_t bits, uint8_t misalign, Word16 stateSize, Word16 paramSize, uint8_t op) {
        b.push_back(op);
        b.push_back(bits);
        if (bits & kInitMisalign) b.push_back(misalign);
        if (bits & kInitStateSize) put16(b, stateSize);
        if (bits & kInitParamSize) put16(b, paramSize);
    }
};

struct EncoderSeed {
    std::vector<uint8_t> b;
    void literal(const Word16 *s, uint8_t decMode = 0) {
        b.push_back(static_cast<uint8_t>(decMode | (kSamLiteral << 3)));
        for (int i = 0; i < G722_FRAME_SAMPLES; ++i) put16(b, s[i]);
    }
    void constant(Word16 v) {
        b.push_back(kSamConstant << 3);
        put16(b, v);
    }
    void square(Word16 amplitude, uint8_t half, uint8_t decMode = 0) {
        b.push_back(static_cast<uint8_t>(decMode | (kSamSquare << 3)));
        put16(b, amplitude);
        b.push_back(half);
    }
    void ramp(Word16 start, Word16 step) {
        b.push_back(kSamRamp << 3);
        put16(b, start);
        put16(b, step);
    }
    void noise(uint32_t seed, uint8_t shift, uint8_t decMode = 0) {
        b.push_back(static_cast<uint8_t>(decMode | (kSamNoise << 3)));
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(seed >> (8 * i)));
        b.push_back(shift);
    }
    void repeat(int times) {
        b.push_back(kEncSpecial | kOpRepeat);
        b.push_back(static_cast<uint8_t>(times - 1));
    }
    void faulty(uint8_t bits, uint8_t misalign, Word16 inLen, Word16 outLen) {
        b.push_back(static_cast<uint8_t>(4 | (kSamPrevious << 3)));
        b.push_back(bits);
        b.push_back(0);
        if (bits & kFaultMisalign) b.push_back(misalign);
        if (bits & kFaultInLen) put16(b, inLen);
        if (bits & kFaultOutLen) put16(b, outLen);
    }
};

}  // namespace seeds_detail

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Seeds of fuzz_decoder: call sequences over real code bytes.
inline std::vector<Seed> decoder_seeds() {
    using namespace seeds_detail;
    std::vector<Seed> out;
    const auto speech = encode(voiced(80, 110.0, 180.0, 9000.0));
    const auto female = encode(voiced(40, 220.0, 260.0, 7000.0));
    const auto hiss = encode(noise(40, 3000.0, 7));
    const auto quiet = encode(Signal(20 * G722_FRAME_SAMPLES, 0));
    const auto loud = encode(square(30, 37));
    const auto high = encode(tone(40, 6100.0, 12000.0));

    {   // single losses and bursts of 2, 3, 5 and 10 frames in voiced speech
        DecoderSeed s;
        size_t i = 0;
        auto goods = [&](int n) { for (int k = 0; k < n; ++k) s.good(speech[i++ % speech.size()]); };
        auto burst = [&](int n) { for (int k = 0; k < n; ++k) { s.erased(); ++i; } };
        goods(20); burst(1); goods(6); burst(2); goods(6); burst(3); goods(5); burst(5); goods(4);
        burst(10); goods(10);
        out.push_back({"voiced_bursts", s.b});
    }
    {   // mode changes frame by frame, losses among them
        DecoderSeed s;
        for (size_t i = 0; i < female.size(); ++i) {
            const auto mode = static_cast<uint8_t>(i % 3);
            if (i == 12 || i == 25 || i == 26 || i == 33) s.erased(mode);
            else s.good(female[i], mode);
        }
        out.push_back({"mode_changes", s.b});
    }
    {   // an erased first frame right after init, then alternating good and lost frames
        DecoderSeed s;
        s.erased(); s.erased();
        for (size_t i = 0; i < 24; ++i) (i % 2) ? s.erased() : s.good(speech[30 + i]);
        out.push_back({"erased_first_alternating", s.b});
    }
    {   // every kind of bad argument between good frames; re-init; relocation
        DecoderSeed s;
        for (int i = 0; i < 8; ++i) s.good(speech[static_cast<size_t>(i)]);
        s.faulty(kFaultNullIn, 0, 0, 0, 0);
        s.faulty(kFaultNullOut | kFaultOutLen, 0, 0, 0, 100);  // null wins over a short out
        s.faulty(kFaultNullOutLen, 0, 0, 0, 0);
        s.faulty(kFaultNullParam, 0, 0, 0, 0);
        s.faulty(kFaultNullState, 0, 0, 0, 0);
        s.faulty(kFaultMisalign, 0, 4, 0, 0);
        s.faulty(kFaultOutLen, 0, 0, 0, 159);
        s.faulty(kFaultInLen, 0, 0, 79, 0);
        s.faulty(kFaultInLen | kFaultOutLen, 0, 0, static_cast<Word16>(0x8000), static_cast<Word16>(0x8000));
        s.faulty(kFaultInLen | kFaultOutLen, kFault2StateSize | kFault2ParamSize, 0, 32767, 161, -1, 0);
        s.raw_mode(3, true);
        s.raw_mode(255, false);
        s.raw_erased(2);
        s.good(speech[8]);
        s.erased();
        s.faulty(kFaultInLen, 0, 0, 79, 0, 0, 0, true);  // erased frames still need inLen >= 80
        s.faulty(kFaultNullIn, 0, 0, 0, 0, 0, 0, true);  // and a non-null in
        s.erased();
        s.init_faulty(kInitParamSize, 0, 0, 8, kDecSpecial | kOpInitFault);
        s.init_faulty(kInitStateSize, 0, 2303, 0, kDecSpecial | kOpInitFault);
        s.init_faulty(kInitStateSize, 0, static_cast<Word16>(0x8000), 0, kDecSpecial | kOpInitFault);
        s.init_faulty(kInitMisalign, 4, 0, 0, kDecSpecial | kOpInitFault);
        s.init_faulty(kInitNullParam | kInitNullState, 0, 0, 0, kDecSpecial | kOpInitFault);
        s.init_faulty(kInitStateSize, 0, 32767, 0, kDecSpecial | kOpInitFault);  // succeeds: restart
        for (int i = 9; i < 14; ++i) s.good(speech[static_cast<size_t>(i)]);
        s.relocate();
        s.erased();
        s.good(speech[14]);
        s.init();
        s.good(speech[15]);
        out.push_back({"bad_arguments", s.b});
    }
    {   // a long burst, then long enough for the DC-removal filter to switch off again
        DecoderSeed s;
        for (int i = 0; i < 30; ++i) s.good(speech[static_cast<size_t>(i)]);
        s.erased();
        s.repeat(170);
        s.good(speech[40]);
        s.repeat(256);
        s.repeat(160);
        out.push_back({"long_burst_recovery", s.b});
    }
    {   // random code bytes, losses among them
        DecoderSeed s;
        std::mt19937 gen(11);
        for (int i = 0; i < 30; ++i) {
            if (i % 7 == 5) { s.erased(); continue; }
            Frame f(G722_FRAME_BYTES);
            for (auto &v : f) v = static_cast<uint8_t>(gen());
            s.good(f, static_cast<uint8_t>(i % 3));
        }
        out.push_back({"random_codes", s.b});
    }
    auto with_losses = [&](const std::vector<Frame> &frames, const char *name) {
        DecoderSeed s;
        for (size_t i = 0; i < frames.size(); ++i)
            (i % 9 == 8 || i % 9 == 7) ? s.erased() : s.good(frames[i]);
        out.push_back({name, s.b});
    };
    with_losses(hiss, "unvoiced_losses");
    with_losses(quiet, "silence_losses");
    with_losses(loud, "full_scale_losses");
    with_losses(high, "high_band_losses");
    {   // pure tones and a DC step, the most predictable histories for the LPC analysis
        DecoderSeed s;
        for (double hz : {60.0, 250.0, 1000.0, 3500.0}) {
            const auto frames = encode(tone(12, hz, 30000.0));
            for (const auto &f : frames) s.good(f);
            s.erased();
            s.repeat(2);
        }
        const auto dc = encode(Signal(12 * G722_FRAME_SAMPLES, 20000));
        for (const auto &f : dc) s.good(f);
        s.erased();
        out.push_back({"pure_tones_losses", s.b});
    }
    {   // constant code bytes at the extremes of both fields
        DecoderSeed s;
        for (uint8_t byte : std::initializer_list<uint8_t>{0x00, 0x3F, 0xC0, 0xFF, 0x20, 0x1F}) {
            s.good_fill(byte);
            s.repeat(8);
            s.erased();
        }
        out.push_back({"constant_codes", s.b});
    }
    return out;
}

// Seeds of fuzz_encoder.
inline std::vector<Seed> encoder_seeds() {
    using namespace seeds_detail;
    std::vector<Seed> out;
    const Signal speech = voiced(20, 120.0, 200.0, 12000.0);
    {
        EncoderSeed s;
        for (size_t at = 0, i = 0; at < speech.size(); at += G722_FRAME_SAMPLES, ++i)
            s.literal(speech.data() + at, static_cast<uint8_t>(i % 3));
        out.push_back({"voiced", s.b});
    }
    {   // saturation: full-scale squares, extreme constants, wrapping ramps, loud noise
        EncoderSeed s;
        s.square(32767, 0);
        s.square(32767, 3, 1);
        s.repeat(10);
        s.square(-32768, 20, 2);
        s.constant(-32768);
        s.repeat(5);
        s.constant(32767);
        s.repeat(5);
        s.ramp(-32768, 4097);
        s.ramp(0, 1);
        s.noise(12345, 0);
        s.repeat(20);
        s.noise(99, 8, 1);
        s.constant(0);
        s.repeat(5);
        out.push_back({"extremes", s.b});
    }
    {   // every kind of bad argument between good frames; re-init; relocation
        EncoderSeed s;
        for (size_t at = 0; at < 5 * G722_FRAME_SAMPLES; at += G722_FRAME_SAMPLES) s.literal(speech.data() + at);
        s.faulty(kFaultNullIn, 0, 0, 0);
        s.faulty(kFaultNullOut | kFaultOutLen, 0, 0, 10);
        s.faulty(kFaultNullOutLen, 0, 0, 0);
        s.faulty(kFaultNullParam, 0, 0, 0);
        s.faulty(kFaultNullState, 0, 0, 0);
        s.faulty(kFaultMisalign, 4, 0, 0);
        s.faulty(kFaultOutLen, 0, 0, 79);
        s.faulty(kFaultInLen, 0, 159, 0);
        s.faulty(kFaultInLen | kFaultOutLen, 0, 161, 81);
        s.faulty(kFaultInLen | kFaultOutLen, 0, -160, -80);
        s.literal(speech.data() + 5 * G722_FRAME_SAMPLES);
        s.b.push_back(kEncSpecial | kOpInitFault);  // stateSize 255
        s.b.push_back(kInitStateSize);
        put16(s.b, 255);
        s.b.push_back(kEncSpecial | kOpInitFault);  // paramSize 12
        s.b.push_back(kInitParamSize);
        put16(s.b, 12);
        s.b.push_back(kEncSpecial | kOpRelocate);
        s.literal(speech.data() + 6 * G722_FRAME_SAMPLES);
        s.b.push_back(kEncSpecial | kOpInit);
        s.literal(speech.data() + 7 * G722_FRAME_SAMPLES);
        out.push_back({"bad_arguments", s.b});
    }
    return out;
}

// Seeds of fuzz_loss_pattern.
inline std::vector<Seed> loss_pattern_seeds() {
    std::vector<Seed> out;
    // First byte even: the rest is a pattern file; odd: the rest is a loss model.
    auto text = [&](const char *name, uint8_t selector, const std::string &contents) {
        std::vector<uint8_t> b{selector};
        b.insert(b.end(), contents.begin(), contents.end());
        out.push_back({name, b});
    };
    text("text_pattern", 0, "0001000110\n1 1 0\t0\r\n");
    text("text_single", 0, "1");
    text("spec_random", 1, "random:5");
    text("spec_burst", 1, "burst:5:2.5");
    text("spec_every", 1, "every:10");
    text("spec_pattern", 1, "pattern:losses.g192");
    text("spec_bad", 1, "burst:150:-1");
    std::vector<uint8_t> g192{0};
    for (int i = 0; i < 40; ++i) {
        const uint16_t word = (i % 5 == 3) ? 0x6B20 : 0x6B21;
        g192.push_back(static_cast<uint8_t>(word & 0xFF));
        g192.push_back(static_cast<uint8_t>(word >> 8));
    }
    out.push_back({"g192_pattern", g192});
    return out;
}

}  // namespace g722fuzz
