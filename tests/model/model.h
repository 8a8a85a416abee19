// SPDX-License-Identifier: Apache-2.0
// The executable model: the codec's stages as written step by step, frozen as they were when
// the output was pinned. The fast library is compared with it word for word. It works on the
// same state layout as the library (EncoderState 80 words, DecoderState 966 words), so a
// buffer can be handed from one to the other at any frame boundary. No argument checks: the
// callers pass valid buffers, modes and flags.
#pragma once

#include <cstdint>

namespace g722_model {

void encoder_init(void *state);
// 160 samples -> 80 bytes.
void encoder_proc(const int16_t *in, unsigned char *out, void *state);

void decoder_init(void *state);
// 80 bytes -> 160 samples in mode 0/1/2, or 160 concealed samples when erased is 1.
void decoder_proc(const unsigned char *in, int16_t *out, int mode, int erased, void *state);

}  // namespace g722_model
