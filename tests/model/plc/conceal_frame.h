// SPDX-License-Identifier: Apache-2.0
// The erased-frame driver.
#pragma once

#include "basicop/basicop.h"

namespace g722_model {

struct DecoderState;

// Writes 160 concealed samples to out; returns 160.
Word16 conceal_frame(Word16 *out, DecoderState *st);

}  // namespace g722_model
