// SPDX-License-Identifier: Apache-2.0
// Lookup tables of the frame kernels, all derived at compile time from the coding tables:
// each replaces a search or a chain of steps by one read. Read-only, shared by all instances.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sbadpcm/band.h"
#include "sbadpcm/tables.h"

namespace g722::frame {

// Entries of the scale-factor tables by j = nb >> 6: 0 .. 288 lower band, 0 .. 352 higher.
inline constexpr std::size_t LOW_DET_ENTRIES = LOW_NB_MAX / 64 + 1;
inline constexpr std::size_t HIGH_DET_ENTRIES = HIGH_NB_MAX / 64 + 1;

// Signed quantised difference dq (the magnitude times 8, negated for sign -1) and
// log-factor increment, indexed by the adaptation code itself (4-bit lower, 2-bit higher).
struct AdaptCode {
    Word16 dq;
    Word16 w;
};

namespace detail {

template <std::size_t N>
constexpr std::array<AdaptCode, N> adapt_codes(const std::array<SignMag, N> &sm, const Word16 *iq,
                                               const Word16 *w) {
    std::array<AdaptCode, N> t{};
    for (std::size_t c = 0; c < N; ++c) {
        const Word16 mag = static_cast<Word16>(iq[sm[c].m] * 8);
        t[c] = AdaptCode{sm[c].sign < 0 ? static_cast<Word16>(-mag) : mag, w[sm[c].m]};
    }
    return t;
}

// Scale factor det = 4 (INVLOG[j + off] + 1) by j = nb >> 6, for j = 0 .. last.
template <std::size_t N>
constexpr std::array<Word16, N> det_by_index(std::size_t off) {
    std::array<Word16, N> t{};
    for (std::size_t j = 0; j < N; ++j) t[j] = static_cast<Word16>((INVLOG[j + off] + 1) * 4);
    return t;
}

// Signed output difference of the lower-band decoder by mode (0, 1, 2) and full 6-bit code.
constexpr std::array<std::array<Word16, 64>, 3> output_dq() {
    std::array<std::array<Word16, 64>, 3> t{};
    for (std::size_t c = 0; c < 64; ++c) {
        const SignMag s6 = SIGN_MAG6[c], s5 = SIGN_MAG5[c >> 1], s4 = SIGN_MAG4[c >> 2];
        const Word16 v6 = static_cast<Word16>(IQ6[s6.m] * 8);
        const Word16 v5 = static_cast<Word16>(IQ5[s5.m] * 8);
        const Word16 v4 = static_cast<Word16>(IQ4[s4.m] * 8);
        t[0][c] = s6.sign < 0 ? static_cast<Word16>(-v6) : v6;
        t[1][c] = s5.sign < 0 ? static_cast<Word16>(-v5) : v5;
        t[2][c] = s4.sign < 0 ? static_cast<Word16>(-v4) : v4;
    }
    return t;
}

// Number of decision levels Q6[1 .. 29] at or below t, for t = 0 .. Q6[29].
constexpr std::array<std::uint8_t, 2920> levels_at_or_below() {
    std::array<std::uint8_t, 2920> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        std::uint8_t n = 0;
        for (std::size_t k = 1; k <= 29; ++k) n = static_cast<std::uint8_t>(n + (Q6[k] <= static_cast<Word16>(v)));
        t[v] = n;
    }
    return t;
}

// ceil(2^41 / det) for each lower-band scale factor: with it, floor(y / det) for any
// y < 2^27 is (y * recip) >> 41 exactly (the error of the rounded-up reciprocal,
// below det / 2^41 per unit of y, stays below 1 / det over the whole range).
constexpr std::array<std::uint64_t, LOW_DET_ENTRIES> reciprocals(const std::array<Word16, LOW_DET_ENTRIES> &det) {
    std::array<std::uint64_t, LOW_DET_ENTRIES> t{};
    for (std::size_t j = 0; j < t.size(); ++j) {
        const auto d = static_cast<std::uint64_t>(det[j]);
        t[j] = ((std::uint64_t{1} << 41) + d - 1) / d;
    }
    return t;
}

}  // namespace detail

inline constexpr std::array<AdaptCode, 16> ADAPT_LOW = detail::adapt_codes(SIGN_MAG4, IQ4, WL);
inline constexpr std::array<AdaptCode, 4> ADAPT_HIGH = detail::adapt_codes(SIGN_MAG2, IQ2, WH);

