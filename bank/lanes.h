// SPDX-License-Identifier: Apache-2.0
// The lane kernels: one 10 ms good frame of each of kLanes channels, side by side, each
// channel in its own 16-bit lane. Exactly the single-channel arithmetic, lane by lane.
#pragma once

#include "basicop/basicop.h"
#include "basicop/cpu_path.h"
#include "state/records.h"

// The lane kernels are the bank's AVX2 path, built where the library builds its own
// (basicop/cpu_path.h), on ELF platforms (the ones they are tested on; elsewhere, Windows
// among them, the bank has always run the single-channel path), unless G722_BANK_PORTABLE_ONLY
// leaves them out of the bank alone.
#if G722_AVX2_PATH && defined(__ELF__) && !defined(G722_BANK_PORTABLE_ONLY)
#define G722_BANK_LANES 1
#else
#define G722_BANK_LANES 0
#endif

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

// True where the lane kernels run on this machine: where they are built and the library's
// own choice of path (avx2_path_active) takes AVX2. Elsewhere the bank never calls them, and
// they fall back to the single-channel calls.
bool lanes_available();

// Decodes one frame of each lane's channel and clears its prevLost, as G722_Decoder_Proc does.
void decode_lanes(const DecodeLane (&lanes)[kLanes]);

// Encodes one frame of each lane's channel, as G722_Encoder_Proc does.
void encode_lanes(const EncodeLane (&lanes)[kLanes]);

}  // namespace g722
