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
using V = __m256i;  // sixteen 16-bit lanes, one channel each (or eight 32-bit words)

G722_AVX2 V set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
G722_AVX2 V zero16() { return _mm256_setzero_si256(); }
G722_AVX2 V add16(V a, V b) { return _mm256_add_epi16(a, b); }
G722_AVX2 V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
// clamp16(a + b), clamp16(a - b)
G722_AVX2 V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
G722_AVX2 V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
G722_AVX2 V sra16(V a, int n) { return _mm256_srai_epi16(a, n); }
G722_AVX2 V clamp16(V a, int lo, int hi) { return _mm256_min_epi16(_mm256_max_epi16(a, set16(lo)), set16(hi)); }
// mask ? b : a
G722_AVX2 V pick(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
// (a * b) >> 15 and (a * b) >> 14, rounded towards minus infinity, where the result fits in
// 16 bits: the high half of the product shifted up, with the low half's top bits below it.
G722_AVX2 V mul15(V a, V b) {
    return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, b), 1),
                           _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 15));
}
G722_AVX2 V mul14(V a, V b) {
    return _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, b), 2),
                           _mm256_srli_epi16(_mm256_mullo_epi16(a, b), 14));
}

// Columns of the 8 x 8 matrix of 32-bit words r[0..7]: afterwards r[i] holds lane i of every row.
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

// Interleaving two 16-lane vectors a, b word by word (unpacklo / unpackhi) gives 32-bit words
// (a, b) of the lanes below, in this order: the "low" half holds lanes 0-3 and 8-11.
constexpr int kLowHalfLanes[8] = {0, 1, 2, 3, 8, 9, 10, 11};
constexpr int kHighHalfLanes[8] = {4, 5, 6, 7, 12, 13, 14, 15};

// Writes steps[0..N-1] (N a multiple of 8), each a pair of interleaved halves as above, so
// that lane i receives 2N consecutive 16-bit values at dst[i].
template <int N>
G722_AVX2 void store_pairs(const V (&steps)[N][2], Word16 *const (&dst)[16]) {
    static_assert(N % 8 == 0);
    for (int base = 0; base < N; base += 8) {
        for (int half = 0; half < 2; ++half) {
            V r[8];
            for (int j = 0; j < 8; ++j) r[j] = steps[base + j][half];
            transpose8(r);
            const int *lane = half == 0 ? kLowHalfLanes : kHighHalfLanes;
            for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<V *>(dst[lane[i]] + 2 * base), r[i]);
        }
    }
}

// Eight 32-bit indices of each half of a 16-lane index vector, looked up in a 32-bit table,
// and packed back into 16 lanes in order; every entry fits in 16 bits.
G722_AVX2 V lookup32(const int32_t *table, V index) {
    const V lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(index));
    const V hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(index, 1));
    const V glo = _mm256_i32gather_epi32(table, lo, 4);
    const V ghi = _mm256_i32gather_epi32(table, hi, 4);
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(glo, ghi), 0xD8);
}

// A table of 16 16-bit entries as its low and high bytes, for byte shuffles.
struct Table16 {
    unsigned char lo[16], hi[16];
};

// table[c] for c = 0..15 in every lane.
G722_AVX2 V lookup16(const Table16 &t, V byteIndex) {
    const V lo = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.lo)));
    const V hi = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.hi)));
    return _mm256_or_si256(_mm256_shuffle_epi8(lo, byteIndex),
                           _mm256_slli_epi16(_mm256_shuffle_epi8(hi, byteIndex), 8));
}
// The shuffle index of lookup16 for codes c = 0..15: c in the low byte, "zero" in the high one.
G722_AVX2 V byte_index(V c) { return _mm256_or_si256(c, set16(static_cast<short>(0x8000))); }

// Tables folded so that one lookup gives a signed difference (sign applied, magnitude times
// 8) or an increment.
struct LaneTables {
    int32_t det[353];       // by j: 4 * (INVLOG[j] + 1)
    int32_t lowOut[3 * 64]; // by mode * 64 + code: +-IQ6/IQ5/IQ4[m] * 8
    Table16 lowDq;          // by 4-bit code: +-IQ4[m] * 8
    Table16 lowW;           // by 4-bit code: WL[m]
    Table16 highDq;         // by 2-bit code: +-IQ2[m] * 8
    Table16 highW;          // by 2-bit code: WH[m]
};

constexpr void set_entry(Table16 &t, int c, int v) {
    const auto u = static_cast<unsigned>(v) & 0xFFFFu;
    t.lo[c] = static_cast<unsigned char>(u & 0xFF);
    t.hi[c] = static_cast<unsigned char>(u >> 8);
}

