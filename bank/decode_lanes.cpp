// SPDX-License-Identifier: Apache-2.0
// The decoder's lane kernel: one good frame of sixteen channels, each in a 16-bit lane,
// ordinary frames and transition frames (the first good frame after a concealed one) mixed.
#include "bank/lanes.h"

#include "g722_api.h"

#if G722_BANK_LANES

#include "bank/simd16.h"
#include "decoder/decode_frame.h"
#include "state/layout.h"

namespace g722 {
namespace {

using namespace simd16;

// The lower band's output difference by mode * 64 + code: +-IQ6/IQ5/IQ4[m] * 8.
struct DecodeTables {
    int32_t lowOut[3 * 64];
};

constexpr DecodeTables make_decode_tables() {
    DecodeTables t{};
    for (int c = 0; c < 64; ++c) {
        const auto u = static_cast<std::size_t>(c);
        const SignMag s6 = SIGN_MAG6[u], s5 = SIGN_MAG5[u >> 1], s4 = SIGN_MAG4[u >> 2];
        const int v6 = IQ6[static_cast<std::size_t>(s6.m)] * 8, v5 = IQ5[static_cast<std::size_t>(s5.m)] * 8,
                  v4 = IQ4[static_cast<std::size_t>(s4.m)] * 8;
        t.lowOut[c] = s6.sign < 0 ? -v6 : v6;
        t.lowOut[64 + c] = s5.sign < 0 ? -v5 : v5;
        t.lowOut[128 + c] = s4.sign < 0 ? -v4 : v4;
    }
    return t;
}

constexpr DecodeTables kTables = make_decode_tables();

constexpr int kPairs = static_cast<int>(layout::FRAME_PAIRS);
constexpr int kOlder = 10;  // pairs of the synthesis line older than the frame, in the sums

// Coefficients of two taps four words apart, as the two halves of a 32-bit word.
constexpr int32_t tap_pair(int i) { return word_pair(QMF_COEF[i], QMF_COEF[i + 2]); }

__attribute__((target("avx2"))) void decode_group(const DecodeLane *const (&lanes)[kGroup]) {
    alignas(32) Word16 on[kGroup], trans[kGroup], mode64[kGroup], m0s[kGroup], m1s[kGroup];
    GoodFrame frames[kGroup];
    for (int i = 0; i < kGroup; ++i) {
        DecoderState *st = lanes[i]->st;
        ConcealState *cs = &st->conceal;
        // The frame's bookkeeping is the single-channel decoder's own: the histories move,
        // the DC filter's counter steps, and the frame's kind is told. A transition frame
        // filters the higher band whatever the counter says.
        frames[i] = good_frame_start(cs);
        trans[i] = frames[i].transition ? -1 : 0;
        on[i] = frames[i].transition || frames[i].counterOn ? -1 : 0;
        mode64[i] = static_cast<Word16>(lanes[i]->mode * 64);
        m0s[i] = cs->hpfMem[0];
        m1s[i] = cs->hpfMem[1];
    }

    // Words 24..103 of every lane's record: lowBand, highBand and synthesisDelay.
    Word16 *rec[kGroup];
    for (int i = 0; i < kGroup; ++i) rec[i] = reinterpret_cast<Word16 *>(lanes[i]->st);
    constexpr int kFirst = static_cast<int>(layout::LOW_BAND_OFFSET);
    constexpr int kLine = static_cast<int>(layout::SYNTHESIS_DELAY_OFFSET - layout::LOW_BAND_OFFSET);
    static_assert(layout::HIGH_BAND_OFFSET - layout::LOW_BAND_OFFSET == 28 && kLine == 56);
    V words[80];
    load_words<5>(rec, kFirst, words);
    BandLanes loRec, hiRec;
    band_from_words(loRec, &words[0]);
    band_from_words(hiRec, &words[28]);
    BandWindow<kPairs> lo, hi;
    lo.from(loRec);
    hi.from(hiRec);
    const V filterOn = _mm256_load_si256(reinterpret_cast<const V *>(on));
    bool anyOn = false, allOn = true;
    for (int i = 0; i < kGroup; ++i) {
        anyOn = anyOn || on[i] != 0;
        allOn = allOn && on[i] != 0;
    }
    const V transition = _mm256_load_si256(reinterpret_cast<const V *>(trans));
    bool anyTransition = false;
    for (int i = 0; i < kGroup; ++i) anyTransition = anyTransition || trans[i] != 0;
    const V modeBase = _mm256_load_si256(reinterpret_cast<const V *>(mode64));
    V m0 = _mm256_load_si256(reinterpret_cast<const V *>(m0s));
    V m1 = _mm256_load_si256(reinterpret_cast<const V *>(m1s));

    // The code bytes, two to a 16-bit word: word j of every lane's frame (bytes 2j, 2j + 1)
    // in codes[j], from words 0-15, 16-31 and 24-39 (the last block overlaps the second).
    V codes[kPairs / 2];
    for (int block = 0; block < 3; ++block) {
        const int at = block < 2 ? 16 * block : 24;
        V r[16];
        for (int i = 0; i < kGroup; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const V *>(lanes[i]->in + 2 * at));
        transpose16(r);
        for (int j = block < 2 ? 0 : 8; j < 16; ++j) codes[at + j] = r[j];
    }

    // Transition lanes: their concealed continuations lowCarry[0..79], word k of every lane
    // in carry[k] (the other lanes' words are not used).
    V carry[kPairs];
    if (anyTransition) {
        for (int block = 0; block < kPairs / 16; ++block) {
            V r[16];
            for (int i = 0; i < kGroup; ++i)
                r[i] = _mm256_loadu_si256(reinterpret_cast<const V *>(&lanes[i]->st->conceal.lowCarry[16 * block]));
            transpose16(r);
            for (int j = 0; j < 16; ++j) carry[16 * block + j] = r[j];
        }
    }

    // The synthesis line, newest first: ev / od are the even- and odd-tap words of each pair
    // (16 lanes), pe / po the pairs (word, next older word) interleaved for the multiply-adds,
    // by step: step kOlder + k is pair k of this frame, steps below it are older pairs.
    V ev[kOlder + kPairs + 1], od[kOlder + kPairs + 1];
    V pe[kOlder + kPairs][2], po[kOlder + kPairs][2];
    {
        // Older words of each lane's line: w[2m] and w[2m + 1] hold pair m (m = 1..11).
        for (int age = 1; age <= kOlder + 1; ++age) {
            ev[kOlder + 1 - age] = words[kLine + 2 * age];
            od[kOlder + 1 - age] = words[kLine + 2 * age + 1];
        }
        // ev[0] is pair 11 back, ev[kOlder] pair 1 back; the interleaved pair at step s is
        // (word of step s, word of step s - 1).
        for (int s = 1; s <= kOlder; ++s) {
            pe[s - 1][0] = _mm256_unpacklo_epi16(ev[s], ev[s - 1]);
            pe[s - 1][1] = _mm256_unpackhi_epi16(ev[s], ev[s - 1]);
            po[s - 1][0] = _mm256_unpacklo_epi16(od[s], od[s - 1]);
            po[s - 1][1] = _mm256_unpackhi_epi16(od[s], od[s - 1]);
        }
    }

    V rl[kPairs], rh[kPairs], y[kPairs][2];
    const V mask63 = k16(63);
    for (int k = 0; k < kPairs; ++k) {
        const V byte = (k & 1) ? _mm256_srli_epi16(codes[k >> 1], 8) : _mm256_and_si256(codes[k >> 1], k16(0xFF));
        const V il = _mm256_and_si256(byte, mask63);
        const V ih = _mm256_srli_epi16(byte, 6);

        // Lower band: output from 6, 5 or 4 bits, adaptation from the 4 most significant.
        const V vl = lookup32(kTables.lowOut, add16(modeBase, il));
        V outL = limit_output(adds(lo.s, mul_q15(lo.det, vl)));
        const V il4 = byte_index(_mm256_srli_epi16(il, 2));
        adapt<true>(lo, lookup16(kAdapt.lowDq, il4), lookup16(kAdapt.lowW, il4));

        // Transition lanes play the continuation and cross-fade into the decoded band with the
        // decoder's weights (TRANSITION_FADE: add(mult(rl, w), mult(carry, 32767 - w))); both
        // lie within 0..32767, so neither mult saturates and each is (a b) >> 15; add(0, x) is x.
        if (__builtin_expect(anyTransition, 0)) {
            const V faded = adds(mul_q15(outL, k16(TRANSITION_FADE.decoded[k])),
                                 mul_q15(carry[k], k16(TRANSITION_FADE.carry[k])));
            outL = pick(outL, faded, transition);
        }

        // Higher band, then the DC-removal filter where it is on.
        // |dq| <= 7408 here, so 2 dq fits and (det dq) >> 15 is the high half of det 2 dq;
        // the output difference is the adaptation's d0.
        const V ihx = index4(ih);
        const V dh = _mm256_mulhi_epi16(hi.det, lookup4(kAdapt.highDq2x, ihx));
        V outH = limit_output(adds(hi.s, dh));
        adapt_d0<false>(hi, dh, lookup4(kAdapt.highWx, ihx));
        if (anyOn) {
            // mult_r(x, c) is the rounded high-half multiply.
            const V scaled = _mm256_mulhrs_epi16(outH, k16(DC_INPUT_SCALE));
            const V yv = adds(scaled, subs(_mm256_mulhrs_epi16(m1, k16(DC_POLE)), m0));
            if (allOn) {
                m0 = scaled;
                m1 = yv;
                outH = yv;
            } else {
                m0 = pick(m0, scaled, filterOn);
                m1 = pick(m1, yv, filterOn);
                outH = pick(outH, yv, filterOn);
            }
        }
        rl[k] = outL;
        rh[k] = outH;

        // QMF synthesis: the even- and odd-tap sums over the newest twelve pairs, two taps per
        // multiply-add; each sum stays below 2^29, and extract_h(L_shl(sum, 4)) is
        // clamp16(sum >> 12), which the saturating pack gives.
        const int s = kOlder + 1 + k;
        ev[s] = subs(outL, outH);
        od[s] = adds(outL, outH);
        pe[s - 1][0] = _mm256_unpacklo_epi16(ev[s], ev[s - 1]);
        pe[s - 1][1] = _mm256_unpackhi_epi16(ev[s], ev[s - 1]);
        po[s - 1][0] = _mm256_unpacklo_epi16(od[s], od[s - 1]);
        po[s - 1][1] = _mm256_unpackhi_epi16(od[s], od[s - 1]);
        V sums[2][2];
        for (int half = 0; half < 2; ++half) {
            V e = _mm256_setzero_si256(), o = _mm256_setzero_si256();
            for (int j = 0; j < 6; ++j) {
                e = _mm256_add_epi32(e, _mm256_madd_epi16(pe[s - 1 - 2 * j][half], _mm256_set1_epi32(tap_pair(4 * j))));
                o = _mm256_add_epi32(o, _mm256_madd_epi16(po[s - 1 - 2 * j][half], _mm256_set1_epi32(tap_pair(4 * j + 1))));
            }
            sums[0][half] = _mm256_srai_epi32(e, 12);
            sums[1][half] = _mm256_srai_epi32(o, 12);
        }
        const V y0 = _mm256_packs_epi32(sums[0][0], sums[0][1]);
        const V y1 = _mm256_packs_epi32(sums[1][0], sums[1][1]);
        // packs keeps the unpack order within each half: y0, y1 are in natural lane order.
        y[k][0] = _mm256_unpacklo_epi16(y0, y1);
        y[k][1] = _mm256_unpackhi_epi16(y0, y1);
    }

    lo.to(loRec);
    hi.to(hiRec);
    band_to_words(loRec, &words[0]);
    band_to_words(hiRec, &words[28]);
    // The line after the frame: w[2], w[3] the newest pair, ..., w[22], w[23] pair 10 back;
    // w[0], w[1] keep the newest pair, as the per-pair filter leaves them.
    const int newest = kOlder + kPairs;
    // A transition frame's buffered synthesis leaves w[0], w[1] as they were.
    words[kLine] = anyTransition ? pick(ev[newest], words[kLine], transition) : ev[newest];
    words[kLine + 1] = anyTransition ? pick(od[newest], words[kLine + 1], transition) : od[newest];
    for (int age = 0; age <= kOlder; ++age) {
        words[kLine + 2 + 2 * age] = ev[newest - age];
        words[kLine + 3 + 2 * age] = od[newest - age];
    }
    store_words<5>(rec, kFirst, words);
    {
        alignas(32) Word16 m0o[16], m1o[16];
        _mm256_store_si256(reinterpret_cast<V *>(m0o), m0);
        _mm256_store_si256(reinterpret_cast<V *>(m1o), m1);
        for (int i = 0; i < kGroup; ++i) {
            lanes[i]->st->conceal.hpfMem[0] = m0o[i];
            lanes[i]->st->conceal.hpfMem[1] = m1o[i];
        }
    }

    // Histories and output, each lane's values made contiguous by transposition.
    Word16 *lowNew[16], *highNew[16], *out[16];
    for (int i = 0; i < kGroup; ++i) {
        ConcealState *cs = &lanes[i]->st->conceal;
        lowNew[i] = &cs->lowHist[LOW_HIST_NEWEST];
        highNew[i] = &cs->highHist[HIGH_HIST_NEWEST];
        out[i] = lanes[i]->out;
        if (frames[i].transition) end_transition_frame(cs);
        cs->prevLost = 0;  // as G722_Decoder_Proc records it
    }
    V hist[kPairs / 2][2];
    for (int j = 0; j < kPairs / 2; ++j) {
        hist[j][0] = _mm256_unpacklo_epi16(rl[2 * j], rl[2 * j + 1]);
        hist[j][1] = _mm256_unpackhi_epi16(rl[2 * j], rl[2 * j + 1]);
    }
    store_pairs(hist, lowNew);
    for (int j = 0; j < kPairs / 2; ++j) {
        hist[j][0] = _mm256_unpacklo_epi16(rh[2 * j], rh[2 * j + 1]);
        hist[j][1] = _mm256_unpackhi_epi16(rh[2 * j], rh[2 * j + 1]);
    }
    store_pairs(hist, highNew);
    store_pairs(y, out);
}

}  // namespace

void decode_lanes(const DecodeLane (&lanes)[kLanes]) {
    const DecodeLane *group[kGroup];
    for (int i = 0; i < kGroup; ++i) group[i] = &lanes[i];
    decode_group(group);
}

}  // namespace g722

#else

namespace g722 {

// Without the lane kernels the bank never calls this; it is the single-channel call per lane.
void decode_lanes(const DecodeLane (&lanes)[kLanes]) {
    for (const DecodeLane &l : lanes) {
        G722_Decoder_Param p{l.st, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                             static_cast<unsigned char>(l.mode), 0};
        Word16 n = G722_FRAME_SAMPLES;
        G722_Decoder_Proc(l.in, G722_FRAME_BYTES, l.out, &n, &p);
    }
}

}  // namespace g722

#endif
