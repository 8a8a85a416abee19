// Placeholder until the real stage lands.
#include "decoder/decode_frame.h"

namespace g722 {
Word16 decode_frame(const unsigned char *, Word16 *out, Word16, Word16 n, DecoderState *) {
    for (int i = 0; i < 2 * n; ++i) out[i] = 0;
    return shl(n, 1);
}
Word16 hb_dc_filter(Word16 *, Word16 x) { return x; }
}  // namespace g722
