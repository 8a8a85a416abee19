// SPDX-License-Identifier: Apache-2.0
// AVX2 form of the band coders: both bands' adaptation side by side in one 256-bit register,
// the lower band in the low 128-bit half and the higher band in the high half, so that one
// instruction steps both bands. The zero section's six taps sit in lanes 0..5 of each half,
// the scale factor and the new difference d0 over the whole half, the other quantities in
// lane 0 of each half (lane 8 for the higher band). Saturating 16-bit instructions
// give the text's sat16 directly; (a b) >> 15 is formed exactly from the high and low halves
// of the product. Only x86-64 builds with the AVX2 path include this header; every function
// carries the avx2 target itself, so it inlines into the AVX2 frame functions only.
#pragma once

#include "basicop/cpu_path.h"

#if G722_AVX2_PATH

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "basicop/avx2_ops.h"
#include "basicop/checked.h"
#include "sbadpcm/frame_kernels.h"
#include "sbadpcm/frame_tables.h"
#include "state/records.h"

namespace g722::avx2 {

// low in every lane of the low half, high in every lane of the high half.
G722_AVX2_INLINE __m256i halves(Word16 low, Word16 high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(low)), _mm_set1_epi16(high), 1);
}

// (det dq) >> 15 per lane from the doubled scale factor det2 = 2 det, read unsigned (det is
// 8 .. 16384, so det2 fits 16 unsigned bits), and any signed dq: the unsigned high product
// of det2 and dq read unsigned is floor(det2 dq / 65536) for dq >= 0, and that plus det2 for
// dq < 0 (dq + 65536 in place of dq); floor(det2 dq / 65536) = floor(det dq / 32768).
G722_AVX2_INLINE __m256i scaled_difference(__m256i det2, __m256i dq) {
    return _mm256_sub_epi16(_mm256_mulhi_epu16(det2, dq), _mm256_and_si256(det2, _mm256_srai_epi16(dq, 15)));
}

// Doubled scale factors 2 det (as 16-bit patterns, 32768 reading -32768) by j = nb >> 6.
template <std::size_t N>
constexpr std::array<Word16, N> doubled(const std::array<Word16, N> &det) {
    std::array<Word16, N> t{};
    for (std::size_t j = 0; j < N; ++j) t[j] = static_cast<Word16>(static_cast<std::uint16_t>(2 * det[j]));
    return t;
}
inline constexpr std::array<Word16, frame::LOW_DET_ENTRIES> DET2_LOW = doubled(frame::DET_LOW);
inline constexpr std::array<Word16, frame::HIGH_DET_ENTRIES> DET2_HIGH = doubled(frame::DET_HIGH);

G722_AVX2_INLINE Word16 doubled(Word16 det) { return static_cast<Word16>(static_cast<std::uint16_t>(2 * det)); }

// RECIP_LOW[j] r split for the encoder's level bound: (4096 wd + 4095) r = wd r12 + bias, below
// 2^15 * 2^48 + 2^48 < 2^64 (r <= ceil(2^41 / 32) = 2^36).
struct LowReciprocal {
    std::uint64_t r12, bias;
};
inline constexpr std::array<LowReciprocal, frame::LOW_DET_ENTRIES> LOW_RECIPROCAL = [] {
    std::array<LowReciprocal, frame::LOW_DET_ENTRIES> t{};
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = LowReciprocal{frame::RECIP_LOW[j] << 12, 4095 * frame::RECIP_LOW[j]};
    return t;
}();

// Byte pattern for _mm256_shuffle_epi8 that spreads word w of each half over the half.
G722_AVX2_INLINE __m256i spread_word(int low, int high) {
    const auto lo = static_cast<char>(2 * low), hi = static_cast<char>(2 * high);
    return _mm256_setr_epi8(lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1,
                            lo, lo + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1,
                            hi, hi + 1, hi, hi + 1);
}

