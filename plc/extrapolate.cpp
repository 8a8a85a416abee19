// SPDX-License-Identifier: Apache-2.0
// Concealed band signals. The lower band continues the excitation pitch-periodically, one
// sample at a time, through the 8th-order LPC synthesis filter; the higher band replays its
// latest samples with a period.
#include "plc/extrapolate.h"

#include <algorithm>

#include "plc/fast_ops.h"
#include "basicop/cpu_path.h"

#if G722_AVX2_PATH
#include <immintrin.h>
#endif

namespace g722 {

namespace {
constexpr Word16 kOrder = 8;        // LPC synthesis order, also the synthesis memory length
constexpr Word16 kMaxLag = 143;     // largest pitchLag: 142 from the estimator, odd-forced
constexpr Word16 kMaxGuard = 2;     // lagGuard
constexpr Word16 kMaxSamples = 80;  // largest block: one frame
// Newest L = pitchLag + lagGuard excitation samples, then the block being made.
constexpr int kExcWork = kMaxLag + kMaxGuard + kMaxSamples;
}  // namespace

Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign) {
    Word16 i = sub(*altSign, lag);
    *altSign = negate(*altSign);
    return p[i];
}

void lpc_synth_sample(Word16 order, const Word16 *a, const Word16 *x, Word16 *y) {
    Word32 acc = L_mult(a[0], x[0]);
    for (Word16 j = 1; j <= order; ++j) acc = L_msu(acc, a[j], y[-j]);
    y[0] = round(L_shl(acc, 3));
}

namespace {

inline int32_t magnitude(Word16 v) { return v < 0 ? -int32_t{v} : int32_t{v}; }

// synth_run with the coefficients in locals and plain sums, wherever no partial sum of the
// lpc_synth_sample chain can reach 2^31 - 4096: each lies within
// 2 * coefSum * the largest magnitude among the sample's input and its 8 memory words.
// Unbounded: coefSum <= 32767, so any 16-bit samples keep the sums in range. Bounded: the
// running largest magnitude of the memory and of the run so far is checked against the
// limit before each sample, and samples past it take the chain.
template <bool Bounded>
void synth_run_fast(const Word16 *a, Word16 lag, int32_t coefSum, Word16 *exc, Word16 *y,
                    Word16 n, Word16 *altSign) {
    const int32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6],
                  a7 = a[7], a8 = a[8];
    const int32_t peakLimit = (MAX_32 - 4096 - 1) / (2 * std::max<int32_t>(coefSum, 1));
    int32_t peak = 0;
    if (Bounded)
        for (int j = 1; j <= kOrder; ++j) peak = std::max(peak, magnitude(y[-j]));
    // The offset alternates between two values: negating twice returns every altSign but
    // -32768, which the callers never pass (they pass -1, 0 or 1).
    const Word16 sign = *altSign;
    const Word16 flipped = negate(sign);
    const int32_t offset[2] = {sub(sign, lag), sub(flipped, lag)};
    for (Word16 k = 0; k < n; ++k) {
        const Word16 x = exc[k + offset[k & 1]];
        exc[k] = x;
        Word16 out;
        if (Bounded) peak = std::max(peak, magnitude(x));
        if (!Bounded || peak <= peakLimit) {
            const Word16 *m = y + k;
            const int32_t acc = a0 * x - a1 * m[-1] - a2 * m[-2] - a3 * m[-3] - a4 * m[-4] -
                                a5 * m[-5] - a6 * m[-6] - a7 * m[-7] - a8 * m[-8];
            G722_CLAIM(2 * int64_t{acc} < MAX_32 - 4096 && 2 * int64_t{acc} > -(MAX_32 - 4096));
            // round_shl3(2 acc) in 32 bits, which the bound leaves room for.
            out = saturate((acc + 2048) >> 12);
            y[k] = out;
        } else {
            lpc_synth_sample(kOrder, a, exc + k, y + k);
            out = y[k];
        }
        if (Bounded) peak = std::max(peak, magnitude(out));
    }
    *altSign = n & 1 ? flipped : sign;
}

