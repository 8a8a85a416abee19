// SPDX-License-Identifier: Apache-2.0
// The fixed-point operators of the model, each written as its definition reads: exact integer
// arithmetic in 64 bits, then the stated saturation. Saturation is silent; no flags.
#pragma once

#include <cstdint>

#include "g722_model.h"

namespace g722_model {

inline constexpr Word16 MAX_16 = 32767;
inline constexpr Word16 MIN_16 = -32768;
inline constexpr Word32 MAX_32 = 2147483647;
inline constexpr Word32 MIN_32 = -2147483647 - 1;

// ---- 16-bit results --------------------------------------------------------------------------

inline Word16 saturate(int64_t L) {
    if (L > MAX_16) return MAX_16;
    if (L < MIN_16) return MIN_16;
    return static_cast<Word16>(L);
}
inline Word32 clamp32(int64_t L) {
    if (L > MAX_32) return MAX_32;
    if (L < MIN_32) return MIN_32;
    return static_cast<Word32>(L);
}

inline Word16 extract_h(Word32 L) { return static_cast<Word16>(L >> 16); }
// The low 16 bits read as signed: wraps.
inline Word16 extract_l(Word32 L) { return static_cast<Word16>(static_cast<uint16_t>(static_cast<uint32_t>(L) & 0xFFFFu)); }
inline Word16 add(Word16 a, Word16 b) { return saturate(int64_t{a} + b); }
inline Word16 sub(Word16 a, Word16 b) { return saturate(int64_t{a} - b); }
inline Word16 negate(Word16 a) { return a == MIN_16 ? MAX_16 : static_cast<Word16>(-a); }
inline Word16 abs_s(Word16 a) {
    if (a == MIN_16) return MAX_16;
    return a < 0 ? static_cast<Word16>(-a) : a;
}
inline Word16 mult(Word16 a, Word16 b) { return saturate((int64_t{a} * b) >> 15); }
inline Word16 mult_r(Word16 a, Word16 b) { return saturate((int64_t{a} * b + 16384) >> 15); }
inline Word16 i_mult(Word16 a, Word16 b) { return saturate(int64_t{a} * b); }

inline Word16 shr(Word16 a, Word16 n);
inline Word16 shl(Word16 a, Word16 n) {
    if (n < 0) return shr(a, static_cast<Word16>(-(n < -16 ? -16 : n)));
    if (a == 0) return 0;
    if (n > 15) return a > 0 ? MAX_16 : MIN_16;
    const int64_t v = int64_t{a} * (int64_t{1} << n);
    if (v > MAX_16 || v < MIN_16) return a > 0 ? MAX_16 : MIN_16;
    return static_cast<Word16>(v);
}
inline Word16 shr(Word16 a, Word16 n) {
    if (n < 0) return shl(a, static_cast<Word16>(-(n < -16 ? -16 : n)));
    if (n >= 15) return a < 0 ? Word16{-1} : Word16{0};
    return static_cast<Word16>(a >> n);
}

inline Word16 lshr(Word16 a, Word16 n);
inline Word16 lshl(Word16 a, Word16 n) {
    if (n < 0) return lshr(a, static_cast<Word16>(-n));
    if (n == 0 || a == 0) return a;
    if (n >= 16) return 0;
    const uint32_t bits = static_cast<uint32_t>(static_cast<uint16_t>(a)) << n;
    return static_cast<Word16>(static_cast<uint16_t>(bits & 0xFFFFu));
}
inline Word16 lshr(Word16 a, Word16 n) {
    if (n < 0) return lshl(a, static_cast<Word16>(-n));
    if (n == 0 || a == 0) return a;
    if (n >= 16) return 0;
    return static_cast<Word16>(static_cast<uint16_t>(a) >> n);
}

inline Word16 s_max(Word16 a, Word16 b) { return a >= b ? a : b; }
inline Word16 s_min(Word16 a, Word16 b) { return a <= b ? a : b; }
inline Word16 s_or(Word16 a, Word16 b) { return static_cast<Word16>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b)); }

// Left shifts that bring L (or its complement, for L < 0) into 0x40000000..0x7FFFFFFF.
inline Word16 norm_l(Word32 L) {
    if (L == 0) return 0;
    if (L == -1) return 31;
    int64_t v = L < 0 ? ~int64_t{L} : int64_t{L};
    Word16 n = 0;
    while (v < 0x40000000) {
        v *= 2;
        ++n;
    }
    return n;
}