// The same with word `lowLast` of the low half in lane 7 of the low half instead.
G722_AVX2_INLINE __m256i spread_word_last(int low, int lowLast, int high) {
    const auto lo = static_cast<char>(2 * low), ll = static_cast<char>(2 * lowLast), hi = static_cast<char>(2 * high);
    return _mm256_setr_epi8(lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1, lo, lo + 1,
                            ll, ll + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1, hi, hi + 1,
                            hi, hi + 1, hi, hi + 1);
}

struct Bands {
    __m256i d;  // d[1..6] in lanes 0..5; lanes 6, 7 unused
    __m256i b;  // b[1..6] in lanes 0..5; lanes 6, 7 zero
    // The rest: det (doubled, see scaled_difference) and the quantities derived from it over the whole half (d0 meets the taps);
    // the others are valid in lanes 0 and 1 of each half: (p[1], r[1]), (p[2], r[2]), (sz, s),
    // so that one instruction forms both p[0] = sz + d[0] and r[0] = s + d[0]. a1 and a2 in
    // lane 0; nb in lane 0 of the low half and lane DECODE_HIGH_W of the high half. sp is not
    // carried: the state's sp is formed once from a and r when the frame ends.
    __m256i a1, a2, pr1, pr2, zs, det, nb;
    __m256i x1;  // sat16(2 r[1]) in the low word of each half's first 32-bit lane, 0 above it
    Word32 thresholdHigh;    // the higher-band encoder's threshold (4512 det) >> 15
    // The lower-band encoder's level bound floor((4096 wd + 4095) / det) = (wd r12 + bias) >> 41
    // with r = RECIP_LOW for det, r12 = 4096 r and bias = 4095 r (see LowReciprocal).
    std::uint64_t r12, bias;
    __m256i wdLimit;  // LOW_WD_LIMIT for the lower band's det, over the low half
};

G722_AVX2_INLINE __m256i taps(const Word16 *low, const Word16 *high) {
    Word16 t[16] = {};
    std::memcpy(t, low, 6 * sizeof(Word16));
    std::memcpy(t + 8, high, 6 * sizeof(Word16));
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t));
}

// sat16(2 r) from lane 1 of (p, r) pairs into lane 0, lane 1 cleared.
G722_AVX2_INLINE __m256i doubled_r(__m256i pr) { return _mm256_srli_epi32(_mm256_adds_epi16(pr, pr), 16); }

// (first, second) in lanes 0 and 1 of each half, the low band's values in the low half.
G722_AVX2_INLINE __m256i lane_pairs(Word16 lowFirst, Word16 lowSecond, Word16 highFirst, Word16 highSecond) {
    return _mm256_setr_epi16(lowFirst, lowSecond, 0, 0, 0, 0, 0, 0, highFirst, highSecond, 0, 0, 0, 0, 0, 0);
}

G722_AVX2_INLINE void bands_load(Bands &x, const BandState &lo, const BandState &hi) {
    x.d = taps(&lo.d[1], &hi.d[1]);
    x.b = taps(&lo.b[1], &hi.b[1]);
    x.a1 = halves(lo.a[1], hi.a[1]);
    x.a2 = halves(lo.a[2], hi.a[2]);
    x.pr1 = lane_pairs(lo.p[1], lo.r[1], hi.p[1], hi.r[1]);
    x.pr2 = lane_pairs(lo.p[2], lo.r[2], hi.p[2], hi.r[2]);
    x.zs = lane_pairs(lo.sz, lo.s, hi.sz, hi.s);
    x.x1 = doubled_r(x.pr1);
    x.det = halves(doubled(lo.det), doubled(hi.det));
    x.nb = halves(lo.nb, hi.nb);
    x.thresholdHigh = (4512 * Word32{hi.det}) >> 15;
    const std::uint64_t recip = frame::low_reciprocal(lo.det);
    x.r12 = recip << 12;
    x.bias = 4095 * recip;
    x.wdLimit = _mm256_set1_epi16(static_cast<Word16>(frame::low_wd_limit(lo.det)));
}

