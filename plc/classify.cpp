// SPDX-License-Identifier: Apache-2.0
// Analysis driver of the first lost frame: pitch, LPC, residual, synthesis memory, class.
#include "plc/classify.h"

#include <algorithm>
#include <bit>

#include "state/records.h"
#include "basicop/cpu_path.h"
#if G722_AVX2_PATH
#include <immintrin.h>
#endif
#include "plc/fast_ops.h"
#include "plc/lpc.h"
#include "plc/pitch.h"

namespace g722 {

namespace {

// The residual's length: the whole excitation history.
constexpr int kResidualLen = static_cast<int>(layout::EXC_HIST_WORDS);

// The residual's plain sums (see lpc_residual); round_shl3 in 32 bits, which the caller's
// bound leaves room for. The coefficients are read before the first output is written (the
// outputs go into the state that holds them). Portable: each output as a dot product of the
// reversed coefficients with its ascending window x[i-8 .. i], which maps to 16-bit
// multiply-adds (a tap-by-tap form over all outputs needs 32-bit lane multiplies, which the
// baseline of x86-64 lacks).
void residual_portable(const Word16 *x, const Word16 *a, Word16 *y) {
    Word16 reversed[8];
    for (int k = 0; k < 8; ++k) reversed[k] = a[8 - k];
    const int32_t a0 = a[0];
    int32_t acc[kResidualLen];
    for (int i = 0; i < kResidualLen; ++i) {
        const Word16 *window = x + i - 8;
        int32_t sum = 0;
        for (int k = 0; k < 8; ++k) sum += int32_t{reversed[k]} * window[k];
        acc[i] = sum + a0 * x[i];
    }
    for (int i = 0; i < kResidualLen; ++i) {
        G722_CLAIM(2 * int64_t{acc[i]} < MAX_32 - 4096 && 2 * int64_t{acc[i]} > -(MAX_32 - 4096));
        y[i] = static_cast<Word16>(std::clamp((acc[i] + 2048) >> 12, int32_t{MIN_16}, int32_t{MAX_16}));
    }
}

#if G722_AVX2_PATH
// Sixteen outputs per round by 16-bit multiply-adds: for the tap pair (k, k + 1) the words
// x[i - k] and x[i - k - 1] are interleaved (unpacked within each 128-bit half, which puts
// outputs i..i+3 and i+8..i+11 in one register, i+4..i+7 and i+12..i+15 in the other) and
// met by (a[k], a[k + 1]); tap 8 by (a[8], 0). The saturating pack of the two registers
// gives the outputs in order, clamped. The last output by the scalar form.
G722_TARGET_AVX2 void residual_avx2(const Word16 *x, const Word16 *a, Word16 *y) {
    constexpr int kOut = kResidualLen;
    auto pair = [](Word16 lo, Word16 hi) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                                    (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
    };
    const __m256i taps[5] = {_mm256_set1_epi32(pair(a[0], a[1])), _mm256_set1_epi32(pair(a[2], a[3])),
                             _mm256_set1_epi32(pair(a[4], a[5])), _mm256_set1_epi32(pair(a[6], a[7])),
                             _mm256_set1_epi32(pair(a[8], 0))};
    const __m256i round = _mm256_set1_epi32(2048);
    int i = 0;
    for (; i + 16 <= kOut; i += 16) {
        __m256i lo = round, hi = round;
        for (int t = 0; t < 5; ++t) {
            const __m256i newer = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i - 2 * t));
            const __m256i older = t < 4 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i - 2 * t - 1)) : newer;
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(newer, older), taps[t]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(newer, older), taps[t]));
        }
        const __m256i out = _mm256_packs_epi32(_mm256_srai_epi32(lo, 12), _mm256_srai_epi32(hi, 12));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + i), out);
    }
    for (; i < kOut; ++i) {
        int32_t acc = 0;
        for (int k = 0; k <= 8; ++k) acc += int32_t{a[k]} * x[i - k];
        y[i] = static_cast<Word16>(std::clamp((acc + 2048) >> 12, int32_t{MIN_16}, int32_t{MAX_16}));
    }
}
#endif

void residual_plain(const Word16 *x, const Word16 *a, Word16 *y) {
#if G722_AVX2_PATH
    if (avx2_path_active()) {
        residual_avx2(x, a, y);
        return;
    }
#endif
    residual_portable(x, a, y);
}

constexpr Word16 kPeriodicCorr = 22936;  // about 0.7 in Q15
constexpr Word16 kManyCrossings = 20;    // downward zero crossings in the latest frame
constexpr Word16 kShortLag = 32;

}  // namespace

namespace {
// The analysis after the pitch estimate (which gave corr) and the LPC analysis.
G722_ALWAYS_INLINE void analyze_after_lpc(DecoderState *st, Word16 corr) {
    ConcealState *cs = &st->conceal;
    lpc_residual(cs);
    // The synthesis continues the history without a seam.
    copy_words(cs->lowHist + cs->lowHistLen - 8, cs->synthMem, 8);
    cs->sigClass = classify_signal(corr, st->lowBand.nb, st->highBand.nb, cs->lowHist,
                                   cs->lowHistLen, cs->excHist, cs->excHistLen, &cs->pitchLag);
}
}  // namespace

