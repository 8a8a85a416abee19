// SPDX-License-Identifier: Apache-2.0
// AVX2 building blocks of the lane kernels: sixteen channels in the 16-bit lanes of a ymm
// register, the band adaptation step lane by lane, and the transpositions between lanes and
// each channel's contiguous arrays. The 16-bit operators come from basicop/avx2_ops.h, the
// band's limits and leak factors from sbadpcm/band.h. Only for builds with the lane
// kernels (G722_BANK_LANES); every function is compiled for AVX2 and inlined into its kernel.
#pragma once

#include "bank/lanes.h"

#if G722_BANK_LANES

#include <cstdint>

#include "basicop/avx2_ops.h"
#include "sbadpcm/band.h"
#include "sbadpcm/frame_tables.h"
#include "sbadpcm/tables.h"

namespace g722::simd16 {

using V = __m256i;  // sixteen 16-bit lanes, one channel each (or eight 32-bit words)

using avx2::clamp16;
using avx2::k16;
using avx2::leak_q15;
using avx2::mul_q14;
using avx2::mul_q15;
using avx2::pick;

G722_AVX2_INLINE V zero16() { return _mm256_setzero_si256(); }
G722_AVX2_INLINE V add16(V a, V b) { return _mm256_add_epi16(a, b); }
G722_AVX2_INLINE V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
// clamp16(a + b), clamp16(a - b)
G722_AVX2_INLINE V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
G722_AVX2_INLINE V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
G722_AVX2_INLINE V sra16(V a, int n) { return _mm256_srai_epi16(a, n); }

// Columns of the 8 x 8 matrix of 32-bit words r[0..7]: afterwards r[i] holds lane i of every row.
G722_AVX2_INLINE void transpose8(V (&r)[8]) {
    const V t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const V t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const V t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const V t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The 16 x 16 matrix of 16-bit words r[0..15] transposed: afterwards r[j] holds word j of
// every former row, row i in lane i. Its own inverse.
G722_AVX2_INLINE void transpose16(V (&r)[16]) {
    V x[8], y[8];
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm256_permute2x128_si256(r[i], r[i + 8], 0x20);  // words 0-7 of rows i, i + 8
        y[i] = _mm256_permute2x128_si256(r[i], r[i + 8], 0x31);  // words 8-15
    }
    for (int part = 0; part < 2; ++part) {
        V *v = part == 0 ? x : y;
        V a[8], b[8];
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = _mm256_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
            a[2 * i + 1] = _mm256_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
        }
        for (int i = 0; i < 2; ++i) {
            b[4 * i + 0] = _mm256_unpacklo_epi32(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 1] = _mm256_unpackhi_epi32(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 2] = _mm256_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm256_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
        }
        for (int i = 0; i < 4; ++i) {
            r[8 * part + 2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
            r[8 * part + 2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
        }
    }
}

// Words first .. first + 16n - 1 of sixteen records of 16-bit words, lane i from rec[i]:
// w[j] holds word first + j of every record.
template <int N>
G722_AVX2_INLINE void load_words(Word16 *const (&rec)[16], int first, V (&w)[16 * N]) {
    for (int c = 0; c < N; ++c) {
        V r[16];
        for (int i = 0; i < 16; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const V *>(rec[i] + first + 16 * c));
        transpose16(r);
        for (int j = 0; j < 16; ++j) w[16 * c + j] = r[j];
    }
}

// The inverse of load_words.
template <int N>
G722_AVX2_INLINE void store_words(Word16 *const (&rec)[16], int first, const V (&w)[16 * N]) {
    for (int c = 0; c < N; ++c) {
        V r[16];
        for (int j = 0; j < 16; ++j) r[j] = w[16 * c + j];
        transpose16(r);
        for (int i = 0; i < 16; ++i) _mm256_storeu_si256(reinterpret_cast<V *>(rec[i] + first + 16 * c), r[i]);
    }
}

// Interleaving two 16-lane vectors a, b word by word (unpacklo / unpackhi) gives 32-bit words
// (a, b) of the lanes below, in this order: the "low" half holds lanes 0-3 and 8-11.
inline constexpr int kLowHalfLanes[8] = {0, 1, 2, 3, 8, 9, 10, 11};
inline constexpr int kHighHalfLanes[8] = {4, 5, 6, 7, 12, 13, 14, 15};

// Writes steps[0..N-1] (N a multiple of 8), each a pair of interleaved halves as above, so
// that lane i receives 2N consecutive 16-bit values at dst[i].
template <int N>
G722_AVX2_INLINE void store_pairs(const V (&steps)[N][2], Word16 *const (&dst)[16]) {
    static_assert(N % 8 == 0);
    for (int base = 0; base < N; base += 8) {
        for (int half = 0; half < 2; ++half) {
            V r[8];
            for (int j = 0; j < 8; ++j) r[j] = steps[base + j][half];
            transpose8(r);
            const int *lane = half == 0 ? kLowHalfLanes : kHighHalfLanes;
            for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<V *>(dst[lane[i]] + 2 * base), r[i]);
        }
    }
}

// Eight 32-bit indices of each half of a 16-lane index vector, looked up in a 32-bit table,
// and packed back into 16 lanes in order; every entry fits in 16 bits.
G722_AVX2_INLINE V lookup32(const int32_t *table, V index) {
    const V lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(index));
    const V hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(index, 1));
    const V glo = _mm256_i32gather_epi32(table, lo, 4);
    const V ghi = _mm256_i32gather_epi32(table, hi, 4);
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(glo, ghi), 0xD8);
}

