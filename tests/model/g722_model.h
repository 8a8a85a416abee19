// SPDX-License-Identifier: Apache-2.0
// The executable model of the codec: every stage written out plainly, step by step, with no
// shortcut taken for speed. The fast library is compared with it word for
// word. Its records have the library's layout word for word, so a state can be copied from
// one to the other at any point. No argument checks: callers pass valid records, modes and
// flags.
//
// This header declares the records, the class values and every stage; the model's operators
// and tables are in model_ops.h and model_tables.h beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace g722_model {

using Word16 = int16_t;
using Word32 = int32_t;

// ---- Records --------------------------------------------------------------------------------

// A QMF delay line: pair i (i pairs back) in w[2i], w[2i+1]; pair 0 is scratch within a call.
struct QmfDelay {
    Word16 w[24];
};

// One sub-band's ADPCM state; the delay lines d, p, r are newest first.
struct BandState {
    Word16 d[7];  // quantised difference
    Word16 p[3];  // partial reconstructed signal
    Word16 r[3];  // reconstructed signal
    Word16 b[7];  // zero-predictor coefficients, b[0] unused
    Word16 a[3];  // pole-predictor coefficients, a[0] unused
    Word16 s;     // signal estimate for the next sample
    Word16 det;   // quantiser scale factor
    Word16 nb;    // logarithmic scale factor
    Word16 sz;    // zero-section prediction
    Word16 sp;    // pole-section prediction
};

// The concealment block at the end of the decoder state.
struct ConcealState {
    Word16 prevLost;       // 1 if the previous frame was concealed
    Word16 frameLen;       // 80
    Word16 lowHistLen;     // 297
    Word16 excHistLen;     // 289
    Word16 lagGuard;       // 2
    Word16 lowHist[297];   // lower band, oldest first; 217..296 the latest frame
    Word16 excHist[289];   // excitation, oldest first
    Word16 highHist[160];  // higher band, oldest first; 80..159 the latest frame
    Word16 sigClass;
    Word16 pitchLag;
    Word16 goodCount;      // 0 while the last frame was concealed, 80 otherwise
    Word16 lowCarry[80];   // concealed lower-band continuation, attenuated
    Word16 hpfCount;       // DC-removal filter activity counter
    Word16 hpfMem[2];      // previous scaled input, previous output
    Word16 lowFadeCount;
    Word16 highFadeCount;
    Word16 fadeStep;
    Word16 fadeDec1;
    Word16 fadeDec2;
    Word16 fadeDec3;
    Word16 lowGain;
    Word16 highGain;
    Word16 lpc[9];         // Q12; lpc[0] = 4096 once an analysis has run
    Word16 synthMem[8];    // last 8 synthesised lower-band samples, oldest first
};

struct EncoderState {
    QmfDelay analysisDelay;
    BandState lowBand;
    BandState highBand;
};

struct DecoderState {
    QmfDelay analysisDelay;  // zero; the decoder never uses it
    BandState lowBand;
    BandState highBand;
    QmfDelay synthesisDelay;
    ConcealState conceal;
};

static_assert(sizeof(QmfDelay) == 24 * 2);
static_assert(sizeof(BandState) == 28 * 2);
static_assert(offsetof(BandState, p) == 7 * 2 && offsetof(BandState, r) == 10 * 2);
static_assert(offsetof(BandState, b) == 13 * 2 && offsetof(BandState, a) == 20 * 2);
static_assert(offsetof(BandState, s) == 23 * 2 && offsetof(BandState, sp) == 27 * 2);
static_assert(sizeof(ConcealState) == 862 * 2);
static_assert(offsetof(ConcealState, lowHist) == 5 * 2);
static_assert(offsetof(ConcealState, excHist) == 302 * 2);
static_assert(offsetof(ConcealState, highHist) == 591 * 2);
static_assert(offsetof(ConcealState, sigClass) == 751 * 2);
static_assert(offsetof(ConcealState, lowCarry) == 754 * 2);
static_assert(offsetof(ConcealState, hpfCount) == 834 * 2);
static_assert(offsetof(ConcealState, lowGain) == 843 * 2);
static_assert(offsetof(ConcealState, lpc) == 845 * 2);
static_assert(offsetof(ConcealState, synthMem) == 854 * 2);
static_assert(sizeof(EncoderState) == 80 * 2);
static_assert(sizeof(DecoderState) == 966 * 2);
static_assert(offsetof(DecoderState, synthesisDelay) == 80 * 2);
static_assert(offsetof(DecoderState, conceal) == 104 * 2);
static_assert(std::is_trivially_copyable_v<EncoderState> && std::is_trivially_copyable_v<DecoderState>);

inline constexpr Word16 CLASS_PERIODIC = 0;
inline constexpr Word16 CLASS_ZERO_CROSSING = 1;
inline constexpr Word16 CLASS_TRANSIENT = 3;
inline constexpr Word16 CLASS_MIXED = 5;
inline constexpr Word16 CLASS_HIGHBAND = 7;

// ---- The codec's frame functions (without the argument checks) ------------------------------

