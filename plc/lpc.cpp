// Placeholder until the real stage lands.
#include "plc/lpc.h"

namespace g722 {
void lpc_autocorr(const Word16 *, Word16 *, Word16 *, Word16, Word16) {}
void lpc_lag_window(Word16 *, Word16 *, Word16) {}
void lpc_levinson(const Word16 *, const Word16 *, Word16 *unstable, Word16, Word16 *) { *unstable = 1; }
void lpc_analysis(ConcealState *) {}
}  // namespace g722
