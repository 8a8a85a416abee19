// The lane kernels. On x86-64 they use AVX2, chosen when the library is loaded (an ifunc
// resolver reads the CPU's feature bits; nothing of ours is written at run time). Elsewhere,
// or without AVX2, the bank never calls them and they fall back to the single-channel calls.
#include "bank/lanes.h"

#include <cstring>

#include "g722_api.h"
#include "sbadpcm/tables.h"

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(G722_BANK_PORTABLE_ONLY)
#define G722_BANK_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace g722 {

#if !defined(G722_BANK_AVX2)

bool lanes_available() { return false; }

void decode_lanes(const DecodeLane (&lanes)[kLanes]) {
    for (const DecodeLane &l : lanes) {
        G722_Decoder_Param p{l.st, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                             static_cast<unsigned char>(l.mode), 0};
        Word16 n = G722_FRAME_SAMPLES;
        G722_Decoder_Proc(l.in, G722_FRAME_BYTES, l.out, &n, &p);
    }
}

void encode_lanes(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        G722_Encoder_Param p{l.st, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(l.in, G722_FRAME_SAMPLES, l.out, &n, &p);
    }
}

#else

namespace {

bool lanes_yes() { return true; }
bool lanes_no() { return false; }

}  // namespace
}  // namespace g722

extern "C" {
// AVX2 needs the CPU's flag and the operating system's saving of the ymm registers.
static bool (*g722_bank_resolve_lanes(void))() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return g722::lanes_no;
    const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (!osxsave || !avx) return g722::lanes_no;
    unsigned xlo = 0, xhi = 0;
    __asm__("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
    if ((xlo & 6) != 6) return g722::lanes_no;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return g722::lanes_no;
    return ((b >> 5) & 1) ? g722::lanes_yes : g722::lanes_no;
}
}

