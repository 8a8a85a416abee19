// SPDX-License-Identifier: Apache-2.0
// Open-loop pitch estimation: a coarse search on the decimated, flattened signal, then a
// refinement at the full rate around four times the coarse lag.
#include "plc/pitch.h"

#include <algorithm>
#include <type_traits>

#include "basicop/cpu_path.h"
#if G722_AVX2_PATH
#include <immintrin.h>
#endif

#include "plc/conceal_tables.h"
#include "plc/fast_ops.h"
#include "plc/lpc.h"

namespace g722 {

Word16 pitch_prefilter(Word16 *x1, Word16 *y1_hi, Word16 *y1_lo, Word16 x) {
    // The two L_mac0 of the numerator and the pole cannot saturate: their magnitude stays
    // within 65535 * 16384 + 32768 * 15744 < 2^31 for every input.
    const Word32 L0 = (Word32{x} - *x1) * PITCH_HPF_NUM + Word32{*y1_hi} * PITCH_HPF_POLE;
    *x1 = x;
    // L_shl by 2 and the L_add of the fraction term saturate, each on its own. The fraction
    // term lies within +-62976 < 2^16, so with |L0| < 2^29 - 2^14 neither can.
    const Word32 frac = (Word32{*y1_lo} * PITCH_HPF_POLE) >> 13;
    constexpr Word32 kQuiet = (1 << 29) - (1 << 14);
    const Word32 L = static_cast<uint32_t>(L0 + kQuiet) < static_cast<uint32_t>(2 * kQuiet)
                         ? 4 * L0 + frac
                         : clamp32(int64_t{clamp32(int64_t{L0} * 4)} + frac);
    // L_Extract: the high word, and the next 15 bits below it.
    *y1_hi = static_cast<Word16>(L >> 16);
    *y1_lo = static_cast<Word16>((L >> 1) & 0x7FFF);
    return round(L);
}

namespace {

// The run below from the zero state for inputs within +-16383, where no sample needs the
// test (kept out of line: a loop of its own keeps its state in registers). The recursion
// writes each L over its step; the outputs are rounded from them afterwards in a pass that
// vectorises. Tracked: for louder inputs, the same run with the range of L kept; if every L
// stayed within the bound, no step would have taken the test's other branch and the run is
// the result; otherwise it returns false having written nothing but S, and the caller runs
// the steps with the test.
template <bool Tracked>
G722_ALWAYS_INLINE bool prefilter_quiet_body(const Word16 *x, Word16 *S, int n, Word16 *x1, Word16 *y1_hi, Word16 *y1_lo) {
    constexpr int kMax = 288;
    constexpr int64_t kQuiet = (int64_t{1} << 31) - (1 << 16) - 1;
    int32_t L[kMax];  // first 65536 (x - x1), which fits: |x - x1| <= 32766 (Tracked: 65535); then L itself
    int64_t diff[Tracked ? kMax : 1];
    if constexpr (Tracked) {
        diff[0] = int64_t{x[0]} * 65536;
        for (int i = 1; i < n; ++i) diff[i] = (int64_t{x[i]} - x[i - 1]) * 65536;
    } else {
        L[0] = int32_t{x[0]} * 65536;
        for (int i = 1; i < n; ++i) L[i] = (int32_t{x[i]} - x[i - 1]) * 65536;
    }
    int64_t state = 0, top = 0, bottom = 0;
#pragma GCC unroll 4
    for (int i = 0; i < n; ++i) {
        if constexpr (Tracked) {
            state = diff[i] + ((int64_t{15744} * (state >> 1)) >> 13);
            top = std::max(top, state);
            bottom = std::min(bottom, state);
        } else {
            state = L[i] + ((int64_t{15744} * (state >> 1)) >> 13);
            G722_CLAIM(state >= -kQuiet && state <= kQuiet);
        }
        L[i] = static_cast<int32_t>(state);
    }
    if (Tracked && (top > kQuiet || bottom < -kQuiet)) return false;
    // |L| <= 2^31 - 2^16 - 1, so L + 32768 fits.
    for (int i = 0; i < n; ++i) S[i] = static_cast<Word16>((L[i] + 32768) >> 16);
    *x1 = x[n - 1];
    *y1_hi = static_cast<Word16>(state >> 16);
    *y1_lo = static_cast<Word16>((state >> 1) & 0x7FFF);
    return true;
}

template <bool Tracked>
[[gnu::noinline]] bool prefilter_quiet_portable(const Word16 *x, Word16 *S, int n, Word16 *x1, Word16 *y1_hi, Word16 *y1_lo) {
    return prefilter_quiet_body<Tracked>(x, S, n, x1, y1_hi, y1_lo);
}

#if G722_AVX2_PATH
template <bool Tracked>
[[gnu::noinline]] G722_TARGET_AVX2 bool prefilter_quiet_avx2(const Word16 *x, Word16 *S, int n, Word16 *x1, Word16 *y1_hi, Word16 *y1_lo) {
    return prefilter_quiet_body<Tracked>(x, S, n, x1, y1_hi, y1_lo);
}
#endif

template <bool Tracked>
bool prefilter_quiet(const Word16 *x, Word16 *S, int n, Word16 *x1, Word16 *y1_hi, Word16 *y1_lo) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return prefilter_quiet_avx2<Tracked>(x, S, n, x1, y1_hi, y1_lo);
#endif
    return prefilter_quiet_portable<Tracked>(x, S, n, x1, y1_hi, y1_lo);
}

// pitch_prefilter over x[0..n-1] into S, the state carried as the 32-bit L that its three
// words come from. The step's L is 4 L0 + frac with L0 = 16384 (x - x1) + 15744 hi and
// frac = (15744 lo) >> 13, (hi, lo) = L_Extract(L'). As hi * 32768 + lo = L' >> 1 and
// 62976 = 4 * 15744, 4 * 15744 hi + frac = floor(15744 (L' >> 1) / 8192) (an integer plus
// the floor of the rest), so L = 65536 (x - x1) + ((15744 (L' >> 1)) >> 13) exactly. Where
// |L| <= 2^31 - 2^16 - 1, neither L_shl(L0, 2) (|4 L0| <= |L| + 2^16) nor the L_add can
// saturate, and round(L) cannot either; other samples take the step as it stands.
G722_ALWAYS_INLINE void prefilter_run(const Word16 *x, Word16 *S, int n, Word16 *x1, Word16 *y1_hi, Word16 *y1_lo) {
    constexpr int64_t kQuiet = (int64_t{1} << 31) - (1 << 16) - 1;
    // L' from the state words (the low bit that L_Extract drops plays no part above).
    Word32 L = static_cast<Word32>(static_cast<uint32_t>(static_cast<uint16_t>(*y1_hi)) << 16) + 2 * Word32{*y1_lo};
    Word16 prev = *x1;
    // From the zero state (every call of the estimator), |L| stays within 131072 max |x| + 51
    // for every sample: L_n = 65536 (x_n - x_n-1) + c L_n-1 - e_n with c = 15744 / 16384 and
    // the floors' loss e_n within 0..1.961, so L_n is the sum over m of c^m (65536 d - e),
    // whose signal part is 65536 times x_n less (1 - c) times a c-weighted sum of the older
    // inputs (at most 2 max |x|) and whose loss part is at most 1.961 / (1 - c) < 51. With
    // max |x| <= 16383 that is below 2^31 - 2^16 - 1: no sample needs the test.
    if (L == 0 && prev == 0) {
        Word16 top = 0, bottom = 0;
        for (int i = 0; i < n; ++i) {
            top = std::max(top, x[i]);
            bottom = std::min(bottom, x[i]);
        }
        if (top <= 16383 && bottom >= -16383) {
            prefilter_quiet<false>(x, S, n, x1, y1_hi, y1_lo);
            return;
        }
        if (prefilter_quiet<true>(x, S, n, x1, y1_hi, y1_lo)) return;
    }
    for (int i = 0; i < n; ++i) {
        const int64_t next = int64_t{65536} * (Word32{x[i]} - prev) + ((int64_t{15744} * (L >> 1)) >> 13);
        if (next >= -kQuiet && next <= kQuiet) {
#if defined(G722_CHECKED)
            Word16 cx = prev, ch = static_cast<Word16>(L >> 16), cl = static_cast<Word16>((L >> 1) & 0x7FFF);
            const Word16 want = pitch_prefilter(&cx, &ch, &cl, x[i]);
            G722_CLAIM(want == static_cast<Word16>((next + 32768) >> 16) && ch == static_cast<Word16>(next >> 16) &&
                       cl == static_cast<Word16>((next >> 1) & 0x7FFF));
#endif
            L = static_cast<Word32>(next);
            prev = x[i];
            S[i] = static_cast<Word16>((L + 32768) >> 16);
            continue;
        }
        Word16 hi = static_cast<Word16>(L >> 16), lo = static_cast<Word16>((L >> 1) & 0x7FFF);
        S[i] = pitch_prefilter(&prev, &hi, &lo, x[i]);
        L = static_cast<Word32>(static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) + 2 * Word32{lo};
    }
    *x1 = prev;
    *y1_hi = static_cast<Word16>(L >> 16);
    *y1_lo = static_cast<Word16>((L >> 1) & 0x7FFF);
}

// The pre-filter from the zero state for N channels side by side (N = 2..4), as
// prefilter_quiet<Tracked> runs it: the same recursion, each channel's state its own chain, so
// that the processor overlaps their latencies. Quiet channels (inputs within +-16383) keep
// every L within the bound (see prefilter_run) and their L fits in 32 bits. Otherwise (Loud)
// each L is kept in 64 bits and checked after the run; a channel whose L left the bound is
// marked in the result (bit c) with S left unwritten, for the caller to run it alone. The
// check stays out of the recursion's loop, which then holds only the chains.
template <int N, bool Loud>
G722_ALWAYS_INLINE unsigned prefilter_lanes(const Word16 *const *x, Word16 *const *S, int n) {
    constexpr int kMax = 288;
    constexpr int64_t kQuiet = (int64_t{1} << 31) - (1 << 16) - 1;
    using Value = std::conditional_t<Loud, int64_t, int32_t>;
    Value L[N][kMax];  // first 65536 (x - x1), which fits when quiet; then L itself
    for (int c = 0; c < N; ++c) {
        L[c][0] = static_cast<Value>(Value{x[c][0]} * 65536);
        for (int i = 1; i < n; ++i) L[c][i] = static_cast<Value>((Value{x[c][i]} - x[c][i - 1]) * 65536);
    }
    int64_t state[N] = {};
#pragma GCC unroll 2
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < N; ++c) {
            state[c] = L[c][i] + ((int64_t{15744} * (state[c] >> 1)) >> 13);
            if constexpr (!Loud) G722_CLAIM(state[c] >= -kQuiet && state[c] <= kQuiet);
            L[c][i] = static_cast<Value>(state[c]);
        }
    }
    unsigned outside = 0;
    for (int c = 0; c < N; ++c) {
        if constexpr (Loud) {
            int64_t top = 0, bottom = 0;
            for (int i = 0; i < n; ++i) {
                top = std::max(top, int64_t{L[c][i]});
                bottom = std::min(bottom, int64_t{L[c][i]});
            }
            if (top > kQuiet || bottom < -kQuiet) {
                outside |= 1u << c;
                continue;
            }
        }
        // |L| <= 2^31 - 2^16 - 1, so L + 32768 fits.
        for (int i = 0; i < n; ++i) S[c][i] = static_cast<Word16>((static_cast<int32_t>(L[c][i]) + 32768) >> 16);
    }
    return outside;
}

