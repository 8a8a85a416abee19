// SPDX-License-Identifier: Apache-2.0
// Constant coding tables of the sub-band coder and the QMF filters. Read-only, shared by all
// instances. Magnitudes are stored divided by 8; the coders shift them left by 3.
#pragma once

#include <array>
#include <cstddef>

#include "basicop/basicop.h"

namespace g722_model {

// ---- QMF filter bank -----------------------------------------------------------------

// 24 QMF coefficients h0..h23, each times 2; symmetric. Read by qmf_analysis and both syntheses.
inline constexpr Word16 QMF_COEF[24] = {
    6,    -22, -22,  106,  24,  -312, 64,   724, -420, -1610, 1902, 7752,
    7752, 1902, -1610, -420, 724, 64,  -312, 24,  106,  -22,   -22,  6,
};

// ---- lower band (6-bit encoder, 6/5/4-bit decoder) ----------------------------------

// 30 decision levels by level number, plus one unread 0. Read by lowband_encode.
inline constexpr Word16 Q6[31] = {
    0,   35,  72,  110, 150, 190, 233, 276,  323,  370,  422,  473,  530,  587,  650, 714,
    786, 858, 940, 1023, 1121, 1219, 1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919, 0,
};

// 6-bit code per quantiser interval 0..29, non-negative difference. Read by lowband_encode.
inline constexpr Word16 ILP[30] = {
    61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
    46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32,
};
// 6-bit code per quantiser interval 0..29, negative difference. Read by lowband_encode.
inline constexpr Word16 ILN[30] = {
    63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
    18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,
};

// 6-bit inverse-quantiser search list (code, sign, magnitude index). Read by lowband_decode, mode 0.
inline constexpr Word16 CODE6[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    62, 63, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
    47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32,
};
inline constexpr Word16 SIGN6[64] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};
inline constexpr Word16 MAG6[64] = {
    1,  1,  1,  1,  30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
    18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,
    2,  1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
};
// 6-bit magnitudes by index m (entry 0 unreached). Read by lowband_decode, mode 0.
inline constexpr Word16 IQ6[31] = {
    0,   17,  54,  91,  130, 170,  211,  254,  300,  347,  396,  447,  501,  558,  618, 682,
    750, 822, 899, 982, 1072, 1170, 1279, 1399, 1535, 1689, 1873, 2088, 2376, 2738, 3101,
};

// 5-bit inverse-quantiser search list, for the 6-bit code >> 1. Read by lowband_decode, mode 1.
inline constexpr Word16 CODE5[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
};
inline constexpr Word16 SIGN5[32] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};
inline constexpr Word16 MAG5[32] = {
    1, 1, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,
    1, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
};
// 5-bit magnitudes by index m: Q6 at the odd levels (entry 0 unreached). Read by lowband_decode, mode 1.
inline constexpr Word16 IQ5[16] = {
    0, 35, 110, 190, 276, 370, 473, 587, 714, 858, 1023, 1219, 1458, 1765, 2195, 2919,
};

// 4-bit inverse-quantiser search list, for the 6-bit code >> 2. Read by both lower-band coders
// (adaptation) and by lowband_decode, mode 2.
inline constexpr Word16 CODE4[16] = {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8};
inline constexpr Word16 SIGN4[16] = {0, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr Word16 MAG4[16] = {0, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7};
// 4-bit magnitudes by index m: Q6 at every fourth level. Read by band_adapt (lower band), lowband_decode.
inline constexpr Word16 IQ4[8] = {0, 150, 323, 530, 786, 1121, 1612, 2557};
// Lower-band log-scale-factor increments by magnitude index m. Read by band_adapt (lower band).
inline constexpr Word16 WL[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};

// ---- higher band (2-bit) -------------------------------------------------------------

// Decision level: only Q2[1] is read, by highband_encode.
inline constexpr Word16 Q2[4] = {0, 564, 0, 0};
// 2-bit code for interval 0 (inner) and 1 (outer): negative / non-negative difference.
// Read by highband_encode.
inline constexpr Word16 IHN[2] = {1, 0};
inline constexpr Word16 IHP[2] = {3, 2};
// 2-bit inverse-quantiser search list. Read by both higher-band coders.
inline constexpr Word16 CODE2[4] = {0, 1, 3, 2};
inline constexpr Word16 SIGN2[4] = {-1, -1, 0, 0};
inline constexpr Word16 MAG2[4] = {2, 1, 1, 2};
// 2-bit magnitudes by index m (entry 0 unreached). Read by band_adapt (higher band), highband_decode.
inline constexpr Word16 IQ2[3] = {0, 202, 926};
// Higher-band log-scale-factor increments by magnitude index m (entry 0 unread).
// Read by band_adapt (higher band).
inline constexpr Word16 WH[3] = {0, -214, 798};

// ---- inverse logarithm of the scale factor -------------------------------------------

// 2048 * 2^(i/32), rounded to nearest: one octave of the inverse logarithm. Read to build INVLOG.
inline constexpr Word16 ILB[32] = {
    2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
    2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
    3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008,
};

namespace detail {
// INVLOG[j] = (ILB[j mod 32] >> (10 - j/32)) - 1; the last entry (j/32 = 11) shifts left by one.
constexpr std::array<Word16, 353> make_invlog() {
    std::array<Word16, 353> t{};
    for (std::size_t j = 0; j < 352; ++j) t[j] = static_cast<Word16>((ILB[j % 32] >> (10 - j / 32)) - 1);
    t[352] = static_cast<Word16>(ILB[0] * 2 - 1);
    return t;
}
}  // namespace detail

// Scale factor det = 4 * (INVLOG[j] + 1); j = nb >> 6 (higher band) or (nb >> 6) + 64 (lower band).
// Read by band_adapt and highband_det_from_nb.
inline constexpr std::array<Word16, 353> INVLOG = detail::make_invlog();

// ---- direct lookups derived from the search lists ------------------------------------

struct SignMag {
    Word16 sign;  // 0 or -1
    Word16 m;     // magnitude index
};

namespace detail {
// Scans the code list from position 0 for each code, as a decoder looking a code up would.
template <std::size_t N>
constexpr std::array<SignMag, N> by_code(const Word16 (&code)[N], const Word16 (&sign)[N],
                                         const Word16 (&mag)[N]) {
    std::array<SignMag, N> t{};
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t pos = 0;
        while (code[pos] != static_cast<Word16>(c)) ++pos;
        t[c] = SignMag{sign[pos], mag[pos]};
    }
    return t;
}
}  // namespace detail

// Sign and magnitude index indexed by the code itself, in place of scanning the code lists.
// Read by the band coders.
inline constexpr std::array<SignMag, 64> SIGN_MAG6 = detail::by_code(CODE6, SIGN6, MAG6);
inline constexpr std::array<SignMag, 32> SIGN_MAG5 = detail::by_code(CODE5, SIGN5, MAG5);
inline constexpr std::array<SignMag, 16> SIGN_MAG4 = detail::by_code(CODE4, SIGN4, MAG4);
inline constexpr std::array<SignMag, 4> SIGN_MAG2 = detail::by_code(CODE2, SIGN2, MAG2);

}  // namespace g722_model