G722_AVX2_INLINE void bands_store(const Bands &x, BandState &lo, BandState &hi) {
    alignas(32) Word16 d[16], b[16], v[7][16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(d), x.d);
    _mm256_store_si256(reinterpret_cast<__m256i *>(b), x.b);
    const __m256i *fields[7] = {&x.a1, &x.a2, &x.pr1, &x.pr2, &x.zs, &x.det, &x.nb};
    for (int f = 0; f < 7; ++f) _mm256_store_si256(reinterpret_cast<__m256i *>(v[f]), *fields[f]);
    BandState *bands[2] = {&lo, &hi};
    for (int h = 0; h < 2; ++h) {
        BandState &st = *bands[h];
        const int o = 8 * h;
        for (int k = 1; k <= 6; ++k) {
            st.d[k] = d[o + k - 1];
            st.b[k] = b[o + k - 1];
        }
        st.d[0] = d[o];
        st.a[1] = v[0][o];
        st.a[2] = v[1][o];
        st.p[0] = st.p[1] = v[2][o];
        st.r[0] = st.r[1] = v[2][o + 1];
        st.p[2] = v[3][o];
        st.r[2] = v[3][o + 1];
        st.sz = v[4][o];
        st.s = v[4][o + 1];
        st.det = static_cast<Word16>(static_cast<std::uint16_t>(v[5][o]) >> 1);
        st.nb = v[6][h == 0 ? 0 : 8 + frame::DECODE_HIGH_W];
        st.sp = frame::pole_section(st.a[1], st.a[2], st.r[1], st.r[2]);
    }
}

#if defined(G722_CHECKED)
// The coefficient update leak + step and the zero-section terms (b d) >> 14, which the lanes
// form in 16 bits, against the same values in 32 bits.
G722_AVX2_INLINE void claim_zero_section(__m256i oldB, __m256i step, __m256i newB, __m256i d, __m256i terms) {
    alignas(32) Word16 ob[16], st[16], nb[16], dd[16], tt[16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(ob), oldB);
    _mm256_store_si256(reinterpret_cast<__m256i *>(st), step);
    _mm256_store_si256(reinterpret_cast<__m256i *>(nb), newB);
    _mm256_store_si256(reinterpret_cast<__m256i *>(dd), d);
    _mm256_store_si256(reinterpret_cast<__m256i *>(tt), terms);
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 6; ++k) {
            const int i = 8 * h + k;
            const Word32 b32 = ((Word32{ob[i]} * LEAK_255_256) >> 15) + st[i];
            G722_CLAIM(b32 >= -32768 && b32 <= 32767 && b32 == nb[i]);
            const Word32 t32 = (Word32{nb[i]} * dd[i]) >> 14;
            G722_CLAIM(t32 >= -32768 && t32 <= 32767 && t32 == tt[i]);
        }
    }
}
#endif

#if defined(G722_CHECKED)
// The pole-section products a1 sat16(2 r[1]) and a2 sat16(2 r[2]) (32-bit lane 0 of each
// half) stay below 2^30 in magnitude, so doubling them keeps their >> 15 exact.
G722_AVX2_INLINE void claim_pole_products(__m256i prod1, __m256i prod2) {
    alignas(32) Word32 p[2][8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(p[0]), prod1);
    _mm256_store_si256(reinterpret_cast<__m256i *>(p[1]), prod2);
    for (auto &q : p)
        for (int i : {0, 4}) G722_CLAIM(q[i] > -(1 << 30) && q[i] < (1 << 30));
}
#endif

// The step of 128 towards sign agreement, in lanes 0..5 of each half (0 in lanes 6 and 7); its
// lane 0 also serves as the +-128 of the second pole coefficient.
G722_AVX2_INLINE __m256i step128() {
    return _mm256_setr_epi16(128, 128, 128, 128, 128, 128, 0, 0, 128, 128, 128, 128, 128, 128, 0, 0);
}