// A table of 4 16-bit entries, twice over, for one byte shuffle.
struct Table4 {
    unsigned char bytes[16];
};

// table[c] for c = 0..3 in every lane, from the shuffle index of index4.
G722_AVX2_INLINE V lookup4(const Table4 &t, V index) {
    const V tab = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.bytes)));
    return _mm256_shuffle_epi8(tab, index);
}
// The shuffle index of lookup4 for codes c = 0..3: bytes 2c and 2c + 1.
G722_AVX2_INLINE V index4(V c) { return add16(_mm256_mullo_epi16(c, k16(0x0202)), k16(0x0100)); }

// A table of 16 16-bit entries as its low and high bytes, for byte shuffles.
struct Table16 {
    unsigned char lo[16], hi[16];
};

// table[c] for c = 0..15 in every lane.
G722_AVX2_INLINE V lookup16(const Table16 &t, V byteIndex) {
    const V lo = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.lo)));
    const V hi = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.hi)));
    return _mm256_or_si256(_mm256_shuffle_epi8(lo, byteIndex),
                           _mm256_slli_epi16(_mm256_shuffle_epi8(hi, byteIndex), 8));
}
// The shuffle index of lookup16 for codes c = 0..15: c in the low byte, "zero" in the high one.
G722_AVX2_INLINE V byte_index(V c) { return _mm256_or_si256(c, k16(static_cast<short>(0x8000))); }

// The adaptation's tables, folded so that one lookup gives a signed difference (sign
// applied, magnitude times 8) or an increment.
struct AdaptTables {
    int32_t det[INVLOG.size()];  // by j: 4 * (INVLOG[j] + 1)
    Table16 lowDq;          // by 4-bit code: +-IQ4[m] * 8
    Table16 lowW;           // by 4-bit code: WL[m]
    Table16 highDq;         // by 2-bit code: +-IQ2[m] * 8
    Table16 highW;          // by 2-bit code: WH[m]
    Table4 highDq2x;        // by 2-bit code: +-IQ2[m] * 16
    Table4 highWx;          // by 2-bit code: WH[m]
};

constexpr void set_entry(Table16 &t, int c, int v) {
    const auto u = static_cast<unsigned>(v) & 0xFFFFu;
    t.lo[c] = static_cast<unsigned char>(u & 0xFF);
    t.hi[c] = static_cast<unsigned char>(u >> 8);
}