// The runs of 1..4 channels of one kind: side by side from two on (compiled for both paths:
// the loops around the recursion vectorise wider with AVX2).
template <bool Loud>
G722_ALWAYS_INLINE unsigned prefilter_group_body(const Word16 *const *x, Word16 *const *S, int n, int channels) {
    switch (channels) {
        case 4: return prefilter_lanes<4, Loud>(x, S, n);
        case 3: return prefilter_lanes<3, Loud>(x, S, n);
        case 2: return prefilter_lanes<2, Loud>(x, S, n);
        default: return channels == 1 ? 1u : 0u;  // a lone channel runs alone
    }
}
template <bool Loud>
[[gnu::noinline]] unsigned prefilter_group_portable(const Word16 *const *x, Word16 *const *S, int n, int channels) {
    return prefilter_group_body<Loud>(x, S, n, channels);
}
#if G722_AVX2_PATH
template <bool Loud>
[[gnu::noinline]] G722_TARGET_AVX2 unsigned prefilter_group_avx2(const Word16 *const *x, Word16 *const *S, int n, int channels) {
    return prefilter_group_body<Loud>(x, S, n, channels);
}
#endif
template <bool Loud>
unsigned prefilter_group(const Word16 *const *x, Word16 *const *S, int n, int channels) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return prefilter_group_avx2<Loud>(x, S, n, channels);
#endif
    return prefilter_group_portable<Loud>(x, S, n, channels);
}