void analyze_history(DecoderState *st) {
    ConcealState *cs = &st->conceal;
    Word16 corr;
    // The pitch estimate reads the newest 288 samples and does not depend on the LPC steps.
    cs->pitchLag = pitch_estimate(cs->lowHist + cs->lowHistLen - 288, &corr);
    lpc_analysis(cs);
    analyze_after_lpc(st, corr);
}

void analyze_history_after_lpc(DecoderState *st, Word16 corr) { analyze_after_lpc(st, corr); }

void lpc_residual(ConcealState *cs) {
    // One output per excitation entry, for lowHist entries 8..296; entries 0..7 serve as
    // filter memory.
    const Word16 *x = cs->lowHist + cs->lowHistLen - kResidualLen;
    Word16 *y = cs->excHist + cs->excHistLen - kResidualLen;
    const Word16 *a = cs->lpc;
    // Plain sums when no partial sum of the chain can reach 2^31 - 4096 (room for the
    // rounding term): each lies within 2 * sum |a[k]| * max |x|. That also rules out
    // L_mult(-32768, -32768).
    Word16 top = 0, bottom = 0;
    for (int i = -8; i < kResidualLen; ++i) {
        top = std::max(top, x[i]);
        bottom = std::min(bottom, x[i]);
    }
    const int32_t peak = std::max(int32_t{top}, -int32_t{bottom});
    const int64_t bound = 2 * int64_t{coef_abs_sum(a)} * peak;
    if (bound < MAX_32 - 4096) {
        residual_plain(x, a, y);
        return;
    }
    for (Word16 i = 0; i < kResidualLen; ++i) {
        Word32 L = L_mult(x[i], cs->lpc[0]);
        for (Word16 k = 1; k <= 8; ++k) L = L_mac(L, cs->lpc[k], x[i - k]);
        y[i] = round(L_shl(L, 3));
    }
}

namespace {

#if G722_AVX2_PATH
// The limiting of the first n = P - 2 samples of the last period (n >= 16) sixteen at a time:
// abs_s as the absolute value clamped to 32767 (unsigned minimum), the five-sample maxima by
// unaligned reads of the magnitudes, x >= 0 ? M : -M by the sign of x (x = 0 is never over
// M). Every window lies before the samples written, so the blocks are independent; the last
// block overlaps the one before it, and an already limited sample is not over its level
// again, while its transient is counted once (the overlapping lanes are masked). Returns the
// transient count.
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i abs_s_lanes(__m256i x) {
    return _mm256_min_epu16(_mm256_abs_epi16(x), _mm256_set1_epi16(MAX_16));
}
G722_ALWAYS_INLINE G722_TARGET_AVX2 __m256i load16(const Word16 *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
// One block of sixteen samples from j; returns its transients among the lanes in countMask
// (two mask bits per lane).
G722_ALWAYS_INLINE G722_TARGET_AVX2 int32_t limit_block(const Word16 *mag, Word16 *cur, int j, uint32_t countMask) {
    __m256i M = _mm256_max_epi16(load16(mag + j), load16(mag + j + 1));
    M = _mm256_max_epi16(M, _mm256_max_epi16(load16(mag + j + 2), load16(mag + j + 3)));
    M = _mm256_max_epi16(M, load16(mag + j + 4));
    const __m256i x = load16(cur + j);
    const __m256i v = abs_s_lanes(x);
    const __m256i over = _mm256_cmpgt_epi16(v, M);
    const __m256i quiet = _mm256_cmpgt_epi16(M, _mm256_srai_epi16(v, 3));  // (v >> 3) < M
    const uint32_t marks = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(quiet, over))) & countMask;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cur + j), _mm256_blendv_epi8(x, _mm256_sign_epi16(M, x), over));
    return std::popcount(marks) / 2;
}
G722_TARGET_AVX2 int32_t limit_period_avx2(const Word16 *ref, Word16 *cur, int n) {
    constexpr int kMaxPeriod = 143;
    Word16 mag[kMaxPeriod + 4];
    // mag[0 .. n + 3], the reads of the windows.
    const int m = n + 4;
    for (int j = 0; j + 16 <= m; j += 16) _mm256_storeu_si256(reinterpret_cast<__m256i *>(mag + j), abs_s_lanes(load16(ref + j)));
    if (m % 16 != 0) _mm256_storeu_si256(reinterpret_cast<__m256i *>(mag + m - 16), abs_s_lanes(load16(ref + m - 16)));

    int32_t transients = 0;
    int j = 0;
    for (; j + 16 <= n; j += 16) transients += limit_block(mag, cur, j, ~0u);
    if (j < n) transients += limit_block(mag, cur, n - 16, ~0u << (2 * (16 - (n - j))));
    return transients;
}
#endif