namespace g722 {

bool lanes_available() __attribute__((ifunc("g722_bank_resolve_lanes")));

namespace {

#define G722_AVX2 __attribute__((target("avx2"), always_inline)) inline
using V = __m256i;

G722_AVX2 V splat(int v) { return _mm256_set1_epi32(v); }
G722_AVX2 V addv(V a, V b) { return _mm256_add_epi32(a, b); }
G722_AVX2 V subv(V a, V b) { return _mm256_sub_epi32(a, b); }
G722_AVX2 V mulv(V a, V b) { return _mm256_mullo_epi32(a, b); }
G722_AVX2 V sra(V a, int n) { return _mm256_srai_epi32(a, n); }
G722_AVX2 V clampv(V a, int lo, int hi) { return _mm256_min_epi32(_mm256_max_epi32(a, splat(lo)), splat(hi)); }
// clamp16(a)
G722_AVX2 V sat16(V a) { return clampv(a, -32768, 32767); }
G722_AVX2 V eqv(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
// Columns of the 8 x 8 matrix of 32-bit words r[0..7]: r[i] becomes lane i of each row.
G722_AVX2 void transpose8(V (&r)[8]) {
    const V t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const V t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const V t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const V t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Two 16-bit values in one 32-bit word: lo in the low half.
G722_AVX2 V pack16(V lo, V hi) {
    return _mm256_or_si256(_mm256_and_si256(lo, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(hi, 16));
}

// Writes n (a multiple of 16) 16-bit values per lane, vals[j] holding value j of every lane,
// to dst[lane][0..n-1].
template <int N>
G722_AVX2 void store_transposed(const int32_t (&vals)[N][kLanes], Word16 *const (&dst)[kLanes]) {
    static_assert(N % 16 == 0);
    for (int base = 0; base < N; base += 16) {
        V r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = pack16(_mm256_load_si256(reinterpret_cast<const V *>(vals[base + 2 * j])),
                          _mm256_load_si256(reinterpret_cast<const V *>(vals[base + 2 * j + 1])));
        transpose8(r);
        for (int i = 0; i < kLanes; ++i) _mm256_storeu_si256(reinterpret_cast<V *>(dst[i] + base), r[i]);
    }
}

// mask ? a : b
G722_AVX2 V sel(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
// table[i] for eight indices into a table of 32-bit entries
G722_AVX2 V gather(const int32_t *table, V i) { return _mm256_i32gather_epi32(table, i, 4); }
// (a * k) >> 15 with a 16-bit a and constant k
G722_AVX2 V mulk15(V a, int k) { return sra(mulv(a, splat(k)), 15); }

// Tables widened to 32 bits for the gathers, and folded so that one lookup gives a signed
// difference (sign applied, magnitude times 8) or an increment.
struct LaneTables {
    int32_t invlog[353];
    int32_t lowOut[3 * 64];  // by mode * 64 + code: +-IQ6/IQ5/IQ4[m] * 8
    int32_t lowDq[16];       // by 4-bit code: +-IQ4[m] * 8
    int32_t lowW[16];        // by 4-bit code: WL[m]
    int32_t highDq[4];       // by 2-bit code: +-IQ2[m] * 8
    int32_t highW[4];        // by 2-bit code: WH[m]
};

constexpr LaneTables make_lane_tables() {
    LaneTables t{};
    for (int j = 0; j < 353; ++j) t.invlog[j] = INVLOG[static_cast<std::size_t>(j)];
    for (int c = 0; c < 64; ++c) {
        const auto u = static_cast<std::size_t>(c);
        const SignMag s6 = SIGN_MAG6[u], s5 = SIGN_MAG5[u >> 1], s4 = SIGN_MAG4[u >> 2];
        const int v6 = IQ6[static_cast<std::size_t>(s6.m)] * 8, v5 = IQ5[static_cast<std::size_t>(s5.m)] * 8,
                  v4 = IQ4[static_cast<std::size_t>(s4.m)] * 8;
        t.lowOut[c] = s6.sign < 0 ? -v6 : v6;
        t.lowOut[64 + c] = s5.sign < 0 ? -v5 : v5;
        t.lowOut[128 + c] = s4.sign < 0 ? -v4 : v4;
    }
    for (int c = 0; c < 16; ++c) {
        const SignMag s = SIGN_MAG4[static_cast<std::size_t>(c)];
        const int v = IQ4[static_cast<std::size_t>(s.m)] * 8;
        t.lowDq[c] = s.sign < 0 ? -v : v;
        t.lowW[c] = WL[static_cast<std::size_t>(s.m)];
    }
    for (int c = 0; c < 4; ++c) {
        const SignMag s = SIGN_MAG2[static_cast<std::size_t>(c)];
        const int v = IQ2[static_cast<std::size_t>(s.m)] * 8;
        t.highDq[c] = s.sign < 0 ? -v : v;
        t.highW[c] = WH[static_cast<std::size_t>(s.m)];
    }
    return t;
}

constexpr LaneTables kTables = make_lane_tables();

// One band's ADPCM state, lane by lane.
struct BandLanes {
    V d[7], p[3], r[3], b[7], a[3];
    V s, det, nb, sz, sp;
};

template <class Get>
G722_AVX2 V load_lanes(Get get) {
    return _mm256_setr_epi32(get(0), get(1), get(2), get(3), get(4), get(5), get(6), get(7));
}

template <class Put>
G722_AVX2 void store_lanes(V v, Put put) {
    alignas(32) int32_t t[8];
    _mm256_store_si256(reinterpret_cast<V *>(t), v);
    for (int i = 0; i < 8; ++i) put(i, static_cast<Word16>(t[i]));
}

// Reads or writes field f of the band record of every lane.
G722_AVX2 V load_word(BandState *const (&b)[kLanes], int f) {
    return load_lanes([&](int i) { return static_cast<int>(reinterpret_cast<const Word16 *>(b[i])[f]); });
}
G722_AVX2 void store_word(BandState *const (&b)[kLanes], int f, V v) {
    store_lanes(v, [&](int i, Word16 w) { reinterpret_cast<Word16 *>(b[i])[f] = w; });
}

G722_AVX2 void load_band(BandLanes &L, BandState *const (&b)[kLanes]) {
    V *fields[28] = {&L.d[0], &L.d[1], &L.d[2], &L.d[3], &L.d[4], &L.d[5], &L.d[6],
                     &L.p[0], &L.p[1], &L.p[2], &L.r[0], &L.r[1], &L.r[2],
                     &L.b[0], &L.b[1], &L.b[2], &L.b[3], &L.b[4], &L.b[5], &L.b[6],
                     &L.a[0], &L.a[1], &L.a[2], &L.s, &L.det, &L.nb, &L.sz, &L.sp};
    for (int f = 0; f < 28; ++f) *fields[f] = load_word(b, f);
}

G722_AVX2 void store_band(const BandLanes &L, BandState *const (&b)[kLanes]) {
    const V *fields[28] = {&L.d[0], &L.d[1], &L.d[2], &L.d[3], &L.d[4], &L.d[5], &L.d[6],
                           &L.p[0], &L.p[1], &L.p[2], &L.r[0], &L.r[1], &L.r[2],
                           &L.b[0], &L.b[1], &L.b[2], &L.b[3], &L.b[4], &L.b[5], &L.b[6],
                           &L.a[0], &L.a[1], &L.a[2], &L.s, &L.det, &L.nb, &L.sz, &L.sp};
    for (int f = 0; f < 28; ++f) store_word(b, f, *fields[f]);
}

// The adaptation step of one band in every lane: dq the signed quantised difference times 8,
// w the log-scale-factor increment. Every value is a 16-bit value held in 32 bits.
G722_AVX2 void adapt(BandLanes &L, V dq, V w, int nbMax, int off) {
    // |det| <= 16384 and |dq| <= 20456: the product fits, and d0 stays within 16 bits.
    const V d0 = sra(mulv(L.det, dq), 15);
    L.d[0] = d0;

    V nb = addv(mulk15(L.nb, 32512), w);
    nb = clampv(nb, 0, nbMax);
    L.nb = nb;
    L.det = _mm256_slli_epi32(addv(gather(kTables.invlog, addv(sra(nb, 6), splat(off))), splat(1)), 2);

    const V p0 = sat16(addv(L.sz, d0));
    L.p[0] = p0;
    L.r[0] = sat16(addv(L.s, d0));

    // Zero predictor.
    const V zero = _mm256_setzero_si256();
    const V g = _mm256_andnot_si256(eqv(d0, zero), splat(128));
    const V sd0 = sra(d0, 15);
    V bNew[7];
    for (int k = 1; k <= 6; ++k) {
        const V leak = mulk15(L.b[k], 32640);
        const V same = eqv(sd0, sra(L.d[k], 15));
        bNew[k] = sat16(sel(same, addv(leak, g), subv(leak, g)));
    }

    // Pole predictor.
    const V sp0 = sra(p0, 15);
    const V same1 = eqv(sp0, sra(L.p[1], 15));
    const V same2 = eqv(sp0, sra(L.p[2], 15));
    const V a1x4 = sat16(_mm256_slli_epi32(sat16(_mm256_slli_epi32(L.a[1], 1)), 1));
    const V t = sra(sel(same1, sat16(subv(zero, a1x4)), a1x4), 7);
    V a2 = addv(addv(mulk15(L.a[2], 32512), t), sel(same2, splat(128), splat(-128)));
    a2 = clampv(a2, -12288, 12288);
    V a1 = addv(mulk15(L.a[1], 32640), sel(same1, splat(192), splat(-192)));
    const V lim = subv(splat(15360), a2);
    a1 = _mm256_min_epi32(a1, lim);
    a1 = _mm256_max_epi32(a1, subv(zero, lim));

    for (int k = 6; k >= 1; --k) L.d[k] = L.d[k - 1];
    L.p[2] = L.p[1];
    L.r[2] = L.r[1];
    L.p[1] = L.p[0];
    L.r[1] = L.r[0];
    for (int k = 1; k <= 6; ++k) L.b[k] = bNew[k];
    L.a[1] = a1;
    L.a[2] = a2;

    // Zero section, saturated after every term.
    V sz = zero;
    for (int k = 6; k >= 1; --k) sz = sat16(addv(sz, sra(mulv(L.b[k], L.d[k]), 14)));
    L.sz = sz;

    const V pole1 = sra(mulv(a1, sat16(_mm256_slli_epi32(L.r[1], 1))), 15);
    const V pole2 = sra(mulv(a2, sat16(_mm256_slli_epi32(L.r[2], 1))), 15);
    L.sp = sat16(addv(pole1, pole2));
    L.s = sat16(addv(L.sz, L.sp));
}

// Band outputs limited to the range the QMF synthesis expects.
G722_AVX2 V limit_output(V v) { return clampv(v, -16384, 16383); }

// One sample of the higher-band DC-removal filter where on is set; elsewhere x and the
// memories pass unchanged.
G722_AVX2 V dc_filter(V x, V &m0, V &m1, V on) {
    const V scaled = sat16(sra(addv(mulv(x, splat(29212)), splat(16384)), 15));
    const V m1s = sat16(sra(addv(mulv(m1, splat(25656)), splat(16384)), 15));
    const V y = sat16(addv(scaled, sat16(subv(m1s, m0))));
    m0 = sel(on, scaled, m0);
    m1 = sel(on, y, m1);
    return sel(on, y, x);
}

constexpr int kPairs = G722_FRAME_BYTES;
constexpr int kSynthHistory = 22;  // older words of the synthesis line kept between frames

__attribute__((target("avx2"))) void decode_lanes_avx2(const DecodeLane (&lanes)[kLanes]) {
    BandState *low[kLanes], *high[kLanes];
    int lowKeep[kLanes], highKeep[kLanes], on[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        DecoderState *st = lanes[i].st;
        ConcealState *cs = &st->conceal;
        low[i] = &st->lowBand;
        high[i] = &st->highBand;
        // The frame's bookkeeping as the single-channel decoder does it: both histories move
        // down by one frame, and the DC filter's counter advances.
        lowKeep[i] = sub(cs->lowHistLen, cs->frameLen);
        highKeep[i] = sub(160, cs->frameLen);
        // Shifts down (source above destination): an overlapping move gives what the
        // ascending word copy gives.
        std::memmove(&cs->lowHist[0], &cs->lowHist[cs->frameLen], static_cast<std::size_t>(lowKeep[i]) * 2);
        std::memmove(&cs->highHist[0], &cs->highHist[cs->frameLen], static_cast<std::size_t>(highKeep[i]) * 2);
        if (cs->hpfCount > 32000) cs->hpfCount = 32000;
        cs->hpfCount = add(cs->hpfCount, kPairs);
        on[i] = cs->hpfCount <= 32000 ? -1 : 0;
    }

    BandLanes lo, hi;
    load_band(lo, low);
    load_band(hi, high);
    const V mode64 = load_lanes([&](int i) { return lanes[i].mode * 64; });
    const V filterOn = load_lanes([&](int i) { return on[i]; });
    V m0 = load_lanes([&](int i) { return static_cast<int>(lanes[i].st->conceal.hpfMem[0]); });
    V m1 = load_lanes([&](int i) { return static_cast<int>(lanes[i].st->conceal.hpfMem[1]); });

    // The synthesis line: this frame's pairs fill it downwards in front of the older words.
    V line[2 * kPairs + kSynthHistory];
    for (int m = 0; m < kSynthHistory; ++m)
        line[2 * kPairs + m] = load_lanes([&](int i) { return static_cast<int>(lanes[i].st->synthesisDelay.w[2 + m]); });

    // The code bytes, four to a 32-bit word: word j of every lane's frame in bytesT[j].
    V bytesT[24];
    for (int block = 0; block < 3; ++block) {
        V r[8];
        for (int i = 0; i < kLanes; ++i) {
            alignas(32) unsigned char padded[32] = {};
            std::memcpy(padded, lanes[i].in + 32 * block, block < 2 ? 32 : 16);
            r[i] = _mm256_load_si256(reinterpret_cast<const V *>(padded));
        }
        transpose8(r);
        for (int j = 0; j < 8; ++j) bytesT[8 * block + j] = r[j];
    }

    alignas(32) int32_t rl[kPairs][kLanes], rh[kPairs][kLanes], y[2 * kPairs][kLanes];
    const V mask63 = splat(63);
    for (int k = 0; k < kPairs; ++k) {
        const V byte = _mm256_and_si256(_mm256_srli_epi32(bytesT[k >> 2], 8 * (k & 3)), splat(0xFF));
        const V il = _mm256_and_si256(byte, mask63);
        const V ih = _mm256_and_si256(_mm256_srli_epi32(byte, 6), splat(3));

        // Lower band: output from 6, 5 or 4 bits, adaptation from the 4 most significant.
        const V vl = gather(kTables.lowOut, addv(mode64, il));
        const V outL = limit_output(addv(lo.s, sra(mulv(lo.det, vl), 15)));
        const V il4 = _mm256_srli_epi32(il, 2);
        adapt(lo, gather(kTables.lowDq, il4), gather(kTables.lowW, il4), 18432, 64);

        // Higher band.
        const V dqh = gather(kTables.highDq, ih);
        V outH = limit_output(addv(hi.s, sra(mulv(hi.det, dqh), 15)));
        adapt(hi, dqh, gather(kTables.highW, ih), 22528, 0);
        outH = dc_filter(outH, m0, m1, filterOn);

        _mm256_store_si256(reinterpret_cast<V *>(rl[k]), outL);
        _mm256_store_si256(reinterpret_cast<V *>(rh[k]), outH);

        // QMF synthesis: sums of the even and the odd taps over the newest 24 words; each
        // stays below 2^29 in magnitude, and extract_h(L_shl(sum, 4)) is clamp16(sum >> 12).
        V *w = &line[2 * (kPairs - 1 - k)];
        w[1] = sat16(addv(outL, outH));
        w[0] = sat16(subv(outL, outH));
        V even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int t = 0; t < 12; ++t) {
            even = addv(even, mulv(w[2 * t], splat(QMF_COEF[2 * t])));
            odd = addv(odd, mulv(w[2 * t + 1], splat(QMF_COEF[2 * t + 1])));
        }
        _mm256_store_si256(reinterpret_cast<V *>(y[2 * k]), sat16(sra(even, 12)));
        _mm256_store_si256(reinterpret_cast<V *>(y[2 * k + 1]), sat16(sra(odd, 12)));
    }

    store_band(lo, low);
    store_band(hi, high);
    for (int m = 0; m < kSynthHistory; ++m)
        store_lanes(line[m], [&](int i, Word16 v) { lanes[i].st->synthesisDelay.w[2 + m] = v; });
    // After the last pair the line's scratch words hold that pair, as in the per-pair filter.
    store_lanes(line[0], [&](int i, Word16 v) { lanes[i].st->synthesisDelay.w[0] = v; });
    store_lanes(line[1], [&](int i, Word16 v) { lanes[i].st->synthesisDelay.w[1] = v; });
    store_lanes(m0, [&](int i, Word16 v) { lanes[i].st->conceal.hpfMem[0] = v; });
    store_lanes(m1, [&](int i, Word16 v) { lanes[i].st->conceal.hpfMem[1] = v; });

    Word16 *lowNew[kLanes], *highNew[kLanes], *out[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        ConcealState *cs = &lanes[i].st->conceal;
        lowNew[i] = &cs->lowHist[lowKeep[i]];
        highNew[i] = &cs->highHist[highKeep[i]];
        out[i] = lanes[i].out;
        cs->prevLost = 0;
    }
    store_transposed(rl, lowNew);
    store_transposed(rh, highNew);
    store_transposed(y, out);
}

}  // namespace

void decode_lanes(const DecodeLane (&lanes)[kLanes]) { decode_lanes_avx2(lanes); }

void encode_lanes(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        G722_Encoder_Param p{l.st, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(l.in, G722_FRAME_SAMPLES, l.out, &n, &p);
    }
}

#endif

}  // namespace g722
