// SPDX-License-Identifier: Apache-2.0
// Sub-band ADPCM coders: steps from reset, decoding modes, limits, the adaptation step on
// hand-set records, and encoder/decoder lockstep with the state invariants over long runs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "sbadpcm/band.h"
#include "sbadpcm/tables.h"

using namespace g722;

namespace {

using Words = std::array<Word16, 28>;

Words words(const BandState &b) {
    Words w;
    std::memcpy(w.data(), &b, sizeof b);
    return w;
}
BandState from_words(const Words &w) {
    BandState b;
    std::memcpy(&b, w.data(), sizeof b);
    return b;
}

// A record full of junk (sp = 1234), then reset by the given coder.
BandState dirty() {
    Words w;
    for (int i = 0; i < 28; ++i) w[static_cast<std::size_t>(i)] = static_cast<Word16>(777 * i - 9000);
    BandState b = from_words(w);
    b.sp = 1234;
    return b;
}
BandState low_enc_reset() { BandState b = dirty(); Word16 c = 0; lowband_encode(1, 0, &c, &b); b.sp = 0; return b; }
BandState low_dec_reset() { BandState b = dirty(); Word16 o = 0; lowband_decode(1, 0, 0, &o, &b); b.sp = 0; return b; }
BandState high_enc_reset() { BandState b = dirty(); Word16 c = 0; highband_encode(1, 0, &c, &b); b.sp = 0; return b; }
BandState high_dec_reset() { BandState b = dirty(); Word16 o = 0; highband_decode(1, 0, &o, &b); b.sp = 0; return b; }

const BandParams kLowParams{IQ4, WL, 18432, 64};
const BandParams kHighParams{IQ2, WH, 22528, 0};

int low_encode(BandState *b, int x) { Word16 c = -1; lowband_encode(0, static_cast<Word16>(x), &c, b); return c; }
int low_decode(BandState *b, int mode, int code) {
    Word16 o = -1;
    lowband_decode(0, static_cast<Word16>(mode), static_cast<Word16>(code), &o, b);
    return o;
}
int high_encode(BandState *b, int x) { Word16 c = -1; highband_encode(0, static_cast<Word16>(x), &c, b); return c; }
int high_decode(BandState *b, int code) { Word16 o = -1; highband_decode(0, static_cast<Word16>(code), &o, b); return o; }

}  // namespace

TEST(BandReset, ClearsRecordKeepsSp) {
    struct Row { const char *name; void (*reset)(BandState *); int det; };
    const Row rows[] = {
        {"lowband_encode", [](BandState *b) { Word16 c; lowband_encode(1, 5, &c, b); }, 32},
        {"lowband_decode", [](BandState *b) { Word16 o; lowband_decode(1, 2, 7, &o, b); }, 32},
        {"highband_encode", [](BandState *b) { Word16 c; highband_encode(1, 5, &c, b); }, 8},
        {"highband_decode", [](BandState *b) { Word16 o; highband_decode(1, 3, &o, b); }, 8},
    };
    for (const auto &row : rows) {
        BandState b = dirty();
        row.reset(&b);
        BandState want{};
        want.det = static_cast<Word16>(row.det);
        want.sp = 1234;
        EXPECT_EQ(words(b), words(want)) << row.name;
    }
}

// ---- lower band --------------------------------------------------------------------

// One encoding step from reset; the record fields that the step defines.
struct LowStepCase { int x, code, d0, b, a1, a2, nb, det; };
constexpr LowStepCase kLowFromReset[] = {
    {0, 58, 1, 128, 192, 128, 0, 32},      // wd = 0, levels 1..3 are 0 at det 32: interval 3
    {-1, 30, -2, -128, -192, -128, 0, 32},  // wd = 0 on the negative side
    {1000, 32, 19, 128, 192, 128, 3042, 88},  // outer interval
};

