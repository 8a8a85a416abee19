// SPDX-License-Identifier: Apache-2.0
// The per-instance state records, laid at the start of the host's buffer, and the ascending
// block copy that every history shift uses. Every stage works on these records; they hold
// 16-bit words only and nothing that points anywhere, so a byte copy is a valid instance.
#pragma once

#include <cstddef>
#include <type_traits>

#include "basicop/basicop.h"
#include "state/layout.h"

namespace g722 {

struct QmfDelay {  // w[2i], w[2i+1]: pair i back; w[0..1] are scratch within a call
    Word16 w[24];
};
static_assert(sizeof(QmfDelay) == layout::QMF_DELAY_WORDS * 2);

struct BandState {  // one sub-band's ADPCM state, 28 words; delay lines newest first
    Word16 d[7];    // quantised difference
    Word16 p[3];    // partial reconstructed signal
    Word16 r[3];    // reconstructed signal
    Word16 b[7];    // zero-predictor coefficients (b[0] unused)
    Word16 a[3];    // pole-predictor coefficients (a[0] unused)
    Word16 s;       // signal estimate
    Word16 det;     // quantiser scale factor
    Word16 nb;      // logarithmic scale factor
    Word16 sz;      // zero-section prediction
    Word16 sp;      // pole-section prediction
};
static_assert(sizeof(BandState) == layout::BAND_STATE_WORDS * 2);
static_assert(offsetof(BandState, p) == 7 * 2);
static_assert(offsetof(BandState, r) == 10 * 2);
static_assert(offsetof(BandState, b) == 13 * 2);
static_assert(offsetof(BandState, a) == 20 * 2);
static_assert(offsetof(BandState, s) == 23 * 2);
static_assert(offsetof(BandState, det) == 24 * 2);
static_assert(offsetof(BandState, nb) == 25 * 2);
static_assert(offsetof(BandState, sz) == 26 * 2);
static_assert(offsetof(BandState, sp) == 27 * 2);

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
    Word16 lowHist[layout::LOW_HIST_WORDS];    // lower band, oldest first; 217..296 the latest frame
    Word16 excHist[layout::EXC_HIST_WORDS];    // excitation history, oldest first
    Word16 highHist[layout::HIGH_HIST_WORDS];  // higher band, oldest first; 80..159 the latest frame
    Word16 sigClass;
    Word16 pitchLag;
    Word16 goodCount;      // 0 while the last frame was concealed, 80 otherwise
    Word16 lowCarry[layout::FRAME_PAIRS];      // concealed lower-band continuation, already attenuated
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
static_assert(sizeof(ConcealState) == layout::CONCEAL_STATE_WORDS * 2);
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

struct EncoderState {  // 80 words
    QmfDelay analysisDelay;
    BandState lowBand;
    BandState highBand;
};
static_assert(sizeof(EncoderState) == layout::ENCODER_STATE_USED_BYTES);
static_assert(offsetof(EncoderState, lowBand) == layout::LOW_BAND_OFFSET * 2);
static_assert(offsetof(EncoderState, highBand) == layout::HIGH_BAND_OFFSET * 2);

struct DecoderState {  // 966 words; shares its leading layout with EncoderState
    QmfDelay analysisDelay;  // zero; never used by the decoder
    BandState lowBand;
    BandState highBand;
    QmfDelay synthesisDelay;
    ConcealState conceal;
};
static_assert(sizeof(DecoderState) == layout::DECODER_STATE_USED_BYTES);
static_assert(offsetof(DecoderState, lowBand) == layout::LOW_BAND_OFFSET * 2);
static_assert(offsetof(DecoderState, highBand) == layout::HIGH_BAND_OFFSET * 2);
static_assert(offsetof(DecoderState, synthesisDelay) == layout::SYNTHESIS_DELAY_OFFSET * 2);
static_assert(offsetof(DecoderState, conceal) == layout::CONCEAL_OFFSET * 2);
static_assert(std::is_standard_layout_v<EncoderState> && std::is_trivially_copyable_v<EncoderState>);
static_assert(std::is_standard_layout_v<DecoderState> && std::is_trivially_copyable_v<DecoderState>);

// Copies n words in ascending order (nothing for n <= 0). With dst above src and the ranges
// overlapping, the first dst - src words repeat periodically through dst.
static inline void copy_words(const Word16 *src, Word16 *dst, Word16 n) {
    for (Word16 i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace g722