constexpr Word16 kLen = 288;        // full-rate samples analysed
constexpr Word16 kDecLen = 72;      // decimated samples
constexpr Word16 kPad = 8;          // zeros before the pre-filtered signal
constexpr Word16 kTarget = 37;      // first decimated sample of the coarse target W[37..71]
constexpr Word16 kMaxCoarse = 35;   // coarse lags examined: 1..35
constexpr Word16 kMinCoarse = 4;    // shortest coarse lag that may be chosen

#if G722_AVX2_PATH
// The plain decimation sums, eight outputs at a time. With P = S - 5, output k is the sum of
// DECIM_LPF[i] P[4k + i]: the multiply-adds of the word pairs (P[4k + 2c], P[4k + 2c + 1]),
// c = 0..4, with the tap pairs (the last with a zero). For eight outputs those pairs are the
// even and odd 32-bit words of three 64-byte windows, gathered by a shuffle within the 128-bit
// halves and a quadword permute. Reads S[-5 .. 290]; the caller's bound makes every sum exact
// and leaves room for the rounding term.
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i decim_tap_pair(int i) {
    const Word16 second = i + 1 < 9 ? static_cast<Word16>(DECIM_LPF[i + 1]) : Word16{0};
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16 |
                                                  static_cast<uint16_t>(DECIM_LPF[i])));
}
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256 load_ps(const Word16 *p) {
    return _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i even_words(__m256 a, __m256 b) {
    return _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), 0xD8);
}
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i odd_words(__m256 a, __m256 b) {
    return _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8);
}
G722_TARGET_AVX2 void decimate_avx2(const Word16 *S, Word16 *D) {
    const __m256i t01 = decim_tap_pair(0), t23 = decim_tap_pair(2), t45 = decim_tap_pair(4), t67 = decim_tap_pair(6),
                  t8 = decim_tap_pair(8);
    const __m256i half = _mm256_set1_epi32(32768);
    const Word16 *P = S - 5;
    for (int k = 0; k < kDecLen; k += 8) {
        const Word16 *p = P + 4 * k;
        const __m256 a0 = load_ps(p), b0 = load_ps(p + 16), a1 = load_ps(p + 4), b1 = load_ps(p + 20);
        const __m256 a2 = load_ps(p + 8), b2 = load_ps(p + 24);
        __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(even_words(a0, b0), t01), _mm256_madd_epi16(odd_words(a0, b0), t23));
        sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_madd_epi16(even_words(a1, b1), t45),
                                                     _mm256_madd_epi16(odd_words(a1, b1), t67)));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(even_words(a2, b2), t8));
        const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(sum, half), 16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(D + k), _mm256_castsi256_si128(packed));
    }
#if defined(G722_CHECKED)
    for (int k = 0; k < kDecLen; ++k) {
        Word32 L = 0;
        for (int i = 0; i < 9; ++i) L += int32_t{DECIM_LPF[i]} * S[4 * k - 5 + i];
        G722_CLAIM(D[k] == static_cast<Word16>((L + 32768) >> 16));
    }
#endif
}
#endif