// ---- 32-bit results --------------------------------------------------------------------------

inline Word32 L_add(Word32 L, Word32 M) { return clamp32(int64_t{L} + M); }
inline Word32 L_sub(Word32 L, Word32 M) { return clamp32(int64_t{L} - M); }
inline Word32 L_negate(Word32 L) { return L == MIN_32 ? MAX_32 : -L; }
inline Word32 L_abs(Word32 L) {
    if (L == MIN_32) return MAX_32;
    return L < 0 ? -L : L;
}
inline Word32 L_mult(Word16 a, Word16 b) {
    const Word32 product = Word32{a} * b;
    return product == 0x40000000 ? MAX_32 : product * 2;
}
inline Word32 L_mult0(Word16 a, Word16 b) { return Word32{a} * b; }
inline Word32 L_mac(Word32 L, Word16 a, Word16 b) { return L_add(L, L_mult(a, b)); }
inline Word32 L_msu(Word32 L, Word16 a, Word16 b) { return L_sub(L, L_mult(a, b)); }
inline Word32 L_mac0(Word32 L, Word16 a, Word16 b) { return L_add(L, L_mult0(a, b)); }
inline Word32 L_msu0(Word32 L, Word16 a, Word16 b) { return L_sub(L, L_mult0(a, b)); }
inline Word32 L_deposit_h(Word16 a) { return Word32{a} * 65536; }

inline Word32 L_shr(Word32 L, Word16 n);
// Doubling n times, the saturation test before each doubling.
inline Word32 L_shl(Word32 L, Word16 n) {
    if (n <= 0) return L_shr(L, static_cast<Word16>(-(n < -32 ? -32 : n)));
    for (Word16 i = 0; i < n; ++i) {
        if (L > 0x3FFFFFFF) return MAX_32;
        if (L < -0x40000000) return MIN_32;
        L *= 2;
    }
    return L;
}
inline Word32 L_shr(Word32 L, Word16 n) {
    if (n < 0) return L_shl(L, static_cast<Word16>(-(n < -32 ? -32 : n)));
    if (n >= 31) return L < 0 ? -1 : 0;
    return L >> n;
}

inline Word16 round(Word32 L) { return extract_h(L_add(L, 32768)); }

// ---- Double precision: value = hi * 65536 + lo * 2 -------------------------------------------

inline void L_Extract(Word32 L, Word16 *hi, Word16 *lo) {
    *hi = extract_h(L);
    *lo = extract_l(L_msu(L_shr(L, 1), *hi, 16384));
}
inline Word32 L_Comp(Word16 hi, Word16 lo) { return L_mac(L_deposit_h(hi), lo, 1); }
inline Word32 Mpy_32(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
    Word32 L = L_mult(hi1, hi2);
    L = L_mac(L, mult(hi1, lo2), 1);
    L = L_mac(L, mult(lo1, hi2), 1);
    return L;
}
inline Word32 Mpy_32_16(Word16 hi, Word16 lo, Word16 c) { return L_mac(L_mult(hi, c), mult(lo, c), 1); }

// Fractional a / b in Q15 by 15 steps of restoring division.
inline Word16 div_s(Word16 a, Word16 b) {
    if (a == 0) return 0;
    if (a == b) return MAX_16;
    Word32 num = a;
    Word32 q = 0;
    for (int i = 0; i < 15; ++i) {
        q *= 2;
        num *= 2;
        if (num >= b) {
            num = L_sub(num, b);
            q = add(static_cast<Word16>(q), 1);
        }
    }
    return static_cast<Word16>(q);
}

// L / (dhi * 65536 + dlo * 2) in Q31: a reciprocal by one Newton-Raphson step, then a product.
inline Word32 Div_32(Word32 L, Word16 dhi, Word16 dlo) {
    const Word16 approx = div_s(16383, dhi);
    Word32 R = L_sub(MAX_32, Mpy_32_16(dhi, dlo, approx));
    Word16 rhi, rlo;
    L_Extract(R, &rhi, &rlo);
    R = Mpy_32_16(rhi, rlo, approx);
    L_Extract(R, &rhi, &rlo);
    Word16 nhi, nlo;
    L_Extract(L, &nhi, &nlo);
    return L_shl(Mpy_32(nhi, nlo, rhi, rlo), 2);
}

}  // namespace g722_model