// The plain form of the whole run, without the per-sample bound: the caller proves it
// afterwards (see synth_run). Writes exc[0..n-1] and y[0..n-1] as synth_run_fast would
// wherever every partial sum stays in range; the offsets are those of the run's even and
// odd samples.
void synth_plain(const Word16 *a, int32_t evenOffset, int32_t oddOffset, Word16 *exc, Word16 *y, int n) {
    const int32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6],
                  a7 = a[7], a8 = a[8];
    for (int k = 0; k < n; ++k) {
        const int32_t x = exc[k + ((k & 1) ? oddOffset : evenOffset)];
        exc[k] = static_cast<Word16>(x);
        // Wrapping unsigned sums: where the run is proved, every partial sum fits and this
        // is the exact sum.
        const Word16 *m = y + k;
        const uint32_t acc = static_cast<uint32_t>(a0 * x) - static_cast<uint32_t>(a1 * m[-1]) -
                             static_cast<uint32_t>(a2 * m[-2]) - static_cast<uint32_t>(a3 * m[-3]) -
                             static_cast<uint32_t>(a4 * m[-4]) - static_cast<uint32_t>(a5 * m[-5]) -
                             static_cast<uint32_t>(a6 * m[-6]) - static_cast<uint32_t>(a7 * m[-7]) -
                             static_cast<uint32_t>(a8 * m[-8]);
        y[k] = static_cast<Word16>(std::clamp(static_cast<int32_t>(acc + 2048) >> 12, int32_t{MIN_16}, int32_t{MAX_16}));
    }
}

#if G722_AVX2_PATH
// synth_plain with the memory in one 128-bit register, oldest word first. The excitation
// copies come first (they do not depend on the outputs), with a0 x + 2048 formed for every
// sample. Each sample's sum is split in two: the products of the seven older memory words,
// formed one sample ahead from the memory before the newest output joins it (one
// multiply-add, two horizontal adds), and the newest output's product, the only one on the
// chain from sample to sample. All sums are taken modulo 2^32 (the multiply-add wraps as the
// unsigned sums do), so the split gives synth_plain's sums exactly; the saturating pack gives
// the clamp. After every eighth sample the register holds the last eight outputs in order
// and is stored.
G722_TARGET_AVX2 void synth_plain_avx2(const Word16 *a, int32_t evenOffset, int32_t oddOffset, Word16 *exc,
                                       Word16 *y, int n) {
    int32_t head[kMaxSamples];
    const int32_t a0 = a[0];
    int k0 = 0;
    // Sixteen copies at a time where every read lies before the block (both offsets at most
    // -16, so the reads come from samples already in place): even words from one shifted
    // read, odd words from the other.
    if (evenOffset <= -16 && oddOffset <= -16) {
        for (; k0 + 16 <= n; k0 += 16) {
            const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(exc + k0 + evenOffset));
            const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(exc + k0 + oddOffset));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(exc + k0), _mm256_blend_epi16(even, odd, 0xAA));
        }
    }
    for (int k = k0; k < n; ++k) exc[k] = exc[k + ((k & 1) ? oddOffset : evenOffset)];
    for (int k = 0; k < n; ++k) head[k] = static_cast<int32_t>(static_cast<uint32_t>(a0 * exc[k]) + 2048u);
    // 0, a8, a7, ..., a2: the products of memory words 1..7 (oldest first), which are the
    // next sample's older words; a1 alone in word 0 for the newest output.
    const __m128i coefOlder = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 1)),
                                               _mm_setr_epi8(-1, -1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3));
    const __m128i coefNewest = _mm_cvtsi32_si128(static_cast<uint16_t>(a[1]));
    __m128i mem = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y - 8));
    __m128i newest = _mm_cvtsi32_si128(static_cast<uint16_t>(y[-1]));  // word 0: the newest output
    // The first sample's older products: memory words 0..6, moved up one word to meet the
    // coefficients.
    __m128i older = _mm_madd_epi16(_mm_slli_si128(mem, 2), coefOlder);
    older = _mm_hadd_epi32(older, older);
    older = _mm_hadd_epi32(older, older);
    auto step = [&](int k) G722_TARGET_AVX2 {
        const __m128i partial = _mm_sub_epi32(_mm_cvtsi32_si128(head[k]), older);
        older = _mm_madd_epi16(mem, coefOlder);
        older = _mm_hadd_epi32(older, older);
        older = _mm_hadd_epi32(older, older);
        const __m128i v = _mm_srai_epi32(_mm_sub_epi32(partial, _mm_madd_epi16(newest, coefNewest)), 12);
        newest = _mm_packs_epi32(v, v);
        mem = _mm_alignr_epi8(newest, mem, 2);
    };
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        for (int j = 0; j < 8; ++j) step(k + j);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + k), mem);
    }
    for (; k < n; ++k) {
        step(k);
        y[k] = static_cast<Word16>(_mm_extract_epi16(mem, 7));
    }
}
#endif