TEST(LowBand, EncodeStepsFromReset) {
    for (const auto &c : kLowFromReset) {
        BandState b = low_enc_reset();
        EXPECT_EQ(low_encode(&b, c.x), c.code) << "x=" << c.x;
        EXPECT_EQ(b.d[0], c.d0) << "x=" << c.x;
        EXPECT_EQ(b.d[1], c.d0) << "x=" << c.x;
        for (int k = 2; k <= 6; ++k) EXPECT_EQ(b.d[k], 0) << "x=" << c.x;
        for (int k = 1; k <= 6; ++k) EXPECT_EQ(b.b[k], c.b) << "x=" << c.x << " b" << k;
        EXPECT_EQ(b.a[1], c.a1) << "x=" << c.x;
        EXPECT_EQ(b.a[2], c.a2) << "x=" << c.x;
        EXPECT_EQ(b.nb, c.nb) << "x=" << c.x;
        EXPECT_EQ(b.det, c.det) << "x=" << c.x;
        EXPECT_EQ(b.sz, 0) << "x=" << c.x;
        EXPECT_EQ(b.sp, 0) << "x=" << c.x;
        EXPECT_EQ(b.s, 0) << "x=" << c.x;
    }
}

TEST(LowBand, EncodeFullScaleNegativeDifference) {
    // x = -32768 with s = 1: e saturates to -32768, wd = 32767, outer interval.
    BandState b = low_enc_reset();
    b.s = 1;
    EXPECT_EQ(low_encode(&b, -32768), 4);
}

// Interval boundaries: a wd on a level belongs to the interval above it; coinciding levels
// (det 32: L[1..3] = 0, L[4..6] = 1, L[7..9] = 2, ..., L[25] = 13, L[26] = 15, L[29] = 22).
struct IntervalCase { int det, x, code; };
constexpr IntervalCase kIntervals[] = {
    {32, 0, 58},   {32, 1, 55},  {32, 2, 52},  {32, 14, 36},  {32, 21, 33},  {32, 22, 32},
    {32, -1, 30},  {32, -2, 27}, {32, -22, 5}, {32, -23, 4},
    {16384, 139, 61},   {16384, 140, 60},   {16384, 11675, 33}, {16384, 11676, 32},
    {16384, -140, 63},  {16384, -141, 62},  {16384, -11676, 5}, {16384, -11677, 4},
};

TEST(LowBand, EncoderIntervalBoundaries) {
    for (const auto &c : kIntervals) {
        BandState b = low_enc_reset();
        b.det = static_cast<Word16>(c.det);
        EXPECT_EQ(low_encode(&b, c.x), c.code) << "det=" << c.det << " x=" << c.x;
    }
}

TEST(LowBand, DecodeCode32InEachModeMatchesEncoder) {
    BandState enc = low_enc_reset();
    ASSERT_EQ(low_encode(&enc, 1000), 32);
    const int want[] = {24, 22, 19};
    for (int mode = 0; mode < 3; ++mode) {
        BandState dec = low_dec_reset();
        EXPECT_EQ(low_decode(&dec, mode, 32), want[mode]) << "mode " << mode;
        EXPECT_EQ(words(dec), words(enc)) << "mode " << mode;
    }
}

TEST(LowBand, DecodeCode0) {
    BandState b = low_dec_reset();
    EXPECT_EQ(low_decode(&b, 0, 0), -1);  // -136 at det 32, rounded down
    // The adaptation sees 4-bit code 0: a zero difference, nb moves by -60 and stays 0.
    EXPECT_EQ(b.d[0], 0);
    EXPECT_EQ(b.nb, 0);
    EXPECT_EQ(b.det, 32);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(b.b[k], 0);
}

// Output limited to [-16384, 16383] while r[0] keeps the full 16-bit range.
struct LimitCase { int s, det, code, mode, out, r0; };
constexpr LimitCase kLowLimits[] = {
    {16000, 16384, 32, 0, 16383, 26228},   // 16000 + 12404
    {30000, 16384, 32, 2, 16383, 32767},   // r[0] saturates too
    {-16000, 16384, 4, 0, -16384, -26228},
    {-30000, 16384, 4, 1, -16384, -32768},
    {16000, 16384, 60, 0, 16216, 16000},   // small step inside the limits; adaptation difference 0
    {0, 16384, 32, 0, 12404, 10228},       // mode 0 finer than the adaptation difference
};

TEST(LowBand, OutputLimitsAgainstR0) {
    for (const auto &c : kLowLimits) {
        BandState b = low_dec_reset();
        b.s = static_cast<Word16>(c.s);
        b.det = static_cast<Word16>(c.det);
        EXPECT_EQ(low_decode(&b, c.mode, c.code), c.out) << "s=" << c.s << " code " << c.code;
        EXPECT_EQ(b.r[0], c.r0) << "s=" << c.s << " code " << c.code;
    }
}

