// SPDX-License-Identifier: Apache-2.0
// The WebAssembly SIMD kernels (sbadpcm/frame_simd128.h) against the scalar kernels they
// replace, on the states where their arithmetic differs most: coefficients at -32768 and
// 32767 and at multiples of 256 (the leak's exact form), a zero difference (no step), sign
// changes, predictions whose saturating chain clips, and random states; the QMF lines on
// full-scale random words. Built with emcc -msimd128 and run in Node; prints each mismatch
// and exits non-zero on any.
#include <cstdint>
#include <cstdio>

#include "sbadpcm/frame_kernels.h"
#include "sbadpcm/frame_simd128.h"

#if !G722_SIMD128_PATH
#error "build with -msimd128"
#endif

namespace {

using g722::Word16;
using g722::Word32;

int failures = 0;

void fail(const char *what, int run, long got, long want) {
    if (++failures <= 20) std::printf("FAIL %s, case %d: %ld, want %ld\n", what, run, got, want);
}

struct Rng {
    std::uint32_t s;
    Word32 in(Word32 lo, Word32 hi) {  // uniform in lo .. hi
        s = s * 1664525u + 1013904223u;
        return lo + static_cast<Word32>((s >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    }
};

// Runs `steps` zero-section steps of both forms from the same state and compares the
// prediction after every step and the stored state at the end.
void zero_case(int id, const Word16 (&d)[6], const Word16 (&b)[6], const Word32 *d0, int steps) {
    g722::BandState st{};
    for (int k = 0; k < 6; ++k) {
        st.d[k + 1] = d[k];
        st.b[k + 1] = b[k];
    }
    g722::frame::ZeroScalar scalar;
    g722::simd128::ZeroLanes lanes;
    g722::frame::zero_load(scalar, st);
    g722::simd128::zero_load(lanes, st);
    for (int i = 0; i < steps; ++i) {
        const Word32 want = g722::frame::zero_step(scalar, d0[i]);
        const Word32 got = g722::simd128::zero_step(lanes, d0[i]);
        if (got != want) fail("zero-section prediction", id, got, want);
    }
    g722::BandState a = st, c = st;
    g722::frame::zero_store(scalar, a);
    g722::simd128::zero_store(lanes, c);
    for (int k = 0; k <= 6; ++k) {
        if (c.d[k] != a.d[k]) fail("stored d", id, c.d[k], a.d[k]);
        if (c.b[k] != a.b[k]) fail("stored b", id, c.b[k], a.b[k]);
    }
}

void zero_section_cases() {
    struct Case {
        Word16 d[6], b[6];
        Word32 d0[3];
    };
    const Case table[] = {
        // The leak at the ends of the range and at multiples of 256, d0 positive.
        {{1, 1, 1, 1, 1, 1}, {-32768, 32767, -32767, 256, -256, 0}, {5, 5, 5}},
        {{-1, 1, -1, 1, -1, 1}, {-32512, 32512, 512, -512, 255, -255}, {7, -7, 7}},
        // d0 = 0: no step, the coefficients only leak; zero differences count as positive.
        {{0, 0, -3, 3, 0, -9}, {1000, -1000, 32767, -32768, 128, -128}, {0, 0, -4}},
        // A prediction whose running sum clips high, then low, before the last terms.
        {{10228, 10228, 10228, 10228, -10228, -10228}, {32767, 32767, 32767, 32767, 32767, 32767}, {10228, 10228, -10228}},
        {{-10228, -10228, -10228, 10228, 10228, 10228}, {32767, 32767, -32768, -32768, 32767, 32767}, {-10228, 9000, -9000}},
        // Small terms: (b d) >> 14 rounds towards minus infinity.
        {{-1, -1, -1, 1, 1, 1}, {1, 1, 1, -1, -1, -1}, {-1, 1, -1}},
    };
    int id = 0;
    for (const Case &c : table) zero_case(id++, c.d, c.b, c.d0, 3);

    Rng rng{12345};
    for (int run = 0; run < 20000; ++run) {
        Word16 d[6], b[6];
        Word32 d0[8];
        const Word32 span = run % 2 ? 10228 : 300;  // large and small differences
        for (int k = 0; k < 6; ++k) {
            d[k] = static_cast<Word16>(rng.in(-span, span));
            b[k] = static_cast<Word16>(run % 5 == 0 ? 256 * rng.in(-128, 127) : rng.in(-32768, 32767));
        }
        for (Word32 &v : d0) v = run % 7 == 0 ? 0 : rng.in(-span, span);
        zero_case(1000 + run, d, b, d0, 8);
    }
}

void qmf_line_cases() {
    constexpr int kPairs = 80;
    constexpr int kWords = g722::frame::kLineHistory + 2 * kPairs;
    Rng rng{777};
    for (int run = 0; run < 200; ++run) {
        Word16 line[kWords];
        // Full-scale words, or words at the ends of the range (the sums' largest magnitudes).
        for (Word16 &w : line)
            w = static_cast<Word16>(run % 3 == 0 ? (rng.in(0, 1) ? 32767 : -32768) : rng.in(-32768, 32767));
        Word16 xl[2][kPairs], xh[2][kPairs], y[2][2 * kPairs];
        g722::frame::qmf_analysis_line(line, kPairs, xl[0], xh[0]);
        g722::simd128::qmf_analysis_line(line, kPairs, xl[1], xh[1]);
        g722::frame::qmf_synthesis_line(line, kPairs, y[0]);
        g722::simd128::qmf_synthesis_line(line, kPairs, y[1]);
        for (int k = 0; k < kPairs; ++k) {
            if (xl[1][k] != xl[0][k]) fail("analysis, lower band", run, xl[1][k], xl[0][k]);
            if (xh[1][k] != xh[0][k]) fail("analysis, higher band", run, xh[1][k], xh[0][k]);
        }
        for (int k = 0; k < 2 * kPairs; ++k)
            if (y[1][k] != y[0][k]) fail("synthesis", run, y[1][k], y[0][k]);

        // Sum and difference words, saturated as add and sub saturate.
        Word16 words[2 * kPairs];
        g722::simd128::sum_difference_line(line, line + kPairs, kPairs, words);
        for (int k = 0; k < kPairs; ++k) {
            const Word16 l = line[k], h = line[kPairs + k];
            if (words[2 * k] != g722::add(l, h)) fail("sum word", run, words[2 * k], g722::add(l, h));
            if (words[2 * k + 1] != g722::sub(l, h)) fail("difference word", run, words[2 * k + 1], g722::sub(l, h));
        }
    }
}

}  // namespace

int main() {
    zero_section_cases();
    qmf_line_cases();
    std::printf("%s: %d mismatches\n", failures ? "FAIL" : "ok", failures);
    return failures ? 1 : 0;
}
