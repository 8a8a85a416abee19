// Placeholder until the real stage lands.
#include "plc/conceal_frame.h"

namespace g722 {
Word16 conceal_frame(Word16 *out, DecoderState *) { for (int i = 0; i < 160; ++i) out[i] = 0; return 160; }
}  // namespace g722