constexpr void set_entry4(Table4 &t, int c, int v) {
    const auto u = static_cast<unsigned>(v) & 0xFFFFu;
    for (int rep = 0; rep < 2; ++rep) {
        t.bytes[8 * rep + 2 * c] = static_cast<unsigned char>(u & 0xFF);
        t.bytes[8 * rep + 2 * c + 1] = static_cast<unsigned char>(u >> 8);
    }
}

constexpr AdaptTables make_adapt_tables() {
    AdaptTables t{};
    for (std::size_t j = 0; j < INVLOG.size(); ++j) t.det[j] = (INVLOG[j] + 1) * 4;
    for (int c = 0; c < 16; ++c) {
        const SignMag s = SIGN_MAG4[static_cast<std::size_t>(c)];
        const int v = IQ4[static_cast<std::size_t>(s.m)] * 8;
        set_entry(t.lowDq, c, s.sign < 0 ? -v : v);
        set_entry(t.lowW, c, WL[static_cast<std::size_t>(s.m)]);
    }
    for (int c = 0; c < 4; ++c) {
        const SignMag s = SIGN_MAG2[static_cast<std::size_t>(c)];
        const int v = IQ2[static_cast<std::size_t>(s.m)] * 8;
        set_entry(t.highDq, c, s.sign < 0 ? -v : v);
        set_entry4(t.highDq2x, c, s.sign < 0 ? -2 * v : 2 * v);
        set_entry4(t.highWx, c, WH[static_cast<std::size_t>(s.m)]);
        set_entry(t.highW, c, WH[static_cast<std::size_t>(s.m)]);
    }
    return t;
}

inline constexpr AdaptTables kAdapt = make_adapt_tables();

// One band's ADPCM state, lane by lane.
struct BandLanes {
    V d[7], p[3], r[3], b[7], a[3];
    V s, det, nb, sz, sp;

    // The delay lines for adapt_d0: dk(k), pk(k), rk(k) for k >= 1, newest first; push moves
    // them one place older with the new values in front. Slot 0 repeats slot 1, as the
    // single-channel step leaves it.
    G722_AVX2_INLINE V dk(int k) const { return d[k]; }
    G722_AVX2_INLINE V pk(int k) const { return p[k]; }
    G722_AVX2_INLINE V rk(int k) const { return r[k]; }
    G722_AVX2_INLINE void push(V d0, V p0, V r0) {
        d[0] = d0;
        for (int k = 6; k >= 1; --k) d[k] = d[k - 1];
        p[2] = p[1];
        r[2] = r[1];
        p[1] = p[0] = p0;
        r[1] = r[0] = r0;
    }
};

// The same band with its delay lines as windows sliding down frame-long buffers: push writes
// one place below the window instead of moving every word. The window holds slots 1.. of
// each line (slot 0 repeats slot 1 and is only rebuilt for the record).
template <int Steps>
struct BandWindow {
    V b[7], a[3];
    V s, det, nb, sz, sp;
    V dBuf[Steps + 6], pBuf[Steps + 2], rBuf[Steps + 2];
    V *dw = &dBuf[Steps], *pw = &pBuf[Steps], *rw = &rBuf[Steps];

    G722_AVX2_INLINE V dk(int k) const { return dw[k - 1]; }
    G722_AVX2_INLINE V pk(int k) const { return pw[k - 1]; }
    G722_AVX2_INLINE V rk(int k) const { return rw[k - 1]; }
    G722_AVX2_INLINE void push(V d0, V p0, V r0) {
        *--dw = d0;
        *--pw = p0;
        *--rw = r0;
    }

