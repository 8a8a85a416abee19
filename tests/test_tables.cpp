// SPDX-License-Identifier: Apache-2.0
// Coding tables: stated properties, derived tables, the inverse logarithm and the code lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "sbadpcm/tables.h"

using namespace g722;

namespace {

// One inverse-quantiser search list with its magnitude table.
struct CodeList {
    const char *name;
    const Word16 *code, *sign, *mag;
    int size;
    const Word16 *iq;
    const SignMag *direct;  // lookup indexed by code
};
const CodeList kLists[] = {
    {"6-bit", CODE6, SIGN6, MAG6, 64, IQ6, SIGN_MAG6.data()},
    {"5-bit", CODE5, SIGN5, MAG5, 32, IQ5, SIGN_MAG5.data()},
    {"4-bit", CODE4, SIGN4, MAG4, 16, IQ4, SIGN_MAG4.data()},
    {"2-bit", CODE2, SIGN2, MAG2, 4, IQ2, SIGN_MAG2.data()},
};
const CodeList &list_of(int bits) {
    return kLists[bits == 6 ? 0 : bits == 5 ? 1 : bits == 4 ? 2 : 3];
}

// Looks a code up by scanning the code list from position 0; position -1 if absent.
int position_of(const CodeList &l, int c) {
    for (int pos = 0; pos < l.size; ++pos)
        if (l.code[pos] == c) return pos;
    return -1;
}

// Reconstructed difference before scaling: +-IQ[m] * 8.
int level_of(const CodeList &l, int c) {
    const int pos = position_of(l, c);
    const int v = l.iq[l.mag[pos]] * 8;
    return l.sign[pos] == -1 ? -v : v;
}

}  // namespace

TEST(Tables, QmfCoefficientsSymmetricWithStatedSums) {
    for (int k = 0; k < 24; ++k) EXPECT_EQ(QMF_COEF[k], QMF_COEF[23 - k]) << "k=" << k;
    EXPECT_EQ(QMF_COEF[0], 6);
    EXPECT_EQ(QMF_COEF[1], -22);
    EXPECT_EQ(QMF_COEF[2], -22);
    EXPECT_EQ(QMF_COEF[3], 106);
    EXPECT_EQ(QMF_COEF[11], 7752);
    int even = 0, odd = 0, evenAbs = 0, oddAbs = 0;
    for (int i = 0; i < 12; ++i) {
        even += QMF_COEF[2 * i];
        odd += QMF_COEF[2 * i + 1];
        evenAbs += std::abs(QMF_COEF[2 * i]);
        oddAbs += std::abs(QMF_COEF[2 * i + 1]);
    }
    EXPECT_EQ(even, 8192);
    EXPECT_EQ(odd, 8192);
    EXPECT_EQ(evenAbs, 12964);
    EXPECT_EQ(oddAbs, 12964);
}

TEST(Tables, DecisionLevelsIncreaseWithStatedEnds) {
    EXPECT_EQ(Q6[0], 0);
    for (int k = 1; k < 30; ++k) EXPECT_GT(Q6[k], Q6[k - 1]) << "k=" << k;
    const int head[] = {0, 35, 72, 110};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Q6[k], head[k]);
    EXPECT_EQ(Q6[27], 2195);
    EXPECT_EQ(Q6[28], 2557);
    EXPECT_EQ(Q6[29], 2919);
    EXPECT_EQ(Q6[29] * 8, 23352);  // outer threshold
    EXPECT_EQ(Q6[30], 0);
    EXPECT_EQ(Q2[1], 564);
    EXPECT_EQ(Q2[1] * 8, 4512);
}

TEST(Tables, IntervalCodesFollowTheirFormulas) {
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(ILP[i], 61 - i) << "i=" << i;
        EXPECT_EQ(ILN[i], i == 0 ? 63 : i == 1 ? 62 : 33 - i) << "i=" << i;
    }
    // The higher band: inner interval 3 / 1, outer 2 / 0.
    EXPECT_EQ(IHP[0], 3);
    EXPECT_EQ(IHP[1], 2);
    EXPECT_EQ(IHN[0], 1);
    EXPECT_EQ(IHN[1], 0);
}

