// SPDX-License-Identifier: Apache-2.0
// Good-frame decoding: band decoders, concealment histories, DC-removal filter, QMF synthesis,
// and the transition frame that fades out of a concealed frame. The frame runs in passes:
// both band decoders over all 80 bytes with their states in locals, straight into the newest
// history entries; in a transition frame the cross-fade from lowCarry; while it runs, the DC
// filter over the higher band; the sum and difference words of a time-ordered synthesis line;
// the QMF synthesis of the whole line.
#include "decoder/decode_frame.h"

#include "basicop/cpu_path.h"
#include "sbadpcm/band_avx2.h"
#include "sbadpcm/frame_kernels.h"
#include "sbadpcm/frame_simd128.h"
#include "sbadpcm/qmf_avx2.h"
#include "state/records.h"

namespace g722 {

namespace {

constexpr int kPairs = static_cast<int>(layout::FRAME_PAIRS);  // the interface always passes a whole frame

enum class Kind { plain, filtered, transition };

// One higher-band sample through the DC-removal filter, memory in locals.
G722_ALWAYS_INLINE Word16 dc_filter(Word16 &mem0, Word16 &mem1, Word16 x) {
    const Word16 scaled = mult_r(x, DC_INPUT_SCALE);
    const Word16 y = add(scaled, sub(mult_r(mem1, DC_POLE), mem0));
    mem0 = scaled;
    mem1 = y;
    return y;
}

// The band decoders one after the other over the frame (the bands do not meet), so that
// each band's state fits in the registers of its own loop.
struct ScalarBands {
    static void decode(DecoderState *st, const unsigned char *in, Word16 mode, Word16 *low, Word16 *high) {
        frame::BandRegs<frame::ZeroSection> band;
        frame::band_load(band, st->lowBand);
        const Word16 *outputDq = frame::OUTPUT_DQ[static_cast<std::size_t>(mode)].data();
        // Four pairs per round, as in the AVX2 loops: the delay-line registers swap roles.
        for (int k = 0; k < kPairs; k += 4) {
            low[k] = static_cast<Word16>(frame::low_decode(band, in[k] & 63, outputDq));
            low[k + 1] = static_cast<Word16>(frame::low_decode(band, in[k + 1] & 63, outputDq));
            low[k + 2] = static_cast<Word16>(frame::low_decode(band, in[k + 2] & 63, outputDq));
            low[k + 3] = static_cast<Word16>(frame::low_decode(band, in[k + 3] & 63, outputDq));
        }
        frame::band_store(band, st->lowBand);
        frame::band_load(band, st->highBand);
        for (int k = 0; k < kPairs; k += 4) {
            high[k] = static_cast<Word16>(frame::high_decode(band, in[k] >> 6));
            high[k + 1] = static_cast<Word16>(frame::high_decode(band, in[k + 1] >> 6));
            high[k + 2] = static_cast<Word16>(frame::high_decode(band, in[k + 2] >> 6));
            high[k + 3] = static_cast<Word16>(frame::high_decode(band, in[k + 3] >> 6));
        }
        frame::band_store(band, st->highBand);
    }
    static void synthesis(const Word16 *line, Word16 *out) { frame::qmf_synthesis_line(line, kPairs, out); }
    static void cross_fade(const Word16 *carry, Word16 *low) {
        const FadeWeights &f = TRANSITION_FADE;
        for (int k = 0; k < kPairs; ++k) low[k] = add(mult(low[k], f.decoded[k]), mult(carry[k], f.carry[k]));
    }
    // Sum and difference words of the synthesis line.
    static void sums(const Word16 *low, const Word16 *high, Word16 *line) {
        for (int k = 0; k < kPairs; ++k) {
            line[2 * k] = add(low[k], high[k]);
            line[2 * k + 1] = sub(low[k], high[k]);
        }
    }
};

#if G722_SIMD128_PATH
// WebAssembly with SIMD: the bands side by side in one loop (their steps overlap), each
// zero section in the lanes of one register, and the line kernels four pairs per round.
struct Simd128Bands : ScalarBands {
    static void decode(DecoderState *st, const unsigned char *in, Word16 mode, Word16 *low, Word16 *high) {
        frame::BandRegs<simd128::ZeroLanes> lb, hb;
        frame::band_load(lb, st->lowBand);
        frame::band_load(hb, st->highBand);
        const Word16 *outputDq = frame::OUTPUT_DQ[static_cast<std::size_t>(mode)].data();
        for (int k = 0; k < kPairs; ++k) {
            low[k] = static_cast<Word16>(frame::low_decode(lb, in[k] & 63, outputDq));
            high[k] = static_cast<Word16>(frame::high_decode(hb, in[k] >> 6));
        }
        frame::band_store(lb, st->lowBand);
        frame::band_store(hb, st->highBand);
    }
    static void synthesis(const Word16 *line, Word16 *out) { simd128::qmf_synthesis_line(line, kPairs, out); }
    static void sums(const Word16 *low, const Word16 *high, Word16 *line) {
        simd128::sum_difference_line(low, high, kPairs, line);
    }
};
using PortableBands = Simd128Bands;
#else
using PortableBands = ScalarBands;
#endif

#if G722_AVX2_PATH
// Both band decoders side by side in the lanes of one register.
struct LaneBands {
    G722_TARGET_AVX2 static void decode(DecoderState *st, const unsigned char *in, Word16 mode, Word16 *low,
                                        Word16 *high) {
        avx2::Bands x;
        avx2::bands_load(x, st->lowBand, st->highBand);
        const frame::DecodeEntry *entries = frame::DECODE_BYTE[static_cast<std::size_t>(mode)].data();
        // Four pairs per round: the registers of the delay lines swap roles instead of being copied.
        for (int k = 0; k < kPairs; k += 4) {
            avx2::decode_pair(x, entries[in[k]], &low[k], &high[k]);
            avx2::decode_pair(x, entries[in[k + 1]], &low[k + 1], &high[k + 1]);
            avx2::decode_pair(x, entries[in[k + 2]], &low[k + 2], &high[k + 2]);
            avx2::decode_pair(x, entries[in[k + 3]], &low[k + 3], &high[k + 3]);
        }
        avx2::bands_store(x, st->lowBand, st->highBand);
    }
    G722_TARGET_AVX2 static void synthesis(const Word16 *line, Word16 *out) {
        avx2::qmf_synthesis_line(line, kPairs, out);
    }
    G722_TARGET_AVX2 static void cross_fade(const Word16 *carry, Word16 *low) {
        for (int k = 0; k < kPairs; k += 16) {
            const FadeWeights &f = TRANSITION_FADE;
            const __m256i v = _mm256_adds_epi16(avx2::mul_q15(avx2::load16(low + k), avx2::load16(f.decoded + k)),
                                                avx2::mul_q15(avx2::load16(carry + k), avx2::load16(f.carry + k)));
            avx2::store16(low + k, v);
        }
    }
    G722_TARGET_AVX2 static void sums(const Word16 *low, const Word16 *high, Word16 *line) {
        avx2::sum_difference_line(low, high, kPairs, line);
    }
};
#endif

// The DC-removal filter over one frame (x and y may be the same buffer), as 80 steps of
// dc_filter. The plain recursion y = d + mult_r(y', DC_POLE), with d the difference of the
// scaled inputs, is the filter wherever neither saturating step clips: where every plain
// output and every plain mult_r(y', DC_POLE) - scaled' (the output less its scaled input)
// lies within 16 bits, induction over the samples shows the saturating steps never clip
// (each sample's inputs are the plain ones). Both are checked after the plain pass;
// otherwise the frame runs again step by step. mult_r by the positive constants cannot
// saturate.
G722_ALWAYS_INLINE void dc_filter_frame(Word16 mem[2], const Word16 *x, Word16 *y) {
    int32_t scaled[kPairs], d[kPairs], out[kPairs];
    for (int k = 0; k < kPairs; ++k) scaled[k] = (int32_t{x[k]} * DC_INPUT_SCALE + 16384) >> 15;
    d[0] = scaled[0] - mem[0];
    for (int k = 1; k < kPairs; ++k) d[k] = scaled[k] - scaled[k - 1];
    int32_t prev = mem[1];
    for (int k = 0; k < kPairs; ++k) {
        // The product wraps (unsigned) rather than overflows: only a plain output that has
        // already left 16 bits can make it leave 32, and the frame then runs again step by step.
        prev = d[k] + (static_cast<int32_t>(static_cast<uint32_t>(prev) * uint32_t{DC_POLE} + 16384u) >> 15);
        out[k] = prev;
    }
    uint32_t outside = 0;
    for (int k = 0; k < kPairs; ++k)
        outside |= static_cast<uint32_t>(out[k] + 32768) | static_cast<uint32_t>(out[k] - scaled[k] + 32768);
    if (outside <= 0xFFFF) {
        mem[0] = static_cast<Word16>(scaled[kPairs - 1]);
        mem[1] = static_cast<Word16>(out[kPairs - 1]);
        for (int k = 0; k < kPairs; ++k) y[k] = static_cast<Word16>(out[k]);
        return;
    }
    Word16 mem0 = mem[0], mem1 = mem[1];
    for (int k = 0; k < kPairs; ++k) y[k] = dc_filter(mem0, mem1, x[k]);
    mem[0] = mem0;
    mem[1] = mem1;
}

template <Kind kKind, class Coder>
inline void decode_body(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    using namespace frame;
    ConcealState *cs = &st->conceal;
    Word16 *lowNew = &cs->lowHist[LOW_HIST_NEWEST];
    Word16 *highNew = &cs->highHist[HIGH_HIST_NEWEST];

    // Both band decoders; their outputs go straight to the newest history entries.
    Coder::decode(st, in, mode, lowNew, highNew);

    if constexpr (kKind == Kind::transition) Coder::cross_fade(cs->lowCarry, lowNew);
    if constexpr (kKind != Kind::plain) {
        dc_filter_frame(cs->hpfMem, highNew, highNew);
    }

    Word16 line[kLineHistory + 2 * kPairs];
    line_from_delay(st->synthesisDelay, line);
    Coder::sums(lowNew, highNew, line + kLineHistory);
    Coder::synthesis(line, out);
    line_to_delay(line, kPairs, st->synthesisDelay);
    if constexpr (kKind == Kind::transition) {
        end_transition_frame(cs);
    } else {
        // The per-pair synthesis leaves the newest pair in w[0..1] as well; a buffered run does not.
        st->synthesisDelay.w[0] = line[kLineHistory + 2 * kPairs - 1];
        st->synthesisDelay.w[1] = line[kLineHistory + 2 * kPairs - 2];
    }
}

template <class Coder>
inline void decode_dispatch(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st, bool transition,
                            bool filterOn) {
    if (transition) {
        decode_body<Kind::transition, Coder>(in, out, mode, st);
    } else if (filterOn) {
        decode_body<Kind::filtered, Coder>(in, out, mode, st);
    } else {
        decode_body<Kind::plain, Coder>(in, out, mode, st);
    }
}

G722_FLATTEN void decode_portable(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st, bool transition,
                                  bool filterOn) {
    decode_dispatch<PortableBands>(in, out, mode, st, transition, filterOn);
}

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN void decode_avx2(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st,
                                              bool transition, bool filterOn) {
    decode_dispatch<LaneBands>(in, out, mode, st, transition, filterOn);
}
#endif

template <class Coder>
inline void synthesis_body(QmfDelay *delay, const Word16 *low, const Word16 *high, Word16 *out) {
    using namespace frame;
    Word16 line[kLineHistory + 2 * kPairs];
    line_from_delay(*delay, line);
    Coder::sums(low, high, line + kLineHistory);
    Coder::synthesis(line, out);
    line_to_delay(line, kPairs, *delay);
}

G722_FLATTEN void synthesis_portable(QmfDelay *delay, const Word16 *low, const Word16 *high, Word16 *out) {
    synthesis_body<PortableBands>(delay, low, high, out);
}

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN void synthesis_avx2(QmfDelay *delay, const Word16 *low, const Word16 *high,
                                                  Word16 *out) {
    synthesis_body<LaneBands>(delay, low, high, out);
}
#endif

}  // namespace

Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x) { return dc_filter(hpfMem[0], hpfMem[1], x); }