constexpr LaneTables make_lane_tables() {
    LaneTables t{};
    for (int j = 0; j < 353; ++j) t.det[j] = (INVLOG[static_cast<std::size_t>(j)] + 1) * 4;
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
        set_entry(t.lowDq, c, s.sign < 0 ? -v : v);
        set_entry(t.lowW, c, WL[static_cast<std::size_t>(s.m)]);
    }
    for (int c = 0; c < 4; ++c) {
        const SignMag s = SIGN_MAG2[static_cast<std::size_t>(c)];
        const int v = IQ2[static_cast<std::size_t>(s.m)] * 8;
        set_entry(t.highDq, c, s.sign < 0 ? -v : v);
        set_entry(t.highW, c, WH[static_cast<std::size_t>(s.m)]);
    }
    return t;
}

constexpr LaneTables kTables = make_lane_tables();

// One band's ADPCM state, lane by lane.
struct BandLanes {
    V d[7], p[3], r[3], b[7], a[3];
    V s, det, nb, sz, sp;
};

constexpr int kGroup = kLanes;  // sixteen 16-bit lanes

G722_AVX2 V load_field(BandState *const (&b)[kGroup], int f) {
    alignas(32) Word16 t[16];
    for (int i = 0; i < 16; ++i) t[i] = reinterpret_cast<const Word16 *>(b[i])[f];
    return _mm256_load_si256(reinterpret_cast<const V *>(t));
}
G722_AVX2 void store_field(BandState *const (&b)[kGroup], int f, V v) {
    alignas(32) Word16 t[16];
    _mm256_store_si256(reinterpret_cast<V *>(t), v);
    for (int i = 0; i < 16; ++i) reinterpret_cast<Word16 *>(b[i])[f] = t[i];
}

// The 28 fields of BandLanes in the record's word order.
template <class Band, class Vec>
G722_AVX2 void band_fields(Band &L, Vec *(&f)[28]) {
    Vec *list[28] = {&L.d[0], &L.d[1], &L.d[2], &L.d[3], &L.d[4], &L.d[5], &L.d[6],
                     &L.p[0], &L.p[1], &L.p[2], &L.r[0], &L.r[1], &L.r[2],
                     &L.b[0], &L.b[1], &L.b[2], &L.b[3], &L.b[4], &L.b[5], &L.b[6],
                     &L.a[0], &L.a[1], &L.a[2], &L.s, &L.det, &L.nb, &L.sz, &L.sp};
    for (int i = 0; i < 28; ++i) f[i] = list[i];
}

G722_AVX2 void load_band(BandLanes &L, BandState *const (&b)[kGroup]) {
    V *f[28];
    band_fields(L, f);
    for (int i = 0; i < 28; ++i) *f[i] = load_field(b, i);
}

G722_AVX2 void store_band(const BandLanes &L, BandState *const (&b)[kGroup]) {
    const V *f[28];
    band_fields(L, f);
    for (int i = 0; i < 28; ++i) store_field(b, i, *f[i]);
}

// The adaptation step of one band in every lane: dq the signed quantised difference times 8,
// w the log-scale-factor increment, as the single-channel step computes them.
G722_AVX2 void adapt(BandLanes &L, V dq, V w, int nbMax, int off) {
    // |det| <= 16384 and |dq| <= 24808: d0 fits in 16 bits.
    const V d0 = mul15(L.det, dq);

    // (nb * 32512) >> 15 is nb - ceil(nb / 128) for the non-negative nb.
    V nb = add16(sub16(L.nb, sra16(add16(L.nb, set16(127)), 7)), w);
    nb = clamp16(nb, 0, nbMax);
    L.nb = nb;
    L.det = lookup32(kTables.det, add16(sra16(nb, 6), set16(off)));

    const V p0 = adds(L.sz, d0);
    const V r0 = adds(L.s, d0);

    // Zero predictor: leak + g where the signs agree, leak - g where they differ; the sum
    // cannot leave 16 bits (|leak| <= 32640, g <= 128), so it needs no saturation.
    const V zero = zero16();
    const V g = _mm256_andnot_si256(_mm256_cmpeq_epi16(d0, zero), set16(128));
    const V sd0 = sra16(d0, 15);
    V bNew[7];
    for (int k = 1; k <= 6; ++k) {
        const V leak = mul15(L.b[k], set16(32640));
        const V differ = _mm256_xor_si256(sd0, sra16(L.d[k], 15));
        bNew[k] = add16(leak, sub16(_mm256_xor_si256(g, differ), differ));
    }

    // Pole predictor; (a2 * 32512) >> 15 = a2 - ceil(a2 / 128), (a1 * 32640) >> 15 =
    // a1 - ceil(a1 / 256), with |a2| <= 12288 and |a1| <= 27648.
    const V sp0 = sra16(p0, 15);
    const V same1 = _mm256_cmpeq_epi16(sp0, sra16(L.p[1], 15));
    const V same2 = _mm256_cmpeq_epi16(sp0, sra16(L.p[2], 15));
    const V a1x2 = adds(L.a[1], L.a[1]);
    const V a1x4 = adds(a1x2, a1x2);
    const V t = sra16(pick(a1x4, subs(zero, a1x4), same1), 7);
    V a2 = add16(add16(sub16(L.a[2], sra16(add16(L.a[2], set16(127)), 7)), t), pick(set16(-128), set16(128), same2));
    a2 = clamp16(a2, -12288, 12288);
    V a1 = add16(sub16(L.a[1], sra16(add16(L.a[1], set16(255)), 8)), pick(set16(-192), set16(192), same1));
    const V lim = sub16(set16(15360), a2);
    a1 = _mm256_min_epi16(a1, lim);
    a1 = _mm256_max_epi16(a1, sub16(zero, lim));

    L.d[0] = d0;
    for (int k = 6; k >= 1; --k) L.d[k] = L.d[k - 1];
    L.p[2] = L.p[1];
    L.r[2] = L.r[1];
    L.p[1] = p0;
    L.r[1] = r0;
    L.p[0] = p0;
    L.r[0] = r0;
    for (int k = 1; k <= 6; ++k) L.b[k] = bNew[k];
    L.a[1] = a1;
    L.a[2] = a2;

    // Zero section, saturated after every term; each term (b d) >> 14 fits in 16 bits.
    V sz = zero;
    for (int k = 6; k >= 1; --k) sz = adds(sz, mul14(L.b[k], L.d[k]));
    L.sz = sz;

    const V pole1 = mul15(a1, adds(L.r[1], L.r[1]));
    const V pole2 = mul15(a2, adds(L.r[2], L.r[2]));
    L.sp = adds(pole1, pole2);
    L.s = adds(sz, L.sp);
}

