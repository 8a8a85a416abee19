// SPDX-License-Identifier: Apache-2.0
// Initial values of the concealment block (the record itself, the signal classes and
// copy_words are in state/records.h).
#pragma once

#include "basicop/basicop.h"
#include "state/records.h"

namespace g722 {

// Sets the initial values of st->conceal for frames of frameLen (80) lower-band samples;
// the caller has zeroed the whole decoder state first.
void conceal_init(Word16 frameLen, DecoderState *st);

}  // namespace g722
