// Placeholder until the real stage lands.
#include "plc/pitch.h"

namespace g722 {
Word16 pitch_prefilter(Word16 *, Word16 *, Word16 *, Word16 x) { return x; }
Word16 pitch_estimate(const Word16 *, Word16 *corr) { *corr = 0; return 72; }
}  // namespace g722
