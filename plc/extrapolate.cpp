// Placeholder until the real stage lands.
#include "plc/extrapolate.h"

namespace g722 {
void extrapolate_low(ConcealState *, Word16 *out, Word16 n) { for (int i = 0; i < n; ++i) out[i] = 0; }
void synth_run(ConcealState *, Word16 *, Word16 *, Word16, Word16 *) {}
Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign) { Word16 i = sub(*altSign, lag); *altSign = negate(*altSign); return p[i]; }
void lpc_synth_sample(Word16, const Word16 *, const Word16 *x, Word16 *y) { y[0] = x[0]; }
void update_exc_hist(ConcealState *, const Word16 *, Word16) {}
Word16 *replay_high(ConcealState *cs) { return cs->highHist + 80; }
}  // namespace g722
