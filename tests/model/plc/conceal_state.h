// SPDX-License-Identifier: Apache-2.0
// The concealment block at the end of the decoder state, its initial values and the
// ascending block copy that every history shift uses.
#pragma once

#include <cstddef>

#include "basicop/basicop.h"

namespace g722_model {

struct DecoderState;

inline constexpr Word16 CLASS_PERIODIC = 0;
inline constexpr Word16 CLASS_ZERO_CROSSING = 1;
inline constexpr Word16 CLASS_TRANSIENT = 3;
inline constexpr Word16 CLASS_MIXED = 5;
inline constexpr Word16 CLASS_HIGHBAND = 7;

struct ConcealState {  // 862 words
    Word16 prevLost;       // 1 if the previous call concealed a lost frame
    Word16 frameLen;       // 80
    Word16 lowHistLen;     // 297
    Word16 excHistLen;     // 289
    Word16 lagGuard;       // 2
    Word16 lowHist[297];   // lower band, oldest first; 217..296 the latest frame
    Word16 excHist[289];   // excitation history, oldest first
    Word16 highHist[160];  // higher band, oldest first; 80..159 the latest frame
    Word16 sigClass;
    Word16 pitchLag;
    Word16 goodCount;      // 0 while the last frame was concealed, 80 otherwise
    Word16 lowCarry[80];   // concealed lower-band continuation, already attenuated
    Word16 hpfCount;       // DC-removal filter activity counter
    Word16 hpfMem[2];      // previous scaled input, previous output
    Word16 lowFadeCount;
    Word16 highFadeCount;
    Word16 fadeStep;
    Word16 fadeDec1;
    Word16 fadeDec2;
    Word16 fadeDec3;
    Word16 lowGain;
    Word16 highGain;
    Word16 lpc[9];         // Q12, lpc[0] = 4096 once an analysis has run
    Word16 synthMem[8];    // last 8 synthesised lower-band samples, oldest first
};
static_assert(sizeof(ConcealState) == 862 * 2);
static_assert(offsetof(ConcealState, lowHist) == 5 * 2);
static_assert(offsetof(ConcealState, excHist) == 302 * 2);
static_assert(offsetof(ConcealState, highHist) == 591 * 2);
static_assert(offsetof(ConcealState, sigClass) == 751 * 2);
static_assert(offsetof(ConcealState, goodCount) == 753 * 2);
static_assert(offsetof(ConcealState, lowCarry) == 754 * 2);
static_assert(offsetof(ConcealState, hpfCount) == 834 * 2);
static_assert(offsetof(ConcealState, hpfMem) == 835 * 2);
static_assert(offsetof(ConcealState, lowFadeCount) == 837 * 2);
static_assert(offsetof(ConcealState, fadeStep) == 839 * 2);
static_assert(offsetof(ConcealState, lowGain) == 843 * 2);
static_assert(offsetof(ConcealState, lpc) == 845 * 2);
static_assert(offsetof(ConcealState, synthMem) == 854 * 2);

// Sets the initial values; the caller has zeroed the whole decoder state first.
void conceal_init(Word16 frameLen, DecoderState *st);

// Copies n words in ascending order (nothing for n <= 0). With dst above src and the ranges
// overlapping, the first dst - src words repeat periodically through dst.
static inline void copy_words(const Word16 *src, Word16 *dst, Word16 n) {
    for (Word16 i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace g722_model
