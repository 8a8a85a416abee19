// Placeholder until the real stage lands.
#include "plc/classify.h"

namespace g722 {
void analyze_history(DecoderState *) {}
void lpc_residual(ConcealState *) {}
Word16 classify_signal(Word16, Word16, Word16, const Word16 *, Word16, Word16 *, Word16, Word16 *) { return 5; }
}  // namespace g722
