// SPDX-License-Identifier: Apache-2.0
// The encoder's lane kernel: one frame of sixteen channels, each in a 16-bit lane.
//
// The QMF analysis does not depend on the coding, so it runs first over the whole frame; each
// band coder then goes through the 80 sample pairs on its own (the bands are independent),
// its delay lines kept as rings by sample index (the step is unrolled eight times, so every
// ring position is a constant).
//
// Lane order: 32-bit words of channels 0-7 and 8-15, packed to 16 bits, give lanes in the
// order 0-3, 8-11, 4-7, 12-15 (packs works in each 128-bit half); the kernel keeps that order
// throughout, and unpacking 16-bit lanes in pairs gives the channels back in order.
#include "bank/lanes.h"

#include "g722_api.h"

#if G722_BANK_LANES

#include <utility>

#include "bank/simd16.h"
#include "basicop/checked.h"
#include "state/layout.h"

namespace g722 {
namespace {

using namespace simd16;

constexpr int kPairs = static_cast<int>(layout::FRAME_PAIRS);
constexpr int kOlder = 11;  // pairs of the analysis line, older than the frame, in the sums
constexpr int kStateWords = static_cast<int>(layout::ENCODER_STATE_WORDS);
constexpr int kLowWord = static_cast<int>(layout::LOW_BAND_OFFSET);
constexpr int kHighWord = static_cast<int>(layout::HIGH_BAND_OFFSET);
static_assert(kStateWords % 16 == 0 && kLowWord % 2 == 0);  // whole blocks of 16 words, whole 32-bit words

// ---- tables --------------------------------------------------------------------------------

// A byte-shuffle table: the same 16 bytes in both halves. As eight 16-bit entries, it is read
// with the word index of word_index().
struct Shuffle {
    alignas(32) unsigned char b[32];
};

constexpr void set_word(Shuffle &t, int i, int v) {
    const auto u = static_cast<unsigned>(v) & 0xFFFFu;
    for (int half = 0; half < 2; ++half) {
        t.b[16 * half + 2 * i] = static_cast<unsigned char>(u & 0xFF);
        t.b[16 * half + 2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
}

// The lower band's interval search in two stages. The levels L[k] = (Q6[k] * 8 * det) >> 15
// never decrease with k, so the levels at or below wd are L[1..i]. The first stage counts the
// levels k = 2, 6, ..., 26 at or below wd: q = (i + 2) >> 2, so i lies in 4q - 2 .. 4q + 1;
// the second counts the three levels 4q - 1, 4q, 4q + 1 of that group (for q = 0, two levels
// of zero, always counted, and L[1]). With n2 that count, i = 4q - 2 + n2.
// The 4-bit adaptation code of every interval of group q has magnitude index q, and the sign
// of the difference (or none, q = 0), so the group alone gives the adaptation.
struct QuantTables {
    Shuffle level[3];  // Q6[4q - 1] * 16, Q6[4q] * 16, Q6[4q + 1] * 16 (0 below level 1)
    Shuffle codePos;   // 6-bit code + n2 - 3 for a non-negative difference
    Shuffle codeNeg;   // the same for a negative difference
    Shuffle dq;        // IQ4[q] * 8
    Shuffle w;         // WL[q]
};

constexpr int low_code(int i, bool negative) { return negative ? ILN[i] : ILP[i]; }
constexpr int group_base(int q) { return 4 * q - 2; }
constexpr int group_code(int q, bool negative) {
    const int i0 = q == 0 ? 0 : group_base(q);
    return low_code(i0, negative) + (i0 - group_base(q));
}

constexpr QuantTables make_quant_tables() {
    QuantTables t{};
    for (int q = 0; q < 8; ++q) {
        set_word(t.level[0], q, q == 0 ? 0 : Q6[4 * q - 1] * 16);
        set_word(t.level[1], q, q == 0 ? 0 : Q6[4 * q] * 16);
        set_word(t.level[2], q, Q6[4 * q + 1] * 16);
        set_word(t.codePos, q, group_code(q, false) - 3);
        set_word(t.codeNeg, q, group_code(q, true) - 3);
        set_word(t.dq, q, IQ4[static_cast<std::size_t>(q)] * 8);
        set_word(t.w, q, WL[static_cast<std::size_t>(q)]);
    }
    return t;
}

// Every interval i and sign: the code is the group's code less n2, and the 4-bit code's
// magnitude index and sign are the group's.
constexpr bool quant_tables_hold() {
    for (int neg = 0; neg < 2; ++neg) {
        for (int i = 0; i < 30; ++i) {
            const int q = (i + 2) >> 2;
            const int c = low_code(i, neg != 0);
            if (c != group_code(q, neg != 0) - (i - group_base(q))) return false;
            const SignMag sm = SIGN_MAG4[static_cast<std::size_t>(c >> 2)];
            if (sm.m != q) return false;
            if (q != 0 && sm.sign != (neg ? -1 : 0)) return false;
        }
    }
    // The levels of the first stage and of the groups, as the search above reads them.
    for (int k = 1; k < 29; ++k)
        if (Q6[k] > Q6[k + 1]) return false;
    return IQ4[0] == 0 && Q6[29] * 16 <= 65535;
}
static_assert(quant_tables_hold());

// The higher band: code 2 * (e >= 0) + 1 - interval, adaptation magnitude 1 + interval with
// the sign of the difference.
constexpr bool high_codes_hold() {
    for (int neg = 0; neg < 2; ++neg) {
        for (int interval = 0; interval < 2; ++interval) {
            const int c = neg ? IHN[interval] : IHP[interval];
            if (c != 2 * (1 - neg) + 1 - interval) return false;
            const SignMag sm = SIGN_MAG2[static_cast<std::size_t>(c)];
            if (sm.m != 1 + interval || sm.sign != (neg ? -1 : 0)) return false;
        }
    }
    return true;
}
static_assert(high_codes_hold());

constexpr QuantTables kQuant = make_quant_tables();

// Coefficients of two taps four words apart, as the two halves of a 32-bit word.
constexpr int32_t tap_pair(int i) { return word_pair(QMF_COEF[i], QMF_COEF[i + 2]); }

// ---- lanes ---------------------------------------------------------------------------------

G722_AVX2_INLINE V shuffle(const Shuffle &t, V index) {
    return _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const V *>(t.b)), index);
}
// Bytes 2q, 2q + 1 of each lane: the index of entry q (0..7) of an eight-word table.
G722_AVX2_INLINE V word_index(V q) {
    // One multiply: the compiler would otherwise spell it as two shifts and an add.
    V times = k16(0x0202);
    __asm__("" : "+x"(times));
    return add16(_mm256_mullo_epi16(q, times), k16(0x0100));
}
G722_AVX2_INLINE V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
G722_AVX2_INLINE V mulhi_u(V a, V b) { return _mm256_mulhi_epu16(a, b); }
G722_AVX2_INLINE V mulhrs(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
G722_AVX2_INLINE V gt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }

// One band of the encoder, lane by lane: its coefficients and scalars, and its delay lines
// as rings by sample index mod 8 (the sample at index n lives at n & 7, and seven entries
// back are still there).
struct BandVars {
    V b[7];  // zero-predictor coefficients (b[0] unused)
    V a1, a2, s, det, nb, sz, sp;
};
struct BandRings {
    V d[8];   // lower band: d; higher band: 4 d
    V d2[8];  // lower band: 2 d
    V u[8];   // d | 1: the sign of d, zero counted positive, and never zero
    V p[8], r[8], r2[8];  // r2 = clamp16(2 r)
};
struct EncodeBand {
    BandVars v;
    BandRings ring;
};

constexpr int ring(int n) { return n & 7; }

// The adaptation step, as the single-channel step computes it. The lower band gets the signed
// difference dq = +-IQ4[m] * 8, the higher band 2 dq = +-IQ2[m] * 16.
//
// Products (a * b) >> 15 and >> 14 take exact short forms where a factor's range allows:
// - mulhi(a, 2 b) is (a b) >> 15 where 2 b fits in 16 bits;
// - floor(y) + floor(y + 1/2) = floor(2 y) gives (a b) >> 15 as mulhi(a, b) + mulhrs(a / 2, b)
//   for an even a, and (a b) >> 14 as mulhi(a, 2 b) + mulhrs(a, b) where 2 b fits (mulhrs is
//   (a b + 2^14) >> 15, exact but for -32768 * -32768, which the ranges exclude);
// - the leaks (v f) >> 15 are v + mulhi(v, 2 (f - 32768)) for every 16-bit v (leak_q15).
// The ranges, all kept by the encoder's own arithmetic: lower det = 4 (INVLOG[j] + 1) is even,
// 32..16384, higher det 8..16384 (table entries); nb in 0..nbMax (clamped); |d| <= 16384 *
// 2557 * 8 >> 15 = 10228 in the lower band and 16384 * 926 * 8 >> 15 = 3704 in the higher;
// |a2| <= A2_LIMIT (clamped).
template <bool kLow, int n>
G722_AVX2_INLINE void adapt(BandVars &L, BandRings &R, V dq, V w) {
    constexpr int now = ring(n), back1 = ring(n - 1), back2 = ring(n - 2);
    const V zero = zero16(), one = k16(1);
    const V d0 = kLow ? add16(mulhi(L.det, dq), mulhrs(_mm256_srli_epi16(L.det, 1), dq)) : mulhi(L.det, dq);

    scale_factor_step<kLow>(L.nb, L.det, w);

    const V p0 = adds(L.sz, d0);
    const V r0 = adds(L.s, d0);

    // Zero predictor: leak + 128 where d0 and d[k] have the same sign, leak - 128 where they
    // differ, leak where d0 is zero; 128 sign(d0) sign(d[k] | 1) is that step. The sum stays
    // in 16 bits (-32640 <= leak <= 32639), so it needs no saturation.
    const V step = _mm256_sign_epi16(k16(128), d0);
    for (int k = 1; k <= 6; ++k) {
        const V leak = leak_q15<LEAK_255_256>(L.b[k]);
        L.b[k] = add16(leak, _mm256_sign_epi16(step, R.u[ring(n - k)]));
    }
    R.u[now] = _mm256_or_si256(d0, one);
    if (kLow) {
        R.d[now] = d0;
        R.d2[now] = add16(d0, d0);
    } else {
        R.d[now] = _mm256_slli_epi16(d0, 2);
    }

    // Pole predictor; the signs of p0 and p[1], p[2] differ where their xor is negative.
    const V differ1 = sra16(_mm256_xor_si256(p0, R.p[back1]), 15);
    const V differ2 = sra16(_mm256_xor_si256(p0, R.p[back2]), 15);
    const V a1x2 = adds(L.a1, L.a1);
    const V a1x4 = adds(a1x2, a1x2);
    const V t = sra16(pick(subs(zero, a1x4), a1x4, differ1), 7);
    // |a2| <= A2_LIMIT and |t| <= 256: no sum leaves 16 bits.
    V a2 = add16(add16(leak_q15<LEAK_127_128>(L.a2), t), pick(k16(128), k16(-128), differ2));
    a2 = clamp16(a2, -A2_LIMIT, A2_LIMIT);
    // |a1| <= A1_LIMIT + A2_LIMIT.
    V a1 = add16(leak_q15<LEAK_255_256>(L.a1), pick(k16(192), k16(-192), differ1));
    const V lim = sub16(k16(A1_LIMIT), a2);
    a1 = _mm256_min_epi16(a1, lim);
    a1 = _mm256_max_epi16(a1, sub16(zero, lim));
    L.a1 = a1;
    L.a2 = a2;
    R.p[now] = p0;
    R.r[now] = r0;
    const V r2 = adds(r0, r0);
    R.r2[now] = r2;

    // Zero section over the shifted line d[k] = d at n + 1 - k, saturated after every term;
    // each term (b d) >> 14 fits in 16 bits, so the first needs no saturation.
    V sz = zero;
    for (int k = 6; k >= 1; --k) {
        const int at = ring(n + 1 - k);
        const V term = kLow ? add16(mulhi(L.b[k], R.d2[at]), mulhrs(L.b[k], R.d[at])) : mulhi(L.b[k], R.d[at]);
        sz = k == 6 ? term : adds(sz, term);
    }
    L.sz = sz;

    // Pole section: (a1 r2) >> 15 in full; (a2 r2) >> 15 as mulhi(2 a2, r2), |2 a2| <= 24576.
    const V pole1 = mul_q15(a1, r2);
    const V pole2 = mulhi(add16(a2, a2), R.r2[back1]);
    L.sp = adds(pole1, pole2);
    L.s = adds(sz, L.sp);
}

struct Frame {
    V xl[kPairs], xh[kPairs];  // band inputs
    V code[kPairs];            // output bytes, one per lane
    EncodeBand low, high;
};

// The lower band's sample k (ring position n): quantiser, adaptation, 6-bit code.
template <int n>
G722_AVX2_INLINE void low_pair(BandVars &L, BandRings &R, const V *xl, V *codes, int k) {
    const V e = subs(xl[k], L.s);
    const V negative = sra16(e, 15);
    const V wd = _mm256_xor_si256(e, negative);  // e, or -e - 1
    // L[k] = (Q6[k] * 8 * det) >> 15 is the high half of the unsigned product Q6[k] * 16 *
    // det (Q6[k] * 16 <= 46704, 0 < det <= 16384). q = 7 less the levels above wd.
    V q = k16(7);
    for (int j = 0; j < 7; ++j) q = add16(q, gt16(mulhi_u(L.det, k16(Q6[4 * j + 2] * 16)), wd));
    const V index = word_index(q);
    V code = pick(shuffle(kQuant.codePos, index), shuffle(kQuant.codeNeg, index), negative);
    for (int j = 0; j < 3; ++j) code = sub16(code, gt16(mulhi_u(shuffle(kQuant.level[j], index), L.det), wd));
    const V dq = _mm256_sign_epi16(shuffle(kQuant.dq, index), _mm256_or_si256(negative, k16(1)));
    adapt<true, n>(L, R, dq, shuffle(kQuant.w, index));
    codes[k] = code;
}

// The higher band's sample k: quantiser, adaptation, its 2-bit code added above the 6 bits.
template <int n>
G722_AVX2_INLINE void high_pair(BandVars &H, BandRings &R, const V *xh, V *codes, int k) {
    const V e = subs(xh[k], H.s);
    const V negative = sra16(e, 15);
    const V wd = _mm256_xor_si256(e, negative);
    const V inner = gt16(mulhi_u(H.det, k16(Q2[1] * 16)), wd);  // interval 0
    const V magnitude = pick(k16(IQ2[2] * 16), k16(IQ2[1] * 16), inner);
    const V dq = _mm256_sign_epi16(magnitude, _mm256_or_si256(negative, k16(1)));
    adapt<false, n>(H, R, dq, pick(k16(WH[2]), k16(WH[1]), inner));
    const V codeHigh = sub16(add16(add16(negative, negative), k16(2)), inner);
    codes[k] = add16(codes[k], _mm256_slli_epi16(codeHigh, 6));
}

// The bands are independent: each runs through the frame on its own, with fewer values live,
// its scalars in a local copy that no store through a pointer can touch.
template <int... n>
G722_AVX2_INLINE void run_low(EncodeBand &band, const V *xl, V *codes, std::integer_sequence<int, n...>) {
    BandVars L = band.v;
    for (int k = 0; k < kPairs; k += 8) (low_pair<n>(L, band.ring, xl, codes, k + n), ...);
    band.v = L;
}
template <int... n>
G722_AVX2_INLINE void run_high(EncodeBand &band, const V *xh, V *codes, std::integer_sequence<int, n...>) {
    BandVars H = band.v;
    for (int k = 0; k < kPairs; k += 8) (high_pair<n>(H, band.ring, xh, codes, k + n), ...);
    band.v = H;
}

// Low words and high words of the 32-bit words of channels 0-7 (w0) and 8-15 (w1) as two
// 16-lane vectors in the kernel's lane order.
G722_AVX2_INLINE void split_words(V w0, V w1, V &low, V &high) {
    const V order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                     0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const V s0 = _mm256_shuffle_epi8(w0, order), s1 = _mm256_shuffle_epi8(w1, order);
    low = _mm256_unpacklo_epi64(s0, s1);
    high = _mm256_unpackhi_epi64(s0, s1);
}

// The two 16-bit halves of each 32-bit word exchanged.
G722_AVX2_INLINE V swap_halves(V v) {
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                                   2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}

G722_AVX2_INLINE void load_band(EncodeBand &L, const V *w, bool low) {
    // w: the band's 28 words in record order (d[7], p[3], r[3], b[7], a[3], s, det, nb, sz, sp).
    for (int k = 0; k < 7; ++k) L.v.b[k] = w[13 + k];
    L.v.a1 = w[21];
    L.v.a2 = w[22];
    L.v.s = w[23];
    L.v.det = w[24];
    L.v.nb = w[25];
    L.v.sz = w[26];
    L.v.sp = w[27];
    // d[k] (k = 1..6) is the sample k back, p[1], p[2], r[1] likewise.
    for (int k = 1; k <= 6; ++k) {
        const V d = w[k];
        L.ring.u[ring(-k)] = _mm256_or_si256(d, k16(1));
        if (low) {
            L.ring.d[ring(-k)] = d;
            L.ring.d2[ring(-k)] = add16(d, d);
        } else {
            L.ring.d[ring(-k)] = _mm256_slli_epi16(d, 2);
        }
    }
    L.ring.p[ring(-1)] = w[8];
    L.ring.p[ring(-2)] = w[9];
    L.ring.r2[ring(-1)] = adds(w[11], w[11]);
}

// The state after the frame's last sample (index kPairs - 1): slot 0 of each line keeps the
// newest value, as the single-channel step leaves it.
G722_AVX2_INLINE void store_band(const EncodeBand &L, V *w, bool low) {
    constexpr int last = kPairs - 1;
    for (int k = 0; k <= 6; ++k) {
        const V d = L.ring.d[ring(last + 1 - (k == 0 ? 1 : k))];
        w[k] = low ? d : sra16(d, 2);
    }
    w[7] = w[8] = L.ring.p[ring(last)];
    w[9] = L.ring.p[ring(last - 1)];
    w[10] = w[11] = L.ring.r[ring(last)];
    w[12] = L.ring.r[ring(last - 1)];
    for (int k = 1; k < 7; ++k) w[13 + k] = L.v.b[k];
    w[21] = L.v.a1;
    w[22] = L.v.a2;
    w[23] = L.v.s;
    w[24] = L.v.det;
    w[25] = L.v.nb;
    w[26] = L.v.sz;
    w[27] = L.v.sp;
}

#if defined(G722_CHECKED)
// The ranges the short forms rely on, in every lane's incoming state.
void check_ranges(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        const BandState &lo = l.st->lowBand, &hi = l.st->highBand;
        G722_CLAIM(lo.det >= 32 && lo.det <= 16384 && lo.det % 2 == 0 && hi.det >= 8 && hi.det <= 16384);
        G722_CLAIM(lo.nb >= 0 && lo.nb <= LOW_NB_MAX && hi.nb >= 0 && hi.nb <= HIGH_NB_MAX);
        G722_CLAIM(lo.a[2] >= -A2_LIMIT && lo.a[2] <= A2_LIMIT && hi.a[2] >= -A2_LIMIT && hi.a[2] <= A2_LIMIT);
        for (int k = 1; k <= 6; ++k) G722_CLAIM(lo.d[k] >= -10228 && lo.d[k] <= 10228 && hi.d[k] >= -3704 && hi.d[k] <= 3704);
    }
}
#endif

__attribute__((target("avx2"))) void encode_group(const EncodeLane (&lanes)[kLanes]) {
#if defined(G722_CHECKED)
    check_ranges(lanes);
#endif
    // The state records as 32-bit words: words[half][j] holds word j of channels 8 half + 0..7.
    V words[2][kStateWords / 2];
    for (int half = 0; half < 2; ++half) {
        for (int block = 0; block < kStateWords / 16; ++block) {
            V r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm256_loadu_si256(reinterpret_cast<const V *>(reinterpret_cast<const Word16 *>(lanes[8 * half + i].st) + 16 * block));
            transpose8(r);
            for (int j = 0; j < 8; ++j) words[half][8 * block + j] = r[j];
        }
    }

    // The input as 32-bit words (x[2k], x[2k + 1]) by pair, pairs -kOlder..-1 from the line:
    // state words w[2m], w[2m + 1] hold (x[1 - 2m], x[-2m]), pair -m.
    V pairs[2][kOlder + kPairs];
    for (int half = 0; half < 2; ++half) {
        for (int m = 1; m <= kOlder; ++m) pairs[half][kOlder - m] = swap_halves(words[half][m]);
        for (int block = 0; block < kPairs / 8; ++block) {
            V r[8];
            for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const V *>(lanes[8 * half + i].in + 16 * block));
            transpose8(r);
            for (int j = 0; j < 8; ++j) pairs[half][kOlder + 8 * block + j] = r[j];
        }
    }

