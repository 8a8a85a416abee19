// SPDX-License-Identifier: Apache-2.0
// The model's own constant tables. A table defined by a rule (INVLOG from ILB, the interval
// codes, the code/sign/magnitude lists, IQ5 and IQ4 from Q6) is built here by that rule; the
// others are listed. Magnitudes are stored divided by 8, as the coders expect.
#pragma once

#include <array>

#include "g722_model.h"

namespace g722_model {

// ---- QMF ------------------------------------------------------------------------------------

// The first half of the G.722 QMF coefficients h0..h11, times 2; the second half mirrors it.
inline constexpr Word16 QMF_HALF[12] = {6, -22, -22, 106, 24, -312, 64, 724, -420, -1610, 1902, 7752};
inline constexpr std::array<Word16, 24> QMF_COEF = [] {
    std::array<Word16, 24> c{};
    for (int i = 0; i < 12; ++i) c[i] = c[23 - i] = QMF_HALF[i];
    return c;
}();

// ---- Quantiser decision levels and interval codes ---------------------------------------------

// Lower-band decision levels (G.722 Q6), level k; entry 30 is never read.
inline constexpr Word16 Q6[31] = {0,    35,   72,   110,  150,  190,  233,  276,  323,  370,  422,
                                  473,  530,  587,  650,  714,  786,  858,  940,  1023, 1121, 1219,
                                  1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919, 0};
// 6-bit code of interval i = 0..29 for a non-negative (ILP) and a negative (ILN) difference.
inline constexpr std::array<Word16, 30> ILP = [] {
    std::array<Word16, 30> t{};
    for (int i = 0; i < 30; ++i) t[i] = static_cast<Word16>(61 - i);
    return t;
}();
inline constexpr std::array<Word16, 30> ILN = [] {
    std::array<Word16, 30> t{};
    t[0] = 63;
    t[1] = 62;
    for (int i = 2; i < 30; ++i) t[i] = static_cast<Word16>(33 - i);
    return t;
}();
// Higher band: only Q2[1] is read; 2-bit codes of interval 0 and 1.
inline constexpr Word16 Q2[4] = {0, 564, 0, 0};
inline constexpr Word16 IHN[2] = {1, 0};
inline constexpr Word16 IHP[2] = {3, 2};

// ---- Inverse quantisers: code list, sign list, magnitude-index list ---------------------------

template <int N>
struct SearchList {
    std::array<Word16, N> code, sign, mag;
};

// The lists in the stored order of the code list, sign and m from the rule per code.
template <int N, typename Order, typename Rule>
constexpr SearchList<N> make_list(Order order, Rule rule) {
    SearchList<N> t{};
    for (int pos = 0; pos < N; ++pos) {
        const int c = order(pos);
        t.code[pos] = static_cast<Word16>(c);
        t.sign[pos] = static_cast<Word16>(rule(c, true));
        t.mag[pos] = static_cast<Word16>(rule(c, false));
    }
    return t;
}

// Stored order 0..31, 62, 63, 61, 60, ..., 32.
inline constexpr SearchList<64> LIST6 = make_list<64>(
    [](int pos) { return pos < 32 ? pos : pos == 32 ? 62 : pos == 33 ? 63 : 61 - (pos - 34); },
    [](int c, bool sign) {
        if (c <= 3) return sign ? -1 : 1;
        if (c <= 31) return sign ? -1 : 34 - c;
        if (c <= 61) return sign ? 0 : 62 - c;
        if (c == 62) return sign ? -1 : 2;
        return sign ? -1 : 1;  // 63
    });
// Stored order 0..15, 31, 30, ..., 16.
inline constexpr SearchList<32> LIST5 = make_list<32>(
    [](int pos) { return pos < 16 ? pos : 31 - (pos - 16); },
    [](int c, bool sign) {
        if (c <= 1) return sign ? -1 : 1;
        if (c <= 15) return sign ? -1 : 17 - c;
        if (c <= 30) return sign ? 0 : 31 - c;
        return sign ? -1 : 1;  // 31
    });
// Stored order 0..7, 15, 14, ..., 8.
inline constexpr SearchList<16> LIST4 = make_list<16>(
    [](int pos) { return pos < 8 ? pos : 15 - (pos - 8); },
    [](int c, bool sign) {
        if (c == 0) return sign ? 0 : 0;
        if (c <= 7) return sign ? -1 : 8 - c;
        if (c <= 14) return sign ? 0 : 15 - c;
        return sign ? 0 : 0;  // 15
    });
inline constexpr SearchList<4> LIST2 = {{0, 1, 3, 2}, {-1, -1, 0, 0}, {2, 1, 1, 2}};

// Magnitudes, divided by 8.
inline constexpr Word16 IQ6[31] = {0,   17,  54,  91,  130, 170, 211,  254,  300,  347,  396,
                                   447, 501, 558, 618, 682, 750, 822,  899,  982,  1072, 1170,
                                   1279, 1399, 1535, 1689, 1873, 2088, 2376, 2738, 3101};
inline constexpr std::array<Word16, 16> IQ5 = [] {
    std::array<Word16, 16> t{};
    for (int m = 1; m < 16; ++m) t[m] = Q6[2 * m - 1];
    return t;
}();
inline constexpr std::array<Word16, 8> IQ4 = [] {
    std::array<Word16, 8> t{};
    for (int m = 0; m < 8; ++m) t[m] = Q6[4 * m];
    return t;
}();
inline constexpr Word16 IQ2[3] = {0, 202, 926};

// ---- Scale factors ----------------------------------------------------------------------------

inline constexpr Word16 WL[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
inline constexpr Word16 WH[3] = {0, -214, 798};
// G.722 ILB: 2048 * 2^(i/32), rounded.
inline constexpr Word16 ILB[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                                   2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                                   3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
// INVLOG[j] = (ILB[j mod 32] >> (10 - j / 32)) - 1; at j = 352 the shift is a left shift by 1.
inline constexpr std::array<Word16, 353> INVLOG = [] {
    std::array<Word16, 353> t{};
    for (int j = 0; j < 352; ++j) t[j] = static_cast<Word16>((ILB[j % 32] >> (10 - j / 32)) - 1);
    t[352] = static_cast<Word16>(ILB[0] * 2 - 1);
    return t;
}();

// ---- Concealment ------------------------------------------------------------------------------

// Analysis window, Q15: 32767 (0.54 - 0.46 cos(pi i / 69)) up to entry 69, then
// 32767 (0.54 + 0.46 cos(pi (i - 69) / 10)), each rounded. A signal of n samples uses the
// last n entries.
inline constexpr Word16 LPC_WINDOW[80] = {
    2621,  2637,  2684,  2762,  2871,  3010,  3180,  3380,  3610,  3869,  4157,  4473,
    4816,  5185,  5581,  6002,  6447,  6915,  7406,  7918,  8451,  9002,  9571,  10158,
    10760, 11376, 12005, 12647, 13298, 13959, 14628, 15302, 15982, 16666, 17351, 18037,
    18723, 19406, 20086, 20761, 21429, 22090, 22742, 23383, 24012, 24629, 25231, 25817,
    26386, 26938, 27470, 27982, 28473, 28941, 29386, 29807, 30203, 30573, 30916, 31231,
    31519, 31778, 32008, 32208, 32378, 32518, 32627, 32705, 32751, 32767, 32029, 29888,
    26554, 22352, 17694, 13036, 8835,  5500,  3359,  2621,
};
// Lag window for lags 1..8 (entry k - 1), Q31 as double precision.
inline constexpr Word16 LAG_WINDOW_HI[8] = {32728, 32619, 32438, 32187, 31867, 31480, 31029, 30517};
inline constexpr Word16 LAG_WINDOW_LO[8] = {11904, 17280, 30720, 25856, 24192, 28992, 24384, 7360};

// Pitch pre-filter, Q14: numerator 16384, -16384; pole 15744.
inline constexpr Word16 PITCH_HPF_NUM = 16384;
inline constexpr Word16 PITCH_HPF_POLE = 15744;
// Low-pass before the 4:1 decimation, Q16.
inline constexpr Word16 DECIM_LPF[9] = {3692, 6190, 8525, 10186, 10787, 10186, 8525, 6190, 3692};
// Bandwidth expansion of the flattening filter, Q15: 0.94 and 0.94 squared.
inline constexpr Word16 PITCH_BWE1 = 30802;
inline constexpr Word16 PITCH_BWE2 = 28954;

}  // namespace g722_model
