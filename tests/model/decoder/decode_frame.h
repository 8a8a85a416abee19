// SPDX-License-Identifier: Apache-2.0
// Good-frame decoding: the per-byte loop, the transition frame after a concealed frame and
// the higher-band DC-removal filter.
#pragma once

#include "basicop/basicop.h"

namespace g722_model {

struct DecoderState;

// Decodes n code bytes into 2n samples in the given lower-band mode; returns 2n.
Word16 decode_frame(const unsigned char *in, Word16 *out, Word16 mode, Word16 n, DecoderState *st);

// One sample of the first-order higher-band DC-removal filter.
Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x);

}  // namespace g722_model
