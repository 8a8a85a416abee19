// SPDX-License-Identifier: Apache-2.0
// The last step of every concealed frame: the concealed band pair goes through the same QMF
// synthesis as good frames, so the delay line runs on without a gap, and both ADPCM decoder
// states are bent towards the concealed signal, which the decoder never saw as codes.
#include "plc/resync.h"

#include <algorithm>

#include "state/records.h"
#include "sbadpcm/band.h"
#include "sbadpcm/tables.h"
#include "basicop/checked.h"
#include "basicop/cpu_path.h"
#include "plc/fast_ops.h"
#include "decoder/decode_frame.h"

namespace g722 {

namespace {
constexpr Word16 kMaxPairs = 80;     // one frame
constexpr Word16 kResetCount = 160;  // beyond this much fading both scale factors restart

// The DC-removal filter of the higher band (the decoder's hb_dc_filter), inlined.
inline Word16 dc_filter(Word16 *scaledPrev, Word16 *outPrev, Word16 x) {
    // Positive constants: the two mult_r cannot saturate; the add and sub can.
    const Word16 scaled = mult_r_plain(x, DC_INPUT_SCALE);
    const Word16 y = add(scaled, sub(mult_r_plain(*outPrev, DC_POLE), *scaledPrev));
    *scaledPrev = scaled;
    *outPrev = y;
    return y;
}

// extract_h(L_shl(v, 4)) as v >> 12 saturated: where 16 v fits the two agree, and where it
// does not, v >> 12 lies beyond the 16-bit range on the same side.
inline Word16 shl4_high(Word32 v) {
    return static_cast<Word16>(std::clamp(v >> 12, int32_t{MIN_16}, int32_t{MAX_16}));
}

// The DC-removal filter over the higher band (advancing hpfMem), then the QMF synthesis of
// the n band pairs: a whole frame by the decoder's frame synthesis, a shorter run as two
// 12-tap filters over the frame: the even taps run over the
// differences rl - rh, the odd taps over the sums rl + rh, pair i back on tap i.
// The delay line's eleven older pairs lead the two sequences and its newest eleven pairs
// are written back, as a run of qmf_synthesis_buffered leaves them. Each tap sum stays
// within 12964 * 32768 < 2^29 (the magnitudes of either half of the taps add up to 12964),
// so plain sums equal the L_mac0 chain.
void synthesise(QmfDelay *delay, Word16 hpfMem[2], const Word16 *low, const Word16 *high, Word16 n,
                Word16 *out) {
    if (n == kMaxPairs) {
        // A whole frame (every concealed frame): the filtered higher band into a buffer, then
        // the decoder's frame synthesis over the line.
        Word16 filtered[kMaxPairs];
        hb_dc_filter_frame(hpfMem, high, filtered);
        synthesis_frame(delay, low, filtered, out);
        return;
    }
    constexpr int kOld = 11;
    Word16 diff[kOld + kMaxPairs], sum[kOld + kMaxPairs];
    for (int j = 0; j < kOld; ++j) {
        diff[kOld - 1 - j] = delay->w[2 + 2 * j];
        sum[kOld - 1 - j] = delay->w[3 + 2 * j];
    }
    // Only the synthesis sees the DC-filtered higher band; highHist keeps the unfiltered one.
    Word16 scaledPrev = hpfMem[0], outPrev = hpfMem[1];
    for (int k = 0; k < n; ++k) {
        const Word16 rh = dc_filter(&scaledPrev, &outPrev, high[k]);
        diff[kOld + k] = sub(low[k], rh);
        sum[kOld + k] = add(low[k], rh);
    }
    hpfMem[0] = scaledPrev;
    hpfMem[1] = outPrev;
    // Taps in time order: entry m weights the pair 11 - m back.
    constexpr Word16 kEven[12] = {QMF_COEF[22], QMF_COEF[20], QMF_COEF[18], QMF_COEF[16],
                                  QMF_COEF[14], QMF_COEF[12], QMF_COEF[10], QMF_COEF[8],
                                  QMF_COEF[6],  QMF_COEF[4],  QMF_COEF[2],  QMF_COEF[0]};
    constexpr Word16 kOdd[12] = {QMF_COEF[23], QMF_COEF[21], QMF_COEF[19], QMF_COEF[17],
                                 QMF_COEF[15], QMF_COEF[13], QMF_COEF[11], QMF_COEF[9],
                                 QMF_COEF[7],  QMF_COEF[5],  QMF_COEF[3],  QMF_COEF[1]};
    int32_t E[kMaxPairs], O[kMaxPairs];
    for (int k = 0; k < n; ++k) {
        int32_t e = 0;
        for (int m = 0; m < 12; ++m) e += int32_t{kEven[m]} * diff[k + m];
        E[k] = e;
    }
    for (int k = 0; k < n; ++k) {
        int32_t o = 0;
        for (int m = 0; m < 12; ++m) o += int32_t{kOdd[m]} * sum[k + m];
        O[k] = o;
    }
    for (int k = 0; k < n; ++k) {
        G722_CLAIM(E[k] > -(1 << 29) && E[k] < (1 << 29) && O[k] > -(1 << 29) && O[k] < (1 << 29));
        out[2 * k] = shl4_high(E[k]);
        out[2 * k + 1] = shl4_high(O[k]);
    }
    for (int j = 0; j < kOld; ++j) {
        delay->w[2 + 2 * j] = diff[kOld + n - 1 - j];
        delay->w[3 + 2 * j] = sum[kOld + n - 1 - j];
    }
}

}  // namespace

namespace {

// The DC-removal filter over one frame of count (2..4) channels, the plain recursions of the
// decoder's frame filter side by side, each checked afterwards as that filter checks it and
// run again step by step where a step could have clipped.
template <int N>
G722_ALWAYS_INLINE void dc_filter_frames(Word16 *const *mem, const Word16 *const *x, Word16 *const *y) {
    int32_t scaled[N][kMaxPairs], d[N][kMaxPairs], out[N][kMaxPairs];
    int32_t prev[N];
    for (int c = 0; c < N; ++c) {
        for (int k = 0; k < kMaxPairs; ++k) scaled[c][k] = (int32_t{x[c][k]} * DC_INPUT_SCALE + 16384) >> 15;
        d[c][0] = scaled[c][0] - mem[c][0];
        for (int k = 1; k < kMaxPairs; ++k) d[c][k] = scaled[c][k] - scaled[c][k - 1];
        prev[c] = mem[c][1];
    }
    for (int k = 0; k < kMaxPairs; ++k) {
        for (int c = 0; c < N; ++c) {
            prev[c] = d[c][k] + (static_cast<int32_t>(static_cast<uint32_t>(prev[c]) * uint32_t{DC_POLE} + 16384u) >> 15);
            out[c][k] = prev[c];
        }
    }
    for (int c = 0; c < N; ++c) {
        uint32_t outside = 0;
        for (int k = 0; k < kMaxPairs; ++k)
            outside |= static_cast<uint32_t>(out[c][k] + 32768) | static_cast<uint32_t>(out[c][k] - scaled[c][k] + 32768);
        if (outside <= 0xFFFF) {
            mem[c][0] = static_cast<Word16>(scaled[c][kMaxPairs - 1]);
            mem[c][1] = static_cast<Word16>(out[c][kMaxPairs - 1]);
            for (int k = 0; k < kMaxPairs; ++k) y[c][k] = static_cast<Word16>(out[c][k]);
            continue;
        }
        Word16 mem0 = mem[c][0], mem1 = mem[c][1];
        for (int k = 0; k < kMaxPairs; ++k) y[c][k] = dc_filter(&mem0, &mem1, x[c][k]);
        mem[c][0] = mem0;
        mem[c][1] = mem1;
    }
}

// The frames of count (1..4) channels, side by side from two on (compiled for both paths: the
// loops around the recursion vectorise wider with AVX2).
G722_ALWAYS_INLINE void dc_filter_batch_body(Word16 *const *mem, const Word16 *const *x, Word16 *const *y, int count) {
    switch (count) {
        case 4: dc_filter_frames<4>(mem, x, y); break;
        case 3: dc_filter_frames<3>(mem, x, y); break;
        case 2: dc_filter_frames<2>(mem, x, y); break;
        default: hb_dc_filter_frame(mem[0], x[0], y[0]); break;
    }
}
[[gnu::noinline]] void dc_filter_batch_portable(Word16 *const *mem, const Word16 *const *x, Word16 *const *y, int count) {
    dc_filter_batch_body(mem, x, y, count);
}
#if G722_AVX2_PATH
[[gnu::noinline]] G722_TARGET_AVX2 void dc_filter_batch_avx2(Word16 *const *mem, const Word16 *const *x, Word16 *const *y, int count) {
    dc_filter_batch_body(mem, x, y, count);
}
#endif
void dc_filter_batch(Word16 *const *mem, const Word16 *const *x, Word16 *const *y, int count) {
#if G722_AVX2_PATH
    if (avx2_path_active()) {
        dc_filter_batch_avx2(mem, x, y, count);
        return;
    }
#endif
    dc_filter_batch_portable(mem, x, y, count);
}

// The band states' re-alignment with the concealed signal.
inline void resync_bands(DecoderState *st) {
    ConcealState *cs = &st->conceal;
    // The decoder continues as if the concealed signal had been decoded: the next sample is
    // predicted as the first sample of the continuation, half of it from the zero section.
    BandState *lb = &st->lowBand;
    const Word16 last = cs->lowHist[cs->lowHistLen - 1];
    const Word16 beforeLast = cs->lowHist[cs->lowHistLen - 2];
    const Word16 next = cs->lowCarry[0];
    for (Word16 &d : lb->d) d = 0;
    lb->p[1] = shr(last, 1);
    lb->p[2] = shr(beforeLast, 1);
    lb->r[1] = last;
    lb->r[2] = beforeLast;
    lb->s = next;
    lb->sz = shr(next, 1);

    // Each lost frame halves the higher band's log scale factor, its step size following.
    BandState *hb = &st->highBand;
    hb->nb = shr(hb->nb, 1);
    hb->det = highband_det_from_nb(hb->nb);

    // After a long fade both bands restart from their initial scale factors; short losses keep
    // the lower band's.
    if (cs->highFadeCount > kResetCount) {
        lb->det = 32;
        lb->nb = 0;
        hb->det = 8;
        hb->nb = 0;
    }
}

}  // namespace

void resync_after_conceal(DecoderState *st, const Word16 *low, const Word16 *high, Word16 n,
                          Word16 *out) {
    synthesise(&st->synthesisDelay, st->conceal.hpfMem, low, high, n, out);
    resync_bands(st);
}

void resync_after_conceal_batch(DecoderState *const *st, const Word16 *const *low, const Word16 *const *high,
                                Word16 *const *out, int count) {
    Word16 *mem[4] = {};
    Word16 filtered[4][kMaxPairs];
    Word16 *y[4] = {};
    for (int c = 0; c < count; ++c) {
        mem[c] = st[c]->conceal.hpfMem;
        y[c] = filtered[c];
    }
    dc_filter_batch(mem, high, y, count);
    for (int c = 0; c < count; ++c) {
        synthesis_frame(&st[c]->synthesisDelay, low[c], filtered[c], out[c]);
        resync_bands(st[c]);
    }
}

}  // namespace g722
