// SPDX-License-Identifier: Apache-2.0
// Good-frame decoding: the per-byte loop, the transition frame after a concealed frame and
// the higher-band DC-removal filter.
#pragma once

#include <cstring>

#include "basicop/basicop.h"
#include "state/records.h"

namespace g722 {

// The higher band's DC-removal filter: scaled = mult_r(x, DC_INPUT_SCALE), y = scaled +
// mult_r(y', DC_POLE) - scaled' (saturating). It runs on a good frame while hpfCount, which
// every good frame steps by a frame and a loss restarts, stays at or below DC_COUNT_END (the
// first 400 good frames after a loss), and on every transition frame.
inline constexpr Word16 DC_INPUT_SCALE = 29212;
inline constexpr Word16 DC_POLE = 25656;
inline constexpr Word16 DC_COUNT_END = 32000;

// The newest frame's place in the concealment's histories.
inline constexpr std::size_t LOW_HIST_NEWEST = layout::LOW_HIST_WORDS - layout::FRAME_PAIRS;
inline constexpr std::size_t HIGH_HIST_NEWEST = layout::HIGH_HIST_WORDS - layout::FRAME_PAIRS;

// Transition-frame weights by pair: the lower band is mult(rl, decoded[k]) added to
// mult(lowCarry[k], carry[k]): 0 and 32767 for the first 20 pairs (the continuation alone, as
// add(0, x) = x), then w = 546 (k - 19) and 32767 - w. Every product lies within 16 bits (both
// weights are below 32768), so mult never saturates and is (a b) >> 15 exactly.
struct alignas(32) FadeWeights {
    Word16 decoded[layout::FRAME_PAIRS];
    Word16 carry[layout::FRAME_PAIRS];
};
inline constexpr FadeWeights TRANSITION_FADE = [] {
    constexpr int kCarryPairs = 20;  // pairs that play the concealed continuation unchanged
    constexpr int kFadeStep = 546;   // the decoded band's gain per pair from then on, / 32768
    FadeWeights f{};
    for (int k = 0; k < static_cast<int>(layout::FRAME_PAIRS); ++k) {
        const int w = k < kCarryPairs ? 0 : kFadeStep * (k - kCarryPairs + 1);
        f.decoded[k] = static_cast<Word16>(w);
        f.carry[k] = static_cast<Word16>(32767 - w);
    }
    return f;
}();

// What the bookkeeping of a good frame decides before its band decoders run.
struct GoodFrame {
    bool transition;  // the first good frame after a concealed one (goodCount 0)
    bool counterOn;   // hpfCount keeps the DC-removal filter on (a transition frame runs it anyway)
};

// The start of every good frame, whichever decoder runs it (decode_frame, the bank's lanes):
// both histories move down by one frame, so that the frame's band values go to the newest
// entries (lowHist from LOW_HIST_NEWEST, highHist from HIGH_HIST_NEWEST); hpfCount steps by
// a frame, held at DC_COUNT_END + a frame at most.
inline GoodFrame good_frame_start(ConcealState *cs) {
    constexpr std::size_t kPairs = layout::FRAME_PAIRS;
    // Source above destination: the overlapping move gives what the ascending word copy gives.
    std::memmove(&cs->lowHist[0], &cs->lowHist[kPairs], sizeof(Word16) * LOW_HIST_NEWEST);
    std::memcpy(&cs->highHist[0], &cs->highHist[kPairs], sizeof(Word16) * HIGH_HIST_NEWEST);
    if (cs->hpfCount > DC_COUNT_END) cs->hpfCount = DC_COUNT_END;
    cs->hpfCount = add(cs->hpfCount, static_cast<Word16>(kPairs));
    return GoodFrame{cs->goodCount == 0, cs->hpfCount <= DC_COUNT_END};
}

// The end of a transition frame: goodCount goes back to a frame, so that the next good frame
// is an ordinary one. (prevLost is the interface's to write.)
inline void end_transition_frame(ConcealState *cs) {
    cs->goodCount = add(cs->goodCount, static_cast<Word16>(layout::FRAME_PAIRS));
}

// Decodes one good frame of n = 80 code bytes into 160 samples at out, the lower band in
// mode 0, 1 or 2 (6, 5 or 4 bits). Shifts lowHist and highHist of st->conceal by 80 and
// appends the frame's band values (the higher band after the DC filter when it runs), steps
// hpfCount and hpfMem, advances lowBand, highBand and synthesisDelay. When goodCount is 0 the
// frame is the transition frame: it plays and cross-fades from lowCarry and sets goodCount
// back to 80. Runs the AVX2 path where the processor has it. Returns 2n.
Word16 decode_frame(const unsigned char *in, Word16 *out, Word16 mode, Word16 n, DecoderState *st);

// The two paths of decode_frame (n = 80), for the tests that hold them against each other.
// The AVX2 one must only be called when avx2_path_active() (basicop/cpu_path.h) is true.
void decode_frame_portable(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st);
void decode_frame_avx2(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st);

// QMF synthesis of one frame of band pairs (low[k], high[k]), k = 0 .. 79, into out[0..159],
// as a run of qmf_synthesis_buffered over the synthesis line leaves it: w[2..23] hold the
// eleven newest pairs afterwards, w[0..1] are left alone. Runs the AVX2 path where the
// processor has it. The concealed frames' output goes through here.
void synthesis_frame(QmfDelay *delay, const Word16 *low, const Word16 *high, Word16 *out);

// One sample x of the first-order higher-band DC-removal filter with memory hpfMem (the
// previous scaled input, the previous output); updates hpfMem and returns the output.
Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x);

// One frame of hb_dc_filter: y[k] from x[k] for k = 0 .. 79 in order; x and y may be the
// same buffer. Runs the AVX2 path where the processor has it.
void hb_dc_filter_frame(Word16 hpfMem[2], const Word16 *x, Word16 *y);

}  // namespace g722