#if G722_AVX2_PATH
// synth_plain_avx2 for 2 * Pairs channels side by side: a channel pair shares each 256-bit
// register, one channel in each 128-bit half, where every step of the single run works
// within its half (multiply-adds, horizontal adds, packs, byte alignment), so each half
// computes exactly the single run of its channel; the pairs' chains interleave. Every
// channel runs n samples. The sums of four products are formed by swaps and adds (fewer
// steps than horizontal adds; sums modulo 2^32 in any order are the same).
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i sum4(__m256i v) {
    v = _mm256_add_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    return _mm256_add_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}
template <int Pairs>
G722_TARGET_AVX2 void synth_plain_lanes(const Word16 *const *a, const int32_t *evenOffset, const int32_t *oddOffset,
                                        Word16 *const *exc, Word16 *const *y, int n) {
    constexpr int kCh = 2 * Pairs;
    // The sample's a0 x + 2048 in the lowest word of each half (the other words play no part
    // in the outputs).
    alignas(32) int32_t head[Pairs][kMaxSamples][8];
    for (int p = 0; p < Pairs; ++p)
        for (int k = 0; k < n; ++k) _mm256_store_si256(reinterpret_cast<__m256i *>(head[p][k]), _mm256_setzero_si256());
    for (int c = 0; c < kCh; ++c) {
        Word16 *e = exc[c];
        int k0 = 0;
        if (evenOffset[c] <= -16 && oddOffset[c] <= -16) {
            for (; k0 + 16 <= n; k0 += 16) {
                const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + k0 + evenOffset[c]));
                const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + k0 + oddOffset[c]));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(e + k0), _mm256_blend_epi16(even, odd, 0xAA));
            }
        }
        for (int k = k0; k < n; ++k) e[k] = e[k + ((k & 1) ? oddOffset[c] : evenOffset[c])];
        const int32_t a0 = a[c][0];
        for (int k = 0; k < n; ++k) head[c / 2][k][4 * (c & 1)] = static_cast<int32_t>(static_cast<uint32_t>(a0 * e[k]) + 2048u);
    }
    const __m128i order = _mm_setr_epi8(-1, -1, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3);
    __m256i coefOlder[Pairs], coefNewest[Pairs], mem[Pairs], newest[Pairs], older[Pairs];
    for (int p = 0; p < Pairs; ++p) {
        const Word16 *a0 = a[2 * p], *a1 = a[2 * p + 1];
        coefOlder[p] = _mm256_set_m128i(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a1 + 1)), order),
                                        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a0 + 1)), order));
        coefNewest[p] = _mm256_set_m128i(_mm_cvtsi32_si128(static_cast<uint16_t>(a1[1])), _mm_cvtsi32_si128(static_cast<uint16_t>(a0[1])));
        const Word16 *y0 = y[2 * p], *y1 = y[2 * p + 1];
        mem[p] = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y1 - 8)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(y0 - 8)));
        newest[p] = _mm256_set_m128i(_mm_cvtsi32_si128(static_cast<uint16_t>(y1[-1])), _mm_cvtsi32_si128(static_cast<uint16_t>(y0[-1])));
        older[p] = sum4(_mm256_madd_epi16(_mm256_slli_si256(mem[p], 2), coefOlder[p]));
    }
    auto step = [&](int k) G722_TARGET_AVX2 {
        for (int p = 0; p < Pairs; ++p) {
            const __m256i partial = _mm256_sub_epi32(_mm256_load_si256(reinterpret_cast<const __m256i *>(head[p][k])), older[p]);
            older[p] = sum4(_mm256_madd_epi16(mem[p], coefOlder[p]));
            const __m256i v = _mm256_srai_epi32(_mm256_sub_epi32(partial, _mm256_madd_epi16(newest[p], coefNewest[p])), 12);
            newest[p] = _mm256_packs_epi32(v, v);
            mem[p] = _mm256_alignr_epi8(newest[p], mem[p], 2);
        }
    };
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        for (int j = 0; j < 8; ++j) step(k + j);
        for (int p = 0; p < Pairs; ++p) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(y[2 * p] + k), _mm256_castsi256_si128(mem[p]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(y[2 * p + 1] + k), _mm256_extracti128_si256(mem[p], 1));
        }
    }
    for (; k < n; ++k) {
        step(k);
        for (int p = 0; p < Pairs; ++p) {
            y[2 * p][k] = static_cast<Word16>(_mm256_extract_epi16(mem[p], 7));
            y[2 * p + 1][k] = static_cast<Word16>(_mm256_extract_epi16(mem[p], 15));
        }
    }
}
#endif

