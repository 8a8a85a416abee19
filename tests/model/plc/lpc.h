// SPDX-License-Identifier: Apache-2.0
// LPC analysis in double precision: windowed autocorrelation, lag window, Levinson-Durbin.
#pragma once

#include "plc/conceal_state.h"

namespace g722_model {

// r[0..m] of the windowed samples x[0..n-1] (1 <= m <= 8, m + 1 <= n <= 80).
void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n);
// r[1..m] times the lag window, in place.
void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m);
// a[0..m] in Q12 from r[0..m]; *unstable = 1 and a[] untouched when it stops early.
void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a);
// Order-8 analysis of the latest frame of lowHist into lpc.
void lpc_analysis(ConcealState *cs);

}  // namespace g722_model
