// SPDX-License-Identifier: Apache-2.0
// The per-instance state records, laid at the start of the host's buffer.
#pragma once

#include <cstddef>
#include <type_traits>

#include "plc/conceal_state.h"
#include "sbadpcm/band.h"
#include "sbadpcm/qmf.h"

namespace g722_model {

struct EncoderState {  // 80 words
    QmfDelay analysisDelay;
    BandState lowBand;
    BandState highBand;
};
static_assert(sizeof(EncoderState) == 80 * 2);
static_assert(offsetof(EncoderState, lowBand) == 24 * 2);
static_assert(offsetof(EncoderState, highBand) == 52 * 2);

struct DecoderState {  // 966 words; shares its leading layout with EncoderState
    QmfDelay analysisDelay;  // zero; never used by the decoder
    BandState lowBand;
    BandState highBand;
    QmfDelay synthesisDelay;
    ConcealState conceal;
};
static_assert(sizeof(DecoderState) == 966 * 2);
static_assert(offsetof(DecoderState, lowBand) == 24 * 2);
static_assert(offsetof(DecoderState, highBand) == 52 * 2);
static_assert(offsetof(DecoderState, synthesisDelay) == 80 * 2);
static_assert(offsetof(DecoderState, conceal) == 104 * 2);
static_assert(std::is_standard_layout_v<EncoderState> && std::is_trivially_copyable_v<EncoderState>);
static_assert(std::is_standard_layout_v<DecoderState> && std::is_trivially_copyable_v<DecoderState>);

}  // namespace g722_model
