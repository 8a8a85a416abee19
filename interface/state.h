// SPDX-License-Identifier: Apache-2.0
// The state records as the interface lays them in the host's buffers, and the checks of the
// two Proc calls, which the five functions and the bank's jobs share.
#pragma once

#include <cstdint>
#include <new>

#include "g722_api.h"
#include "state/records.h"

namespace g722 {

inline bool misaligned(const void *p) { return reinterpret_cast<std::uintptr_t>(p) % 8 != 0; }

// The state records live in the host's buffer; Init creates them there, Proc reaches them.
inline EncoderState *encoder_state(void *buf) { return std::launder(reinterpret_cast<EncoderState *>(buf)); }
inline DecoderState *decoder_state(void *buf) { return std::launder(reinterpret_cast<DecoderState *>(buf)); }

// The argument checks of G722_Encoder_Proc and G722_Decoder_Proc in their fixed order, all
// before any write: G722_OK where the call may code, else its status.
inline Word16 encoder_proc_status(const Word16 *in, Word16 inLen, const unsigned char *out, const Word16 *outLen,
                                  const G722_Encoder_Param *param) {
    if (in == nullptr || out == nullptr || outLen == nullptr || param == nullptr) return G722_ERR_NULL;
    if (param->state == nullptr || misaligned(param->state)) return G722_ERR_NULL;
    if (*outLen < G722_FRAME_BYTES) return G722_ERR_PARAM;
    if (inLen < G722_FRAME_SAMPLES) return G722_ERR_PARAM;
    return G722_OK;
}
inline Word16 decoder_proc_status(const unsigned char *in, Word16 inLen, const Word16 *out, const Word16 *outLen,
                                  const G722_Decoder_Param *param) {
    if (in == nullptr || out == nullptr || outLen == nullptr || param == nullptr) return G722_ERR_NULL;
    if (param->state == nullptr || misaligned(param->state)) return G722_ERR_NULL;
    if (*outLen < G722_FRAME_SAMPLES) return G722_ERR_PARAM;
    if (inLen < G722_FRAME_BYTES) return G722_ERR_PARAM;
    if (param->frameErased > 1) return G722_ERR_PARAM;
    if (param->mode > G722_MODE_48K) return G722_ERR_PARAM;
    return G722_OK;
}

}  // namespace g722