// ---- higher band -------------------------------------------------------------------

struct HighStepCase { int x, code, d0, nb, det, a1, a2; };
constexpr HighStepCase kHighFromReset[] = {
    {0, 3, 0, 0, 8, 192, 128},       // thr = 1, wd = 0; -214 limited to 0
    {100, 2, 1, 798, 8, 192, 128},
    {-100, 0, -2, 798, 8, -192, -128},
    {-1, 1, -1, 0, 8, -192, -128},   // magnitude 0: inner interval, never code 0
};

TEST(HighBand, EncodeStepsFromReset) {
    for (const auto &c : kHighFromReset) {
        BandState b = high_enc_reset();
        EXPECT_EQ(high_encode(&b, c.x), c.code) << "x=" << c.x;
        EXPECT_EQ(b.d[0], c.d0) << "x=" << c.x;
        EXPECT_EQ(b.nb, c.nb) << "x=" << c.x;
        EXPECT_EQ(b.det, c.det) << "x=" << c.x;
        EXPECT_EQ(b.a[1], c.a1) << "x=" << c.x;
        EXPECT_EQ(b.a[2], c.a2) << "x=" << c.x;
        const int g = c.d0 == 0 ? 0 : 128;
        for (int k = 1; k <= 6; ++k) EXPECT_EQ(b.b[k], c.d0 < 0 ? -g : g) << "x=" << c.x;
    }
}

TEST(HighBand, DecodeFromResetMatchesEncoder) {
    const int want[] = {-2, -1, 1, 0};
    const int xFor[] = {-100, -1, 100, 0};  // inputs that encode to codes 0..3 from reset
    for (int code = 0; code < 4; ++code) {
        BandState dec = high_dec_reset();
        EXPECT_EQ(high_decode(&dec, code), want[code]) << "code " << code;
        BandState enc = high_enc_reset();
        ASSERT_EQ(high_encode(&enc, xFor[code]), code);
        EXPECT_EQ(words(dec), words(enc)) << "code " << code;
    }
}

TEST(HighBand, OutputLimitsAgainstR0) {
    struct Case { int s, code, out, r0; };
    const Case cases[] = {
        {15000, 2, 16383, 18704},   // 15000 + 3704
        {30000, 2, 16383, 32767},
        {-15000, 0, -16384, -18704},
        {-31000, 0, -16384, -32768},
    };
    for (const auto &c : cases) {
        BandState b = high_dec_reset();
        b.s = static_cast<Word16>(c.s);
        b.det = 16384;
        EXPECT_EQ(high_decode(&b, c.code), c.out) << "s=" << c.s;
        EXPECT_EQ(b.r[0], c.r0) << "s=" << c.s;
    }
}

TEST(HighBand, ThresholdAtFullScale) {
    // thr = (4512 * 16384) >> 15 = 2256: wd = thr is the outer interval.
    struct Case { int x, code; };
    const Case cases[] = {{2255, 3}, {2256, 2}, {-2256, 1}, {-2257, 0}};
    for (const auto &c : cases) {
        BandState b = high_enc_reset();
        b.det = 16384;
        EXPECT_EQ(high_encode(&b, c.x), c.code) << "x=" << c.x;
    }
}

TEST(HighBand, DetFromNbAgreesWithAdaptation) {
    for (int nb = 0; nb <= 22528; ++nb) {
        // Drive band_adapt to land exactly on nb: an increment that cancels the leak.
        const Word16 inc[3] = {0, static_cast<Word16>(nb - ((nb * 32512) >> 15)), 0};
        BandState b = high_dec_reset();
        b.nb = static_cast<Word16>(nb);
        band_adapt(&b, 0, 1, BandParams{IQ2, inc, 22528, 0});
        ASSERT_EQ(b.nb, nb);
        ASSERT_EQ(highband_det_from_nb(static_cast<Word16>(nb)), b.det) << "nb=" << nb;
        if (nb <= 1215) {
            ASSERT_EQ(b.det, 8) << "nb=" << nb;
        }
    }
    EXPECT_EQ(highband_det_from_nb(1216), 12);
    EXPECT_EQ(highband_det_from_nb(22528), 16384);
    // Outside its domain the index is capped at the table's end instead of reading past it
    // (-32768 masks to index 0).
    struct Outside { int nb, det; };
    const Outside outside[] = {{22592, 16384}, {32767, 16384}, {-1, 16384}, {-32768, 8}};
    for (const auto &o : outside)
        EXPECT_EQ(highband_det_from_nb(static_cast<Word16>(o.nb)), o.det) << "nb=" << o.nb;
}

