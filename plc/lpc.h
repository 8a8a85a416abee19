// SPDX-License-Identifier: Apache-2.0
// LPC analysis in double precision: windowed autocorrelation, lag window, Levinson-Durbin.
#pragma once

#include "plc/conceal_state.h"

namespace g722 {

// r[0..m] (double precision, one common scaling that normalises r[0]) of x[0..n-1] weighted
// by the last n entries of LPC_WINDOW (1 <= m <= 8, m + 1 <= n <= 80); a loud input is scaled
// down by 4 until its energy fits. x is read only; writes r_hi[0..m], r_lo[0..m].
void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n);
// r[1..m] times LAG_WINDOW, in place (1 <= m <= 8); r[0] is left alone.
void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m);
// a[0..m] in Q12 (a[0] = 4096) from r[0..m] (r[0] normalised, 1 <= m <= 8); *unstable = 0, or
// 1 with a[] untouched when a reflection coefficient of order 2 or more is too close to 1.
void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a);
// lpc_levinson(r_hi[c], r_lo[c], unstable[c], 8, a[c]) for count (1..4) channels, the
// recursions side by side on the AVX2 path (call it there only when avx2_path_active()); one
// after another in a build without it.
void lpc_levinson8_batch(const Word16 *const *r_hi, const Word16 *const *r_lo, Word16 *const *unstable, Word16 *const *a,
                         int count);
// Order-8 analysis of lowHist entries 217..296 into lpc; nothing else of cs changes.
void lpc_analysis(ConcealState *cs);
// lpc_analysis(cs[c]) for count (1..4) channels, their recursions side by side, as above.
void lpc_analysis_batch(ConcealState *const *cs, int count);

}  // namespace g722
