// Placeholder until the real stage lands.
#include "plc/gain.h"

namespace g722 {
void fade_gain_step(Word16 *, Word16, Word16, Word16, Word16 *) {}
void fade_ramp(ConcealState *, const Word16 *src, Word16 *dst, Word16 n, Word16 *, Word16 *) { for (int i = 0; i < n; ++i) dst[i] = src[i]; }
void fade_linear(ConcealState *, Word16, const Word16 *src, Word16 *dst, Word16 *, Word16 *) { for (int i = 0; i < 80; ++i) dst[i] = src[i]; }
}  // namespace g722