    Frame F;
    {
        // QMF analysis: the even-tap sum A over x[2k + 1], x[2k - 1], ... and the odd-tap sum B
        // over x[2k], x[2k - 2], ..., two taps per multiply-add, on the words (x[2k + 1],
        // x[2k - 1]) and (x[2k], x[2k - 2]). Each sum stays below 2^29 (12964 * 32768), so
        // A + B and A - B and their doubles are exact, and xl = limit(2 (A + B) >> 16) is
        // clamp16((A + B) >> 14) >> 1: the saturating pack gives the limit.
        V odd[2][kPairs + 10], even[2][kPairs + 10];  // by k + 10, k = -10..79
        for (int half = 0; half < 2; ++half) {
            for (int t = 0; t < kPairs + 10; ++t) {
                const V now = pairs[half][t + 1], before = pairs[half][t];
                odd[half][t] = _mm256_blend_epi16(_mm256_srli_epi32(now, 16), before, 0xAA);
                even[half][t] = _mm256_blend_epi16(now, _mm256_slli_epi32(before, 16), 0xAA);
            }
        }
        // The even-tap sums of both halves in one pass and the odd-tap sums in another, so
        // that each pass keeps its six coefficient words in registers; the words are read
        // from memory by every sum (not carried from one k to the next, which would spill
        // them). The even-tap sums wait in code.
        V taps[6];
        for (int j = 0; j < 6; ++j) taps[j] = _mm256_set1_epi32(tap_pair(4 * j));
        for (int k = 0; k < kPairs; ++k) {
            V A[2];
            for (int half = 0; half < 2; ++half) {
                const V *o = &odd[half][k + 10];
                __asm__("" : "+r"(o));
                A[half] = _mm256_madd_epi16(o[0], taps[0]);
                for (int j = 1; j < 6; ++j) A[half] = _mm256_add_epi32(A[half], _mm256_madd_epi16(o[-2 * j], taps[j]));
            }
            F.code[k] = A[0];
            F.xh[k] = A[1];
        }
        for (int j = 0; j < 6; ++j) taps[j] = _mm256_set1_epi32(tap_pair(4 * j + 1));
        for (int k = 0; k < kPairs; ++k) {
            V sum[2], difference[2];
            for (int half = 0; half < 2; ++half) {
                const V *e = &even[half][k + 10];
                __asm__("" : "+r"(e));
                V B = _mm256_madd_epi16(e[0], taps[0]);
                for (int j = 1; j < 6; ++j) B = _mm256_add_epi32(B, _mm256_madd_epi16(e[-2 * j], taps[j]));
                const V A = half == 0 ? F.code[k] : F.xh[k];
                sum[half] = _mm256_srai_epi32(_mm256_add_epi32(A, B), 14);
                difference[half] = _mm256_srai_epi32(_mm256_sub_epi32(A, B), 14);
            }
            F.xl[k] = sra16(_mm256_packs_epi32(sum[0], sum[1]), 1);
            F.xh[k] = sra16(_mm256_packs_epi32(difference[0], difference[1]), 1);
        }
    }

