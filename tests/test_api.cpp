// SPDX-License-Identifier: Apache-2.0
// The five exported functions: every argument check in its order, and the guarantee that a
// failed call changes nothing (state buffer, out, *outLen) and does not disturb the next call.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <random>

#include "g722_api.h"
#include "state/layout.h"
#include "decoder/decode_frame.h"
#include "interface/state.h"
#include "plc/conceal_frame.h"

namespace {

constexpr Word16 kMin16 = -32768;

std::array<Word16, G722_FRAME_SAMPLES> test_frame(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    std::array<Word16, G722_FRAME_SAMPLES> f{};
    for (Word16 &s : f) s = static_cast<Word16>(sample(rng));
    return f;
}

std::array<unsigned char, G722_FRAME_BYTES> test_bytes(unsigned seed) {
    std::mt19937 rng(seed);
    std::array<unsigned char, G722_FRAME_BYTES> b{};
    for (unsigned char &v : b) v = static_cast<unsigned char>(rng());
    return b;
}

template <size_t N>
bool same(const unsigned char (&a)[N], const unsigned char (&b)[N]) {
    return std::memcmp(a, b, N) == 0;
}

TEST(Api, VersionIs200) { EXPECT_EQ(G722_GetVer(), 200); }

// ---- encoder ----------------------------------------------------------------------------

// Two encoders in the same state: `a` receives the call under test, `b` is the reference.
// `spare` is a second buffer that the misaligned-state rows point into.
struct EncRig {
    alignas(8) unsigned char a[G722_ENCODER_STATE_BYTES];
    alignas(8) unsigned char b[G722_ENCODER_STATE_BYTES];
    alignas(8) unsigned char spare[G722_ENCODER_STATE_BYTES + 8];
    G722_Encoder_Param pa{a, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    G722_Encoder_Param pb{b, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    std::array<Word16, G722_FRAME_SAMPLES> frame = test_frame(7);
    unsigned char outA[G722_FRAME_BYTES], outB[G722_FRAME_BYTES];
    // Room for two frames, so that a premature store of 80 would show.
    Word16 lenA = 2 * G722_FRAME_BYTES, lenB = 2 * G722_FRAME_BYTES;
    // The call under test, on `a`.
    const Word16 *in = frame.data();
    Word16 inLen = G722_FRAME_SAMPLES;
    unsigned char *out = outA;
    Word16 *outLen = &lenA;
    G722_Encoder_Param *param = &pa;

    EncRig() {
        std::memset(a, 0x33, sizeof a);
        std::memset(b, 0x33, sizeof b);
        std::memset(spare, 0x44, sizeof spare);
        EXPECT_EQ(G722_Encoder_Init(&pa), G722_OK);
        EXPECT_EQ(G722_Encoder_Init(&pb), G722_OK);
        auto prime = test_frame(3);
        unsigned char o[G722_FRAME_BYTES];
        Word16 n = G722_FRAME_BYTES;
        EXPECT_EQ(G722_Encoder_Proc(prime.data(), G722_FRAME_SAMPLES, o, &n, &pa), G722_OK);
        n = G722_FRAME_BYTES;
        EXPECT_EQ(G722_Encoder_Proc(prime.data(), G722_FRAME_SAMPLES, o, &n, &pb), G722_OK);
        std::memset(outA, 0xA5, sizeof outA);
        std::memset(outB, 0x5A, sizeof outB);
    }
    // One good frame on both encoders; they must agree.
    void expect_next_frames_agree(const char *name) {
        auto next = test_frame(11);
        Word16 na = G722_FRAME_BYTES, nb = G722_FRAME_BYTES;
        ASSERT_EQ(G722_Encoder_Proc(next.data(), G722_FRAME_SAMPLES, outA, &na, &pa), G722_OK) << name;
        ASSERT_EQ(G722_Encoder_Proc(next.data(), G722_FRAME_SAMPLES, outB, &nb, &pb), G722_OK) << name;
        EXPECT_TRUE(same(outA, outB)) << name << ": next frame differs";
        EXPECT_TRUE(same(a, b)) << name << ": state differs after the next frame";
    }
};

struct EncProcRow {
    const char *name;
    void (*edit)(EncRig &);
    Word16 want;
};

const EncProcRow kEncoderProc[] = {
    {"in null", [](EncRig &r) { r.in = nullptr; }, G722_ERR_NULL},
    {"out null", [](EncRig &r) { r.out = nullptr; }, G722_ERR_NULL},
    {"outLen null", [](EncRig &r) { r.outLen = nullptr; }, G722_ERR_NULL},
    {"param null", [](EncRig &r) { r.param = nullptr; }, G722_ERR_NULL},
    {"state null", [](EncRig &r) { r.pa.state = nullptr; }, G722_ERR_NULL},
    {"state 4 mod 8", [](EncRig &r) { r.pa.state = r.spare + 4; }, G722_ERR_NULL},
    {"state 2 mod 8", [](EncRig &r) { r.pa.state = r.spare + 2; }, G722_ERR_NULL},
    {"*outLen 79", [](EncRig &r) { r.lenA = 79; }, G722_ERR_PARAM},
    {"*outLen negative", [](EncRig &r) { r.lenA = kMin16; }, G722_ERR_PARAM},
    {"inLen 159", [](EncRig &r) { r.inLen = 159; }, G722_ERR_PARAM},
    {"inLen negative", [](EncRig &r) { r.inLen = -1; }, G722_ERR_PARAM},
    {"null out before short *outLen", [](EncRig &r) { r.out = nullptr; r.lenA = 0; }, G722_ERR_NULL},
    {"misaligned state before short inLen", [](EncRig &r) { r.pa.state = r.spare + 4; r.inLen = 0; }, G722_ERR_NULL},
    {"null param before short lengths", [](EncRig &r) { r.param = nullptr; r.lenA = 0; r.inLen = 0; }, G722_ERR_NULL},
    {"*outLen 80, inLen 160", [](EncRig &r) { r.lenA = 80; }, G722_OK},
    {"*outLen 32767 becomes 80", [](EncRig &r) { r.lenA = 32767; }, G722_OK},
    {"inLen 32767", [](EncRig &r) { r.inLen = 32767; }, G722_OK},
    {"stateSize and paramSize not looked at", [](EncRig &r) { r.pa.stateSize = 0; r.pa.paramSize = 0; }, G722_OK},
};

TEST(Api, EncoderProcChecks) {
    for (const EncProcRow &row : kEncoderProc) {
        EncRig r;
        row.edit(r);
        unsigned char stateBefore[sizeof r.a], spareBefore[sizeof r.spare], outBefore[sizeof r.outA];
        std::memcpy(stateBefore, r.a, sizeof r.a);
        std::memcpy(spareBefore, r.spare, sizeof r.spare);
        std::memcpy(outBefore, r.outA, sizeof r.outA);
        const Word16 lenBefore = r.lenA;

        const Word16 rc = G722_Encoder_Proc(r.in, r.inLen, r.out, r.outLen, r.param);
        ASSERT_EQ(rc, row.want) << row.name;

        if (rc != G722_OK) {
            EXPECT_TRUE(same(r.a, stateBefore)) << row.name << ": state written";
            EXPECT_TRUE(same(r.spare, spareBefore)) << row.name << ": misaligned buffer written";
            EXPECT_TRUE(same(r.outA, outBefore)) << row.name << ": out written";
            EXPECT_EQ(r.lenA, lenBefore) << row.name << ": *outLen written";
            r.pa.state = r.a;
        } else {
            ASSERT_EQ(G722_Encoder_Proc(r.frame.data(), G722_FRAME_SAMPLES, r.outB, &r.lenB, &r.pb), G722_OK);
            EXPECT_EQ(r.lenA, G722_FRAME_BYTES) << row.name;
            EXPECT_TRUE(same(r.outA, r.outB)) << row.name << ": output differs from the plain call";
            EXPECT_TRUE(same(r.a, r.b)) << row.name << ": state differs from the plain call";
        }
        r.pa = r.pb;
        r.pa.state = r.a;
        r.expect_next_frames_agree(row.name);
    }
}

struct EncInitRow {
    const char *name;
    void (*edit)(EncRig &);
    Word16 want;
};

const EncInitRow kEncoderInit[] = {
    {"param null", [](EncRig &r) { r.param = nullptr; }, G722_ERR_NULL},
    {"state null", [](EncRig &r) { r.pa.state = nullptr; }, G722_ERR_NULL},
    {"state 4 mod 8", [](EncRig &r) { r.pa.state = r.spare + 4; }, G722_ERR_NULL},
    {"state 1 mod 8", [](EncRig &r) { r.pa.state = r.spare + 1; }, G722_ERR_NULL},
    {"stateSize 255", [](EncRig &r) { r.pa.stateSize = 255; }, G722_ERR_PARAM},
    {"stateSize 0", [](EncRig &r) { r.pa.stateSize = 0; }, G722_ERR_PARAM},
    {"stateSize 0x8000 reads negative", [](EncRig &r) { r.pa.stateSize = kMin16; }, G722_ERR_PARAM},
    {"stateSize 0xFFFF reads negative", [](EncRig &r) { r.pa.stateSize = -1; }, G722_ERR_PARAM},
    {"paramSize 12", [](EncRig &r) { r.pa.paramSize = 12; }, G722_ERR_PARAM},
    {"paramSize 16 (the 64-bit record size)", [](EncRig &r) { r.pa.paramSize = 16; }, G722_ERR_PARAM},
    {"paramSize 0", [](EncRig &r) { r.pa.paramSize = 0; }, G722_ERR_PARAM},
    {"null state before bad sizes", [](EncRig &r) { r.pa.state = nullptr; r.pa.stateSize = 0; r.pa.paramSize = 0; }, G722_ERR_NULL},
    {"misaligned state before bad sizes", [](EncRig &r) { r.pa.state = r.spare + 4; r.pa.paramSize = 0; }, G722_ERR_NULL},
    {"stateSize 256", [](EncRig &r) { r.pa.stateSize = 256; }, G722_OK},
    {"stateSize 32767", [](EncRig &r) { r.pa.stateSize = 32767; }, G722_OK},
};

TEST(Api, EncoderInitChecks) {
    for (const EncInitRow &row : kEncoderInit) {
        EncRig r;
        row.edit(r);
        unsigned char stateBefore[sizeof r.a], spareBefore[sizeof r.spare];
        std::memcpy(stateBefore, r.a, sizeof r.a);
        std::memcpy(spareBefore, r.spare, sizeof r.spare);

        const Word16 rc = G722_Encoder_Init(r.param);
        ASSERT_EQ(rc, row.want) << row.name;
        if (rc != G722_OK) {
            EXPECT_TRUE(same(r.a, stateBefore)) << row.name << ": state written";
            EXPECT_TRUE(same(r.spare, spareBefore)) << row.name << ": misaligned buffer written";
        } else {
            // A repeated initialisation restarts the instance.
            ASSERT_EQ(G722_Encoder_Init(&r.pb), G722_OK);
            EXPECT_TRUE(same(r.a, r.b)) << row.name;
        }
        r.pa = r.pb;
        r.pa.state = r.a;
        r.expect_next_frames_agree(row.name);
    }
}

// ---- decoder ----------------------------------------------------------------------------

struct DecRig {
    alignas(8) unsigned char a[G722_DECODER_STATE_BYTES];
    alignas(8) unsigned char b[G722_DECODER_STATE_BYTES];
    alignas(8) unsigned char spare[G722_DECODER_STATE_BYTES + 8];
    G722_Decoder_Param pa{a, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    G722_Decoder_Param pb{b, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    std::array<unsigned char, G722_FRAME_BYTES> bytes = test_bytes(7);
    std::array<unsigned char, G722_FRAME_BYTES> otherBytes = test_bytes(8);
    Word16 outA[G722_FRAME_SAMPLES], outB[G722_FRAME_SAMPLES];
    Word16 lenA = 2 * G722_FRAME_SAMPLES, lenB = 2 * G722_FRAME_SAMPLES;
    const unsigned char *in = bytes.data();
    Word16 inLen = G722_FRAME_BYTES;
    Word16 *out = outA;
    Word16 *outLen = &lenA;
    G722_Decoder_Param *param = &pa;

    DecRig() {
        std::memset(a, 0x33, sizeof a);
        std::memset(b, 0x33, sizeof b);
        std::memset(spare, 0x44, sizeof spare);
        EXPECT_EQ(G722_Decoder_Init(&pa), G722_OK);
        EXPECT_EQ(G722_Decoder_Init(&pb), G722_OK);
        auto prime = test_bytes(3);
        Word16 o[G722_FRAME_SAMPLES];
        for (G722_Decoder_Param *p : {&pa, &pb}) {
            Word16 n = G722_FRAME_SAMPLES;
            EXPECT_EQ(G722_Decoder_Proc(prime.data(), G722_FRAME_BYTES, o, &n, p), G722_OK);
        }
        std::memset(outA, 0xA5, sizeof outA);
        std::memset(outB, 0x5A, sizeof outB);
    }
    // A good frame and then a lost frame on both decoders; they must agree.
    void expect_next_frames_agree(const char *name) {
        auto next = test_bytes(11);
        for (unsigned char erased : {static_cast<unsigned char>(0), static_cast<unsigned char>(1)}) {
            pa.frameErased = pb.frameErased = erased;
            Word16 na = G722_FRAME_SAMPLES, nb = G722_FRAME_SAMPLES;
            ASSERT_EQ(G722_Decoder_Proc(next.data(), G722_FRAME_BYTES, outA, &na, &pa), G722_OK) << name;
            ASSERT_EQ(G722_Decoder_Proc(next.data(), G722_FRAME_BYTES, outB, &nb, &pb), G722_OK) << name;
            EXPECT_EQ(std::memcmp(outA, outB, sizeof outA), 0) << name << ": next frame differs, erased " << int{erased};
            EXPECT_TRUE(same(a, b)) << name << ": state differs after the next frame, erased " << int{erased};
        }
    }
};

struct DecProcRow {
    const char *name;
    void (*edit)(DecRig &);
    Word16 want;
    void (*reference)(DecRig &);  // for successful rows: the same call as the host would make it
};

void plain(DecRig &) {}
void erased(DecRig &r) { r.pb.frameErased = 1; }

const DecProcRow kDecoderProc[] = {
    {"in null", [](DecRig &r) { r.in = nullptr; }, G722_ERR_NULL, plain},
    {"out null", [](DecRig &r) { r.out = nullptr; }, G722_ERR_NULL, plain},
    {"outLen null", [](DecRig &r) { r.outLen = nullptr; }, G722_ERR_NULL, plain},
    {"param null", [](DecRig &r) { r.param = nullptr; }, G722_ERR_NULL, plain},
    {"state null", [](DecRig &r) { r.pa.state = nullptr; }, G722_ERR_NULL, plain},
    {"state 4 mod 8", [](DecRig &r) { r.pa.state = r.spare + 4; }, G722_ERR_NULL, plain},
    {"state 2 mod 8", [](DecRig &r) { r.pa.state = r.spare + 2; }, G722_ERR_NULL, plain},
    {"*outLen 159", [](DecRig &r) { r.lenA = 159; }, G722_ERR_PARAM, plain},
    {"*outLen negative", [](DecRig &r) { r.lenA = kMin16; }, G722_ERR_PARAM, plain},
    {"inLen 79", [](DecRig &r) { r.inLen = 79; }, G722_ERR_PARAM, plain},
    {"inLen negative", [](DecRig &r) { r.inLen = -80; }, G722_ERR_PARAM, plain},
    {"frameErased 2 with a valid mode", [](DecRig &r) { r.pa.frameErased = 2; }, G722_ERR_PARAM, plain},
    {"frameErased 255", [](DecRig &r) { r.pa.frameErased = 255; }, G722_ERR_PARAM, plain},
    {"mode 3", [](DecRig &r) { r.pa.mode = 3; }, G722_ERR_PARAM, plain},
    {"mode 255", [](DecRig &r) { r.pa.mode = 255; }, G722_ERR_PARAM, plain},
    {"mode 3 on an erased frame", [](DecRig &r) { r.pa.mode = 3; r.pa.frameErased = 1; }, G722_ERR_PARAM, plain},
    {"erased frame, in null", [](DecRig &r) { r.pa.frameErased = 1; r.in = nullptr; }, G722_ERR_NULL, plain},
    {"erased frame, inLen 79", [](DecRig &r) { r.pa.frameErased = 1; r.inLen = 79; }, G722_ERR_PARAM, plain},
    {"erased frame, *outLen 159", [](DecRig &r) { r.pa.frameErased = 1; r.lenA = 159; }, G722_ERR_PARAM, plain},
    {"null out before short *outLen", [](DecRig &r) { r.out = nullptr; r.lenA = 0; }, G722_ERR_NULL, plain},
    {"null state before bad flags", [](DecRig &r) { r.pa.state = nullptr; r.pa.mode = 9; r.pa.frameErased = 9; }, G722_ERR_NULL, plain},
    {"misaligned state before short inLen", [](DecRig &r) { r.pa.state = r.spare + 4; r.inLen = 0; }, G722_ERR_NULL, plain},
    {"*outLen 160, inLen 80", [](DecRig &r) { r.lenA = 160; }, G722_OK, plain},
    {"*outLen 32767 becomes 160", [](DecRig &r) { r.lenA = 32767; }, G722_OK, plain},
    {"inLen 32767", [](DecRig &r) { r.inLen = 32767; }, G722_OK, plain},
    {"stateSize and paramSize not looked at", [](DecRig &r) { r.pa.stateSize = 0; r.pa.paramSize = 0; }, G722_OK, plain},
    {"erased frame does not read in", [](DecRig &r) { r.pa.frameErased = 1; r.in = r.otherBytes.data(); }, G722_OK, erased},
};

TEST(Api, DecoderProcChecks) {
    for (const DecProcRow &row : kDecoderProc) {
        DecRig r;
        row.edit(r);
        unsigned char stateBefore[sizeof r.a], spareBefore[sizeof r.spare];
        Word16 outBefore[G722_FRAME_SAMPLES];
        std::memcpy(stateBefore, r.a, sizeof r.a);
        std::memcpy(spareBefore, r.spare, sizeof r.spare);
        std::memcpy(outBefore, r.outA, sizeof r.outA);
        const Word16 lenBefore = r.lenA;

        const Word16 rc = G722_Decoder_Proc(r.in, r.inLen, r.out, r.outLen, r.param);
        ASSERT_EQ(rc, row.want) << row.name;

        if (rc != G722_OK) {
            EXPECT_TRUE(same(r.a, stateBefore)) << row.name << ": state written";
            EXPECT_TRUE(same(r.spare, spareBefore)) << row.name << ": misaligned buffer written";
            EXPECT_EQ(std::memcmp(r.outA, outBefore, sizeof outBefore), 0) << row.name << ": out written";
            EXPECT_EQ(r.lenA, lenBefore) << row.name << ": *outLen written";
        } else {
            row.reference(r);
            ASSERT_EQ(G722_Decoder_Proc(r.bytes.data(), G722_FRAME_BYTES, r.outB, &r.lenB, &r.pb), G722_OK);
            EXPECT_EQ(r.lenA, G722_FRAME_SAMPLES) << row.name;
            EXPECT_EQ(std::memcmp(r.outA, r.outB, sizeof r.outA), 0) << row.name << ": output differs from the plain call";
            EXPECT_TRUE(same(r.a, r.b)) << row.name << ": state differs from the plain call";
        }
        r.pa = r.pb;
        r.pa.state = r.a;
        r.expect_next_frames_agree(row.name);
    }
}

struct DecInitRow {
    const char *name;
    void (*edit)(DecRig &);
    Word16 want;
};

const DecInitRow kDecoderInit[] = {
    {"param null", [](DecRig &r) { r.param = nullptr; }, G722_ERR_NULL},
    {"state null", [](DecRig &r) { r.pa.state = nullptr; }, G722_ERR_NULL},
    {"state 4 mod 8", [](DecRig &r) { r.pa.state = r.spare + 4; }, G722_ERR_NULL},
    {"state 6 mod 8", [](DecRig &r) { r.pa.state = r.spare + 6; }, G722_ERR_NULL},
    {"paramSize 8", [](DecRig &r) { r.pa.paramSize = 8; }, G722_ERR_PARAM},
    {"paramSize 16 (the 64-bit record size)", [](DecRig &r) { r.pa.paramSize = 16; }, G722_ERR_PARAM},
    {"stateSize 2303", [](DecRig &r) { r.pa.stateSize = 2303; }, G722_ERR_PARAM},
    {"stateSize 0x8000 reads negative", [](DecRig &r) { r.pa.stateSize = kMin16; }, G722_ERR_PARAM},
    {"stateSize 0xF000 reads negative", [](DecRig &r) { r.pa.stateSize = -4096; }, G722_ERR_PARAM},
    {"misaligned state before bad sizes", [](DecRig &r) { r.pa.state = r.spare + 4; r.pa.paramSize = 8; r.pa.stateSize = 0; }, G722_ERR_NULL},
    {"null state before bad sizes", [](DecRig &r) { r.pa.state = nullptr; r.pa.paramSize = 8; }, G722_ERR_NULL},
    {"stateSize 2304", [](DecRig &r) { r.pa.stateSize = 2304; }, G722_OK},
    {"mode and frameErased not looked at", [](DecRig &r) { r.pa.mode = 7; r.pa.frameErased = 9; }, G722_OK},
};

TEST(Api, DecoderInitChecks) {
    for (const DecInitRow &row : kDecoderInit) {
        DecRig r;
        row.edit(r);
        unsigned char stateBefore[sizeof r.a], spareBefore[sizeof r.spare];
        std::memcpy(stateBefore, r.a, sizeof r.a);
        std::memcpy(spareBefore, r.spare, sizeof r.spare);

        const Word16 rc = G722_Decoder_Init(r.param);
        ASSERT_EQ(rc, row.want) << row.name;
        if (rc != G722_OK) {
            EXPECT_TRUE(same(r.a, stateBefore)) << row.name << ": state written";
            EXPECT_TRUE(same(r.spare, spareBefore)) << row.name << ": misaligned buffer written";
        } else {
            ASSERT_EQ(G722_Decoder_Init(&r.pb), G722_OK);
            EXPECT_TRUE(same(r.a, r.b)) << row.name;
        }
        r.pa = r.pb;
        r.pa.state = r.a;
        r.expect_next_frames_agree(row.name);
    }
}

// Out-of-range mode or flag left in the record by the initialisation are rejected per call.
TEST(Api, DecoderProcRejectsFlagsThatInitAccepted) {
    alignas(8) unsigned char buf[G722_DECODER_STATE_BYTES];
    G722_Decoder_Param p{buf, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 3, 2};
    ASSERT_EQ(G722_Decoder_Init(&p), G722_OK);
    auto bytes = test_bytes(1);
    Word16 out[G722_FRAME_SAMPLES];
    Word16 n = G722_FRAME_SAMPLES;
    EXPECT_EQ(G722_Decoder_Proc(bytes.data(), G722_FRAME_BYTES, out, &n, &p), G722_ERR_PARAM);
    p.frameErased = 0;
    EXPECT_EQ(G722_Decoder_Proc(bytes.data(), G722_FRAME_BYTES, out, &n, &p), G722_ERR_PARAM);
    p.mode = 2;
    EXPECT_EQ(G722_Decoder_Proc(bytes.data(), G722_FRAME_BYTES, out, &n, &p), G722_OK);
}

// The library keeps to the used bytes (160 encoder, 1932 decoder) of the buffers and
// retains no pointer to them: a byte copy of a running instance carries on identically.
TEST(Api, StateStaysInsideItsRecordAndIsRelocatable) {
    alignas(8) unsigned char enc[G722_ENCODER_STATE_BYTES], enc2[G722_ENCODER_STATE_BYTES];
    alignas(8) unsigned char dec[G722_DECODER_STATE_BYTES], dec2[G722_DECODER_STATE_BYTES];
    std::memset(enc, 0x77, sizeof enc);
    std::memset(dec, 0x77, sizeof dec);
    G722_Encoder_Param pe{enc, sizeof enc, G722_ENCODER_PARAM_SIZE};
    G722_Decoder_Param pd{dec, sizeof dec, G722_DECODER_PARAM_SIZE, 0, 0};
    ASSERT_EQ(G722_Encoder_Init(&pe), G722_OK);
    ASSERT_EQ(G722_Decoder_Init(&pd), G722_OK);
    unsigned char bytes[G722_FRAME_BYTES];
    Word16 out[G722_FRAME_SAMPLES];
    for (int f = 0; f < 6; ++f) {
        auto frame = test_frame(static_cast<unsigned>(f));
        Word16 n = G722_FRAME_BYTES;
        ASSERT_EQ(G722_Encoder_Proc(frame.data(), G722_FRAME_SAMPLES, bytes, &n, &pe), G722_OK);
        pd.frameErased = static_cast<unsigned char>(f == 2 || f == 3);
        pd.mode = static_cast<unsigned char>(f % 3);
        n = G722_FRAME_SAMPLES;
        ASSERT_EQ(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, &n, &pd), G722_OK);
    }
    for (size_t i = g722::layout::ENCODER_STATE_USED_BYTES; i < sizeof enc; ++i) ASSERT_EQ(enc[i], 0x77) << "encoder byte " << i;
    for (size_t i = g722::layout::DECODER_STATE_USED_BYTES; i < sizeof dec; ++i) ASSERT_EQ(dec[i], 0x77) << "decoder byte " << i;

    std::memcpy(enc2, enc, sizeof enc);
    std::memcpy(dec2, dec, sizeof dec);
    G722_Encoder_Param pe2{enc2, sizeof enc2, G722_ENCODER_PARAM_SIZE};
    G722_Decoder_Param pd2{dec2, sizeof dec2, G722_DECODER_PARAM_SIZE, 1, 0};
    pd.mode = 1;
    auto frame = test_frame(99);
    unsigned char bytes2[G722_FRAME_BYTES];
    Word16 out2[G722_FRAME_SAMPLES];
    Word16 n = G722_FRAME_BYTES;
    ASSERT_EQ(G722_Encoder_Proc(frame.data(), G722_FRAME_SAMPLES, bytes, &n, &pe), G722_OK);
    ASSERT_EQ(G722_Encoder_Proc(frame.data(), G722_FRAME_SAMPLES, bytes2, &n, &pe2), G722_OK);
    EXPECT_EQ(std::memcmp(bytes, bytes2, sizeof bytes), 0);
    n = G722_FRAME_SAMPLES;
    ASSERT_EQ(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, &n, &pd), G722_OK);
    ASSERT_EQ(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out2, &n, &pd2), G722_OK);
    EXPECT_EQ(std::memcmp(out, out2, sizeof out), 0);
}

// Decoder_Proc runs the good-frame loop or the concealment and records in prevLost, after the
// frame's work, which of the two it ran: the concealment still sees the previous call's value.
TEST(Api, DecoderProcDispatchAndPrevLost) {
    alignas(8) unsigned char buf[G722_DECODER_STATE_BYTES];
    alignas(8) g722::DecoderState manual;
    G722_Decoder_Param p{buf, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    ASSERT_EQ(G722_Decoder_Init(&p), G722_OK);
    std::memcpy(&manual, buf, sizeof manual);
    const unsigned char erasedFlags[] = {1, 1, 0, 0, 1, 0, 1, 1, 1, 0};
    for (size_t f = 0; f < std::size(erasedFlags); ++f) {
        auto bytes = test_bytes(static_cast<unsigned>(f));
        Word16 out[G722_FRAME_SAMPLES], want[G722_FRAME_SAMPLES];
        Word16 n = G722_FRAME_SAMPLES;
        p.frameErased = erasedFlags[f];
        p.mode = static_cast<unsigned char>(f % 3);
        ASSERT_EQ(G722_Decoder_Proc(bytes.data(), G722_FRAME_BYTES, out, &n, &p), G722_OK);
        if (erasedFlags[f]) {
            g722::conceal_frame(want, &manual);
        } else {
            g722::decode_frame(bytes.data(), want, static_cast<Word16>(f % 3), 80, &manual);
        }
        manual.conceal.prevLost = erasedFlags[f];
        EXPECT_EQ(std::memcmp(out, want, sizeof out), 0) << "frame " << f;
        EXPECT_EQ(std::memcmp(buf, &manual, sizeof manual), 0) << "frame " << f;
        EXPECT_EQ(std::launder(reinterpret_cast<g722::DecoderState *>(buf))->conceal.prevLost, erasedFlags[f]);
    }
}

}  // namespace
