// SPDX-License-Identifier: Apache-2.0
// WebAssembly 128-bit SIMD forms of the frame kernels (frame_kernels.h), for builds with
// WebAssembly SIMD (emcc -msimd128) only: the zero section of a band coder with its six taps
// in the lanes of one register, and the frame-long QMF correlations, four pairs per round.
// Each gives what the scalar kernel it replaces gives, bit for bit.
#pragma once

#if defined(__wasm_simd128__)
#define G722_SIMD128_PATH 1
#else
#define G722_SIMD128_PATH 0
#endif

#if G722_SIMD128_PATH

#include <wasm_simd128.h>

#include <array>

#include "sbadpcm/frame_kernels.h"

namespace g722::simd128 {

using TapPairs = frame::TapPairs<4>;
using QmfTaps = frame::QmfTapPairs<4>;

G722_ALWAYS_INLINE v128_t load(const void *p) { return wasm_v128_load(p); }

// ---- Zero section ---------------------------------------------------------------------
//
// d[1..6] and b[1..6] in 16-bit lanes 0..5; b's lanes 6 and 7 stay 0, so those lanes add
// nothing to the prediction. Used as the Zero of frame::BandRegs (found by argument lookup).
struct ZeroLanes {
    v128_t d, b;
};

G722_ALWAYS_INLINE v128_t taps(const Word16 *k1) {
    alignas(16) Word16 t[8] = {k1[0], k1[1], k1[2], k1[3], k1[4], k1[5], 0, 0};
    return load(t);
}

G722_ALWAYS_INLINE void zero_load(ZeroLanes &z, const BandState &st) {
    z.d = taps(&st.d[1]);
    z.b = taps(&st.b[1]);
}

G722_ALWAYS_INLINE void zero_store(const ZeroLanes &z, BandState &st) {
    alignas(16) Word16 d[8], b[8];
    wasm_v128_store(d, z.d);
    wasm_v128_store(b, z.b);
    for (int k = 1; k <= 6; ++k) {
        st.d[k] = d[k - 1];
        st.b[k] = b[k - 1];
    }
    st.d[0] = d[0];
}

// frame::zero_step on the lanes: the coefficient update, the shift, and the prediction
// saturated after every term from tap 6 down to tap 1.
G722_ALWAYS_INLINE Word32 zero_step(ZeroLanes &z, Word32 d0) {
    const v128_t zero = wasm_i16x8_splat(0);
    const v128_t n = wasm_i16x8_splat(static_cast<Word16>(d0));
    // The step: 128 in lanes 0..5 unless d0 is 0, negated where the signs of d0 and d[k]
    // differ ((g ^ m) - m with m = -1 there).
    const v128_t g = wasm_v128_and(wasm_i16x8_ne(n, zero), wasm_i16x8_const(128, 128, 128, 128, 128, 128, 0, 0));
    const v128_t differ = wasm_i16x8_shr(wasm_v128_xor(n, z.d), 15);
    const v128_t step = wasm_i16x8_sub(wasm_v128_xor(g, differ), differ);
    // The leak (b 32640) >> 15 = b + floor(-b / 256) = b + ~(b >> 8) + [b % 256 == 0], which
    // no intermediate sum takes out of 16 bits (b -32768 gives -32640).
    const v128_t whole = wasm_i16x8_eq(wasm_v128_and(z.b, wasm_i16x8_splat(255)), zero);
    const v128_t leak = wasm_i16x8_sub(wasm_i16x8_add(z.b, wasm_v128_not(wasm_i16x8_shr(z.b, 8))), whole);
    // The leaked value lies in -32640 .. 32639, so the step cannot leave 16 bits.
    const v128_t b = wasm_i16x8_add(leak, step);
    // Shift: d[1] takes d0, d[k] the old d[k - 1].
    const v128_t d = wasm_i16x8_shuffle(n, z.d, 0, 8, 9, 10, 11, 12, 13, 14);
    z.b = b;
    z.d = d;
    // Terms (b d) >> 14 (within 16 bits, as frame::zero_step relies on), then the chain in
    // lane 0, each term brought there by a shift of the lanes.
    const v128_t t = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_i32x4_extmul_low_i16x8(b, d), 14),
                                             wasm_i32x4_shr(wasm_i32x4_extmul_high_i16x8(b, d), 14));
    v128_t sz = wasm_i16x8_shuffle(t, zero, 5, 6, 7, 8, 9, 10, 11, 12);
    sz = wasm_i16x8_add_sat(sz, wasm_i16x8_shuffle(t, zero, 4, 5, 6, 7, 8, 9, 10, 11));
    sz = wasm_i16x8_add_sat(sz, wasm_i16x8_shuffle(t, zero, 3, 4, 5, 6, 7, 8, 9, 10));
    sz = wasm_i16x8_add_sat(sz, wasm_i16x8_shuffle(t, zero, 2, 3, 4, 5, 6, 7, 8, 9));
    sz = wasm_i16x8_add_sat(sz, wasm_i16x8_shuffle(t, zero, 1, 2, 3, 4, 5, 6, 7, 8));
    sz = wasm_i16x8_add_sat(sz, t);
    return wasm_i16x8_extract_lane(sz, 0);
}