namespace {
G722_FLATTEN void dc_filter_frame_portable(Word16 hpfMem[2], const Word16 *x, Word16 *y) { dc_filter_frame(hpfMem, x, y); }

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN void dc_filter_frame_avx2(Word16 hpfMem[2], const Word16 *x, Word16 *y) {
    dc_filter_frame(hpfMem, x, y);
}
#endif
}  // namespace

void hb_dc_filter_frame(Word16 hpfMem[2], const Word16 *x, Word16 *y) {
#if G722_AVX2_PATH
    if (avx2_path_active()) {
        dc_filter_frame_avx2(hpfMem, x, y);
        return;
    }
#endif
    dc_filter_frame_portable(hpfMem, x, y);
}

void decode_frame_portable(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    const GoodFrame frame = good_frame_start(&st->conceal);
    decode_portable(in, out, mode, st, frame.transition, frame.counterOn);
}

void decode_frame_avx2(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    const GoodFrame frame = good_frame_start(&st->conceal);
#if G722_AVX2_PATH
    decode_avx2(in, out, mode, st, frame.transition, frame.counterOn);
#else
    decode_portable(in, out, mode, st, frame.transition, frame.counterOn);
#endif
}

void synthesis_frame(QmfDelay *delay, const Word16 *low, const Word16 *high, Word16 *out) {
#if G722_AVX2_PATH
    if (avx2_path_active()) {
        synthesis_avx2(delay, low, high, out);
        return;
    }
#endif
    synthesis_portable(delay, low, high, out);
}

Word16 decode_frame(const unsigned char *in, Word16 *out, Word16 mode, Word16 n, DecoderState *st) {
    if (avx2_path_active()) {
        decode_frame_avx2(in, out, mode, st);
    } else {
        decode_frame_portable(in, out, mode, st);
    }
    return shl(n, 1);
}

}  // namespace g722