// Band outputs limited to the range the QMF synthesis expects (a saturated sum clamped gives
// the clamped exact sum).
G722_AVX2 V limit_output(V v) { return clamp16(v, -16384, 16383); }

constexpr int kPairs = G722_FRAME_BYTES;
constexpr int kOlder = 10;  // pairs of the synthesis line older than the frame, in the sums

// Coefficients of two taps four words apart, as the two halves of a 32-bit word.
constexpr int32_t tap_pair(int i) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(QMF_COEF[i]))) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(QMF_COEF[i + 2])) << 16));
}

__attribute__((target("avx2"))) void decode_group(const DecodeLane *const (&lanes)[kGroup]) {
    BandState *low[kGroup], *high[kGroup];
    alignas(32) Word16 on[kGroup], mode64[kGroup], m0s[kGroup], m1s[kGroup];
    int lowKeep[kGroup], highKeep[kGroup];
    for (int i = 0; i < kGroup; ++i) {
        DecoderState *st = lanes[i]->st;
        ConcealState *cs = &st->conceal;
        low[i] = &st->lowBand;
        high[i] = &st->highBand;
        // The frame's bookkeeping as the single-channel decoder does it: both histories move
        // down by one frame (source above destination: the overlapping move gives what the
        // ascending word copy gives), and the DC filter's counter advances.
        lowKeep[i] = sub(cs->lowHistLen, cs->frameLen);
        highKeep[i] = sub(160, cs->frameLen);
        std::memmove(&cs->lowHist[0], &cs->lowHist[cs->frameLen], static_cast<std::size_t>(lowKeep[i]) * 2);
        std::memmove(&cs->highHist[0], &cs->highHist[cs->frameLen], static_cast<std::size_t>(highKeep[i]) * 2);
        if (cs->hpfCount > 32000) cs->hpfCount = 32000;
        cs->hpfCount = add(cs->hpfCount, kPairs);
        on[i] = cs->hpfCount <= 32000 ? -1 : 0;
        mode64[i] = static_cast<Word16>(lanes[i]->mode * 64);
        m0s[i] = cs->hpfMem[0];
        m1s[i] = cs->hpfMem[1];
    }

    BandLanes lo, hi;
    load_band(lo, low);
    load_band(hi, high);
    const V filterOn = _mm256_load_si256(reinterpret_cast<const V *>(on));
    const V modeBase = _mm256_load_si256(reinterpret_cast<const V *>(mode64));
    V m0 = _mm256_load_si256(reinterpret_cast<const V *>(m0s));
    V m1 = _mm256_load_si256(reinterpret_cast<const V *>(m1s));

    // The code bytes, four to a 32-bit word, for lanes 0-7 and 8-15: word j of each lane's
    // frame in bytesT[half][j].
    V bytesT[2][24];
    for (int half = 0; half < 2; ++half) {
        for (int block = 0; block < 3; ++block) {
            V r[8];
            for (int i = 0; i < 8; ++i) {
                alignas(32) unsigned char padded[32] = {};
                std::memcpy(padded, lanes[8 * half + i]->in + 32 * block, block < 2 ? 32 : 16);
                r[i] = _mm256_load_si256(reinterpret_cast<const V *>(padded));
            }
            transpose8(r);
            for (int j = 0; j < 8; ++j) bytesT[half][8 * block + j] = r[j];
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
            alignas(32) Word16 e[16], o[16];
            for (int i = 0; i < kGroup; ++i) {
                e[i] = lanes[i]->st->synthesisDelay.w[2 * age];
                o[i] = lanes[i]->st->synthesisDelay.w[2 * age + 1];
            }
            ev[kOlder + 1 - age] = _mm256_load_si256(reinterpret_cast<const V *>(e));
            od[kOlder + 1 - age] = _mm256_load_si256(reinterpret_cast<const V *>(o));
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
    const V mask63 = set16(63);
    for (int k = 0; k < kPairs; ++k) {
        const V bl = _mm256_and_si256(_mm256_srli_epi32(bytesT[0][k >> 2], 8 * (k & 3)), _mm256_set1_epi32(0xFF));
        const V bh = _mm256_and_si256(_mm256_srli_epi32(bytesT[1][k >> 2], 8 * (k & 3)), _mm256_set1_epi32(0xFF));
        const V byte = _mm256_permute4x64_epi64(_mm256_packs_epi32(bl, bh), 0xD8);
        const V il = _mm256_and_si256(byte, mask63);
        const V ih = _mm256_srli_epi16(byte, 6);

        // Lower band: output from 6, 5 or 4 bits, adaptation from the 4 most significant.
        const V vl = lookup32(kTables.lowOut, add16(modeBase, il));
        const V outL = limit_output(adds(lo.s, mul15(lo.det, vl)));
        const V il4 = byte_index(_mm256_srli_epi16(il, 2));
        adapt(lo, lookup16(kTables.lowDq, il4), lookup16(kTables.lowW, il4), 18432, 64);

        // Higher band, then the DC-removal filter where it is on.
        const V ihx = byte_index(ih);
        const V dqh = lookup16(kTables.highDq, ihx);
        V outH = limit_output(adds(hi.s, mul15(hi.det, dqh)));
        adapt(hi, dqh, lookup16(kTables.highW, ihx), 22528, 0);
        {
            const V scaled = _mm256_mulhrs_epi16(outH, set16(29212));
            const V yv = adds(scaled, subs(_mm256_mulhrs_epi16(m1, set16(25656)), m0));
            m0 = pick(m0, scaled, filterOn);
            m1 = pick(m1, yv, filterOn);
            outH = pick(outH, yv, filterOn);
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

    store_band(lo, low);
    store_band(hi, high);
    {
        alignas(32) Word16 m0o[16], m1o[16];
        _mm256_store_si256(reinterpret_cast<V *>(m0o), m0);
        _mm256_store_si256(reinterpret_cast<V *>(m1o), m1);
        // The line after the frame: w[2], w[3] the newest pair, ..., w[22], w[23] pair 10
        // back; w[0], w[1] keep the newest pair, as the per-pair filter leaves them.
        const int newest = kOlder + kPairs;
        for (int age = 0; age <= kOlder; ++age) {
            alignas(32) Word16 e[16], o[16];
            _mm256_store_si256(reinterpret_cast<V *>(e), ev[newest - age]);
            _mm256_store_si256(reinterpret_cast<V *>(o), od[newest - age]);
            for (int i = 0; i < kGroup; ++i) {
                Word16 *w = lanes[i]->st->synthesisDelay.w;
                w[2 + 2 * age] = e[i];
                w[3 + 2 * age] = o[i];
                if (age == 0) {
                    w[0] = e[i];
                    w[1] = o[i];
                }
            }
        }
        for (int i = 0; i < kGroup; ++i) {
            lanes[i]->st->conceal.hpfMem[0] = m0o[i];
            lanes[i]->st->conceal.hpfMem[1] = m1o[i];
        }
    }

    // Histories and output, each lane's values made contiguous by transposition.
    Word16 *lowNew[16], *highNew[16], *out[16];
    for (int i = 0; i < kGroup; ++i) {
        ConcealState *cs = &lanes[i]->st->conceal;
        lowNew[i] = &cs->lowHist[lowKeep[i]];
        highNew[i] = &cs->highHist[highKeep[i]];
        out[i] = lanes[i]->out;
        cs->prevLost = 0;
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

void encode_lanes(const EncodeLane (&lanes)[kLanes]) {
    for (const EncodeLane &l : lanes) {
        G722_Encoder_Param p{l.st, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(l.in, G722_FRAME_SAMPLES, l.out, &n, &p);
    }
}

#endif

}  // namespace g722