// det by j = nb >> 6, nb within 0 .. LOW_NB_MAX (lower band) or 0 .. HIGH_NB_MAX (higher band).
inline constexpr std::array<Word16, LOW_DET_ENTRIES> DET_LOW = detail::det_by_index<LOW_DET_ENTRIES>(LOW_INVLOG_OFF);
inline constexpr std::array<Word16, HIGH_DET_ENTRIES> DET_HIGH = detail::det_by_index<HIGH_DET_ENTRIES>(HIGH_INVLOG_OFF);
inline constexpr std::array<std::uint64_t, LOW_DET_ENTRIES> RECIP_LOW = detail::reciprocals(DET_LOW);

inline constexpr std::array<std::array<Word16, 64>, 3> OUTPUT_DQ = detail::output_dq();

// Lower-band encoder: quantiser interval from the level bound t = floor((4096 (wd + 1) - 1) / det).
inline constexpr std::array<std::uint8_t, 2920> LEVELS_AT_OR_BELOW = detail::levels_at_or_below();
inline constexpr Word32 LEVEL_BOUND_MAX = 2919;

// Higher-band encoder threshold (4512 det) >> 15 by j = nb >> 6.
inline constexpr std::array<Word16, HIGH_DET_ENTRIES> THRESHOLD_HIGH = [] {
    std::array<Word16, HIGH_DET_ENTRIES> t{};
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<Word16>((4512 * Word32{DET_HIGH[j]}) >> 15);
    return t;
}();

// 6-bit lower-band code by quantiser interval, non-negative difference first, then negative.
inline constexpr std::array<std::uint8_t, 60> LOW_CODE = [] {
    std::array<std::uint8_t, 60> t{};
    for (std::size_t i = 0; i < 30; ++i) {
        t[i] = static_cast<std::uint8_t>(ILP[i]);
        t[30 + i] = static_cast<std::uint8_t>(ILN[i]);
    }
    return t;
}();

// The adaptation inputs of both bands for one pair of adaptation codes, already spread as the
// AVX2 band step takes them: dq and w of the lower band in words 0..7, of the higher band in
// words 8..15.
struct alignas(32) SpreadAdapt {
    Word16 dq[16];
    Word16 w[16];
};

// Everything one code byte gives the AVX2 decoder, by mode and byte, in 16 bytes that the
// decoder reads into both halves of one register: words 0, 1, 2 are the lower band's
// log-factor increment w and adaptation dq (from bits 2-5) and its output difference in the
// mode, words 3, 4 the higher band's w and dq (bits 6-7), the others 0. The higher band's w
// thus lands in word DECODE_HIGH_W of the high half, where the band step reads its log factor.
inline constexpr int DECODE_HIGH_W = 3;
struct alignas(16) DecodeEntry {
    Word16 v[8];
};
inline constexpr std::array<std::array<DecodeEntry, 256>, 3> DECODE_BYTE = [] {
    std::array<std::array<DecodeEntry, 256>, 3> t{};
    for (std::size_t mode = 0; mode < 3; ++mode) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const AdaptCode low = ADAPT_LOW[(byte & 63) >> 2], high = ADAPT_HIGH[byte >> 6];
            t[mode][byte] = DecodeEntry{{low.w, low.dq, OUTPUT_DQ[mode][byte & 63], high.w, high.dq, 0, 0, 0}};
        }
    }
    return t;
}();

// The lower-band encoder's magnitude limit for a scale factor det: the smallest wd whose level
// bound floor((4096 wd + 4095) / det) reaches LEVEL_BOUND_MAX (the outer interval), at most
// 32767. Every wd at or above it lies in the outer interval, so limiting wd to it changes no
// code, and the bound of the limited wd stays below LOW_BOUND_ENTRIES.
constexpr Word32 low_wd_limit(Word32 det) {
    // 4096 wd + 4095 >= 2919 det, i.e. wd >= ceil((2919 det - 4095) / 4096) = floor(2919 det / 4096).
    const Word32 w = (LEVEL_BOUND_MAX * det) / 4096;
    return w > 32767 ? 32767 : w;
}
inline constexpr std::array<Word16, LOW_DET_ENTRIES> LOW_WD_LIMIT = [] {
    std::array<Word16, LOW_DET_ENTRIES> t{};
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = static_cast<Word16>(low_wd_limit(DET_LOW[j]));
    return t;
}();
static_assert([] {
    for (std::size_t j = 0; j < DET_LOW.size(); ++j) {
        const Word32 w = LOW_WD_LIMIT[j], det = DET_LOW[j];
        if ((4096 * w + 4095) / det < LEVEL_BOUND_MAX || (w > 0 && (4096 * (w - 1) + 4095) / det >= LEVEL_BOUND_MAX))
            return false;
    }
    return true;
}());
// One more than the largest bound a limited wd gives (the bound of the limit itself, whose
// excess over LEVEL_BOUND_MAX is below 4096 / det + 1).
inline constexpr std::size_t LOW_BOUND_ENTRIES = [] {
    std::size_t most = 0;
    for (std::size_t j = 0; j < DET_LOW.size(); ++j) {
        const auto b = static_cast<std::size_t>((4096 * LOW_WD_LIMIT[j] + 4095) / DET_LOW[j]);
        most = b > most ? b : most;
    }
    return most + 1;
}();