// band_adapt of both bands: d0 holds each band's new quantised difference (det dq) >> 15 in
// lanes 0..5 of its half (lanes 6, 7 are not read), w its log-factor increment in lane 0 of
// the low half and lane DECODE_HIGH_W of the high half.
G722_AVX2_INLINE void bands_step_d0(Bands &x, __m256i d0, __m256i w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = k16(1);

    // Log scale factor: nb 127/128 (= nb + floor(-nb / 128)) plus the increment, limited.
    __m256i nb = _mm256_add_epi16(leak_q15<LEAK_127_128>(x.nb), w);
    const __m256i nbMax = halves(LOW_NB_MAX, HIGH_NB_MAX);
    nb = _mm256_min_epi16(_mm256_max_epi16(nb, zero), nbMax);
    x.nb = nb;
    const __m256i j = _mm256_srli_epi16(nb, 6);
    const auto jLow = static_cast<unsigned>(_mm256_extract_epi16(j, 0));
    // The higher band's log factor from word DECODE_HIGH_W of the high half (w there is the
    // decoder's entry word; the encoder's w fills the whole half).
    const auto jHigh = static_cast<unsigned>(_mm256_extract_epi16(j, 8 + frame::DECODE_HIGH_W));
    const Word16 detLow = DET2_LOW[jLow], detHigh = DET2_HIGH[jHigh];
    x.thresholdHigh = frame::THRESHOLD_HIGH[jHigh];
    x.r12 = LOW_RECIPROCAL[jLow].r12;
    x.bias = LOW_RECIPROCAL[jLow].bias;
    x.wdLimit = _mm256_set1_epi16(frame::LOW_WD_LIMIT[jLow]);

    // p[0] = sat16(sz + d0) in lane 0, r[0] = sat16(s + d0) in lane 1.
    const __m256i pr0 = _mm256_adds_epi16(x.zs, d0);

    // Zero predictor: b 255/256 (= b + floor(-b / 256)) and a step of 128 towards sign
    // agreement, 0 when d0 is 0: the sign of d0 (0 for d0 = 0) times the agreement of the signs
    // (a zero d[k] counts as positive, hence the OR with 1). The leaked value lies in
    // -32640 .. 32639, so the plain 16-bit sum is exact.
    const __m256i used = step128();
    const __m256i step = _mm256_sign_epi16(_mm256_sign_epi16(used, d0), _mm256_or_si256(x.d, one));
    const __m256i b = _mm256_add_epi16(leak_q15<LEAK_255_256>(x.b), step);

    // Pole predictor, second coefficient first. agree1 is positive when p0 and p[1] agree in
    // sign (zero counting as positive), negative otherwise, never 0; agree2 the same for p[2].
    const __m256i agree1 = _mm256_or_si256(_mm256_xor_si256(pr0, x.pr1), one);
    const __m256i agree2 = _mm256_or_si256(_mm256_xor_si256(pr0, x.pr2), one);
    const __m256i a1x2 = _mm256_adds_epi16(x.a1, x.a1);
    const __m256i a1x4 = _mm256_adds_epi16(a1x2, a1x2);
    // sat16(-a1x4) on agreement, a1x4 otherwise: the sign instruction negates sat16(-a1x4)
    // back, which is a1x4 except for a1x4 = -32768 (giving -32767); both shift to -256.
    const __m256i t = _mm256_srai_epi16(_mm256_sign_epi16(_mm256_subs_epi16(zero, a1x4), agree1), 7);
    const __m256i u = _mm256_sign_epi16(used, agree2);  // +-128 in lane 0
    __m256i a2 = _mm256_add_epi16(leak_q15<LEAK_127_128>(x.a2), _mm256_add_epi16(t, u));
    a2 = clamp16(a2, -A2_LIMIT, A2_LIMIT);
    const __m256i v = _mm256_sign_epi16(k16(192), agree1);
    __m256i a1 = _mm256_add_epi16(leak_q15<LEAK_255_256>(x.a1), v);
    // |a1| limited to lim = 15360 - a2 (3072 .. 27648): the unsigned minimum of |a1| and lim
    // with a1's sign (|-32768| reads 32768 unsigned, and a1 = 0 stays 0).
    const __m256i lim = _mm256_sub_epi16(k16(A1_LIMIT), a2);
    a1 = _mm256_sign_epi16(_mm256_min_epu16(_mm256_abs_epi16(a1), lim), a1);

    // Delay lines; d[1] takes the new difference.
    const __m256i d = _mm256_blend_epi16(_mm256_slli_si256(x.d, 2), d0, 0x01);
    const __m256i pr1 = x.pr1;
    x.pr2 = pr1;
    x.pr1 = pr0;
    x.a1 = a1;
    x.a2 = a2;

    // Zero-section prediction: terms (b d) >> 14 (within 16 bits, |d| <= 10228), then the
    // saturating chain from tap 6 down to tap 1, in lane 1 of each half (where s is formed).
    const __m256i terms = mul_q14(b, d);
#if defined(G722_CHECKED)
    claim_zero_section(x.b, step, b, d, terms);
#endif
    x.b = b;
    x.d = d;
    __m256i sz = _mm256_srli_si256(terms, 8);
    sz = _mm256_adds_epi16(sz, _mm256_srli_si256(terms, 6));
    sz = _mm256_adds_epi16(sz, _mm256_srli_si256(terms, 4));
    sz = _mm256_adds_epi16(sz, _mm256_srli_si256(terms, 2));
    sz = _mm256_adds_epi16(sz, terms);
    sz = _mm256_adds_epi16(sz, _mm256_slli_si256(terms, 2));  // valid in lane 1 of each half

    // Pole-section prediction with the new coefficients and the shifted signal: the products
    // a1 sat16(2 r[1]) and a2 sat16(2 r[2]), each exact in the first 32-bit lane of a
    // multiply-add of the coefficient (lane 0) with sat16(2 r) beside a zero (lanes 0, 1), so
    // that a2's product, ready first, waits for a1's only in the final sum.
    // sat16(2 r[2]) is the previous step's sat16(2 r[1]).
    const __m256i x1 = doubled_r(pr0);
    const __m256i prod1 = _mm256_madd_epi16(a1, x1), prod2 = _mm256_madd_epi16(a2, x.x1);
    x.x1 = x1;
    // Each product shifted left by one has its >> 15 in its high word (lane 1): |a1| is at most
    // lim <= 27648 and |a2| at most 12288, so |product| < 27648 * 32768 < 2^30.
#if defined(G722_CHECKED)
    claim_pole_products(prod1, prod2);
#endif
    const __m256i sp = _mm256_adds_epi16(_mm256_slli_epi32(prod1, 1), _mm256_slli_epi32(prod2, 1));  // in lane 1
    // (sz, s) in lanes 0 and 1.
    x.zs = _mm256_blend_epi16(_mm256_srli_si256(sz, 2), _mm256_adds_epi16(sz, sp), 0x02);
    x.det = halves(detLow, detHigh);
}