template <bool Wide>
G722_ALWAYS_INLINE Word16 classify_signal_body(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist, Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag) {
    // Downward zero crossings of the latest frame; the first comparison uses the sample before.
    // At most 80, so the count needs no saturation; the branch-free sum vectorises.
    int32_t crossings = 0;
    const Word16 *latest = lowHist + lowHistLen - 80;
    for (int i = 0; i < 80; ++i) crossings += static_cast<int32_t>(latest[i - 1] > 0) & static_cast<int32_t>(latest[i] <= 0);
    const Word16 zc = static_cast<Word16>(crossings);

    Word16 cls = CLASS_MIXED;
    if (sub(corr, kPeriodicCorr) > 0) cls = CLASS_PERIODIC;
    if (sub(nbHigh, nbLow) > 0) cls = cls == CLASS_PERIODIC ? CLASS_MIXED : CLASS_HIGHBAND;
    if (sub(zc, kManyCrossings) >= 0) {
        cls = CLASS_ZERO_CROSSING;
        if (sub(*pitchLag, kShortLag) < 0) *pitchLag = shl(*pitchLag, 1);
    }
    if (cls <= 4) return cls;

    // Limit each residual sample of the last period to the largest magnitude of the five
    // samples one period earlier, in ascending order and in place; a sample 8 times above
    // that level marks a transient.
    const Word16 P = *pitchLag;
    const Word16 start = sub(excHistLen, P);
    const Word16 base = sub(start, P);
    Word16 count = 0;
    Word16 i = 0;
    constexpr Word16 kMaxPeriod = 143;
#if G722_AVX2_PATH
    if constexpr (Wide) {
        if (P >= 18 && P <= kMaxPeriod) {
            count = static_cast<Word16>(limit_period_avx2(excHist + base - 2, excHist + start, P - 2));
            i = static_cast<Word16>(P - 2);
        }
    }
#endif
    if (i == 0 && P >= 3 && P <= kMaxPeriod) {
        // The windows of the first P - 2 samples lie wholly in the previous period, which the
        // loop does not write: their maxima come from the magnitudes as they stand, a running
        // maximum of 5. The last two windows reach into the current period and follow below.
        Word16 mag[kMaxPeriod + 4], pairMax[kMaxPeriod + 3], M[kMaxPeriod];
        const Word16 *ref = excHist + base - 2;
        for (int j = 0; j < P + 2; ++j) mag[j] = abs_s(ref[j]);
        for (int j = 0; j < P + 1; ++j) pairMax[j] = std::max(mag[j], mag[j + 1]);
        for (int j = 0; j < P - 2; ++j) M[j] = std::max(std::max(pairMax[j], pairMax[j + 2]), mag[j + 4]);
        // Branch-free, so that it vectorises: the count stays below 144 (no saturation), and
        // M[i] >= 0 negates plainly.
        int32_t transients = 0;
        Word16 *cur = excHist + start;
        for (int j = 0; j < P - 2; ++j) {
            const Word16 x = cur[j];
            const Word16 v = abs_s(x);
            const bool over = v > M[j];
            transients += static_cast<int32_t>(over) & static_cast<int32_t>((v >> 3) >= M[j]);
            const Word16 limited = x >= 0 ? M[j] : static_cast<Word16>(-M[j]);
            cur[j] = over ? limited : x;
        }
        count = static_cast<Word16>(transients);
        i = static_cast<Word16>(P - 2);
    }
    for (; i < P; ++i) {
        Word16 M = 0;
        for (Word16 j = -2; j <= 2; ++j) M = s_max(M, abs_s(excHist[base + i + j]));
        const Word16 v = abs_s(excHist[start + i]);
        if (sub(v, M) > 0) {
            if (sub(shr(v, 3), M) >= 0) count = add(count, 1);
            excHist[start + i] = excHist[start + i] >= 0 ? M : negate(M);
        }
    }
    return count > 0 ? CLASS_TRANSIENT : cls;
}

G722_FLATTEN Word16 classify_signal_portable(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist, Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag) { return classify_signal_body<false>(corr, nbLow, nbHigh, lowHist, lowHistLen, excHist, excHistLen, pitchLag); }

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN Word16 classify_signal_avx2(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist, Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag) { return classify_signal_body<true>(corr, nbLow, nbHigh, lowHist, lowHistLen, excHist, excHistLen, pitchLag); }
#endif

}  // namespace

// The body compiled for both paths (its loops vectorise wider with AVX2).
Word16 classify_signal(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist,
                       Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag) {
#if G722_AVX2_PATH
    if (avx2_path_active()) return classify_signal_avx2(corr, nbLow, nbHigh, lowHist, lowHistLen, excHist, excHistLen, pitchLag);
#endif
    return classify_signal_portable(corr, nbLow, nbHigh, lowHist, lowHistLen, excHist, excHistLen, pitchLag);
}

}  // namespace g722
