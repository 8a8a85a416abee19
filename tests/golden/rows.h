// SPDX-License-Identifier: Apache-2.0
// The rows of the pinned whole-codec runs: the inputs (signals and random bytes), the mode
// and loss patterns, and the expected hashes of every output sample and of the final state.
// Shared by the golden test and by every other path that must reproduce them.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/codec_buffers.h"
#include "tests/golden/signals.h"
#include "interface/state.h"

namespace g722_golden {

using g722_test::Hash;
using g722_test::Rng;



inline constexpr size_t kEncoderWords = sizeof(g722::EncoderState) / 2;
inline constexpr size_t kDecoderWords = sizeof(g722::DecoderState) / 2;

// Hash of the used words of a state buffer, read as host 16-bit words.
inline uint64_t state_hash(const unsigned char *bytes, size_t words) {
    std::vector<int16_t> w(words);
    std::memcpy(w.data(), bytes, words * 2);
    Hash h;
    h.words(w.data(), words);
    return h.h;
}

// ---- inputs ---------------------------------------------------------------------------

inline const std::map<std::string, std::vector<int16_t>> &signals() {
    static const std::map<std::string, std::vector<int16_t>> all = [] {
        std::map<std::string, std::vector<int16_t>> m;
        m["speech"] = g722_test::speech_like(12000, 1);
        m["speech2"] = g722_test::speech_like(4000, 5);
        m["tones"] = g722_test::tones(6000, 2);
        m["noise"] = g722_test::noise(4000, 3);
        m["fullscale"] = g722_test::full_scale(4000, 4);
        m["silence"] = g722_test::silence(1500, 6);
        return m;
    }();
    return all;
}

// The coded stream of a signal, or random bytes ("random:FRAMES:SEED").
inline std::vector<unsigned char> coded(const std::string &source) {
    if (source.rfind("random:", 0) == 0) {
        int frames = 0;
        unsigned seed = 0;
        std::sscanf(source.c_str(), "random:%d:%u", &frames, &seed);
        return g722_test::random_bytes(frames, seed);
    }
    const auto &x = signals().at(source);
    g722_test::EncoderBuffer enc;
    enc.init();
    std::vector<unsigned char> out(x.size() / 2);
    for (size_t f = 0; f * 160 < x.size(); ++f) enc.encode(&x[f * 160], &out[f * 80]);
    return out;
}

// ---- mode and loss patterns -----------------------------------------------------------

using Pattern = std::function<int(int frame, Rng &rng)>;

inline const std::map<std::string, Pattern> &modes() {
    static const std::map<std::string, Pattern> m = {
        {"64", [](int, Rng &) { return 0; }},
        {"56", [](int, Rng &) { return 1; }},
        {"48", [](int, Rng &) { return 2; }},
        {"cycle", [](int f, Rng &) { return (f / 37) % 3; }},
        {"random", [](int, Rng &r) { return static_cast<int>(r.below(3)); }},
    };
    return m;
}

// A lost-frame flag per frame.
inline const std::map<std::string, Pattern> &losses() {
    static const std::map<std::string, Pattern> m = {
        {"none", [](int, Rng &) { return 0; }},
        // one lost frame in every 7
        {"single", [](int f, Rng &) { return f % 7 == 3; }},
        // bursts of 2, 3, ... 10 frames, 25 good frames apart
        {"bursts2-10",
         [](int f, Rng &) {
             const int cycle = f % (9 * 31), k = cycle / 31, pos = cycle % 31;
             return pos < 2 + k;
         }},
        // bursts of 41..60 frames every 300 frames
        {"long", [](int f, Rng &) { return f % 300 >= 200 && f % 300 < 200 + 41 + (f / 300) % 20; }},
        // lost right after init, then a single loss every 11 frames
        {"atinit", [](int f, Rng &) { return f < 3 || f % 11 == 5; }},
        {"random5", [](int, Rng &r) { return r.below(100) < 5; }},
        // two-state Gilbert model: about 20 % lost in bursts of about 4
        {"gilbert20",
         [state = std::make_shared<int>(0)](int f, Rng &r) {
             if (f == 0) *state = 0;
             *state = *state ? r.below(100) >= 25 : r.below(1000) < 63;
             return *state;
         }},
        // everything lost for 500 frames, then good, then lost again
        {"all", [](int f, Rng &) { return f < 500 || (f >= 1500 && f < 1600); }},
    };
    return m;
}

// ---- rows -----------------------------------------------------------------------------

struct EncoderRow {
    const char *signal;
    uint64_t out, state;
};

struct DecoderRow {
    const char *source;  // a signal's coded stream or random:FRAMES:SEED
    const char *mode;
    const char *loss;
    uint32_t seed;  // for the random mode and loss patterns
    uint64_t out, state;
};

// clang-format off
inline const EncoderRow kEncoderRows[] = {
    {"speech",    0x873aa384d5a395f9ull, 0x8fba415f567fe1b0ull},
    {"speech2",   0x0eb2137afcdaa6c6ull, 0x47de49f53366a374ull},
    {"tones",     0x785adfdc93d4b28dull, 0x4657ac6fae313242ull},
    {"noise",     0xbb7dec53d6a81158ull, 0x312b594603b85641ull},
    {"fullscale", 0x13e559e9b3875161ull, 0x01ace568eefc3b38ull},
    {"silence",   0xc27806edb614671full, 0x63e0ffc662e3aa90ull},
};

inline const DecoderRow kDecoderRows[] = {
    {"speech",          "64",     "none",         1, 0xfb6b630397dbb81dull, 0x6d9483a937e0a3d0ull},
    {"speech",          "56",     "single",       2, 0x026615ee8d5d77c4ull, 0x335318c59a0fb11cull},
    {"speech",          "48",     "random5",      3, 0xe1a7f806def59cd0ull, 0x4bc80c434045f5f1ull},
    {"speech",          "random", "bursts2-10",   4, 0x30100f4b287815aaull, 0xe5a2ee5872d7c6f0ull},
    {"speech",          "64",     "long",         5, 0xe47e24e143696ac7ull, 0x0dcbd6e9c54a73abull},
    {"speech2",         "cycle",  "atinit",       6, 0xabc163207e4b21f9ull, 0x0102d61911460c59ull},
    {"speech2",         "64",     "gilbert20",    7, 0x954d5e8e2576b8fdull, 0x6ba4f7b8ef4fc57full},
    {"tones",           "cycle",  "gilbert20",    8, 0xed7448f7e03298cfull, 0x380842dd7a55d24dull},
    {"tones",           "56",     "bursts2-10",   9, 0x1a745e3c625e8209ull, 0x56fda810816de313ull},
    {"noise",           "64",     "single",      10, 0xd08eca2db49e9c4eull, 0x76728782d8bfcac7ull},
    {"noise",           "random", "long",        11, 0xab686e5a5fdbe20aull, 0x2bcc3cc304e844a0ull},
    {"fullscale",       "random", "bursts2-10",  12, 0xd1dc9e7531d9941bull, 0x612617ec345816e4ull},
    {"fullscale",       "48",     "atinit",      13, 0x865989acb816b105ull, 0x1119a0878d3e2f13ull},
    {"silence",         "64",     "atinit",      14, 0x33e2d24dfcdf8bb8ull, 0xb8c5c091dae64342ull},
    {"random:8000:77",  "random", "random5",     15, 0xb002f0483df62109ull, 0xab7d52bf0700b2e8ull},
    {"random:6000:78",  "64",     "all",         16, 0xa65cf5095077ae2bull, 0x47cff44a23252b27ull},
    {"random:6000:79",  "cycle",  "long",        17, 0x706474a31a4263d7ull, 0x3da8fd5744325b27ull},
};
// clang-format on

}  // namespace g722_golden