// The correlations with c1 and c2 of the windows of pairs k .. k + 3, in pair order. Each
// sum stays below 2^30 in magnitude (frame::correlate24), so the 32-bit lanes are exact.
G722_ALWAYS_INLINE void correlate4(const Word16 *line, int k, const TapPairs &c1, const TapPairs &c2, v128_t *s1,
                                   v128_t *s2) {
    v128_t a = wasm_i32x4_splat(0), b = wasm_i32x4_splat(0);
    for (int q = 0; q < 12; ++q) {
        const v128_t v = load(line + 2 * k + 2 * q);
        a = wasm_i32x4_add(a, wasm_i32x4_dot_i16x8(v, load(c1.v[q])));
        b = wasm_i32x4_add(b, wasm_i32x4_dot_i16x8(v, load(c2.v[q])));
    }
    *s1 = a;
    *s2 = b;
}

// qmf_analysis_line for n pairs, n a multiple of 4.
G722_ALWAYS_INLINE void qmf_analysis_line(const Word16 *line, int n, Word16 *xl, Word16 *xh) {
    const v128_t lo = wasm_i16x8_splat(-16384), hi = wasm_i16x8_splat(16383);
    for (int k = 0; k < n; k += 4) {
        v128_t sum, diff;
        correlate4(line, k, QmfTaps::sum, QmfTaps::diff, &sum, &diff);
        // Saturated to 16 bits (sums 0..3, then differences 0..3), then limited.
        v128_t v = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(sum, 15), wasm_i32x4_shr(diff, 15));
        v = wasm_i16x8_min(wasm_i16x8_max(v, lo), hi);
        wasm_v128_store64_lane(xl + k, v, 0);
        wasm_v128_store64_lane(xh + k, v, 1);
    }
}

// qmf_synthesis_line for n pairs, n a multiple of 4.
G722_ALWAYS_INLINE void qmf_synthesis_line(const Word16 *line, int n, Word16 *out) {
    for (int k = 0; k < n; k += 4) {
        v128_t even, odd;
        correlate4(line, k, QmfTaps::odd, QmfTaps::even, &even, &odd);
        // y0 of pairs k .. k + 3, then their y1, saturated to 16 bits; stored interleaved.
        const v128_t v = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(even, 12), wasm_i32x4_shr(odd, 12));
        wasm_v128_store(out + 2 * k, wasm_i16x8_shuffle(v, v, 0, 4, 1, 5, 2, 6, 3, 7));
    }
}

// The synthesis line's words for n band pairs (n a multiple of 8): add(low, high) and
// sub(low, high), pair by pair.
G722_ALWAYS_INLINE void sum_difference_line(const Word16 *low, const Word16 *high, int n, Word16 *line) {
    for (int k = 0; k < n; k += 8) {
        const v128_t l = load(low + k), h = load(high + k);
        const v128_t sum = wasm_i16x8_add_sat(l, h), diff = wasm_i16x8_sub_sat(l, h);
        wasm_v128_store(line + 2 * k, wasm_i16x8_shuffle(sum, diff, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(line + 2 * k + 8, wasm_i16x8_shuffle(sum, diff, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

}  // namespace g722::simd128

#endif  // G722_SIMD128_PATH