// Largest magnitude of x[0..n-1].
int32_t peak_of(const Word16 *x, int n) {
    Word16 top = 0, bottom = 0;
    for (int i = 0; i < n; ++i) {
        top = std::max(top, x[i]);
        bottom = std::min(bottom, x[i]);
    }
    return std::max(int32_t{top}, -int32_t{bottom});
}

}  // namespace

void synth_run(ConcealState *cs, Word16 *exc, Word16 *y, Word16 n, Word16 *altSign) {
    // The coefficients are read before the run, which writes only exc and y.
    const Word16 *a = cs->lpc;
    const int32_t coefSum = coef_abs_sum(a);
    const Word16 lag = cs->pitchLag;
    const Word16 sign = *altSign;
    const Word16 flipped = negate(sign);
    // The plain run, proved afterwards: if every input, memory word and output of the run
    // keeps 2 * coefSum * its magnitude below 2^31 - 4096, no partial sum of any sample could
    // have left the range (by induction over the samples: up to the first sample whose chain
    // would saturate, the plain outputs equal the chain's, and that sample's inputs and
    // memory are among the words checked). Otherwise the run is made again with the
    // per-sample bound, over the same excitation copies.
    const int32_t evenOffset = sub(sign, lag), oddOffset = sub(flipped, lag);
#if G722_AVX2_PATH
    if (avx2_path_active())
        synth_plain_avx2(a, evenOffset, oddOffset, exc, y, n);
    else
#endif
        synth_plain(a, evenOffset, oddOffset, exc, y, n);
    const int32_t peakLimit = (MAX_32 - 4096 - 1) / (2 * std::max<int32_t>(coefSum, 1));
    if (coefSum > kPlainFilterLimit &&
        std::max(std::max(peak_of(y - kOrder, kOrder + n), peak_of(exc, n)), int32_t{0}) > peakLimit) {
        synth_run_fast<true>(a, lag, coefSum, exc, y, n, altSign);
        return;
    }
#if defined(G722_CHECKED)
    {
        // The chain over the same inputs gives every output the plain run gave.
        Word16 mem[kOrder + kMaxSamples];
        for (int j = 0; j < kOrder; ++j) mem[j] = y[j - kOrder];
        for (int k = 0; k < n; ++k) {
            lpc_synth_sample(kOrder, a, exc + k, mem + kOrder + k);
            G722_CLAIM(mem[kOrder + k] == y[k]);
        }
    }
#endif
    *altSign = n & 1 ? flipped : sign;
}