TEST(Tables, MagnitudeTablesDerivedFromDecisionLevels) {
    EXPECT_EQ(IQ5[0], 0);
    for (int m = 1; m < 16; ++m) EXPECT_EQ(IQ5[m], Q6[2 * m - 1]) << "m=" << m;
    const int qm4[] = {0, 1200, 2584, 4240, 6288, 8968, 12896, 20456};
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(IQ4[m], Q6[4 * m]) << "m=" << m;
        EXPECT_EQ(IQ4[m] * 8, qm4[m]) << "m=" << m;
    }
    EXPECT_EQ(IQ2[1] * 8, 1616);
    EXPECT_EQ(IQ2[2] * 8, 7408);
    for (int m = 1; m < 31; ++m) EXPECT_GT(IQ6[m], IQ6[m - 1]) << "m=" << m;
    EXPECT_EQ(IQ6[30] * 8, 24808);
}

TEST(Tables, LogFactorIncrements) {
    const int wl[] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
    for (int m = 0; m < 8; ++m) EXPECT_EQ(WL[m], wl[m]) << "m=" << m;
    EXPECT_EQ(WH[1], -214);
    EXPECT_EQ(WH[2], 798);
}

TEST(Tables, EveryCodeOnceInEachList) {
    for (const auto &l : kLists) {
        std::vector<int> seen(static_cast<std::size_t>(l.size), 0);
        for (int pos = 0; pos < l.size; ++pos) {
            ASSERT_GE(l.code[pos], 0) << l.name;
            ASSERT_LT(l.code[pos], l.size) << l.name;
            ++seen[static_cast<std::size_t>(l.code[pos])];
        }
        for (int c = 0; c < l.size; ++c) EXPECT_EQ(seen[static_cast<std::size_t>(c)], 1) << l.name << " code " << c;
    }
}

// Sign and magnitude index for a run of codes: m = mBase + mStep * c.
struct ContentRow { int bits, first, last, sign, mBase, mStep; };
constexpr ContentRow kContent[] = {
    {6, 0, 3, -1, 1, 0},   {6, 4, 31, -1, 34, -1}, {6, 32, 61, 0, 62, -1},
    {6, 62, 62, -1, 2, 0}, {6, 63, 63, -1, 1, 0},
    {5, 0, 1, -1, 1, 0},   {5, 2, 15, -1, 17, -1}, {5, 16, 30, 0, 31, -1}, {5, 31, 31, -1, 1, 0},
    {4, 0, 0, 0, 0, 0},    {4, 1, 7, -1, 8, -1},   {4, 8, 14, 0, 15, -1},  {4, 15, 15, 0, 0, 0},
    {2, 0, 0, -1, 2, 0},   {2, 1, 1, -1, 1, 0},    {2, 3, 3, 0, 1, 0},     {2, 2, 2, 0, 2, 0},
};

TEST(Tables, SearchListContentPerCode) {
    for (const auto &row : kContent) {
        const CodeList &l = list_of(row.bits);
        for (int c = row.first; c <= row.last; ++c) {
            const int pos = position_of(l, c);
            ASSERT_GE(pos, 0) << l.name << " code " << c;
            EXPECT_EQ(l.sign[pos], row.sign) << l.name << " code " << c;
            EXPECT_EQ(l.mag[pos], row.mBase + row.mStep * c) << l.name << " code " << c;
        }
    }
}

TEST(Tables, SearchListStoredOrder) {
    // Codes ascending up to the middle, then the rest descending (the 6-bit list puts 62, 63 first).
    auto expect_order = [](const CodeList &l, std::vector<int> want) {
        ASSERT_EQ(static_cast<int>(want.size()), l.size);
        for (int pos = 0; pos < l.size; ++pos)
            EXPECT_EQ(l.code[pos], want[static_cast<std::size_t>(pos)]) << l.name << " pos " << pos;
    };
    std::vector<int> order6(32);
    std::iota(order6.begin(), order6.end(), 0);
    order6.push_back(62);
    order6.push_back(63);
    for (int c = 61; c >= 32; --c) order6.push_back(c);
    expect_order(kLists[0], order6);
    std::vector<int> order5(16);
    std::iota(order5.begin(), order5.end(), 0);
    for (int c = 31; c >= 16; --c) order5.push_back(c);
    expect_order(kLists[1], order5);
    std::vector<int> order4(8);
    std::iota(order4.begin(), order4.end(), 0);
    for (int c = 15; c >= 8; --c) order4.push_back(c);
    expect_order(kLists[2], order4);
    expect_order(kLists[3], {0, 1, 3, 2});
    for (int pos = 0; pos < 64; ++pos) EXPECT_EQ(SIGN6[pos], pos <= 33 ? -1 : 0) << "pos " << pos;
    for (int pos = 0; pos < 32; ++pos) EXPECT_EQ(SIGN5[pos], pos <= 16 ? -1 : 0) << "pos " << pos;
}