    // The band states, word by word of the record, in the kernel's lane order.
    V field[kStateWords];
    for (int j = kLowWord / 2; j < kStateWords / 2; ++j) split_words(words[0][j], words[1][j], field[2 * j], field[2 * j + 1]);
    load_band(F.low, &field[kLowWord], true);
    load_band(F.high, &field[kHighWord], false);

    run_low(F.low, F.xl, F.code, std::make_integer_sequence<int, 8>{});
    run_high(F.high, F.xh, F.code, std::make_integer_sequence<int, 8>{});

    store_band(F.low, &field[kLowWord], true);
    store_band(F.high, &field[kHighWord], false);
    for (int j = kLowWord / 2; j < kStateWords / 2; ++j) {
        words[0][j] = _mm256_unpacklo_epi16(field[2 * j], field[2 * j + 1]);
        words[1][j] = _mm256_unpackhi_epi16(field[2 * j], field[2 * j + 1]);
    }
    // The line after the frame: w[2m], w[2m + 1] = (x[161 - 2m], x[160 - 2m]), pair 80 - m;
    // w[0], w[1] keep the newest pair, as the per-pair filter leaves them.
    for (int half = 0; half < 2; ++half) {
        for (int m = 0; m <= kOlder; ++m) words[half][m] = swap_halves(pairs[half][kOlder + kPairs - (m == 0 ? 1 : m)]);
        for (int block = 0; block < kStateWords / 16; ++block) {
            V r[8];
            for (int j = 0; j < 8; ++j) r[j] = words[half][8 * block + j];
            transpose8(r);
            for (int i = 0; i < 8; ++i)
                _mm256_storeu_si256(reinterpret_cast<V *>(reinterpret_cast<Word16 *>(lanes[8 * half + i].st) + 16 * block), r[i]);
        }
    }