#if G722_AVX2_PATH
namespace {
// synth_run for count (1..4) channels, their plain runs side by side (an odd count made even
// by a channel of zeros whose outputs go nowhere), each proved afterwards as synth_run proves
// it and made again alone with the per-sample bound where the proof fails.
G722_TARGET_AVX2 void synth_run_batch(ConcealState *const *cs, Word16 *const *exc, Word16 *const *y, Word16 n,
                                      Word16 *altSign, int count) {
    constexpr int kDummyHistory = 16;
    Word16 dummyExc[kDummyHistory + kMaxSamples] = {}, dummyY[kOrder + kMaxSamples] = {}, dummyLpc[kOrder + 1] = {};
    const Word16 *a[4];
    Word16 *e[4], *out[4];
    int32_t evenOffset[4], oddOffset[4];
    for (int c = 0; c < 4; ++c) {
        if (c < count) {
            a[c] = cs[c]->lpc;
            e[c] = exc[c];
            out[c] = y[c];
            evenOffset[c] = sub(altSign[c], cs[c]->pitchLag);
            oddOffset[c] = sub(negate(altSign[c]), cs[c]->pitchLag);
        } else {
            a[c] = dummyLpc;
            e[c] = dummyExc + kDummyHistory;
            out[c] = dummyY + kOrder;
            evenOffset[c] = oddOffset[c] = -kDummyHistory;
        }
    }
    if (count > 2)
        synth_plain_lanes<2>(a, evenOffset, oddOffset, e, out, n);
    else
        synth_plain_lanes<1>(a, evenOffset, oddOffset, e, out, n);
    for (int c = 0; c < count; ++c) {
        const int32_t coefSum = coef_abs_sum(a[c]);
        const int32_t peakLimit = (MAX_32 - 4096 - 1) / (2 * std::max<int32_t>(coefSum, 1));
        if (coefSum > kPlainFilterLimit &&
            std::max(std::max(peak_of(y[c] - kOrder, kOrder + n), peak_of(exc[c], n)), int32_t{0}) > peakLimit) {
            synth_run_fast<true>(a[c], cs[c]->pitchLag, coefSum, exc[c], y[c], n, &altSign[c]);
            continue;
        }
#if defined(G722_CHECKED)
        Word16 mem[kOrder + kMaxSamples];
        for (int j = 0; j < kOrder; ++j) mem[j] = y[c][j - kOrder];
        for (int k = 0; k < n; ++k) {
            lpc_synth_sample(kOrder, a[c], exc[c] + k, mem + kOrder + k);
            G722_CLAIM(mem[kOrder + k] == y[c][k]);
        }
#endif
        if (n & 1) altSign[c] = negate(altSign[c]);
    }
}
}  // namespace

