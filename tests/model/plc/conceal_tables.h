// SPDX-License-Identifier: Apache-2.0
// Constant tables and constants of the concealment analysis (LPC and pitch estimation).
#pragma once

#include "basicop/basicop.h"

namespace g722_model {

// Asymmetric analysis window, Q15, 80 entries: a long raised-cosine rise to 32767 at entry 69
// and a short fall over entries 70..79. A signal of n samples uses the last n entries.
// Read by lpc_autocorr (order 8 on the latest frame; order 2 on the decimated pitch signal).
inline constexpr Word16 LPC_WINDOW[80] = {
    2621,  2637,  2684,  2762,  2871,  3010,  3180,  3380,  3610,  3869,  4157,  4473,
    4816,  5185,  5581,  6002,  6447,  6915,  7406,  7918,  8451,  9002,  9571,  10158,
    10760, 11376, 12005, 12647, 13298, 13959, 14628, 15302, 15982, 16666, 17351, 18037,
    18723, 19406, 20086, 20761, 21429, 22090, 22742, 23383, 24012, 24629, 25231, 25817,
    26386, 26938, 27470, 27982, 28473, 28941, 29386, 29807, 30203, 30573, 30916, 31231,
    31519, 31778, 32008, 32208, 32378, 32518, 32627, 32705, 32751, 32767, 32029, 29888,
    26554, 22352, 17694, 13036, 8835,  5500,  3359,  2621,
};

// A double-precision number: value = hi * 65536 + lo * 2.
struct DoubleWord {
    Word16 hi;
    Word16 lo;
};

// Gaussian lag window (60 Hz bandwidth expansion at 8 kHz, white-noise correction 1.0001),
// Q31 in double precision; entry k - 1 weights lag k = 1..8. Read by lpc_lag_window.
inline constexpr DoubleWord LAG_WINDOW[8] = {
    {32728, 11904}, {32619, 17280}, {32438, 30720}, {32187, 25856},
    {31867, 24192}, {31480, 28992}, {31029, 24384}, {30517, 7360},
};

// Pitch estimation (pitch_prefilter, pitch_estimate).
// DC-removal pre-filter y(t) = x(t) - x(t-1) + 0.9609375 y(t-1): numerator and pole, Q14.
inline constexpr Word16 PITCH_HPF_NUM = 16384;
inline constexpr Word16 PITCH_HPF_POLE = 15744;
// 9-tap symmetric low-pass before the 4:1 decimation, Q16 (sum 67973).
inline constexpr Word16 DECIM_LPF[9] = {3692, 6190, 8525, 10186, 10787, 10186, 8525, 6190, 3692};
// Bandwidth expansion of the order-2 flattening filter, Q15: 0.94 and 0.94 squared.
inline constexpr Word16 PITCH_BWE1 = 30802;
inline constexpr Word16 PITCH_BWE2 = 28954;
// Coarse search: lag chosen when nothing qualifies, and the boost of the running best.
inline constexpr Word16 PITCH_DEFAULT_LAG = 18;
inline constexpr Word16 PITCH_BOOST_FULL = 27850;  // above this the best becomes 32767
inline constexpr Word16 PITCH_BOOST_LIMIT = 29126; // below this the best grows by 1/8
// Refinement: energy above which the full-rate signal is halved, and the doubling of weakly
// correlated short lags.
inline constexpr Word32 PITCH_HALVING_ENERGY = 0x1000000;
inline constexpr Word16 PITCH_WEAK_CORR = 8192;
inline constexpr Word16 PITCH_SHORT_LAG = 32;

}  // namespace g722_model