#if G722_AVX2_PATH
// W[n] = add(D[n], saturate((b1 D[n-1] + b2 D[n-2] + 2048) >> 12)) for n = 2..71, sixteen at a
// time: the pairs (D[n-1], D[n-2]) interleaved and multiplied-added with (b1, b2) (exact, as
// |b1|, |b2| <= 30802), packed with saturation and added with saturation. Unpack and pack
// both work within 128-bit halves, so the order comes back as it was. The last block
// overlaps the one before it and writes the same values again; nothing past W[71] is written.
G722_TARGET_AVX2 void flatten_avx2(const Word16 *D, Word16 b1, Word16 b2, Word16 *W) {
    const __m256i taps = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(b2)) << 16 |
                                                                static_cast<uint16_t>(b1)));
    const __m256i half = _mm256_set1_epi32(2048);
    for (int n : {2, 18, 34, 50, kDecLen - 16}) {
        const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(D + n - 1));
        const __m256i d2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(D + n - 2));
        const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d1, d2), taps), half), 12);
        const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d1, d2), taps), half), 12);
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(D + n));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(W + n), _mm256_adds_epi16(d0, _mm256_packs_epi32(lo, hi)));
    }
}
#endif

// Normalised correlation of one candidate: energies and correlation share the shift that
// keeps the larger energy within 16 bits; normalised by the larger of the three, so a
// positive correlation stays within 0..32767. Zero and negative correlations pass unscaled.
// Plain: the caller's sums are exact, so E, El >= 1 and |X| < max(E, El) (see PlainSums),
// and the shift, at most the normalisation of both energies, cannot saturate any of them.
template <bool Plain>
G722_ALWAYS_INLINE Word16 normalised_corr(Word32 E, Word32 El, Word32 X, Word16 nE) {
    const Word16 sh = s_min(nE, norm_l_fast(El));
    Word16 e0, el, c;
    if (Plain) {
        G722_CLAIM(E >= 1 && El >= 1 && sh >= 0 && int64_t{E} << sh <= MAX_32 &&
                   int64_t{El} << sh <= MAX_32 && (X < 0 ? -int64_t{X} : int64_t{X}) < std::max(E, El));
        // round of a 32-bit value: only the top can saturate.
        auto round_top = [](Word32 v) { return static_cast<Word16>(std::min<int64_t>(int64_t{v} + 32768, MAX_32) >> 16); };
        e0 = round_top(E * (Word32{1} << sh));
        el = round_top(El * (Word32{1} << sh));
        c = round_top(X * (Word32{1} << sh));
        // |X| < max(E, El), and rounding keeps the order: c never exceeds the larger energy.
        const Word16 d = std::max(e0, el);
        G722_CLAIM(c <= d);
        return c > 0 ? div_s_fast(c, d) : c;
    } else {
        e0 = round(L_shl(E, sh));
        el = round(L_shl(El, sh));
        c = round(L_shl(X, sh));
    }
    Word16 d = s_max(e0, el);
    if (sub(c, d) > 0) d = c;
    return c > 0 ? div_s_fast(c, d) : c;
}

// 1 + the energy of x[0..n-1], exactly.
int64_t energy_plus_one(const Word16 *x, int n) {
    int64_t e = 1;
    for (int i = 0; i < n; ++i) e += int32_t{x[i]} * x[i];
    return e;
}

#if G722_AVX2_PATH
// energy_plus_one by multiply-adds over x[0..n-1] and the zeros after it up to n rounded up to 16:
// each pair sum is at most 2^31, taken as unsigned, and the pairs are added in 64 bits.
G722_TARGET_AVX2 int64_t energy_plus_one_padded_avx2(const Word16 *x, int n) {
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i pairs = _mm256_madd_epi16(v, v);
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_unpacklo_epi32(pairs, zero), _mm256_unpackhi_epi32(pairs, zero)));
    }
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    const int64_t e = 1 + _mm_cvtsi128_si64(h) + _mm_extract_epi64(h, 1);
    G722_CLAIM(e == energy_plus_one(x, n));
    return e;
}
#endif


// Plain correlation sum of x[0..n-1] with y[0..n-1].
inline Word32 dot(const Word16 *x, const Word16 *y, int n) {
    Word32 s = 0;
    for (int i = 0; i < n; ++i) s += int32_t{x[i]} * y[i];
    return s;
}

// The sums of the searches, in two exact forms. Saturating: the L_mac0/L_msu0 chains in their
// stated order. Plain: 32-bit sums, for when 1 + the energy of every sample a search reads
// fits in 32 bits. Then every energy (1 plus the energy of a subset) fits, and so does every
// partial correlation sum, since |a b| <= (a^2 + b^2) / 2 and each sample enters a
// correlation at most once on each side; no step of any chain can saturate.
struct SaturatingSums {
    static constexpr bool kPlain = false;
    static Word32 mac(Word32 L, Word16 a, Word16 b) { return L_mac0(L, a, b); }
    static Word32 msu(Word32 L, Word16 a, Word16 b) { return L_msu0(L, a, b); }
    // X = 0, then L_mac0 with x[k] y[k] for k = n-1 down to 0. By the bound above, when the
    // energies of the two segments (exact, energyX + energyY) add up to at most 2 (2^31 - 1),
    // no partial sum can leave the range and the plain sum is the chain's result.
    static Word32 corr(const Word16 *x, const Word16 *y, int n, int64_t energyX, int64_t energyY) {
        if (energyX + energyY <= 2 * int64_t{MAX_32}) {
#if defined(G722_CHECKED)
            int64_t exact = 0;
            for (int k = n - 1; k >= 0; --k) {
                exact += int32_t{x[k]} * y[k];
                G722_CLAIM(exact >= MIN_32 && exact <= MAX_32);
            }
#endif
            return dot(x, y, n);
        }
        Word32 X = 0;
        for (int k = n - 1; k >= 0; --k) X = L_mac0(X, x[k], y[k]);
        return X;
    }
};
struct PlainSums {
    static constexpr bool kPlain = true;
    static Word32 mac(Word32 L, Word16 a, Word16 b) {
        G722_CLAIM(int64_t{L} + int32_t{a} * b <= MAX_32);
        return L + int32_t{a} * b;
    }
    static Word32 msu(Word32 L, Word16 a, Word16 b) { return L - int32_t{a} * b; }
    static Word32 corr(const Word16 *x, const Word16 *y, int n, int64_t, int64_t) {
#if defined(G722_CHECKED)
        int64_t exact = 0;
        for (int k = n - 1; k >= 0; --k) {
            exact += int32_t{x[k]} * y[k];
            G722_CLAIM(exact >= MIN_32 && exact <= MAX_32);
        }
#endif
        return dot(x, y, n);
    }
};

