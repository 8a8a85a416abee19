// SPDX-License-Identifier: Apache-2.0
// Per-sample kernels of the frame loops: the band coders with their state held in locals over
// a whole frame (loaded once, stored once), and the QMF filters as correlations over a line
// that holds the frame's samples in time order after the eleven older pairs. Every kernel is
// inlined into the frame functions of each code path and computes exactly what the per-sample
// stages of band.h and qmf.h compute; where a saturation of those stages is left out because
// the value cannot leave its range, G722_CLAIM states it.
#pragma once

#include <cstdint>

#include "basicop/basicop.h"
#include "basicop/checked.h"
#include "basicop/cpu_path.h"
#include "sbadpcm/band.h"
#include "sbadpcm/frame_tables.h"
#include "state/records.h"

namespace g722::frame {

G722_ALWAYS_INLINE Word32 clamp(Word32 v, Word32 lo, Word32 hi) { return v < lo ? lo : (v > hi ? hi : v); }
// sat16 as a test that almost never fails: a value that survives the round trip through 16
// bits is already in range.
G722_ALWAYS_INLINE Word32 sat16(Word32 v) {
    if (static_cast<Word16>(v) == v) [[likely]]
        return v;
    return v < 0 ? -32768 : 32767;
}

// The zero section of a band: the differences d[1..6] and coefficients b[1..6] in locals.
struct ZeroScalar {
    Word32 d[7];  // d[1..6]
    Word32 b[7];  // b[1..6]
};

G722_ALWAYS_INLINE void zero_load(ZeroScalar &z, const BandState &st) {
    for (int k = 1; k <= 6; ++k) {
        z.d[k] = st.d[k];
        z.b[k] = st.b[k];
    }
}
G722_ALWAYS_INLINE void zero_store(const ZeroScalar &z, BandState &st) {
    for (int k = 1; k <= 6; ++k) {
        st.d[k] = static_cast<Word16>(z.d[k]);
        st.b[k] = static_cast<Word16>(z.b[k]);
    }
    st.d[0] = static_cast<Word16>(z.d[1]);
}

G722_ALWAYS_INLINE Word32 zero_step(ZeroScalar &z, Word32 d0) {
    // Leak by 255/256 and step +-128 towards agreement of the difference signs. The leaked
    // value lies in -32640 .. 32639, so the step cannot leave 16 bits.
    const Word32 g = d0 == 0 ? 0 : 128;
    for (int k = 1; k <= 6; ++k) {
        const Word32 differ = (d0 ^ z.d[k]) >> 31;  // 0 when the signs agree, -1 otherwise
        z.b[k] = ((z.b[k] * LEAK_255_256) >> 15) + ((g ^ differ) - differ);
        G722_CLAIM(z.b[k] >= -32768 && z.b[k] <= 32767);
    }
    for (int k = 6; k >= 2; --k) z.d[k] = z.d[k - 1];
    z.d[1] = d0;
    // Zero-section prediction, saturated after every term as the text orders it. When no
    // partial sum leaves 16 bits the chain is the plain sum (one test for all six).
    Word32 sum = 0, outside = 0;
    for (int k = 6; k >= 1; --k) {
        sum += (z.b[k] * z.d[k]) >> 14;
        outside |= sum + 32768;
    }
    if ((static_cast<std::uint32_t>(outside) >> 16) == 0) [[likely]]
        return sum;
    Word32 sz = 0;
    for (int k = 6; k >= 1; --k) sz = sat16(sz + ((z.b[k] * z.d[k]) >> 14));
    return sz;
}

using ZeroSection = ZeroScalar;

// Pole-section prediction sp from the coefficients a[1], a[2] and the signal r[1], r[2].
G722_ALWAYS_INLINE Word16 pole_section(Word32 a1, Word32 a2, Word32 r1, Word32 r2) {
    return static_cast<Word16>(sat16(((a1 * sat16(2 * r1)) >> 15) + ((a2 * sat16(2 * r2)) >> 15)));
}

// A BandState unpacked into locals. sp is not carried from step to step (only s, formed
// from it, is read); the state's sp is formed again from a and r when the frame ends.
template <class Zero>
struct BandRegs {
    Zero zero;
    Word32 a1, a2, p1, p2, r1, r2, s, sz, det, nb;
};

template <class Zero>
G722_ALWAYS_INLINE void band_load(BandRegs<Zero> &x, const BandState &st) {
    zero_load(x.zero, st);
    x.a1 = st.a[1];
    x.a2 = st.a[2];
    x.p1 = st.p[1];
    x.p2 = st.p[2];
    x.r1 = st.r[1];
    x.r2 = st.r[2];
    x.s = st.s;
    x.sz = st.sz;
    x.det = st.det;
    x.nb = st.nb;
}

// After a step the newest d, p, r stand in slot 0 and slot 1; b[0] and a[0] stay as they were.
template <class Zero>
G722_ALWAYS_INLINE void band_store(const BandRegs<Zero> &x, BandState &st) {
    zero_store(x.zero, st);
    st.p[0] = st.p[1] = static_cast<Word16>(x.p1);
    st.p[2] = static_cast<Word16>(x.p2);
    st.r[0] = st.r[1] = static_cast<Word16>(x.r1);
    st.r[2] = static_cast<Word16>(x.r2);
    st.a[1] = static_cast<Word16>(x.a1);
    st.a[2] = static_cast<Word16>(x.a2);
    st.s = static_cast<Word16>(x.s);
    st.sz = static_cast<Word16>(x.sz);
    st.sp = pole_section(x.a1, x.a2, x.r1, x.r2);
    st.det = static_cast<Word16>(x.det);
    st.nb = static_cast<Word16>(x.nb);
}

// band_adapt for one adaptation code (signed dq and increment w from the code tables).
// kLow selects the lower band's limit and scale-factor table.
template <bool kLow, class Zero>
G722_ALWAYS_INLINE void band_step(BandRegs<Zero> &x, AdaptCode ac) {
    const Word32 d0 = static_cast<Word16>((x.det * ac.dq) >> 15);

    Word32 nb = ((x.nb * LEAK_127_128) >> 15) + ac.w;
    nb = clamp(nb, 0, kLow ? LOW_NB_MAX : HIGH_NB_MAX);
    x.nb = nb;
    x.det = kLow ? DET_LOW[static_cast<std::size_t>(nb >> 6)] : DET_HIGH[static_cast<std::size_t>(nb >> 6)];

    const Word32 p0 = sat16(x.sz + d0);
    const Word32 r0 = sat16(x.s + d0);

    // Pole predictor, second coefficient first.
    const bool same1 = (p0 ^ x.p1) >= 0;
    const bool same2 = (p0 ^ x.p2) >= 0;
    const Word32 a1x4 = clamp(4 * x.a1, -32768, 32767);  // sat16(2 sat16(2 a1))
    const Word32 t = (same1 ? (a1x4 == -32768 ? 32767 : -a1x4) : a1x4) >> 7;
    Word32 a2 = ((x.a2 * LEAK_127_128) >> 15) + t + (same2 ? 128 : -128);
    a2 = clamp(a2, -A2_LIMIT, A2_LIMIT);
    Word32 a1 = ((x.a1 * LEAK_255_256) >> 15) + (same1 ? 192 : -192);
    const Word32 lim = A1_LIMIT - a2;
    if (a1 > lim) a1 = lim;
    if (a1 < -lim) a1 = -lim;

    x.p2 = x.p1;
    x.r2 = x.r1;
    x.p1 = p0;
    x.r1 = r0;
    x.a1 = a1;
    x.a2 = a2;

    // Zero predictor (it reads the old difference signs), shift, zero-section prediction.
    const Word32 sz = zero_step(x.zero, d0);
    x.sz = sz;

    x.s = sat16(sz + pole_section(a1, a2, r0, x.r2));
}

// Reciprocal of the lower band's scale factor for the quantiser (see RECIP_LOW); from the
// state's det at the start of a frame, from the table after every step.
G722_ALWAYS_INLINE std::uint64_t low_reciprocal(Word32 det) {
    return det > 0 ? ((std::uint64_t{1} << 41) + static_cast<std::uint64_t>(det) - 1) / static_cast<std::uint64_t>(det)
                   : 0;
}

// lowband_encode: 6-bit code of the lower-band sample xl. The quantiser interval (the number
// of scaled levels (Q6[k] 8 det) >> 15 at or below wd) is the number of Q6[k] at or below
// floor((4096 (wd + 1) - 1) / det), found by one reciprocal multiply and one table read.
template <class Zero>
G722_ALWAYS_INLINE Word32 low_encode(BandRegs<Zero> &x, Word32 xl, std::uint64_t &recip) {
    const Word32 e = sat16(xl - x.s);
    const Word32 neg = e >> 31;
    const Word32 wd = e ^ neg;  // e, or -e - 1 for a negative e
    const std::uint64_t y = (static_cast<std::uint64_t>(wd) << 12) + 4095;
    const auto bound = static_cast<Word32>((y * recip) >> 41);
    const std::size_t interval = LEVELS_AT_OR_BELOW[static_cast<std::size_t>(bound < LEVEL_BOUND_MAX ? bound : LEVEL_BOUND_MAX)];
    const Word32 code = LOW_CODE[static_cast<std::size_t>(neg & 30) + interval];
    band_step<true, Zero>(x, ADAPT_LOW[static_cast<std::size_t>(code >> 2)]);
    recip = RECIP_LOW[static_cast<std::size_t>(x.nb >> 6)];
    return code;
}

// highband_encode: 2-bit code of the higher-band sample xh.
template <class Zero>
G722_ALWAYS_INLINE Word32 high_encode(BandRegs<Zero> &x, Word32 xh) {
    const Word32 e = sat16(xh - x.s);
    const Word32 neg = e >> 31;
    const Word32 wd = e ^ neg;
    const Word32 inner = wd < ((4512 * x.det) >> 15) ? 1 : 0;
    const Word32 code = (~neg & 2) | inner;  // 3 / 2 non-negative, 1 / 0 negative
    band_step<false, Zero>(x, ADAPT_HIGH[static_cast<std::size_t>(code)]);
    return code;
}

// lowband_decode of the 6-bit code with the mode's output differences (a row of OUTPUT_DQ).
template <class Zero>
G722_ALWAYS_INLINE Word32 low_decode(BandRegs<Zero> &x, Word32 code, const Word16 *outputDq) {
    const Word32 dl = (x.det * outputDq[code]) >> 15;
    const Word32 out = clamp(x.s + dl, BAND_OUT_MIN, BAND_OUT_MAX);
    band_step<true, Zero>(x, ADAPT_LOW[static_cast<std::size_t>(code >> 2)]);
    return out;
}

// highband_decode of the 2-bit code.
template <class Zero>
G722_ALWAYS_INLINE Word32 high_decode(BandRegs<Zero> &x, Word32 code) {
    const AdaptCode ac = ADAPT_HIGH[static_cast<std::size_t>(code)];
    const Word32 dh = (x.det * ac.dq) >> 15;
    const Word32 out = clamp(x.s + dh, BAND_OUT_MIN, BAND_OUT_MAX);
    band_step<false, Zero>(x, ac);
    return out;
}

// ---- QMF as correlations over a time-ordered line ------------------------------------
//
// A frame's line holds the eleven older pairs of the delay line (w[23] first, down to w[2])
// followed by the frame's 80 new pairs, oldest first: line[q] = w[23 - q] for q < 22. The 24
// words line[2k .. 2k + 23] are then the delay line of pair k read backwards, and because
// the coefficients are symmetric (c[23 - q] = c[q]) the filter is a plain correlation with
// QMF_COEF: odd positions carry the even taps of the text, even positions the odd taps.

inline constexpr std::array<Word16, 24> QMF_COEF_ARRAY = [] {
    std::array<Word16, 24> t{};
    for (std::size_t q = 0; q < 24; ++q) t[q] = QMF_COEF[q];
    return t;
}();
inline constexpr std::array<Word16, 24> QMF_ODD_TAPS = [] {
    std::array<Word16, 24> t{};
    for (std::size_t q = 1; q < 24; q += 2) t[q] = QMF_COEF[q];
    return t;
}();
inline constexpr std::array<Word16, 24> QMF_EVEN_TAPS = [] {
    std::array<Word16, 24> t{};
    for (std::size_t q = 0; q < 24; q += 2) t[q] = QMF_COEF[q];
    return t;
}();
// QMF_COEF with the even positions negated: the correlation gives (odd - even) directly.
inline constexpr std::array<Word16, 24> QMF_ALTERNATING = [] {
    std::array<Word16, 24> t{};
    for (std::size_t q = 0; q < 24; ++q) t[q] = static_cast<Word16>(q % 2 ? QMF_COEF[q] : -QMF_COEF[q]);
    return t;
}();

// The four tap sets above as pairs (c[q], c[q + 1]), q = 0, 2, ..., 22, each pair repeated
// over a register of Lanes 32-bit lanes, for the SIMD forms (8 lanes for AVX2, 4 for
// WebAssembly): one multiply-add of the line's words 2k + q .. 2k + q + 2 Lanes - 1 adds the
// taps q and q + 1 of Lanes consecutive pairs k .. k + Lanes - 1 (lane m holds pair k + m).
template <int Lanes>
struct alignas(4 * Lanes) TapPairs {
    Word16 v[12][2 * Lanes];
};

template <int Lanes>
struct QmfTapPairs {
    static constexpr TapPairs<Lanes> of(const std::array<Word16, 24> &c) {
        TapPairs<Lanes> t{};
        for (int q = 0; q < 12; ++q)
            for (int m = 0; m < Lanes; ++m) {
                t.v[q][2 * m] = c[static_cast<std::size_t>(2 * q)];
                t.v[q][2 * m + 1] = c[static_cast<std::size_t>(2 * q + 1)];
            }
        return t;
    }
    static constexpr TapPairs<Lanes> sum = of(QMF_COEF_ARRAY);
    static constexpr TapPairs<Lanes> diff = of(QMF_ALTERNATING);
    static constexpr TapPairs<Lanes> odd = of(QMF_ODD_TAPS);
    static constexpr TapPairs<Lanes> even = of(QMF_EVEN_TAPS);
};

// Two correlations of the 24 words at t. Each sum stays below 12964 * 32768 * 2 < 2^30 in
// magnitude, so plain 32-bit sums are exact.
G722_ALWAYS_INLINE void correlate24(const Word16 *t, const std::array<Word16, 24> &c1,
                                    const std::array<Word16, 24> &c2, Word32 *s1, Word32 *s2) {
    Word32 x = 0, y = 0;
    for (std::size_t q = 0; q < 24; ++q) {
        x += Word32{c1[q]} * t[q];
        y += Word32{c2[q]} * t[q];
    }
    *s1 = x;
    *s2 = y;
}

constexpr int kLineHistory = 22;  // words of the eleven older pairs in front of a frame

// Fills line[0 .. 21] from w[2 .. 23] of a delay line.
G722_ALWAYS_INLINE void line_from_delay(const QmfDelay &delay, Word16 *line) {
    for (int q = 0; q < kLineHistory; ++q) line[q] = delay.w[23 - q];
}
// Writes the eleven newest pairs of a line of n pairs back into w[2 .. 23].
G722_ALWAYS_INLINE void line_to_delay(const Word16 *line, int n, QmfDelay &delay) {
    const int end = kLineHistory + 2 * n;  // one past the newest word
    for (int m = 2; m < 24; ++m) delay.w[m] = line[end + 1 - m];
}

// qmf_analysis over n pairs whose samples stand at line[22 ..] (older sample first): the
// lower band is (A + B) >> 15 and the higher band (A - B) >> 15 of the text's even and odd
// sums, each limited to -16384 .. 16383.
G722_ALWAYS_INLINE void qmf_analysis_line(const Word16 *line, int n, Word16 *xl, Word16 *xh) {
    for (int k = 0; k < n; ++k) {
        Word32 sum, diff;
        correlate24(line + 2 * k, QMF_COEF_ARRAY, QMF_ALTERNATING, &sum, &diff);
        xl[k] = static_cast<Word16>(clamp(sum >> 15, -16384, 16383));
        xh[k] = static_cast<Word16>(clamp(diff >> 15, -16384, 16383));
    }
}

// qmf_synthesis over n pairs whose (sum, difference) words stand at line[22 ..]: y0 from the
// difference words with the even taps, y1 from the sums with the odd taps, each E >> 12
// limited to 16 bits (what extract_h(L_shl(E, 4)) gives).
G722_ALWAYS_INLINE void qmf_synthesis_line(const Word16 *line, int n, Word16 *out) {
    for (int k = 0; k < n; ++k) {
        Word32 e, o;
        correlate24(line + 2 * k, QMF_ODD_TAPS, QMF_EVEN_TAPS, &e, &o);
        out[2 * k] = static_cast<Word16>(sat16(e >> 12));
        out[2 * k + 1] = static_cast<Word16>(sat16(o >> 12));
    }
}

}  // namespace g722::frame