void extrapolate_low_batch(ConcealState *const *cs, Word16 *const *out, Word16 n, int count) {
    Word16 exc[4][kExcWork];
    Word16 mem[4][2 * kOrder];
    Word16 lag[4], altSign[4];
    Word16 *excAt[4] = {}, *memAt[4] = {}, *outAt[4] = {};
    for (int c = 0; c < count; ++c) {
        lag[c] = add(cs[c]->pitchLag, cs[c]->lagGuard);
        move_words(cs[c]->excHist + cs[c]->excHistLen - lag[c], exc[c], lag[c]);
        copy_words(cs[c]->synthMem, mem[c], kOrder);
        const Word16 odd = static_cast<Word16>(cs[c]->sigClass & 1);
        cs[c]->pitchLag = s_or(cs[c]->pitchLag, odd);
        altSign[c] = odd;
        excAt[c] = exc[c] + lag[c];
        memAt[c] = mem[c] + kOrder;
    }
    synth_run_batch(cs, excAt, memAt, kOrder, altSign, count);
    for (int c = 0; c < count; ++c) {
        copy_words(mem[c] + kOrder, out[c], kOrder);
        excAt[c] = exc[c] + lag[c] + kOrder;
        outAt[c] = out[c] + kOrder;
    }
    synth_run_batch(cs, excAt, outAt, sub(n, kOrder), altSign, count);
    for (int c = 0; c < count; ++c) {
        copy_words(out[c] + n - kOrder, cs[c]->synthMem, kOrder);
        update_exc_hist(cs[c], exc[c] + lag[c], n);
    }
}
#else
void extrapolate_low_batch(ConcealState *const *cs, Word16 *const *out, Word16 n, int count) {
    for (int c = 0; c < count; ++c) extrapolate_low(cs[c], out[c], n);
}
#endif

void update_exc_hist(ConcealState *cs, const Word16 *src, Word16 n) {
    const Word16 lag = add(cs->pitchLag, cs->lagGuard);
    Word16 *hist = cs->excHist + cs->excHistLen;  // one past the newest entry
    if (lag > n) {
        // Keep the newest lag - n old samples, moved down, and append the whole block.
        move_words(hist - lag + n, hist - lag, sub(lag, n));
        move_words(src, hist - n, n);
    } else {
        move_words(src + n - lag, hist - lag, lag);
    }
}

void extrapolate_low(ConcealState *cs, Word16 *out, Word16 n) {
    const Word16 lag = add(cs->pitchLag, cs->lagGuard);  // before the odd forcing below
    Word16 exc[kExcWork];
    Word16 mem[2 * kOrder];

    move_words(cs->excHist + cs->excHistLen - lag, exc, lag);
    copy_words(cs->synthMem, mem, kOrder);

    // Odd classes read one sample early and late in turn around an odd lag; the odd lag
    // stays for the rest of the burst.
    const Word16 odd = static_cast<Word16>(cs->sigClass & 1);
    cs->pitchLag = s_or(cs->pitchLag, odd);
    Word16 altSign = odd;

    // The first outputs run behind the synthesis memory; the rest use the outputs before them.
    synth_run(cs, exc + lag, mem + kOrder, kOrder, &altSign);
    copy_words(mem + kOrder, out, kOrder);
    synth_run(cs, exc + lag + kOrder, out + kOrder, sub(n, kOrder), &altSign);

    copy_words(out + n - kOrder, cs->synthMem, kOrder);
    update_exc_hist(cs, exc + lag, n);
}

Word16 *replay_high(ConcealState *cs) {
    constexpr Word16 kHighLen = 160;
    const Word16 frame = cs->frameLen;
    const Word16 period = cs->sigClass == CLASS_PERIODIC ? cs->pitchLag : frame;
    Word16 *high = cs->highHist;

    if (frame > period) {
        // The old newest period is still in place after the shift, which writes only below
        // entry frame; the overlapping ascending copy repeats it to the end.
        move_words(high + frame, high, sub(kHighLen, frame));
        move_words(high + kHighLen - period, high + frame, period);
        copy_words(high + frame, high + frame + period, sub(frame, period));  // repeats the period
    } else {
        // The shift would overwrite the source: stage it in the oldest lower-band entries,
        // which the next lower-band history shift discards unread.
        Word16 *scratch = cs->lowHist;
        move_words(high + kHighLen - period, scratch, frame);
        move_words(high + frame, high, sub(kHighLen, frame));
        move_words(scratch, high + frame, frame);
    }
    return high + kHighLen - frame;
}

}  // namespace g722
