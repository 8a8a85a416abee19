// Placeholder until the real stage lands.
#include "plc/resync.h"

namespace g722 {
void resync_after_conceal(DecoderState *, const Word16 *, const Word16 *, Word16, Word16 *) {}
}  // namespace g722