void encoder_init(EncoderState *st);
// 160 samples -> 80 bytes.
void encoder_proc(const Word16 *in, unsigned char *out, EncoderState *st);
void decoder_init(DecoderState *st);
// 80 bytes -> 160 samples in mode 0, 1 or 2; with erased = 1, 160 concealed samples.
void decoder_proc(const unsigned char *in, Word16 *out, Word16 mode, Word16 erased, DecoderState *st);

// ---- QMF filters ----------------------------------------------------------------------------

// reset = 1 zeroes the line; otherwise splits the input pair (xOld earlier, xNew later).
void qmf_analysis(Word16 reset, Word16 xNew, Word16 xOld, Word16 *xl, Word16 *xh, QmfDelay *delay);
// One band pair to two output samples, y0 the earlier; advances the line by one pair.
void qmf_synthesis(Word16 rl, Word16 rh, Word16 *y0, Word16 *y1, QmfDelay *delay);
// The same filter on a working buffer: the pair goes below *cursor (two words down), the two
// outputs to *outCursor (two samples up).
void qmf_synthesis_buffered(Word16 rl, Word16 rh, Word16 **cursor, Word16 **outCursor);

// ---- Band coders ----------------------------------------------------------------------------

// Per-band constants of the adaptation step.
struct BandParams {
    const Word16 *iq;  // adaptation magnitudes, stored divided by 8
    const Word16 *w;   // log-scale-factor increments
    Word16 nbMax;      // upper limit of nb
    Word16 off;        // offset into INVLOG
};
void band_adapt(BandState *band, Word16 sign, Word16 m, const BandParams &params);

// reset = 1 initialises the band; otherwise codes one sample. The encoders work on the
// encoder record's band, the decoders on the decoder record's.
void lowband_encode(Word16 reset, Word16 x, Word16 *code, EncoderState *st);
void lowband_decode(Word16 reset, Word16 mode, Word16 code, Word16 *out, DecoderState *st);
void highband_encode(Word16 reset, Word16 x, Word16 *code, EncoderState *st);
void highband_decode(Word16 reset, Word16 code, Word16 *out, DecoderState *st);
// Higher-band scale factor for a log scale factor nb in 0..22528.
Word16 highband_det_from_nb(Word16 nb);

// ---- Good frames ----------------------------------------------------------------------------

// n code bytes to 2n samples; returns 2n.
Word16 decode_frame(const unsigned char *in, Word16 *out, Word16 mode, Word16 n, DecoderState *st);
// One sample of the higher-band DC-removal filter.
Word16 hb_dc_filter(Word16 hpfMem[2], Word16 x);

// ---- Concealment ----------------------------------------------------------------------------

// Initial values; the caller has zeroed the whole decoder state.
void conceal_init(Word16 frameLen, DecoderState *st);
// n words in ascending order (nothing for n <= 0); an overlapping copy upwards repeats.
void copy_words(const Word16 *src, Word16 *dst, Word16 n);

// LPC analysis, m in 1..8, n in m + 1..80.
void lpc_autocorr(const Word16 *x, Word16 *r_hi, Word16 *r_lo, Word16 m, Word16 n);
void lpc_lag_window(Word16 *r_hi, Word16 *r_lo, Word16 m);
// *unstable = 1 and a[] untouched when the recursion stops early.
void lpc_levinson(const Word16 *r_hi, const Word16 *r_lo, Word16 *unstable, Word16 m, Word16 *a);
void lpc_analysis(ConcealState *cs);

// Pitch: the pre-filter step and the lag (16..142) of 288 samples, correlation in *corr.
Word16 pitch_prefilter(Word16 *x1, Word16 *y1_hi, Word16 *y1_lo, Word16 x);
Word16 pitch_estimate(const Word16 *x, Word16 *corr);

// Analysis of the first lost frame, the residual, the class.
void analyze_history(DecoderState *st);
void lpc_residual(ConcealState *cs);
Word16 classify_signal(Word16 corr, Word16 nbLow, Word16 nbHigh, const Word16 *lowHist,
                       Word16 lowHistLen, Word16 *excHist, Word16 excHistLen, Word16 *pitchLag);

// Concealed band signals.
void extrapolate_low(ConcealState *cs, Word16 *out, Word16 n);
void synth_run(ConcealState *cs, Word16 *exc, Word16 *y, Word16 n, Word16 *altSign);
Word16 pitch_pick(const Word16 *p, Word16 lag, Word16 *altSign);
void lpc_synth_sample(Word16 order, const Word16 *a, const Word16 *x, Word16 *y);
void update_exc_hist(ConcealState *cs, const Word16 *src, Word16 n);
Word16 *replay_high(ConcealState *cs);

// Gains.
void fade_gain_step(Word16 *count, Word16 dec1, Word16 dec2, Word16 dec3, Word16 *gain);
void fade_ramp(ConcealState *cs, const Word16 *src, Word16 *dst, Word16 n, Word16 *count, Word16 *gain);
void fade_linear(ConcealState *cs, Word16 dec, const Word16 *src, Word16 *dst, Word16 *count, Word16 *gain);

// The erased-frame driver (returns 160) and the re-synchronisation it ends with.
Word16 conceal_frame(Word16 *out, DecoderState *st);
void resync_after_conceal(DecoderState *st, const Word16 *low, const Word16 *high, Word16 n, Word16 *out);

}  // namespace g722_model