#if G722_AVX2_PATH
// PlainSums with the correlations by dot_padded_avx2 (the callers' targets and the zeros after
// them allow the reads past the end).
struct WidePlainSums : PlainSums {
    G722_TARGET_AVX2 static Word32 corr(const Word16 *x, const Word16 *y, int n, int64_t, int64_t) {
#if defined(G722_CHECKED)
        G722_CLAIM(dot_padded_avx2(x, y, n) == PlainSums::corr(x, y, n, 0, 0));
#endif
        return dot_padded_avx2(x, y, n);
    }
};
template <bool Wide>
using PlainSumsFor = std::conditional_t<Wide, WidePlainSums, PlainSums>;
#else
template <bool>
using PlainSumsFor = PlainSums;
#endif

// Running energies: cum[i] = the exact energy of x[0..i-1], for i = 0..n.
void prefix_energies(const Word16 *x, int n, int64_t *cum) {
    cum[0] = 0;
    for (int i = 0; i < n; ++i) cum[i + 1] = cum[i] + int32_t{x[i]} * x[i];
}

// The searches are inlined into each path's body, so that the AVX2 body's sums use its target.
#if G722_AVX2_PATH
#define G722_SEARCH_INLINE G722_ALWAYS_INLINE
#else
#define G722_SEARCH_INLINE inline
#endif

// The coarse search's choice, lag by lag in ascending order. Nothing is chosen before the
// correlation has once gone negative (skips the main lobe). One and two periods past the
// best lag its correlation is boosted, so that multiples of it must correlate clearly better
// to replace it.
struct CoarsePick {
    Word16 R = 0, T = PITCH_DEFAULT_LAG, cnt = 0, neg = 0;
    G722_ALWAYS_INLINE void step(Word16 t, Word16 rho) {
        cnt = static_cast<Word16>(cnt + 1);  // at most 35: add cannot saturate
        if (rho < 0) neg = 1;
        if (neg == 1) {
            // The 16-bit steps in plain form: T <= 35, so shl cannot saturate; below the
            // limit R + R / 8 stays below 32767; a saturating difference keeps its sign.
            static_assert(2 * kMaxCoarse <= MAX_16 && PITCH_BOOST_LIMIT + (PITCH_BOOST_LIMIT >> 3) <= MAX_16);
            if (cnt == T || cnt == 2 * T) {
                if (R > PITCH_BOOST_FULL) R = MAX_16;
                if (R < PITCH_BOOST_LIMIT) R = static_cast<Word16>(R + (R >> 3));
            }
            if (rho > R && t >= kMinCoarse) {
                R = rho;
                T = t;
                cnt = 1;
            }
        }
    }
};

// Coarse search over lags 1..35 of the target W[37..71]; returns the best lag T (4..35, or
// 18) and the target energy E0. Sums run from the newest sample down; El slides with the
// lagged segment.
// cum: the running energies of W (the saturating form only).
template <class Sums>
G722_SEARCH_INLINE Word16 coarse_search(const Word16 *W, const int64_t *cum, Word32 *targetEnergy) {
    Word32 E0 = 1;
    for (Word16 k = kDecLen - 1; k >= kTarget; --k) E0 = Sums::mac(E0, W[k], W[k]);
    const Word16 nE = norm_l_fast(E0);
    Word32 El = Sums::msu(E0, W[kDecLen - 1], W[kDecLen - 1]);
    CoarsePick pick;
    for (Word16 t = 1; t <= kMaxCoarse; ++t) {
        Word32 X;
        if constexpr (Sums::kPlain)
            X = Sums::corr(W + kTarget, W + kTarget - t, kDecLen - kTarget, 0, 0);
        else
            X = Sums::corr(W + kTarget, W + kTarget - t, kDecLen - kTarget, cum[kDecLen] - cum[kTarget],
                           cum[kDecLen - t] - cum[kTarget - t]);
        El = Sums::mac(El, W[kTarget - t], W[kTarget - t]);
        pick.step(t, normalised_corr<Sums::kPlain>(E0, El, X, nE));
        El = Sums::msu(El, W[kDecLen - 1 - t], W[kDecLen - 1 - t]);
    }
    *targetEnergy = E0;
    return pick.T;
}

#if G722_AVX2_PATH
// round of a 32-bit value lane by lane, (v >> 16) + bit 15, with the top clamped as the
// saturating addition clamps it.
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i round_lanes(__m256i v) {
    const __m256i r = _mm256_add_epi32(_mm256_srai_epi32(v, 16), _mm256_and_si256(_mm256_srli_epi32(v, 15), _mm256_set1_epi32(1)));
    return _mm256_min_epi32(r, _mm256_set1_epi32(MAX_16));
}

