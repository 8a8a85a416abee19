// SPDX-License-Identifier: Apache-2.0
// The lane kernels. On x86-64 they use AVX2, chosen when the library is loaded (an ifunc
// resolver reads the CPU's feature bits; nothing of ours is written at run time). Elsewhere,
// or without AVX2, the bank never calls them and they fall back to the single-channel calls.
#include "bank/lanes.h"

#include "g722_api.h"

#if defined(G722_BANK_AVX2)
#include <cpuid.h>
#endif

namespace g722 {

#if !defined(G722_BANK_AVX2)

bool lanes_available() { return false; }

void decode_lanes(const DecodeLane (&lanes)[kLanes]) {
    for (const DecodeLane &l : lanes) {
        G722_Decoder_Param p{l.st, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                             static_cast<unsigned char>(l.mode), 0};
        Word16 n = G722_FRAME_SAMPLES;
        G722_Decoder_Proc(l.in, G722_FRAME_BYTES, l.out, &n, &p);
    }
}

void encode_lanes(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        G722_Encoder_Param p{l.st, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(l.in, G722_FRAME_SAMPLES, l.out, &n, &p);
    }
}

}  // namespace g722

#else

namespace {

bool lanes_yes() { return true; }
bool lanes_no() { return false; }

}  // namespace
}  // namespace g722

extern "C" {
// AVX2 needs the CPU's flag and the operating system's saving of the ymm registers.
bool (*g722_bank_resolve_lanes(void))() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return g722::lanes_no;
    const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (!osxsave || !avx) return g722::lanes_no;
    unsigned xlo = 0, xhi = 0;
    __asm__("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
    if ((xlo & 6) != 6) return g722::lanes_no;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return g722::lanes_no;
    return ((b >> 5) & 1) ? g722::lanes_yes : g722::lanes_no;
}
}

namespace g722 {

bool lanes_available() __attribute__((ifunc("g722_bank_resolve_lanes")));

}  // namespace g722

#endif