    G722_AVX2_INLINE void from(const BandLanes &L) {
        for (int k = 1; k < 7; ++k) dw[k - 1] = L.d[k];
        for (int k = 1; k < 3; ++k) pw[k - 1] = L.p[k], rw[k - 1] = L.r[k];
        for (int k = 0; k < 7; ++k) b[k] = L.b[k];
        for (int k = 0; k < 3; ++k) a[k] = L.a[k];
        s = L.s, det = L.det, nb = L.nb, sz = L.sz, sp = L.sp;
    }
    // After at least one push.
    G722_AVX2_INLINE void to(BandLanes &L) const {
        L.d[0] = dw[0];
        for (int k = 1; k < 7; ++k) L.d[k] = dw[k - 1];
        L.p[0] = pw[0], L.r[0] = rw[0];
        for (int k = 1; k < 3; ++k) L.p[k] = pw[k - 1], L.r[k] = rw[k - 1];
        for (int k = 0; k < 7; ++k) L.b[k] = b[k];
        for (int k = 0; k < 3; ++k) L.a[k] = a[k];
        L.s = s, L.det = det, L.nb = nb, L.sz = sz, L.sp = sp;
    }
};

inline constexpr int kGroup = kLanes;  // sixteen 16-bit lanes

G722_AVX2_INLINE V load_field(BandState *const (&b)[kGroup], int f) {
    alignas(32) Word16 t[16];
    for (int i = 0; i < 16; ++i) t[i] = reinterpret_cast<const Word16 *>(b[i])[f];
    return _mm256_load_si256(reinterpret_cast<const V *>(t));
}
G722_AVX2_INLINE void store_field(BandState *const (&b)[kGroup], int f, V v) {
    alignas(32) Word16 t[16];
    _mm256_store_si256(reinterpret_cast<V *>(t), v);
    for (int i = 0; i < 16; ++i) reinterpret_cast<Word16 *>(b[i])[f] = t[i];
}

// The 28 fields of BandLanes in the record's word order.
template <class Band, class Vec>
G722_AVX2_INLINE void band_fields(Band &L, Vec *(&f)[28]) {
    Vec *list[28] = {&L.d[0], &L.d[1], &L.d[2], &L.d[3], &L.d[4], &L.d[5], &L.d[6],
                     &L.p[0], &L.p[1], &L.p[2], &L.r[0], &L.r[1], &L.r[2],
                     &L.b[0], &L.b[1], &L.b[2], &L.b[3], &L.b[4], &L.b[5], &L.b[6],
                     &L.a[0], &L.a[1], &L.a[2], &L.s, &L.det, &L.nb, &L.sz, &L.sp};
    for (int i = 0; i < 28; ++i) f[i] = list[i];
}

// The band's 28 words, in record order, from / to word vectors as load_words gives them.
G722_AVX2_INLINE void band_from_words(BandLanes &L, const V *w) {
    V *f[28];
    band_fields(L, f);
    for (int i = 0; i < 28; ++i) *f[i] = w[i];
}
G722_AVX2_INLINE void band_to_words(const BandLanes &L, V *w) {
    const V *f[28];
    band_fields(L, f);
    for (int i = 0; i < 28; ++i) w[i] = *f[i];
}

G722_AVX2_INLINE void load_band(BandLanes &L, BandState *const (&b)[kGroup]) {
    V *f[28];
    band_fields(L, f);
    for (int i = 0; i < 28; ++i) *f[i] = load_field(b, i);
}

G722_AVX2_INLINE void store_band(const BandLanes &L, BandState *const (&b)[kGroup]) {
    const V *f[28];
    band_fields(L, f);
    for (int i = 0; i < 28; ++i) store_field(b, i, *f[i]);
}

// The scale-factor step of one band in every lane: nb leaks by 127/128 and moves by the
// increment w, limited to 0 .. the band's maximum (nb + w stays in 16 bits: nb <= HIGH_NB_MAX,
// |w| <= 3042), and det follows from nb.
template <bool kLow>
G722_AVX2_INLINE void scale_factor_step(V &nb, V &det, V w) {
    const V next = clamp16(add16(leak_q15<LEAK_127_128>(nb), w), 0, kLow ? LOW_NB_MAX : HIGH_NB_MAX);
    nb = next;
    det = lookup32(kAdapt.det, add16(sra16(next, 6), k16(kLow ? LOW_INVLOG_OFF : HIGH_INVLOG_OFF)));
}

