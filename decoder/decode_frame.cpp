// Good-frame decoding: band decoders, concealment histories, DC-removal filter, QMF synthesis,
// and the transition frame that fades out of a concealed frame. The frame runs in two passes:
// both band decoders over all 80 bytes with their states in locals, writing the histories and
// a time-ordered synthesis line, then the QMF synthesis of the whole line.
#include "decoder/decode_frame.h"

#include <cstring>

#include "basicop/cpu_path.h"
#include "sbadpcm/band_avx2.h"
#include "sbadpcm/frame_kernels.h"
#include "sbadpcm/qmf_avx2.h"
#include "state/records.h"

namespace g722 {

namespace {

constexpr int kPairs = 80;  // the interface always passes 80 bytes
// Cross-fade weight step: the decoded lower band gains 546/32768 per pair from pair 20 on.
constexpr Word16 kFadeStep = 546;
// Pairs of a transition frame that play the concealed continuation unchanged.
constexpr int kCarryPairs = 20;

enum class Kind { plain, filtered, transition };

// One higher-band sample through the DC-removal filter, memory in locals.
G722_ALWAYS_INLINE Word16 dc_filter(Word16 &mem0, Word16 &mem1, Word16 x) {
    const Word16 scaled = mult_r(x, 29212);
    const Word16 y = add(scaled, sub(mult_r(mem1, 25656), mem0));
    mem0 = scaled;
    mem1 = y;
    return y;
}

// The band decoders over a frame, each band's state in its own locals.
struct ScalarBands {
    frame::BandRegs<frame::ZeroSection> low, high;
    G722_ALWAYS_INLINE void load(DecoderState *st) {
        frame::band_load(low, st->lowBand);
        frame::band_load(high, st->highBand);
    }
    static void synthesis(const Word16 *line, Word16 *out) { frame::qmf_synthesis_line(line, kPairs, out); }
    G722_ALWAYS_INLINE void pair(Word32 byte, Word16 mode, Word16 *rl, Word16 *rh) {
        const Word16 *outputDq = frame::OUTPUT_DQ[static_cast<std::size_t>(mode)].data();
        *rl = static_cast<Word16>(frame::low_decode(low, byte & 63, outputDq));
        *rh = static_cast<Word16>(frame::high_decode(high, byte >> 6));
    }
    G722_ALWAYS_INLINE void store(DecoderState *st) {
        frame::band_store(low, st->lowBand);
        frame::band_store(high, st->highBand);
    }
};

#if G722_AVX2_PATH
// Both band decoders side by side in the lanes of one register.
struct LaneBands {
    avx2::Bands x;
    G722_TARGET_AVX2 void load(DecoderState *st) { avx2::bands_load(x, st->lowBand, st->highBand); }
    G722_TARGET_AVX2 static void synthesis(const Word16 *line, Word16 *out) {
        avx2::qmf_synthesis_line(line, kPairs, out);
    }
    G722_TARGET_AVX2 void pair(Word32 byte, Word16 mode, Word16 *rl, Word16 *rh) {
        avx2::decode_pair(x, frame::DECODE_BYTE[static_cast<std::size_t>(mode)][static_cast<std::size_t>(byte)], rl, rh);
    }
    G722_TARGET_AVX2 void store(DecoderState *st) { avx2::bands_store(x, st->lowBand, st->highBand); }
};
#endif

template <Kind kKind, class Coder>
inline void decode_body(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    using namespace frame;
    ConcealState *cs = &st->conceal;
    Word16 *lowNew = &cs->lowHist[297 - kPairs];
    Word16 *highNew = &cs->highHist[160 - kPairs];

    Word16 line[kLineHistory + 2 * kPairs];
    line_from_delay(st->synthesisDelay, line);

    Coder coder;
    coder.load(st);
    Word16 mem0 = cs->hpfMem[0], mem1 = cs->hpfMem[1];
    Word16 weight = kFadeStep;
    for (int k = 0; k < kPairs; ++k) {
        const Word32 byte = in[k];
        Word16 rl, rh;
        coder.pair(byte, mode, &rl, &rh);
        if constexpr (kKind == Kind::transition) {
            // The concealed continuation, then a cross-fade from it into the decoded band.
            if (k < kCarryPairs) {
                rl = mult(cs->lowCarry[k], 32767);
            } else {
                rl = add(mult(rl, weight), mult(cs->lowCarry[k], sub(32767, weight)));
                weight = add(weight, kFadeStep);
            }
        }
        if constexpr (kKind != Kind::plain) rh = dc_filter(mem0, mem1, rh);
        lowNew[k] = rl;
        highNew[k] = rh;
        if constexpr (kKind == Kind::plain) {
            // Both bands lie in -16384 .. 16383 here, so neither sum nor difference saturates.
            G722_CLAIM(rl >= -16384 && rl <= 16383 && rh >= -16384 && rh <= 16383);
            line[kLineHistory + 2 * k] = static_cast<Word16>(rl + rh);
            line[kLineHistory + 2 * k + 1] = static_cast<Word16>(rl - rh);
        } else {
            line[kLineHistory + 2 * k] = add(rl, rh);
            line[kLineHistory + 2 * k + 1] = sub(rl, rh);
        }
    }
    coder.store(st);
    cs->hpfMem[0] = mem0;
    cs->hpfMem[1] = mem1;

    Coder::synthesis(line, out);
    line_to_delay(line, kPairs, st->synthesisDelay);
    if constexpr (kKind == Kind::transition) {
        cs->goodCount = add(cs->goodCount, 80);
    } else {
        // The per-pair synthesis leaves the newest pair in w[0..1] as well; a buffered run does not.
        st->synthesisDelay.w[0] = line[kLineHistory + 2 * kPairs - 1];
        st->synthesisDelay.w[1] = line[kLineHistory + 2 * kPairs - 2];
    }
}

template <class Coder>
inline void decode_dispatch(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st,
                                        bool transition, bool filterOn) {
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
    decode_dispatch<ScalarBands>(in, out, mode, st, transition, filterOn);
}

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN void decode_avx2(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st,
                                  bool transition, bool filterOn) {
    decode_dispatch<LaneBands>(in, out, mode, st, transition, filterOn);
}
#endif

// Shifts the histories and steps the DC filter's counter; returns whether the filter runs.
bool frame_start(ConcealState *cs) {
    // Both histories move down by one frame; this frame's pairs go to the newest entries.
    std::memmove(&cs->lowHist[0], &cs->lowHist[kPairs], sizeof(Word16) * (297 - kPairs));
    std::memcpy(&cs->highHist[0], &cs->highHist[kPairs], sizeof(Word16) * (160 - kPairs));
    // The DC filter runs on the first 400 good frames after a loss.
    if (cs->hpfCount > 32000) cs->hpfCount = 32000;
    cs->hpfCount = add(cs->hpfCount, kPairs);
    return cs->hpfCount <= 32000;
}

}  // namespace

Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x) { return dc_filter(hpfMem[0], hpfMem[1], x); }

void decode_frame_portable(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    const bool filterOn = frame_start(&st->conceal);
    decode_portable(in, out, mode, st, st->conceal.goodCount == 0, filterOn);
}

void decode_frame_avx2(const unsigned char *in, Word16 *out, Word16 mode, DecoderState *st) {
    const bool filterOn = frame_start(&st->conceal);
#if G722_AVX2_PATH
    decode_avx2(in, out, mode, st, st->conceal.goodCount == 0, filterOn);
#else
    decode_portable(in, out, mode, st, st->conceal.goodCount == 0, filterOn);
#endif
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
