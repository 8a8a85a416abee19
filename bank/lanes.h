// SPDX-License-Identifier: Apache-2.0
// The lane kernels: one 10 ms good frame of each of kLanes channels, side by side, each
// channel in its own 16-bit lane. Exactly the single-channel arithmetic, lane by lane.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(G722_BANK_PORTABLE_ONLY)
#define G722_BANK_AVX2 1  // the lane kernels are AVX2 code, chosen when the library is loaded
#endif

#include "basicop/basicop.h"
#include "state/records.h"

namespace g722 {

inline constexpr int kLanes = 16;

// A decoder channel in a lane: a good frame (an ordinary one or the transition frame after a
// concealed one), 80 bytes in, 160 samples out, mode 0..2.
struct DecodeLane {
    DecoderState *st;
    const unsigned char *in;
    Word16 *out;
    Word16 mode;
};

// An encoder channel in a lane: 160 samples in, 80 bytes out.
struct EncodeLane {
    EncoderState *st;
    const Word16 *in;
    unsigned char *out;
};

// True where the lane kernels run on this machine (decided once, when the library is loaded).
bool lanes_available();

// Decodes one frame of each lane's channel and clears its prevLost, as G722_Decoder_Proc does.
void decode_lanes(const DecodeLane (&lanes)[kLanes]);

// Encodes one frame of each lane's channel, as G722_Encoder_Proc does.
void encode_lanes(const EncodeLane (&lanes)[kLanes]);

}  // namespace g722
