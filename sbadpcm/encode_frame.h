// SPDX-License-Identifier: Apache-2.0
// The encoder's frame loop: 160 samples through the QMF analysis and both band encoders.
#pragma once

#include "basicop/basicop.h"
#include "state/records.h"

namespace g722 {

// Encodes one frame: reads in[0 .. 159] (pair k is in[2k] older, in[2k + 1] newer), writes 80
// code bytes (higher-band code in bits 6-7, lower-band code in bits 0-5) and advances
// analysisDelay, lowBand and highBand of st. Same result as 80 rounds of qmf_analysis,
// lowband_encode and highband_encode; runs the AVX2 path where the processor has it.
void encode_frame(const Word16 *in, unsigned char *out, EncoderState *st);

// The two paths themselves, for the tests that hold them against each other. The AVX2 one
// must only be called when avx2_path_active() (basicop/cpu_path.h) is true.
void encode_frame_portable(const Word16 *in, unsigned char *out, EncoderState *st);
void encode_frame_avx2(const Word16 *in, unsigned char *out, EncoderState *st);

}  // namespace g722