// The adaptation step of one band in every lane, from d0 = (det * dq) >> 15 (dq the signed
// quantised difference times 8) and w the log-scale-factor increment, as the single-channel
// step computes them; the leaks are one high-half multiply and an add (leak_q15).
template <bool kLow, class Band>
G722_AVX2_INLINE void adapt_d0(Band &L, V d0, V w) {
    scale_factor_step<kLow>(L.nb, L.det, w);

    const V p0 = adds(L.sz, d0);
    const V r0 = adds(L.s, d0);

    // Zero predictor: leak + 128 where the signs of d0 and d[k] agree (zero counting as
    // positive), leak - 128 where they differ, leak alone where d0 is 0; the sum cannot leave
    // 16 bits (|leak| <= LEAK_255_256), so it needs no saturation. u is +-128 by the sign of d[k];
    // its sign flipped by d0's, or zeroed by a zero d0, is the step.
    // Each coefficient depends only on its own old value, so it is updated in place.
    const V zero = zero16();
    for (int k = 1; k <= 6; ++k) {
        const V leak = leak_q15<LEAK_255_256>(L.b[k]);
        const V u = _mm256_sign_epi16(k16(128), _mm256_or_si256(L.dk(k), k16(1)));
        L.b[k] = add16(leak, _mm256_sign_epi16(u, d0));
    }

    // Pole predictor.
    const V sp0 = sra16(p0, 15);
    const V same1 = _mm256_cmpeq_epi16(sp0, sra16(L.pk(1), 15));
    const V same2 = _mm256_cmpeq_epi16(sp0, sra16(L.pk(2), 15));
    const V a1x2 = adds(L.a[1], L.a[1]);
    const V a1x4 = adds(a1x2, a1x2);
    const V t = sra16(pick(a1x4, subs(zero, a1x4), same1), 7);
    V a2 = add16(add16(leak_q15<LEAK_127_128>(L.a[2]), t), pick(k16(-128), k16(128), same2));
    a2 = clamp16(a2, -A2_LIMIT, A2_LIMIT);
    V a1 = add16(leak_q15<LEAK_255_256>(L.a[1]), pick(k16(-192), k16(192), same1));
    const V lim = sub16(k16(A1_LIMIT), a2);
    a1 = _mm256_min_epi16(a1, lim);
    a1 = _mm256_max_epi16(a1, sub16(zero, lim));

    L.push(d0, p0, r0);  // the delay lines move one place older
    L.a[1] = a1;
    L.a[2] = a2;

    // Zero section, saturated after every term; each term (b d) >> 14 fits in 16 bits.
    V sz = zero;
    for (int k = 6; k >= 1; --k) sz = adds(sz, mul_q14(L.b[k], L.dk(k)));
    L.sz = sz;

    const V pole1 = mul_q15(a1, adds(L.rk(1), L.rk(1)));
    // |a2| <= A2_LIMIT, so 2 a2 fits and (a2 x) >> 15 is the high half of 2 a2 x.
    const V pole2 = _mm256_mulhi_epi16(add16(a2, a2), adds(L.rk(2), L.rk(2)));
    L.sp = adds(pole1, pole2);
    L.s = adds(sz, L.sp);
}

// The same from dq; |det| <= 16384 and |dq| <= 24808, so d0 fits in 16 bits.
template <bool kLow, class Band>
G722_AVX2_INLINE void adapt(Band &L, V dq, V w) { adapt_d0<kLow>(L, mul_q15(L.det, dq), w); }

// Band outputs limited to the range the QMF synthesis expects (a saturated sum clamped gives
// the clamped exact sum).
G722_AVX2_INLINE V limit_output(V v) { return clamp16(v, BAND_OUT_MIN, BAND_OUT_MAX); }

}  // namespace g722::simd16

#endif
