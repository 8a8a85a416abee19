// SPDX-License-Identifier: Apache-2.0
// Sub-band ADPCM, one sample per call: the shared adaptation step and the four band coders.
// The encoder's and decoder's frame loops run the same arithmetic a frame at a time
// (frame_kernels.h, band_avx2.h); these per-sample forms serve initialisation, the
// re-synchronisation after a concealed frame and the tests.
#pragma once

#include <cstddef>

#include "basicop/basicop.h"
#include "state/records.h"

namespace g722 {

// The adaptation's limits and leak factors, named once for every form of the band coders:
// the per-sample step here, the frame kernels (frame_kernels.h, band_avx2.h) and the bank's
// lanes. A leak factor f scales by f / 32768: (x f) >> 15.
inline constexpr Word16 LOW_NB_MAX = 18432;        // the lower band's log scale factor: 0 .. LOW_NB_MAX
inline constexpr Word16 HIGH_NB_MAX = 22528;       // the higher band's: 0 .. HIGH_NB_MAX
inline constexpr Word16 LOW_INVLOG_OFF = 64;       // inverse-log table offsets of det by nb >> 6
inline constexpr Word16 HIGH_INVLOG_OFF = 0;
inline constexpr Word16 LOW_DET_RESET = 32;        // det after a reset
inline constexpr Word16 HIGH_DET_RESET = 8;
inline constexpr Word16 LEAK_127_128 = 32512;      // nb and a2 leak by 127/128
inline constexpr Word16 LEAK_255_256 = 32640;      // b[1..6] and a1 leak by 255/256
inline constexpr Word16 A2_LIMIT = 12288;          // |a2| <= A2_LIMIT
inline constexpr Word16 A1_LIMIT = 15360;          // |a1| <= A1_LIMIT - a2
inline constexpr Word16 BAND_OUT_MIN = -16384;     // decoder band outputs: BAND_OUT_MIN .. BAND_OUT_MAX,
inline constexpr Word16 BAND_OUT_MAX = 16383;      // the range the QMF synthesis expects

// Per-band constants of the adaptation step.
struct BandParams {
    const Word16 *iq;  // magnitude table (stored / 8)
    const Word16 *w;   // log-scale-factor increments
    Word16 nbMax;      // upper limit of nb
    Word16 off;        // inverse-log table offset
};

// Adaptation shared by all coders, for the adaptation code's sign (0 or -1) and magnitude index
// m (0..7 lower band, 1..2 higher band) on a band within its invariants (lower band nb
// 0..18432, det 32..16384; higher band nb 0..22528, det 8..16384). Writes d[0..6], nb, det,
// p[0..2], r[0..2], b[1..6], a[1..2], sz, sp and s; b[0] and a[0] stay as they are.
void band_adapt(BandState *band, Word16 sign, Word16 m, const BandParams &params);

// reset = 1 initialises the band (det 32 lower, 8 higher; everything else but sp to 0) and
// ignores the other arguments. Otherwise one sample:
// - lowband_encode: any x; stores the 6-bit code (4..63) in *code and adapts the band.
// - lowband_decode: code 0..63, mode 0, 1, 2 (6, 5, 4 bits); stores the output, limited to
//   -16384..16383, in *out and adapts the band from the code's 4 upper bits.
// - highband_encode: any x; stores the 2-bit code (0..3) in *code and adapts the band.
// - highband_decode: code 0..3; stores the output (-16384..16383) in *out and adapts.
void lowband_encode(Word16 reset, Word16 x, Word16 *code, BandState *band);
void lowband_decode(Word16 reset, Word16 mode, Word16 code, Word16 *out, BandState *band);
void highband_encode(Word16 reset, Word16 x, Word16 *code, BandState *band);
void highband_decode(Word16 reset, Word16 code, Word16 *out, BandState *band);

// Higher-band scale factor (8..16384) from a log scale factor nb in 0..22528; writes nothing.
Word16 highband_det_from_nb(Word16 nb);

}  // namespace g722
