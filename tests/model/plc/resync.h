// SPDX-License-Identifier: Apache-2.0
// Output synthesis of a concealed frame and re-alignment of the ADPCM states with it.
#pragma once

#include "basicop/basicop.h"

namespace g722_model {

struct DecoderState;

void resync_after_conceal(DecoderState *st, const Word16 *low, const Word16 *high, Word16 n, Word16 *out);

}  // namespace g722_model
