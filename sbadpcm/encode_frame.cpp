// SPDX-License-Identifier: Apache-2.0
// The encoder's frame loop: the QMF analysis of the whole frame as one pass of correlations,
// then both band encoders with their states in locals from the first pair to the last.
#include "sbadpcm/encode_frame.h"

#include <cstring>

#include "basicop/cpu_path.h"
#include "sbadpcm/band_avx2.h"
#include "sbadpcm/frame_kernels.h"
#include "sbadpcm/frame_simd128.h"
#include "sbadpcm/qmf_avx2.h"

namespace g722 {

namespace {

constexpr int kPairs = static_cast<int>(layout::FRAME_PAIRS);

// The band encoders one after the other over the frame (the bands do not meet), so that
// each band's state fits in the registers of its own loop.
struct ScalarBands {
    static void analysis(const Word16 *line, Word16 *xl, Word16 *xh) { frame::qmf_analysis_line(line, kPairs, xl, xh); }
    static void encode(EncoderState *st, const Word16 *xl, const Word16 *xh, unsigned char *out) {
        frame::BandRegs<frame::ZeroSection> low, high;
        frame::band_load(low, st->lowBand);
        std::uint64_t recip = frame::low_reciprocal(low.det);
        // Four pairs per round, as in the AVX2 loops: the delay-line registers swap roles.
        for (int k = 0; k < kPairs; k += 4) {
            out[k] = static_cast<unsigned char>(frame::low_encode(low, xl[k], recip));
            out[k + 1] = static_cast<unsigned char>(frame::low_encode(low, xl[k + 1], recip));
            out[k + 2] = static_cast<unsigned char>(frame::low_encode(low, xl[k + 2], recip));
            out[k + 3] = static_cast<unsigned char>(frame::low_encode(low, xl[k + 3], recip));
        }
        frame::band_store(low, st->lowBand);
        frame::band_load(high, st->highBand);
        for (int k = 0; k < kPairs; k += 4) {
            out[k] = static_cast<unsigned char>(out[k] | (frame::high_encode(high, xh[k]) << 6));
            out[k + 1] = static_cast<unsigned char>(out[k + 1] | (frame::high_encode(high, xh[k + 1]) << 6));
            out[k + 2] = static_cast<unsigned char>(out[k + 2] | (frame::high_encode(high, xh[k + 2]) << 6));
            out[k + 3] = static_cast<unsigned char>(out[k + 3] | (frame::high_encode(high, xh[k + 3]) << 6));
        }
        frame::band_store(high, st->highBand);
    }
};

#if G722_SIMD128_PATH
// WebAssembly with SIMD: the bands side by side in one loop (their steps overlap), each
// zero section in the lanes of one register, and the analysis four pairs per round.
struct Simd128Bands {
    static void analysis(const Word16 *line, Word16 *xl, Word16 *xh) { simd128::qmf_analysis_line(line, kPairs, xl, xh); }
    static void encode(EncoderState *st, const Word16 *xl, const Word16 *xh, unsigned char *out) {
        frame::BandRegs<simd128::ZeroLanes> low, high;
        frame::band_load(low, st->lowBand);
        frame::band_load(high, st->highBand);
        std::uint64_t recip = frame::low_reciprocal(low.det);
        for (int k = 0; k < kPairs; ++k) {
            const Word32 code = frame::low_encode(low, xl[k], recip);
            out[k] = static_cast<unsigned char>(code | (frame::high_encode(high, xh[k]) << 6));
        }
        frame::band_store(low, st->lowBand);
        frame::band_store(high, st->highBand);
    }
};
using PortableBands = Simd128Bands;
#else
using PortableBands = ScalarBands;
#endif

#if G722_AVX2_PATH
// Both band encoders side by side in the lanes of one register.
struct LaneBands {
    G722_TARGET_AVX2 static void encode(EncoderState *st, const Word16 *xl, const Word16 *xh, unsigned char *out) {
        avx2::Bands x;
        avx2::bands_load(x, st->lowBand, st->highBand);
        // Four pairs per round: the registers of the delay lines swap roles instead of being copied.
        for (int k = 0; k < kPairs; k += 4) {
            out[k] = static_cast<unsigned char>(avx2::encode_pair(x, xl[k], xh[k]));
            out[k + 1] = static_cast<unsigned char>(avx2::encode_pair(x, xl[k + 1], xh[k + 1]));
            out[k + 2] = static_cast<unsigned char>(avx2::encode_pair(x, xl[k + 2], xh[k + 2]));
            out[k + 3] = static_cast<unsigned char>(avx2::encode_pair(x, xl[k + 3], xh[k + 3]));
        }
        avx2::bands_store(x, st->lowBand, st->highBand);
    }
    G722_TARGET_AVX2 static void analysis(const Word16 *line, Word16 *xl, Word16 *xh) {
        avx2::qmf_analysis_line(line, kPairs, xl, xh);
    }
};
#endif

template <class Coder>
inline void encode_body(const Word16 *in, unsigned char *out, EncoderState *st) {
    using namespace frame;
    Word16 line[kLineHistory + 2 * kPairs];
    line_from_delay(st->analysisDelay, line);
    std::memcpy(line + kLineHistory, in, sizeof(Word16) * 2 * kPairs);

    Word16 xl[kPairs], xh[kPairs];
    Coder::analysis(line, xl, xh);

    Coder::encode(st, xl, xh, out);

    // The line's newest pairs become the delay line; w[0..1] repeat the newest pair.
    line_to_delay(line, kPairs, st->analysisDelay);
    st->analysisDelay.w[0] = in[2 * kPairs - 1];
    st->analysisDelay.w[1] = in[2 * kPairs - 2];
}

}  // namespace

G722_FLATTEN void encode_frame_portable(const Word16 *in, unsigned char *out, EncoderState *st) {
    encode_body<PortableBands>(in, out, st);
}

#if G722_AVX2_PATH
G722_TARGET_AVX2 G722_FLATTEN void encode_frame_avx2(const Word16 *in, unsigned char *out, EncoderState *st) {
    encode_body<LaneBands>(in, out, st);
}
#else
void encode_frame_avx2(const Word16 *in, unsigned char *out, EncoderState *st) {
    encode_body<PortableBands>(in, out, st);
}
#endif

void encode_frame(const Word16 *in, unsigned char *out, EncoderState *st) {
    if (avx2_path_active()) {
        encode_frame_avx2(in, out, st);
    } else {
        encode_frame_portable(in, out, st);
    }
}

}  // namespace g722