// The coarse search in the plain form with its correlations eight lags at a time (lags 36..40
// of the last group are computed and dropped; W must have 8 readable words before it). The
// correlation and lagged energy of each lag are the plain sums of coarse_search (a 32-bit sum
// in any order is exact when the result fits, which the plain form ensures), normalised as
// normalised_corr<true> does in lanes: the shift from the float exponent of El (one less
// where the conversion rounded up to the next power of two), the rounded words, and the
// quotient floor(32768 c / d) in double precision, which is exact: for d < 2^15 a quotient
// that is not an integer lies at least 1/d from one, far beyond the rounding error. c = d
// gives 32767, as div_s does. The selection then runs over the lags in order.
G722_TARGET_AVX2 Word16 coarse_search_avx2(const Word16 *W, Word32 *targetEnergy) {
    Word32 E0 = 1;
    for (Word16 k = kDecLen - 1; k >= kTarget; --k) E0 = PlainSums::mac(E0, W[k], W[k]);
    const Word16 nE = norm_l_fast(E0);

    alignas(32) int32_t El[40], rho[40];
    Word32 e = PlainSums::msu(E0, W[kDecLen - 1], W[kDecLen - 1]);
    for (int t = 1; t <= kMaxCoarse; ++t) {
        e = PlainSums::mac(e, W[kTarget - t], W[kTarget - t]);
        El[t - 1] = e;
        e = PlainSums::msu(e, W[kDecLen - 1 - t], W[kDecLen - 1 - t]);
    }
    for (int t = kMaxCoarse; t < 40; ++t) El[t] = 1;

    const __m256i tgt0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(W + kTarget));
    const __m256i tgt1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(W + kTarget + 16));
    const __m256i tgt2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(W + kTarget + 32));
    const __m256i E0sh = _mm256_set1_epi32(E0), nEv = _mm256_set1_epi32(nE);
    for (int g = 0; g < 40; g += 8) {
        __m256i acc[8];
        for (int l = 0; l < 8; ++l) {
            const Word16 *y = W + kTarget - (g + l + 1);
            const __m256i a = _mm256_madd_epi16(tgt0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y)));
            const __m256i b = _mm256_madd_epi16(tgt1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + 16)));
            const __m256i c = _mm256_madd_epi16(tgt2, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + 32)));
            acc[l] = _mm256_add_epi32(_mm256_add_epi32(a, b), c);
        }
        const __m256i h01 = _mm256_hadd_epi32(acc[0], acc[1]), h23 = _mm256_hadd_epi32(acc[2], acc[3]);
        const __m256i h45 = _mm256_hadd_epi32(acc[4], acc[5]), h67 = _mm256_hadd_epi32(acc[6], acc[7]);
        const __m256i h03 = _mm256_hadd_epi32(h01, h23), h47 = _mm256_hadd_epi32(h45, h67);
        const __m256i X = _mm256_add_epi32(_mm256_permute2x128_si256(h03, h47, 0x20), _mm256_permute2x128_si256(h03, h47, 0x31));

        const __m256i el = _mm256_load_si256(reinterpret_cast<const __m256i *>(El + g));
        __m256i ex = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(el)), 23), _mm256_set1_epi32(127));
        ex = _mm256_min_epi32(ex, _mm256_set1_epi32(30));
        ex = _mm256_add_epi32(ex, _mm256_cmpgt_epi32(_mm256_sllv_epi32(_mm256_set1_epi32(1), ex), el));
        const __m256i sh = _mm256_min_epi32(nEv, _mm256_sub_epi32(_mm256_set1_epi32(30), ex));
        const __m256i d = _mm256_max_epi32(round_lanes(_mm256_sllv_epi32(E0sh, sh)), round_lanes(_mm256_sllv_epi32(el, sh)));
        const __m256i c = round_lanes(_mm256_sllv_epi32(X, sh));
        const __m256i num = _mm256_slli_epi32(c, 15);
        const __m128i qlo = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(num)),
                                                              _mm256_cvtepi32_pd(_mm256_castsi256_si128(d))));
        const __m128i qhi = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(num, 1)),
                                                              _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1))));
        const __m256i q = _mm256_min_epi32(_mm256_set_m128i(qhi, qlo), _mm256_set1_epi32(MAX_16));
        _mm256_store_si256(reinterpret_cast<__m256i *>(rho + g), _mm256_blendv_epi8(c, q, _mm256_cmpgt_epi32(c, _mm256_setzero_si256())));
    }

    CoarsePick pick;
    for (Word16 t = 1; t <= kMaxCoarse; ++t) {
#if defined(G722_CHECKED)
        G722_CLAIM(rho[t - 1] == normalised_corr<true>(E0, El[t - 1], PlainSums::corr(W + kTarget, W + kTarget - t, kDecLen - kTarget, 0, 0), nE));
#endif
        pick.step(t, static_cast<Word16>(rho[t - 1]));
    }
    *targetEnergy = E0;
    return pick.T;
}
#endif

