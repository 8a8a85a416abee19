// SPDX-License-Identifier: Apache-2.0
// Good-frame decoding: the per-byte loop, the transition frame after a concealed frame and
// the higher-band DC-removal filter.
#pragma once

#include "basicop/basicop.h"

namespace g722 {

struct DecoderState;
struct QmfDelay;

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