// ---- the adaptation step on hand-set records ---------------------------------------

// Record words in field order: d[7], p[3], r[3], b[7], a[3], s, det, nb, sz, sp.
struct AdaptCase {
    const char *name;
    bool low;
    Word16 sign, m;
    Words before, after;
};
const AdaptCase kAdapt[] = {
    {"lower: b at its extremes, r and nb saturate", true, 0, 7,
     {0, 5000, 5000, -5000, 5000, 5000, 5000, 0, 100, -100, 0, 30000, -30000, 0, 32767, 32767, -32768, 32767, 32767, 32767, 0, 8192, -12288, 32000, 16384, 18000, 32000, 0},
     {10228, 10228, 5000, 5000, -5000, 5000, 5000, 32767, 32767, 100, 32767, 32767, 30000, 0, 32767, 32767, -32768, 32767, 32767, 32767, 0, 8352, -12288, 26515, 16384, 18432, 30452, -3937}},
    {"higher: a2 at its upper limit, a1 meets -lim", false, -1, 2,
     {0, -3, 4, -5, 6, -7, 8, 0, -50, -60, 0, -400, 500, 0, 1000, -2000, 3000, -4000, 5000, -6000, 0, -9000, 12288, -300, 2000, 12000, -200, -100},
     {-453, -453, -3, 4, -5, 6, -7, -653, -653, -50, -753, -753, -400, 0, 1124, -2121, 3116, -4113, 5108, -6105, 0, -3072, 12288, -187, 580, 12704, -28, -159}},
    {"lower: zero difference, nb floor, sp saturates", true, 0, 0,
     {0, 0, 7, -7, 0, 9, -9, 0, 0, -1, 0, -32768, 100, 0, -300, 400, -500, 600, -700, 800, 0, 27000, -12288, 32767, 32, 30, 0, 0},
     {0, 0, 0, 7, -7, 0, 9, 0, 0, 0, 32767, 32767, -32768, 0, -299, 398, -499, 597, -698, 796, 0, 27086, -12288, 32765, 32, 0, -2, 32767}},
    {"lower: negative difference, sz saturates low", true, -1, 7,
     {0, -10000, -10000, -10000, -10000, -10000, -10000, 0, -1, 1, 0, -20000, 20000, 0, 32767, 32767, 32767, 32767, 32767, 32767, 0, -500, 700, -32768, 16384, 18432, -32768, 0},
     {-10228, -10228, -10000, -10000, -10000, -10000, -10000, -32768, -32768, -1, -32768, -32768, -20000, 0, 32767, 32767, 32767, 32767, 32767, 32767, 0, -307, 581, -32768, 16384, 18432, -32768, -274}},
    {"higher: 4 a1 saturates to -32768 and negates to 32767", false, 0, 1,
     {0, 2, -3, 4, 0, 0, 1, 0, 40, -30, 0, 300, -200, 0, 500, 400, -300, 200, -100, 50, 0, -9000, 0, 100, 4000, 14000, 60, 40},
     {197, 197, 2, -3, 4, 0, 0, 257, 257, 40, 297, 297, 300, 0, 626, 270, -171, 327, 28, 177, 0, -8773, 127, -151, 804, 13676, 7, -158}},
};

TEST(BandAdapt, HandSetRecords) {
    for (const auto &c : kAdapt) {
        BandState b = from_words(c.before);
        band_adapt(&b, c.sign, c.m, c.low ? kLowParams : kHighParams);
        EXPECT_EQ(words(b), c.after) << c.name;
    }
}

// ---- long runs ---------------------------------------------------------------------

