// SPDX-License-Identifier: Apache-2.0
// Saturating 16/32-bit fixed-point operators and the double-precision (hi/lo) operators.
// All are pure functions without overflow or carry flags: saturation is silent.
#pragma once

#include <cstdint>

namespace g722_model {

using Word16 = int16_t;
using Word32 = int32_t;

inline constexpr Word16 MAX_16 = 32767;
inline constexpr Word16 MIN_16 = -32768;
inline constexpr Word32 MAX_32 = 0x7FFFFFFF;
inline constexpr Word32 MIN_32 = static_cast<Word32>(0x80000000u);

// ---- 16-bit results ------------------------------------------------------------------

// clamp16(L)
static constexpr inline Word16 saturate(Word32 L) {
    return L > MAX_16 ? MAX_16 : (L < MIN_16 ? MIN_16 : static_cast<Word16>(L));
}
// high 16 bits of L
static constexpr inline Word16 extract_h(Word32 L) { return static_cast<Word16>(L >> 16); }
// low 16 bits of L, read as signed (wraps)
static constexpr inline Word16 extract_l(Word32 L) {
    return static_cast<Word16>(static_cast<uint16_t>(static_cast<uint32_t>(L) & 0xFFFFu));
}
// clamp16(a + b)
static constexpr inline Word16 add(Word16 a, Word16 b) { return saturate(Word32{a} + b); }
// clamp16(a - b)
static constexpr inline Word16 sub(Word16 a, Word16 b) { return saturate(Word32{a} - b); }
// -a, with -32768 giving 32767
static constexpr inline Word16 negate(Word16 a) {
    return a == MIN_16 ? MAX_16 : static_cast<Word16>(-a);
}
// |a|, with -32768 giving 32767
static constexpr inline Word16 abs_s(Word16 a) {
    return a == MIN_16 ? MAX_16 : (a < 0 ? static_cast<Word16>(-a) : a);
}
// clamp16((a * b) >> 15), shift rounding toward minus infinity
static constexpr inline Word16 mult(Word16 a, Word16 b) {
    return saturate((Word32{a} * b) >> 15);
}
// clamp16((a * b + 16384) >> 15)
static constexpr inline Word16 mult_r(Word16 a, Word16 b) {
    return saturate((Word32{a} * b + 16384) >> 15);
}
// clamp16(a * b), integer product
static constexpr inline Word16 i_mult(Word16 a, Word16 b) { return saturate(Word32{a} * b); }

static constexpr inline Word16 shr(Word16 a, Word16 n);

// Arithmetic shift left with saturation; a negative count shifts right (clamped at -16).
static constexpr inline Word16 shl(Word16 a, Word16 n) {
    if (n < 0) return shr(a, static_cast<Word16>(-(n < -16 ? -16 : n)));
    if (a == 0) return 0;
    if (n > 15) return a > 0 ? MAX_16 : MIN_16;
    return saturate(Word32{a} * (Word32{1} << n));
}
// Arithmetic shift right; a negative count shifts left (clamped at -16).
static constexpr inline Word16 shr(Word16 a, Word16 n) {
    if (n < 0) return shl(a, static_cast<Word16>(-(n < -16 ? -16 : n)));
    if (n >= 15) return a < 0 ? Word16{-1} : Word16{0};
    return static_cast<Word16>(a >> n);
}

// Logical shifts of the 16-bit pattern. A negative count shifts the other way; the count
// -32768, which negates to itself, is treated as a count of 16 or more (result 0).
static constexpr inline Word16 lshr(Word16 a, Word16 n);

static constexpr inline Word16 lshl(Word16 a, Word16 n) {
    if (n < 0) return n == MIN_16 ? Word16{0} : lshr(a, static_cast<Word16>(-n));
    if (n == 0 || a == 0) return a;
    if (n >= 16) return 0;
    return static_cast<Word16>(static_cast<uint16_t>(static_cast<uint16_t>(a) << n));
}
static constexpr inline Word16 lshr(Word16 a, Word16 n) {
    if (n < 0) return n == MIN_16 ? Word16{0} : lshl(a, static_cast<Word16>(-n));
    if (n == 0 || a == 0) return a;
    if (n >= 16) return 0;
    return static_cast<Word16>(static_cast<uint16_t>(a) >> n);
}

static constexpr inline Word16 s_max(Word16 a, Word16 b) { return a >= b ? a : b; }
static constexpr inline Word16 s_min(Word16 a, Word16 b) { return a <= b ? a : b; }
static constexpr inline Word16 s_or(Word16 a, Word16 b) {
    return static_cast<Word16>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}

// Left shifts that bring L (or ~L for negative L) into 0x40000000..0x7FFFFFFF.
static constexpr inline Word16 norm_l(Word32 L) {
    if (L == 0) return 0;
    if (L == -1) return 31;
    uint32_t v = static_cast<uint32_t>(L < 0 ? ~L : L);
    Word16 n = 0;
    while (v < 0x40000000u) v <<= 1, ++n;
    return n;
}

// ---- 32-bit results ------------------------------------------------------------------

static constexpr inline Word32 clamp32(int64_t v) {
    return v > MAX_32 ? MAX_32 : (v < MIN_32 ? MIN_32 : static_cast<Word32>(v));
}
static constexpr inline Word32 L_add(Word32 L, Word32 M) { return clamp32(int64_t{L} + M); }
static constexpr inline Word32 L_sub(Word32 L, Word32 M) { return clamp32(int64_t{L} - M); }
static constexpr inline Word32 L_negate(Word32 L) { return L == MIN_32 ? MAX_32 : -L; }
static constexpr inline Word32 L_abs(Word32 L) {
    return L == MIN_32 ? MAX_32 : (L < 0 ? -L : L);
}
// a * b * 2, with (-32768)^2 * 2 saturating to 0x7FFFFFFF
static constexpr inline Word32 L_mult(Word16 a, Word16 b) {
    Word32 p = Word32{a} * b;
    return p == 0x40000000 ? MAX_32 : p * 2;
}
static constexpr inline Word32 L_mult0(Word16 a, Word16 b) { return Word32{a} * b; }
static constexpr inline Word32 L_mac(Word32 L, Word16 a, Word16 b) { return L_add(L, L_mult(a, b)); }
static constexpr inline Word32 L_msu(Word32 L, Word16 a, Word16 b) { return L_sub(L, L_mult(a, b)); }
static constexpr inline Word32 L_mac0(Word32 L, Word16 a, Word16 b) { return L_add(L, L_mult0(a, b)); }
static constexpr inline Word32 L_msu0(Word32 L, Word16 a, Word16 b) { return L_sub(L, L_mult0(a, b)); }
static constexpr inline Word32 L_deposit_h(Word16 a) {
    return static_cast<Word32>(static_cast<uint32_t>(static_cast<uint16_t>(a)) << 16);
}

static constexpr inline Word32 L_shr(Word32 L, Word16 n);

// Left shift with saturation (equal to doubling n times with the test before each
// doubling); a count of zero or below shifts right (clamped at -32).
static constexpr inline Word32 L_shl(Word32 L, Word16 n) {
    if (n <= 0) return L_shr(L, static_cast<Word16>(-(n < -32 ? -32 : n)));
    if (L == 0) return 0;
    if (n >= 32) return L > 0 ? MAX_32 : MIN_32;
    return clamp32(int64_t{L} * (int64_t{1} << n));
}
// Arithmetic right shift; a negative count shifts left (clamped at -32).
static constexpr inline Word32 L_shr(Word32 L, Word16 n) {
    if (n < 0) return L_shl(L, static_cast<Word16>(-(n < -32 ? -32 : n)));
    if (n >= 31) return L < 0 ? -1 : 0;
    return L >> n;
}

// extract_h(L_add(L, 32768))
static constexpr inline Word16 round(Word32 L) { return extract_h(L_add(L, 32768)); }

// Fractional division a / b in Q15 for 0 <= a <= b, b > 0 (runs to completion otherwise).
static constexpr inline Word16 div_s(Word16 a, Word16 b) {
    if (a == 0) return 0;
    if (a == b) return MAX_16;
    Word32 num = a;
    Word32 den = b;
    Word16 q = 0;
    for (int i = 0; i < 15; ++i) {
        q = static_cast<Word16>(q << 1);
        num = L_shl(num, 1);
        if (num >= den) {
            num = L_sub(num, den);
            q = add(q, 1);
        }
    }
    return q;
}

// ---- double precision: value = hi * 65536 + lo * 2 -----------------------------------

static constexpr inline void L_Extract(Word32 L, Word16 *hi, Word16 *lo) {
    *hi = extract_h(L);
    *lo = extract_l(L_msu(L_shr(L, 1), *hi, 16384));
}
static constexpr inline Word32 L_Comp(Word16 hi, Word16 lo) { return L_mac(L_deposit_h(hi), lo, 1); }
static constexpr inline Word32 Mpy_32(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
    Word32 L = L_mult(hi1, hi2);
    L = L_mac(L, mult(hi1, lo2), 1);
    return L_mac(L, mult(lo1, hi2), 1);
}
static constexpr inline Word32 Mpy_32_16(Word16 hi, Word16 lo, Word16 c) {
    return L_mac(L_mult(hi, c), mult(lo, c), 1);
}
// L / (dhi * 65536 + dlo * 2) in Q31; the denominator must be normalised (dhi >= 16383).
static constexpr inline Word32 Div_32(Word32 L, Word16 dhi, Word16 dlo) {
    Word16 approx = div_s(16383, dhi);
    Word32 R = L_sub(MAX_32, Mpy_32_16(dhi, dlo, approx));
    Word16 rhi = 0, rlo = 0;
    L_Extract(R, &rhi, &rlo);
    R = Mpy_32_16(rhi, rlo, approx);
    L_Extract(R, &rhi, &rlo);
    Word16 nhi = 0, nlo = 0;
    L_Extract(L, &nhi, &nlo);
    return L_shl(Mpy_32(nhi, nlo, rhi, rlo), 2);
}

}  // namespace g722_model