    // The code bytes, four pairs to a 32-bit word, each lane's 80 bytes made contiguous.
    constexpr int kWords = kPairs / 4;
    V bytes[2][24];
    for (int g = 0; g < kWords; ++g) {
        const V w01 = _mm256_or_si256(F.code[4 * g], _mm256_slli_epi16(F.code[4 * g + 1], 8));
        const V w23 = _mm256_or_si256(F.code[4 * g + 2], _mm256_slli_epi16(F.code[4 * g + 3], 8));
        bytes[0][g] = _mm256_unpacklo_epi16(w01, w23);
        bytes[1][g] = _mm256_unpackhi_epi16(w01, w23);
    }
    for (int half = 0; half < 2; ++half) {
        for (int g = kWords; g < 24; ++g) bytes[half][g] = zero16();
        for (int block = 0; block < 3; ++block) {
            V r[8];
            for (int j = 0; j < 8; ++j) r[j] = bytes[half][8 * block + j];
            transpose8(r);
            for (int i = 0; i < 8; ++i) {
                unsigned char *out = lanes[8 * half + i].out + 32 * block;
                if (block < 2) {
                    _mm256_storeu_si256(reinterpret_cast<V *>(out), r[i]);
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(r[i]));
                }
            }
        }
    }
}

}  // namespace

void encode_lanes(const EncodeLane (&lanes)[kLanes]) { encode_group(lanes); }

}  // namespace g722

#else

namespace g722 {

// Without the lane kernels the bank never calls this; it is the single-channel call per lane.
void encode_lanes(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        G722_Encoder_Param p{l.st, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(l.in, G722_FRAME_SAMPLES, l.out, &n, &p);
    }
}

}  // namespace g722

#endif