// Refinement at the full rate over lo..hi, target S[N1..287]; returns the lag and writes the
// largest correlation (ties keep the shorter lag).
// cum: the running energies of S[0..287] (the saturating form only).
template <class Sums>
G722_SEARCH_INLINE Word16 refine(const Word16 *S, const int64_t *cum, Word16 lo, Word16 hi, Word16 N1, Word16 *corr) {
    Word32 E = Sums::mac(1, S[kLen - 1], S[kLen - 1]);
    Word32 El = Sums::mac(1, S[kLen - 1 - lo], S[kLen - 1 - lo]);
    for (Word16 k = kLen - 2; k >= N1; --k) {
        E = Sums::mac(E, S[k], S[k]);
        El = Sums::mac(El, S[k - lo], S[k - lo]);
    }
    El = Sums::msu(El, S[N1 - lo], S[N1 - lo]);
    const Word16 nE = norm_l_fast(E);

    Word16 R = 0;
    Word16 Tf = sub(kLen, N1);  // 4T
    for (Word16 t = lo; t <= hi; ++t) {
        El = Sums::mac(El, S[N1 - t], S[N1 - t]);
        Word32 X;
        if constexpr (Sums::kPlain)
            X = Sums::corr(S + N1, S + N1 - t, kLen - N1, 0, 0);
        else
            X = Sums::corr(S + N1, S + N1 - t, kLen - N1, cum[kLen] - cum[N1], cum[kLen - t] - cum[N1 - t]);
        const Word16 rho = normalised_corr<Sums::kPlain>(E, El, X, nE);
        if (rho > R) Tf = t;  // as sub(rho, R) > 0: the saturating difference keeps its sign
        R = s_max(rho, R);
        El = Sums::msu(El, S[kLen - 1 - t], S[kLen - 1 - t]);
    }
    *corr = R;
    return Tf;
}

}  // namespace

namespace {

static_assert(kPad == PITCH_BUF_PAD && kPad + kLen + 16 == PITCH_BUF_WORDS);

// The estimate from the pre-filtered signal S = buf + kPad (S[-8..-1] and S[288..303] zero);
// S may be changed.
template <bool Wide>
G722_ALWAYS_INLINE Word16 pitch_estimate_rest(Word16 *S, Word16 *corr) {
    Word16 top = 0, bottom = 0;
    for (Word16 i = 0; i < kLen; ++i) {
        top = std::max(top, S[i]);
        bottom = std::min(bottom, S[i]);
    }
    const int32_t peak = std::max(int32_t{top}, -int32_t{bottom});  // largest |S[i]|

    // Low-pass and decimate 4:1; D[k] is centred near S[4k - 1]. The taps are positive and
    // sum to 67973, so with |S| <= 31592 every partial sum, and the rounding addition, stays
    // below 2^31 and plain sums equal the L_mac0 chain; louder signals take the chain.
    Word16 D[kDecLen];
    if (peak <= 31592) {
        // The taps are symmetric, so output k is the dot product of DECIM_LPF with the
        // window S[4k - 5 .. 4k + 3] in ascending order.
#if G722_AVX2_PATH
        if (avx2_path_active()) {
            decimate_avx2(S, D);
        } else
#endif
        {
            for (Word16 k = 0; k < kDecLen; ++k) {
                const Word16 *s = S + 4 * k - 5;
                Word32 L = 0;
                for (int i = 0; i < 9; ++i) L += int32_t{DECIM_LPF[i]} * s[i];
                G722_CLAIM(L >= -(MAX_32 - 32768) && L <= MAX_32 - 32768);
                D[k] = static_cast<Word16>((L + 32768) >> 16);
            }
        }
    } else {
        for (Word16 k = 0; k < kDecLen; ++k) {
            const Word16 c = static_cast<Word16>(4 * k + 3);
            Word32 L = L_mult0(S[c], DECIM_LPF[0]);
            for (Word16 i = 1; i < 9; ++i) L = L_mac0(L, S[c - i], DECIM_LPF[i]);
            D[k] = round(L);
        }
    }

    // Flatten with a bandwidth-expanded order-2 inverse filter. If the recursion stops early
    // it writes nothing and the coefficients stay zero: the decimated signal passes unweighted.
    Word16 r_hi[3], r_lo[3], a[3] = {0, 0, 0}, unstable;
    lpc_autocorr(D, r_hi, r_lo, 2, kDecLen);
    lpc_lag_window(r_hi, r_lo, 2);
    lpc_levinson(r_hi, r_lo, &unstable, 2, a);
    const Word16 b1 = round(L_mult(a[1], PITCH_BWE1));
    const Word16 b2 = round(L_mult(a[2], PITCH_BWE2));
    // W[0], W[1] are never read; 13 zeros after it for the coarse search's padded sums, 8
    // before it for the lanes past its last lag.
    Word16 Wbuf[8 + kDecLen + 13] = {};
    Word16 *W = Wbuf + 8;
    // round(L_shl(L_mac(L_mult(b1, D1), b2, D2), 3)) in one step: |b1|, |b2| <= 30802, so
    // the two products are exact and s = b1 D1 + b2 D2 fits in 32 bits; the shift of the
    // clamped 2 s by 3 is the clamped 16 s, and its rounded high word is (s + 2048) >> 12
    // clamped to 16 bits (both saturation points clamp to the same ends).
    G722_CLAIM(b1 >= -30802 && b1 <= 30802 && b2 >= -30802 && b2 <= 30802);
#if G722_AVX2_PATH
    if constexpr (Wide) {
        flatten_avx2(D, b1, b2, W);
    } else
#endif
    {
        for (Word16 n = 2; n < kDecLen; ++n) {
            const int32_t sum = int32_t{b1} * D[n - 1] + int32_t{b2} * D[n - 2];
            W[n] = add(D[n], saturate((sum + 2048) >> 12));
        }
    }
#if defined(G722_CHECKED)
    for (Word16 n = 2; n < kDecLen; ++n)
        G722_CLAIM(W[n] == add(D[n], saturate((int32_t{b1} * D[n - 1] + int32_t{b2} * D[n - 2] + 2048) >> 12)));
#endif

    // The coarse search reads W[2..71].
    Word32 E0;
    Word16 T;
    int64_t energyW;
#if G722_AVX2_PATH
    if constexpr (Wide)
        energyW = energy_plus_one_padded_avx2(W + 2, kDecLen - 2);
    else
#endif
        energyW = energy_plus_one(W + 2, kDecLen - 2);
    if (energyW <= MAX_32) {
#if G722_AVX2_PATH
        if constexpr (Wide)
            T = coarse_search_avx2(W, &E0);
        else
#endif
            T = coarse_search<PlainSumsFor<Wide>>(W, nullptr, &E0);
    } else {
        int64_t cum[kDecLen + 1];
        prefix_energies(W, kDecLen, cum);
        T = coarse_search<SaturatingSums>(W, cum, &E0);
    }

    // Refinement at the full rate over 4T - 2 .. 4T + 2 (not below 16), target the last 4T
    // samples. A loud signal is halved first to limit saturation of the sums.
    const Word16 T4 = shl(T, 2);
    if (L_sub(E0, PITCH_HALVING_ENERGY) > 0)
        for (Word16 i = 1; i < kLen; ++i) S[i] = shr(S[i], 1);
    const Word16 lo = s_max(sub(T4, 2), 16);
    const Word16 hi = add(T4, 2);
    const Word16 N1 = sub(kLen, T4);

    // The refinement reads S[N1 - hi .. 287].
    const Word16 first = sub(N1, hi);
    Word16 R, Tf;
    int64_t energyS;
#if G722_AVX2_PATH
    if constexpr (Wide)
        energyS = energy_plus_one_padded_avx2(S + first, kLen - first);
    else
#endif
        energyS = energy_plus_one(S + first, kLen - first);
    if (energyS <= MAX_32) {
        Tf = refine<PlainSumsFor<Wide>>(S, nullptr, lo, hi, N1, &R);
    } else {
        int64_t cum[kLen + 1];
        prefix_energies(S, kLen, cum);
        Tf = refine<SaturatingSums>(S, cum, lo, hi, N1, &R);
    }

    *corr = R;
    // A weakly correlated short lag is more likely half the period.
    if (sub(R, PITCH_WEAK_CORR) >= 0 || sub(Tf, PITCH_SHORT_LAG) >= 0) return Tf;
    return shl(Tf, 1);
}

template <bool Wide>
G722_ALWAYS_INLINE Word16 pitch_estimate_body(const Word16 *x, Word16 *corr) {
    // High-pass the full-rate signal; S[i] is stored at buf[kPad + i], S[-8..-1] = 0.
    // 16 zeros after the signal for the decimation's reads and the refinement's padded sums.
    Word16 buf[kPad + kLen + 16];
    Word16 *S = buf + kPad;
    std::fill(buf, S, Word16{0});  // S[0..287] are all written below
    std::fill(S + kLen, S + kLen + 16, Word16{0});
    Word16 x1 = 0, y1_hi = 0, y1_lo = 0;
    prefilter_run(x, S, kLen, &x1, &y1_hi, &y1_lo);
    return pitch_estimate_rest<Wide>(S, corr);
}

G722_FLATTEN Word16 pitch_estimate_portable(const Word16 *x, Word16 *corr) { return pitch_estimate_body<false>(x, corr); }

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN Word16 pitch_estimate_avx2(const Word16 *x, Word16 *corr) { return pitch_estimate_body<true>(x, corr); }
G722_TARGET_AVX2 G722_FLATTEN Word16 pitch_estimate_filtered_avx2(Word16 *buf, Word16 *corr) { return pitch_estimate_rest<true>(buf + kPad, corr); }
#endif

}  // namespace