// band_adapt of both bands from the signed quantised differences dq and increments w.
G722_AVX2_INLINE void bands_step(Bands &x, __m256i dq, __m256i w) { bands_step_d0(x, scaled_difference(x.det, dq), w); }

// lowband_encode and highband_encode of one pair (xl, xh); returns the code byte.
G722_AVX2_INLINE Word32 encode_pair(Bands &x, Word16 xl, Word16 xh) {
    const __m256i e = _mm256_subs_epi16(halves(xl, xh), x.zs);  // in lane 1 of each half
    // The magnitude wd = e, or -e - 1 for a negative e, in the vector: the lower band's leaves it
    // non-negative, so it needs no sign extension, and its path to the level bound is short.
    // Limited to LOW_WD_LIMIT (which changes no code), its bound needs no limit of its own.
    const __m256i wd = _mm256_min_epi16(_mm256_xor_si256(e, _mm256_srai_epi16(e, 15)), x.wdLimit);
    const auto wdLow = static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm256_extract_epi16(wd, 1)));
    const auto eLow = static_cast<Word16>(_mm256_extract_epi16(e, 1));
    const auto eHigh = static_cast<Word16>(_mm256_extract_epi16(e, 9));

    const std::size_t side = frame::LOW_SIDE_BYTES & static_cast<std::size_t>(Word32{eLow} >> 15);
    const auto bound = static_cast<Word32>((wdLow * x.r12 + x.bias) >> 41);
    G722_CLAIM(bound >= 0 && static_cast<std::size_t>(bound) < frame::LOW_BOUND_ENTRIES);
    // The interval and its adaptation group, the same for both signs of the difference.
    const std::size_t cls = frame::LOW_CLASS_BY_BOUND[static_cast<std::size_t>(bound)];
    G722_CLAIM(cls >= 4 && cls <= 62);  // 2 (n + 2) for n 0 .. 29: inside its 64 code bytes

    const Word32 negHigh = eHigh >> 15;
    const Word32 wdHigh = eHigh ^ negHigh;
    // The higher code (2 for a non-negative difference, plus 1 inside the threshold) times
    // LOW_HIGH_BYTES.
    const std::size_t high = (static_cast<std::size_t>(~negHigh) & (2 * frame::LOW_HIGH_BYTES)) |
                             (wdHigh < x.thresholdHigh ? frame::LOW_HIGH_BYTES : 0);
    // The rows and codes of the pair's side and higher code, formed beside the bound, and the
    // group's offset in them as one scaled index: the empty asm statements keep the compiler
    // from moving the sums behind the class read, so that only the AND and the scaled sum lie
    // between the class and the rows' load.
    const unsigned char *at = reinterpret_cast<const unsigned char *>(&frame::LOW_ENCODE) + side + high;
    __asm__("" : "+r"(at));
    std::size_t group = cls & frame::LOW_GROUP_MASK;
    __asm__("" : "+r"(group));
    const auto &in = *reinterpret_cast<const frame::SpreadAdapt *>(at + 8 * group);
    bands_step(x, _mm256_load_si256(reinterpret_cast<const __m256i *>(in.dq)),
               _mm256_load_si256(reinterpret_cast<const __m256i *>(in.w)));
    return at[frame::LOW_CODE_OFFSET + cls];
}

