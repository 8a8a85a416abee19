// SPDX-License-Identifier: Apache-2.0
// Attenuation of concealed signals. The ramp's decrement grows with the progress counter and
// ends in exact silence; the linear scheme applies one fixed decrement to a whole 80-sample
// block and never clamps.
#include "plc/gain.h"

#include <algorithm>

#include "basicop/cpu_path.h"
#if G722_AVX2_PATH
#include <immintrin.h>
#endif

#include "basicop/checked.h"
#include "plc/fast_ops.h"

namespace g722 {

namespace {
constexpr Word16 kPhase2 = 80;    // counter from which dec2 applies as well
constexpr Word16 kPhase3 = 160;   // counter from which dec3 applies as well
constexpr Word16 kSilence = 320;  // counter from which the gain is 0
constexpr Word16 kBlock = 80;     // samples per linear block
inline int32_t clamp16(int32_t v) { return std::min(std::max(v, int32_t{MIN_16}), int32_t{MAX_16}); }

// dst[j] = mult_r(start - (j + 1) dec, src[j]) for j = 0 .. len-1, for runs whose gains all
// lie within -32767..32767 (so no mult_r meets -32768 twice and none saturates).
void scale_run_portable(const Word16 *src, Word16 *dst, int32_t len, int32_t start, int32_t dec) {
    for (int32_t j = 0; j < len; ++j) {
        const int32_t v = start - (j + 1) * dec;
        G722_CLAIM(v >= -MAX_16 && v <= MAX_16);
        dst[j] = mult_r_plain(static_cast<Word16>(v), src[j]);
    }
}

#if G722_AVX2_PATH
// Sixteen gains per round as 16-bit lanes; mult_r is the rounded high-half multiply:
// ((a b >> 14) + 1) >> 1 = (a b + 16384) >> 15.
G722_TARGET_AVX2 void scale_run_avx2(const Word16 *src, Word16 *dst, int32_t len, int32_t start, int32_t dec) {
    int32_t j = 0;
    if (len >= 16) {
        alignas(32) Word16 first[16];
        for (int i = 0; i < 16; ++i) first[i] = static_cast<Word16>(start - (i + 1) * dec);
        __m256i gain = _mm256_load_si256(reinterpret_cast<const __m256i *>(first));
        const __m256i step = _mm256_set1_epi16(static_cast<short>(16 * dec));
        for (; j + 16 <= len; j += 16) {
            G722_CLAIM(start - (j + 16) * dec >= -MAX_16 && start - (j + 16) * dec <= MAX_16);
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + j));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + j), _mm256_mulhrs_epi16(gain, x));
            gain = _mm256_sub_epi16(gain, step);
        }
    }
    scale_run_portable(src + j, dst + j, len - j, start - j * dec, dec);
}
#endif

void scale_run(const Word16 *src, Word16 *dst, int32_t len, int32_t start, int32_t dec) {
#if G722_AVX2_PATH
    if (avx2_path_active()) {
        scale_run_avx2(src, dst, len, start, dec);
        return;
    }
#endif
    scale_run_portable(src, dst, len, start, dec);
}

}  // namespace

void fade_gain_step(Word16 *count, Word16 dec1, Word16 dec2, Word16 dec3, Word16 *gain) {
    Word16 g = sub(*gain, dec1);
    if (sub(*count, kPhase2) >= 0) g = sub(g, dec2);
    if (sub(*count, kPhase3) >= 0) g = sub(g, dec3);
    if (sub(*count, kSilence) >= 0) g = 0;
    // Once the gain has run out, pin the counter so that every later step gives exactly 0.
    if (g <= 0) *count = kSilence;
    *gain = g;
}

void fade_ramp(ConcealState *cs, const Word16 *src, Word16 *dst, Word16 n, Word16 *count,
               Word16 *gain) {
    // Parameters, counter and gain in locals: the samples cannot move them.
    const Word16 dec1 = cs->fadeDec1, dec2 = cs->fadeDec2, dec3 = cs->fadeDec3;
    const Word16 step = cs->fadeStep;
    Word16 c = *count, g = *gain;
    Word16 k = 0;
    const bool runs = dec1 >= 0 && dec2 >= 0 && dec3 >= 0 && step > 0;
    while (k < n && (c < kSilence || step < 0)) {
        if (runs && g > 0) {
            // A run of samples within one phase while the gain stays above 0: the gain falls
            // by the phase's whole decrement per sample, no sub can saturate (the gain stays
            // within 1..32767) and the counter stays below 320 until the last add.
            const int32_t limit = c < kPhase2 ? kPhase2 : (c < kPhase3 ? kPhase3 : kSilence);
            const int32_t dec = dec1 + (c >= kPhase2 ? dec2 : 0) + (c >= kPhase3 ? dec3 : 0);
            int32_t len = std::min<int32_t>(n - k, (limit - c + step - 1) / step);
            if (dec > 0) len = std::min<int32_t>(len, (g - 1) / dec);
            if (len > 0) {
                const int32_t start = g;
                scale_run(src + k, dst + k, len, start, dec);
                g = static_cast<Word16>(start - len * dec);
                c = static_cast<Word16>(clamp16(c + len * step));
                k = static_cast<Word16>(k + len);
                continue;
            }
        }
        // One step as it stands: fade_gain_step, mult_r and add, the clamps as min/max.
        int32_t v = clamp16(int32_t{g} - dec1);
        if (c >= kPhase2) v = clamp16(v - dec2);
        if (c >= kPhase3) v = clamp16(v - dec3);
        if (c >= kSilence) v = 0;
        if (v <= 0) c = kSilence;
        g = static_cast<Word16>(v);
        dst[k] = static_cast<Word16>(clamp16((v * src[k] + 16384) >> 15));
        c = static_cast<Word16>(clamp16(int32_t{c} + step));
        ++k;
    }
    // From a counter of 320 on, every step gives the gain 0, pins the counter at 320 and
    // advances it to 320 + step, so with a step of 0 or more the phase never ends.
    if (k < n) {
        for (; k < n; ++k) dst[k] = 0;
        g = 0;
        c = add(kSilence, step);
    }
    *count = c;
    *gain = g;
}

void fade_linear(ConcealState *cs, Word16 dec, const Word16 *src, Word16 *dst, Word16 *count,
                 Word16 *gain) {
    Word16 g = *gain;
    const int32_t last = int32_t{g} - kBlock * int32_t{dec};
    if (last >= -MAX_16 && last <= MAX_16) {
        // The gains g - dec .. g - 80 dec lie between their ends, within -32767..32767: no
        // sub saturates and no mult_r meets -32768.
        scale_run(src, dst, kBlock, g, dec);
        g = static_cast<Word16>(last);
    } else {
        for (Word16 k = 0; k < kBlock; ++k) {
            g = sub(g, dec);
            dst[k] = mult_r(g, src[k]);
        }
    }
    *gain = g;
    *count = add(*count, i_mult(cs->fadeStep, kBlock));
}

}  // namespace g722
