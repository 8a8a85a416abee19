// The encoder's lane kernel: one frame of sixteen channels, each in a 16-bit lane.
#include "bank/lanes.h"

#if defined(G722_BANK_AVX2)

#include "g722_api.h"

namespace g722 {

// Not yet in lanes: each channel through the single-channel call.
void encode_lanes(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        G722_Encoder_Param p{l.st, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(l.in, G722_FRAME_SAMPLES, l.out, &n, &p);
    }
}

}  // namespace g722

#endif
