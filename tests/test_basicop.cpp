// SPDX-License-Identifier: Apache-2.0
// Fixed-point operators: saturation points, rounding direction, shift-count edge cases and the
// double-precision helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "basicop/basicop.h"

using namespace g722;

namespace {

struct Op16Case {
    const char *name;
    Word16 got, want;
};

TEST(Operators, SixteenBitResults) {
    const Op16Case cases[] = {
        {"add(32767,1)", add(32767, 1), 32767},
        {"add(-32768,-1)", add(-32768, -1), -32768},
        {"sub(-32768,1)", sub(-32768, 1), -32768},
        {"sub(32767,-1)", sub(32767, -1), 32767},
        {"negate(-32768)", negate(-32768), 32767},
        {"negate(5)", negate(5), -5},
        {"abs_s(-32768)", abs_s(-32768), 32767},
        {"abs_s(-7)", abs_s(-7), 7},
        {"extract_l(0x12348000)", extract_l(0x12348000), -32768},
        {"extract_h(-1)", extract_h(-1), -1},
        {"round(0x7FFF8000)", g722::round(0x7FFF8000), 32767},
        {"round(0x00018000)", g722::round(0x00018000), 2},
        {"round(-32768)", g722::round(-32768), 0},
        {"round(-32769)", g722::round(-32769), -1},
        {"mult(-32768,1)", mult(-32768, 1), -1},
        {"mult(-1,1)", mult(-1, 1), -1},
        {"mult(-32768,-32768)", mult(-32768, -32768), 32767},
        {"mult_r(-1,1)", mult_r(-1, 1), 0},
        {"mult_r(-32768,-32768)", mult_r(-32768, -32768), 32767},
        {"i_mult(300,300)", i_mult(300, 300), 32767},
        {"i_mult(-300,300)", i_mult(-300, 300), -32768},
        {"saturate(40000)", saturate(40000), 32767},
        {"saturate(-40000)", saturate(-40000), -32768},
        {"s_max(-1,1)", s_max(-1, 1), 1},
        {"s_min(-1,1)", s_min(-1, 1), -1},
        {"s_or(0x40,1)", s_or(0x40, 1), 0x41},
        {"s_or(-32768,1)", s_or(-32768, 1), -32767},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

struct ShiftCase {
    Word16 a, n, want;
};

TEST(Operators, Shl) {
    const ShiftCase cases[] = {
        {1, 15, 32767},  {-1, 15, -32768}, {16384, 1, 32767}, {0, 20, 0},       {1, 16, 32767},
        {-5, -20, -1},   {3, 2, 12},       {-3, 2, -12},      {-16384, 1, -32768}, {-16385, 1, -32768},
        {100, 32767, 32767}, {-100, 32767, -32768}, {7, -32768, 0}, {-7, -32768, -1}, {8, -2, 2},
    };
    for (auto c : cases) EXPECT_EQ(shl(c.a, c.n), c.want) << c.a << " << " << c.n;
}

TEST(Operators, Shr) {
    const ShiftCase cases[] = {
        {-1, 1, -1},     {-7, 1, -4},     {-32768, 15, -1}, {5, -20, 32767}, {1, -15, 32767},
        {32767, 15, 0},  {32767, 14, 1},  {100, 32767, 0},  {-100, 32767, -1}, {5, -32768, 32767},
        {-5, -32768, -32768}, {0, -32768, 0}, {3, -2, 12},
    };
    for (auto c : cases) EXPECT_EQ(shr(c.a, c.n), c.want) << c.a << " >> " << c.n;
}

TEST(Operators, LogicalShifts) {
    const ShiftCase right[] = {
        {-32768, 1, 16384}, {-1, 15, 1}, {192, 6, 3}, {-1, -3, -8}, {-1, 16, 0}, {-1, 0, -1},
        {-1, -32768, 0},    {1, -15, -32768},
    };
    for (auto c : right) EXPECT_EQ(lshr(c.a, c.n), c.want) << c.a << " >>> " << c.n;
    const ShiftCase left[] = {
        {16384, 2, 0}, {1, 15, -32768}, {-1, -1, 32767}, {5, 16, 0}, {-1, -32768, 0}, {3, 0, 3},
    };
    for (auto c : left) EXPECT_EQ(lshl(c.a, c.n), c.want) << c.a << " <<< " << c.n;
}

struct Op32Case {
    const char *name;
    Word32 got, want;
};

TEST(Operators, ThirtyTwoBitResults) {
    const Op32Case cases[] = {
        {"L_negate(MIN)", L_negate(MIN_32), MAX_32},
        {"L_abs(MIN)", L_abs(MIN_32), MAX_32},
        {"L_abs(-5)", L_abs(-5), 5},
        {"L_add(MAX,1)", L_add(MAX_32, 1), MAX_32},
        {"L_add(MIN,-1)", L_add(MIN_32, -1), MIN_32},
        {"L_sub(MIN,1)", L_sub(MIN_32, 1), MIN_32},
        {"L_sub(MAX,-1)", L_sub(MAX_32, -1), MAX_32},
        {"L_sub(0,MIN)", L_sub(0, MIN_32), MAX_32},
        {"L_mult(-32768,-32768)", L_mult(-32768, -32768), MAX_32},
        {"L_mult(-32768,32767)", L_mult(-32768, 32767), -2147418112},
        {"L_mult0(-32768,-32768)", L_mult0(-32768, -32768), 0x40000000},
        {"L_mac(MAX,1,1)", L_mac(MAX_32, 1, 1), MAX_32},
        {"L_msu(MIN,1,1)", L_msu(MIN_32, 1, 1), MIN_32},
        {"L_mac0(0,3,-4)", L_mac0(0, 3, -4), -12},
        {"L_msu0(0,3,-4)", L_msu0(0, 3, -4), 12},
        {"L_deposit_h(-1)", L_deposit_h(-1), -65536},
        {"L_shl(0x3FFFFFFF,1)", L_shl(0x3FFFFFFF, 1), 0x7FFFFFFE},
        {"L_shl(0x40000000,1)", L_shl(0x40000000, 1), MAX_32},
        {"L_shl(-1,31)", L_shl(-1, 31), MIN_32},
        {"L_shl(1,31)", L_shl(1, 31), MAX_32},
        {"L_shl(-0x40000000,1)", L_shl(-0x40000000, 1), MIN_32},
        {"L_shl(-0x40000001,1)", L_shl(-0x40000001, 1), MIN_32},
        {"L_shl(5,-2)", L_shl(5, -2), 1},
        {"L_shl(-1,-32768)", L_shl(-1, -32768), -1},
        {"L_shr(-1,40)", L_shr(-1, 40), -1},
        {"L_shr(5,-40)", L_shr(5, -40), MAX_32},
        {"L_shr(MAX,31)", L_shr(MAX_32, 31), 0},
        {"L_shr(-9,1)", L_shr(-9, 1), -5},
        {"L_shr(3,-32768)", L_shr(3, -32768), MAX_32},
        {"L_shl(0,32767)", L_shl(0, 32767), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// L_shl is defined as n doublings with a saturation test before each one.
TEST(Operators, LShlMatchesRepeatedDoubling) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20000; ++trial) {
        Word32 L = static_cast<Word32>(rng());
        if (trial % 3 == 0) L >>= rng() % 31;
        Word16 n = static_cast<Word16>(rng() % 40);
        Word32 want = L;
        for (int i = 0; i < n; ++i) {
            if (want > 0x3FFFFFFF) { want = MAX_32; break; }
            if (want < -0x40000000) { want = MIN_32; break; }
            want *= 2;
        }
        ASSERT_EQ(L_shl(L, n), want) << L << " << " << n;
    }
}

TEST(Operators, NormL) {
    const struct { Word32 L; Word16 want; } cases[] = {
        {0, 0}, {-1, 31}, {1, 30}, {-2, 30}, {MIN_32, 0}, {-0x40000000, 1}, {MAX_32, 0},
        {0x40000000, 0}, {0x3FFFFFFF, 1}, {0x00010000, 14},
    };
    for (auto c : cases) EXPECT_EQ(norm_l(c.L), c.want) << c.L;
}

TEST(Operators, DivS) {
    const struct { Word16 a, b, want; } cases[] = {
        {1, 2, 16384}, {1, 3, 10922}, {16383, 16384, 32766}, {0, 0, 0}, {7, 7, 32767},
        {5, 3, 32767}, {5, 0, 32767}, {-5, 3, 0}, {1, 32767, 1},
    };
    for (auto c : cases) EXPECT_EQ(div_s(c.a, c.b), c.want) << c.a << " / " << c.b;
    // For 0 < a < b the result is floor(a * 32768 / b).
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
        Word16 b = static_cast<Word16>(1 + rng() % 32767);
        Word16 a = static_cast<Word16>(rng() % b);
        ASSERT_EQ(div_s(a, b), static_cast<Word16>((Word32{a} * 32768) / b)) << a << " / " << b;
    }
}

TEST(Operators, DoublePrecision) {
    Word16 hi = 0, lo = 0;
    L_Extract(0x12345679, &hi, &lo);
    EXPECT_EQ(hi, 4660);
    EXPECT_EQ(lo, 11068);
    EXPECT_EQ(L_Comp(4660, 11068), 0x12345678);
    L_Extract(-1, &hi, &lo);
    EXPECT_EQ(hi, -1);
    EXPECT_EQ(lo, 32767);
    // Round trip clears the lowest bit; lo always lies in 0..32767.
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) {
        Word32 L = static_cast<Word32>(rng());
        L_Extract(L, &hi, &lo);
        ASSERT_GE(lo, 0);
        ASSERT_EQ(L_Comp(hi, lo), static_cast<Word32>(static_cast<uint32_t>(L) & ~1u));
    }
    EXPECT_EQ(Mpy_32(16384, 0, 16384, 0), 0x20000000);
    EXPECT_EQ(Mpy_32_16(16384, 0, 16384), 0x20000000);
    EXPECT_EQ(Div_32(0x20000000, 16384, 0), 0x3FFFFFF8);
    EXPECT_EQ(Div_32(0x12345678, 22136, 19806), 0x1AF286B0);
}

// The operators are constexpr so that the compiler can fold them.
static_assert(add(32767, 1) == 32767);
static_assert(L_shl(-1, 31) == MIN_32);
static_assert(div_s(1, 3) == 10922);

}  // namespace