// Reconstructed levels (before scaling) of single codes.
struct LevelRow { int bits, code, want; };
constexpr LevelRow kLevels[] = {
    {6, 4, -24808}, {6, 32, 24808}, {6, 61, 136}, {6, 63, -136}, {6, 62, -432},
    {6, 0, -136},   {6, 1, -136},   {6, 2, -136}, {6, 3, -136},
    {5, 31, -280},  {5, 0, -280},   {5, 1, -280}, {5, 16, 23352},
    {4, 0, 0},      {4, 15, 0},     {4, 8, 20456}, {4, 7, -1200},
    {2, 0, -7408},  {2, 1, -1616},  {2, 3, 1616}, {2, 2, 7408},
};

TEST(Tables, ReconstructedLevels) {
    for (const auto &row : kLevels)
        EXPECT_EQ(level_of(list_of(row.bits), row.code), row.want) << row.bits << "-bit code " << row.code;
    // The zero 4-bit codes carry magnitude index 0, so the log scale factor moves by WL[0].
    for (int c : {0, 15}) EXPECT_EQ(WL[MAG4[position_of(kLists[2], c)]], -60) << "code " << c;
}

TEST(Tables, DirectLookupMatchesScan) {
    for (const auto &l : kLists) {
        for (int c = 0; c < l.size; ++c) {
            const int pos = position_of(l, c);
            EXPECT_EQ(l.direct[c].sign, l.sign[pos]) << l.name << " code " << c;
            EXPECT_EQ(l.direct[c].m, l.mag[pos]) << l.name << " code " << c;
        }
    }
}

TEST(Tables, InverseLogOctaveFromFormula) {
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(ILB[i], std::lround(2048.0 * std::exp2(i / 32.0))) << "i=" << i;
    EXPECT_EQ(ILB[0], 2048);
    EXPECT_EQ(ILB[1], 2093);
    EXPECT_EQ(ILB[2], 2139);
    EXPECT_EQ(ILB[3], 2186);
    EXPECT_EQ(ILB[29], 3838);
    EXPECT_EQ(ILB[30], 3922);
    EXPECT_EQ(ILB[31], 4008);
}

TEST(Tables, InverseLogFromFormula) {
    ASSERT_EQ(INVLOG.size(), 353u);
    // Built here from the exponential itself, independently of ILB.
    for (int j = 0; j < 352; ++j) {
        const long ilb = std::lround(2048.0 * std::exp2((j % 32) / 32.0));
        EXPECT_EQ(INVLOG[static_cast<std::size_t>(j)], (ilb >> (10 - j / 32)) - 1) << "j=" << j;
    }
    EXPECT_EQ(INVLOG[352], 2048 * 2 - 1);
}

struct InvlogAnchor { int j, want; };
constexpr InvlogAnchor kInvlogAnchors[] = {
    {0, 1}, {18, 1}, {19, 2}, {64, 7}, {320, 2047}, {351, 4007}, {352, 4095},
};

TEST(Tables, InverseLogAnchors) {
    for (const auto &a : kInvlogAnchors)
        EXPECT_EQ(INVLOG[static_cast<std::size_t>(a.j)], a.want) << "j=" << a.j;
    for (int j = 0; j <= 18; ++j) EXPECT_EQ(INVLOG[static_cast<std::size_t>(j)], 1) << "j=" << j;
    // Reset and maximum scale factors: 4 * (INVLOG[j] + 1).
    EXPECT_EQ(4 * (INVLOG[64] + 1), 32);
    EXPECT_EQ(4 * (INVLOG[0] + 1), 8);
    EXPECT_EQ(4 * (INVLOG[352] + 1), 16384);
    for (std::size_t j = 1; j < INVLOG.size(); ++j) EXPECT_GE(INVLOG[j], INVLOG[j - 1]) << "j=" << j;
}