// The body compiled for both paths (its loops vectorise wider with AVX2).
Word16 pitch_estimate(const Word16 *x, Word16 *corr) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return pitch_estimate_avx2(x, corr);
#endif
    return pitch_estimate_portable(x, corr);
}

void pitch_prefilter_batch(const Word16 *const *x, Word16 *const *buf, int n) {
    // Quiet channels (every input within +-16383) side by side in 32 bits, loud ones side by
    // side in 64 bits; a lone channel of its kind, and a loud one whose state leaves the
    // bound, with the steps of pitch_estimate.
    const Word16 *gx[2][4] = {};
    Word16 *gs[2][4] = {};
    int size[2] = {};
    for (int c = 0; c < n; ++c) {
        Word16 *S = buf[c] + kPad;
        std::fill(buf[c], S, Word16{0});
        std::fill(S + kLen, S + kLen + 16, Word16{0});
        Word16 top = 0, bottom = 0;
        for (int i = 0; i < kLen; ++i) {
            top = std::max(top, x[c][i]);
            bottom = std::min(bottom, x[c][i]);
        }
        const int loud = top <= 16383 && bottom >= -16383 ? 0 : 1;
        gx[loud][size[loud]] = x[c];
        gs[loud][size[loud]++] = S;
    }
    const unsigned alone[2] = {prefilter_group<false>(gx[0], gs[0], kLen, size[0]),
                               prefilter_group<true>(gx[1], gs[1], kLen, size[1])};
    for (int g = 0; g < 2; ++g) {
        for (int c = 0; c < size[g]; ++c) {
            if ((alone[g] >> c & 1) == 0) continue;
            Word16 x1 = 0, y1_hi = 0, y1_lo = 0;
            prefilter_run(gx[g][c], gs[g][c], kLen, &x1, &y1_hi, &y1_lo);
        }
    }
}

Word16 pitch_estimate_filtered(Word16 *buf, Word16 *corr) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return pitch_estimate_filtered_avx2(buf, corr);
#endif
    return pitch_estimate_rest<false>(buf + kPad, corr);
}

}  // namespace g722