// lowband_decode and highband_decode of one code byte (its DECODE_BYTE entry); writes the
// two band outputs.
G722_AVX2_INLINE void decode_pair(Bands &x, const frame::DecodeEntry &entry, Word16 *rl, Word16 *rh) {
    // The entry in both halves: w in word 0 of the low half and word DECODE_HIGH_W of the high
    // half; the other words of w only meet lanes whose log factor is not read.
    const __m256i w = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(entry.v)));
    // One product with the old det gives both the adaptation difference (lanes 0..6) and, in
    // lane 7, the output difference: the lower band's in the mode, the higher band's own one.
    const __m256i dq = _mm256_shuffle_epi8(w, spread_word_last(1, 2, frame::DECODE_HIGH_W + 1));
    const __m256i products = scaled_difference(x.det, dq);
    // Outputs from the old s (lane 1), both limited to -16384 .. 16383.
    __m256i y = _mm256_adds_epi16(x.zs, _mm256_srli_si256(products, 12));
    y = clamp16(y, BAND_OUT_MIN, BAND_OUT_MAX);
    *rl = static_cast<Word16>(_mm256_extract_epi16(y, 1));
    *rh = static_cast<Word16>(_mm256_extract_epi16(y, 9));
    bands_step_d0(x, products, w);
}

}  // namespace g722::avx2

#endif  // G722_AVX2_PATH