namespace {

// Input with segments of varying level: silence, small and full-scale noise, steady extremes.
struct Source {
    std::mt19937 rng;
    int left = 0, kind = 0, amp = 0;
    explicit Source(unsigned seed) : rng(seed) {}
    int next() {
        if (left == 0) {
            left = std::uniform_int_distribution<int>(1, 400)(rng);
            kind = std::uniform_int_distribution<int>(0, 4)(rng);
            amp = 1 << std::uniform_int_distribution<int>(0, 15)(rng);
        }
        --left;
        switch (kind) {
            case 0: return 0;
            case 1: return 32767;
            case 2: return -32768;
            default: return std::uniform_int_distribution<int>(-amp, amp - 1)(rng);
        }
    }
};

void expect_invariants(const BandState &b, bool low, long n) {
    const int nbMax = low ? 18432 : 22528, detMin = low ? 32 : 8;
    ASSERT_GE(b.nb, 0) << n;
    ASSERT_LE(b.nb, nbMax) << n;
    ASSERT_GE(b.det, detMin) << n;
    ASSERT_LE(b.det, 16384) << n;
    ASSERT_GE(b.a[2], -12288) << n;
    ASSERT_LE(b.a[2], 12288) << n;
    ASSERT_LE(std::abs(b.a[1]), 15360 - b.a[2]) << n;
    ASSERT_EQ(b.d[0], b.d[1]) << n;
    ASSERT_EQ(b.p[0], b.p[1]) << n;
    ASSERT_EQ(b.r[0], b.r[1]) << n;
}

}  // namespace

// Encoder and decoder stay identical sample by sample whatever the decoder mode; the
// mode-2 output is the adaptation difference; the ignored low bits change nothing.
TEST(BandLockstep, LowBandRandomModes) {
    Source src(2024);
    std::mt19937 rng(7);
    BandState enc = low_enc_reset(), dec = low_dec_reset();
    for (long n = 0; n < 300000; ++n) {
        const int code = low_encode(&enc, src.next());
        ASSERT_GE(code, 4) << n;
        const int mode = std::uniform_int_distribution<int>(0, 2)(rng);
        const BandState before = dec;
        const int out = low_decode(&dec, mode, code);
        ASSERT_EQ(words(dec), words(enc)) << "sample " << n << " mode " << mode;
        ASSERT_NO_FATAL_FAILURE(expect_invariants(enc, true, n));
        ASSERT_GE(out, -16384) << n;
        ASSERT_LE(out, 16383) << n;
        if (mode == 2) {
            const int sum = before.s + dec.d[0];
            ASSERT_EQ(out, sum > 16383 ? 16383 : sum < -16384 ? -16384 : sum) << n;
        }
        if (mode > 0 && n % 7 == 0) {
            const int ignored = mode == 1 ? 1 : 3;
            for (int low = 1; low <= ignored; ++low) {
                BandState alt = before;
                ASSERT_EQ(low_decode(&alt, mode, code ^ low), out) << n;
                ASSERT_EQ(words(alt), words(dec)) << n;
            }
        }
    }
}

TEST(BandLockstep, HighBand) {
    Source src(99);
    BandState enc = high_enc_reset(), dec = high_dec_reset();
    for (long n = 0; n < 300000; ++n) {
        const int code = high_encode(&enc, src.next());
        const int out = high_decode(&dec, code);
        ASSERT_EQ(words(dec), words(enc)) << "sample " << n;
        ASSERT_NO_FATAL_FAILURE(expect_invariants(enc, false, n));
        ASSERT_GE(out, -16384) << n;
        ASSERT_LE(out, 16383) << n;
    }
}

// The coders run the same arithmetic as band_adapt with the band's tables.
TEST(BandAdapt, CodersMatchTheSharedStep) {
    Source src(5);
    BandState low = low_enc_reset(), high = high_enc_reset();
    for (long n = 0; n < 20000; ++n) {
        BandState lowRef = low, highRef = high;
        const int lc = low_encode(&low, src.next());
        const SignMag l4 = SIGN_MAG4[static_cast<std::size_t>(lc >> 2)];
        band_adapt(&lowRef, l4.sign, l4.m, kLowParams);
        ASSERT_EQ(words(lowRef), words(low)) << n;
        const int hc = high_encode(&high, src.next() / 2);
        const SignMag h2 = SIGN_MAG2[static_cast<std::size_t>(hc)];
        band_adapt(&highRef, h2.sign, h2.m, kHighParams);
        ASSERT_EQ(words(highRef), words(high)) << n;
    }
}