// The lower-band encoder's quantiser interval n = LEVELS_AT_OR_BELOW[min(t, 2919)] (0 .. 29)
// straight from the level bound t (0 .. LOW_BOUND_ENTRIES - 1), as the class c = 2 (n + 2)
// (4 .. 62): its bits 3-5 are the interval's adaptation group g = (n + 2) / 4 (0 .. 7), and
// the intervals of one group share the 4-bit adaptation code (code >> 2) on each side of
// zero. Both sides read the same entry.
constexpr std::size_t low_class(std::size_t n) { return 2 * (n + 2); }
inline constexpr std::size_t LOW_GROUP_MASK = 0x38;
inline constexpr std::array<std::uint8_t, LOW_BOUND_ENTRIES> LOW_CLASS_BY_BOUND = [] {
    std::array<std::uint8_t, LOW_BOUND_ENTRIES> t{};
    for (std::size_t v = 0; v < LOW_BOUND_ENTRIES; ++v)
        t[v] = static_cast<std::uint8_t>(low_class(LEVELS_AT_OR_BELOW[v < 2919 ? v : 2919]));
    return t;
}();
static_assert([] {
    for (const std::uint8_t c : LOW_CLASS_BY_BOUND)
        if (c < 4 || c > 62) return false;
    return true;
}());

// What the AVX2 encoder reads with a class c, from one base moved by LOW_SIDE_BYTES for a
// negative lower-band difference and by LOW_HIGH_BYTES times the higher code: the adaptation
// inputs of both bands at 8 (c & LOW_GROUP_MASK) = 64 g, and the whole code byte (6-bit
// lower code, higher code in bits 6-7) at LOW_CODE_OFFSET + c. Codes and rows keep the same
// strides; the code bytes past the first 64 of each higher code are never read.
inline constexpr std::size_t LOW_HIGH_BYTES = 8 * sizeof(SpreadAdapt);
inline constexpr std::size_t LOW_SIDE_BYTES = 4 * LOW_HIGH_BYTES;
struct alignas(64) LowEncodeTable {
    SpreadAdapt rows[2][4][8];                  // side (non-negative difference first), higher code, group
    std::uint8_t code[2][4][LOW_HIGH_BYTES];    // side, higher code, class
};
inline constexpr std::size_t LOW_CODE_OFFSET = offsetof(LowEncodeTable, code);
static_assert(sizeof(SpreadAdapt) == 64 && offsetof(LowEncodeTable, rows[1]) == LOW_SIDE_BYTES &&
              offsetof(LowEncodeTable, rows[0][1]) == LOW_HIGH_BYTES && LOW_CODE_OFFSET == 2 * LOW_SIDE_BYTES);
inline constexpr LowEncodeTable LOW_ENCODE = [] {
    LowEncodeTable t{};
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t n = 0; n < 30; ++n) {
            const std::size_t c = low_class(n);
            const std::uint8_t code = LOW_CODE[30 * side + n];
            const AdaptCode low = ADAPT_LOW[code >> 2];
            for (std::size_t high = 0; high < 4; ++high) {
                t.code[side][high][c] = static_cast<std::uint8_t>(code | high << 6);
                SpreadAdapt &e = t.rows[side][high][(c & LOW_GROUP_MASK) >> 3];
                for (std::size_t i = 0; i < 8; ++i) {
                    e.dq[i] = low.dq;
                    e.w[i] = low.w;
                    e.dq[8 + i] = ADAPT_HIGH[high].dq;
                    e.w[8 + i] = ADAPT_HIGH[high].w;
                }
            }
        }
    }
    return t;
}();
// Every interval of a group has the group's 4-bit adaptation code, on both sides, so each
// interval finds its own adaptation inputs in its group's row.
static_assert([] {
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t n = 0; n < 30; ++n) {
            const AdaptCode low = ADAPT_LOW[LOW_CODE[30 * side + n] >> 2];
            const SpreadAdapt &e = LOW_ENCODE.rows[side][0][(n + 2) / 4];
            if (e.dq[0] != low.dq || e.w[0] != low.w || (low_class(n) & LOW_GROUP_MASK) != 8 * ((n + 2) / 4))
                return false;
        }
    }
    return true;
}());

}  // namespace g722::frame
