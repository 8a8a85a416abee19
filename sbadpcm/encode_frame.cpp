// The encoder's frame loop: the QMF analysis of the whole frame as one pass of correlations,
// then both band encoders with their states in locals from the first pair to the last.
#include "sbadpcm/encode_frame.h"

#include <cstring>

#include "basicop/cpu_path.h"
#include "sbadpcm/frame_kernels.h"

namespace g722 {

namespace {

constexpr int kPairs = 80;

template <class Zero>
G722_ALWAYS_INLINE void encode_body(const Word16 *in, unsigned char *out, EncoderState *st) {
    using namespace frame;
    Word16 line[kLineHistory + 2 * kPairs];
    line_from_delay(st->analysisDelay, line);
    std::memcpy(line + kLineHistory, in, sizeof(Word16) * 2 * kPairs);

    Word16 xl[kPairs], xh[kPairs];
    qmf_analysis_line(line, kPairs, xl, xh);

    BandRegs<Zero> low, high;
    band_load(low, st->lowBand);
    band_load(high, st->highBand);
    std::uint64_t recip = low_reciprocal(low.det);
    for (int k = 0; k < kPairs; ++k) {
        const Word32 il = low_encode(low, xl[k], recip);
        const Word32 ih = high_encode(high, xh[k]);
        out[k] = static_cast<unsigned char>((ih << 6) | il);
    }
    band_store(low, st->lowBand);
    band_store(high, st->highBand);

    // The line's newest pairs become the delay line; w[0..1] repeat the newest pair.
    line_to_delay(line, kPairs, st->analysisDelay);
    st->analysisDelay.w[0] = in[2 * kPairs - 1];
    st->analysisDelay.w[1] = in[2 * kPairs - 2];
}

}  // namespace

void encode_frame_portable(const Word16 *in, unsigned char *out, EncoderState *st) {
    encode_body<frame::ZeroSection>(in, out, st);
}

#if G722_AVX2_PATH
G722_TARGET_AVX2 void encode_frame_avx2(const Word16 *in, unsigned char *out, EncoderState *st) {
    encode_body<frame::ZeroLanes>(in, out, st);
}
#else
void encode_frame_avx2(const Word16 *in, unsigned char *out, EncoderState *st) {
    encode_body<frame::ZeroSection>(in, out, st);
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
