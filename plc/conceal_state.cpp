// Placeholder until the real stage lands.
#include "plc/conceal_state.h"

namespace g722 {
void conceal_init(Word16, DecoderState *) {}
}  // namespace g722
