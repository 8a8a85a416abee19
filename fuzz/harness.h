// SPDX-License-Identifier: Apache-2.0
// Checked call sequences through the five exported functions, driven by a byte stream.
//
// Shared by the libFuzzer targets, the seed generator and the regression test. Each run_* function
// plays one input and returns an empty string when every property held, otherwise a one-line
// description of the first violation. Properties checked on every call:
//   - the status is the one the argument-check table gives, checks taken in table order;
//   - a failed call leaves the state buffer, the output buffer, *outLen and the record unchanged;
//   - a successful call stores exactly one frame length at *outLen, leaves the record and the
//     unused tail of the state buffer unchanged, and (under ASan) stays inside buffers that are
//     exactly one frame long whatever the lengths claim;
// and at the end of the input the successful calls alone are replayed on a fresh instance in a
// different buffer with different surrounding bytes: every output and the final state must be
// identical (no hidden state, no dependence on failed calls, on the buffer address, on unwritten
// output samples or on the contents of `in` for erased frames).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "g722_api.h"
#include "state/layout.h"

namespace g722fuzz {

// ---- Input format ----------------------------------------------------------------------------
// Decoder stream: a sequence of ops. An op byte below kDecSpecial is a Decoder_Proc call:
//   bits 0-1  mode 0..2; 3 = a raw mode byte follows
//   bit 2     frameErased (0/1)
//   bit 3     a raw frameErased byte follows (overrides bit 2)
//   bit 4     a fault byte follows (kFault*), then the values it announces
//   bits 5-7  payload of a good frame (frameErased value 0): kPay* below
// An op byte >= kDecSpecial is special: (byte & 3) = 0 clean Init, 1 Init with a fault byte,
// 2 relocate the state to another buffer, 3 repeat the last Proc call (count byte + 1).
// Erased frames take no payload.
inline constexpr uint8_t kDecSpecial = 0xE0;
// Encoder stream: op byte below kEncSpecial is an Encoder_Proc call:
//   bits 0-1  mode (value % 3) of the companion decoder that decodes every encoded frame
//   bit 2     a fault byte follows
//   bits 3-5  sample payload: kSam* below
// An op byte >= kEncSpecial is special, same meaning of (byte & 3) as for the decoder.
inline constexpr uint8_t kEncSpecial = 0xF0;

inline constexpr uint8_t kOpInit = 0, kOpInitFault = 1, kOpRelocate = 2, kOpRepeat = 3;

// Fault byte of a Proc call. Values announced follow the fault byte in this order: misalignment
// byte (low 3 bits, 0 taken as 4), inLen (2 bytes LE), outLen (2 bytes LE), stateSize, paramSize.
inline constexpr uint8_t kFaultNullIn = 1, kFaultNullOut = 2, kFaultNullOutLen = 4,
                         kFaultNullParam = 8, kFaultNullState = 16, kFaultMisalign = 32,
                         kFaultInLen = 64, kFaultOutLen = 128;
// A second byte follows every Proc fault byte: sizes the Proc calls must ignore.
inline constexpr uint8_t kFault2StateSize = 1, kFault2ParamSize = 2;
// Fault byte of an Init: misalignment byte, stateSize, paramSize follow as announced.
inline constexpr uint8_t kInitNullParam = 1, kInitNullState = 2, kInitMisalign = 4,
                         kInitStateSize = 8, kInitParamSize = 16;

// Decoder payloads (op bits 5-7): literal 80 bytes; a pattern (length byte % 16 + 1, then the
// pattern) repeated; the previous good frame's bytes; one fill byte. 4..6 are literal too.
inline constexpr uint8_t kPayLiteral = 0, kPayPattern = 1, kPayPrevious = 2, kPayFill = 3;
// Encoder payloads (op bits 3-5): literal 160 samples LE; constant (2 bytes); square wave
// (amplitude 2 bytes, half period byte + 1); ramp (start, step: 2 bytes each, wrapping);
// previous frame; noise (seed 4 bytes, right shift byte % 16); pattern (length byte % 32 + 1,
// then that many samples) repeated; 7 is literal too.
inline constexpr uint8_t kSamLiteral = 0, kSamConstant = 1, kSamSquare = 2, kSamRamp = 3,
                         kSamPrevious = 4, kSamNoise = 5, kSamPattern = 6;

inline constexpr int kMaxCalls = 1200;  // Proc calls per input, repeats included

// ---- Reading the stream ----------------------------------------------------------------------
class Reader {
  public:
    Reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    uint8_t u8() {  // zero once the stream is exhausted
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    Word16 w16() {
        const auto lo = u8();
        const auto hi = u8();
        return static_cast<Word16>(static_cast<uint16_t>(lo | (hi << 8)));
    }

  private:
    const uint8_t *p_;
    size_t n_;
};

// ---- Helpers ---------------------------------------------------------------------------------
// An 8-byte aligned instance buffer of exactly `bytes` bytes, so that ASan sees any access past it.
class StateBuffer {
  public:
    StateBuffer(size_t bytes, uint8_t fill) : words_(bytes / 8), bytes_(bytes) {
        std::memset(words_.data(), fill, bytes_);
    }
    uint8_t *data() { return reinterpret_cast<uint8_t *>(words_.data()); }
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(words_.data()); }
    size_t size() const { return bytes_; }
    std::vector<uint8_t> snapshot() const { return {data(), data() + bytes_}; }
    void snapshot_into(std::vector<uint8_t> &copy) const { copy.assign(data(), data() + bytes_); }
    bool same_as(const std::vector<uint8_t> &copy) const {
        return std::memcmp(data(), copy.data(), bytes_) == 0;
    }
    bool tail_is(size_t from, uint8_t fill) const {
        for (size_t i = from; i < bytes_; ++i)
            if (data()[i] != fill) return false;
        return true;
    }

  private:
    std::vector<uint64_t> words_;
    size_t bytes_;
};

inline std::string describe(const char *what, int call, long got, long want) {
    char text[160];
    std::snprintf(text, sizeof text, "call %d: %s: got %ld, want %ld", call, what, got, want);
    return text;
}

inline bool valid_mode(uint8_t mode) { return mode <= 2; }
inline bool valid_erased(uint8_t erased) { return erased <= 1; }

// Pointer and size faults of one Proc call, as read from the stream.
struct ProcFaults {
    bool nullIn = false, nullOut = false, nullOutLen = false, nullParam = false, nullState = false;
    unsigned misalign = 0;  // bytes added to the state address
    Word16 inLen, outLen, stateSize, paramSize;
};

inline ProcFaults read_proc_faults(Reader &rd, Word16 inLen, Word16 outLen, Word16 stateSize,
                                   Word16 paramSize) {
    ProcFaults f{};
    f.inLen = inLen;
    f.outLen = outLen;
    f.stateSize = stateSize;
    f.paramSize = paramSize;
    const uint8_t bits = rd.u8();
    const uint8_t bits2 = rd.u8();
    f.nullIn = bits & kFaultNullIn;
    f.nullOut = bits & kFaultNullOut;
    f.nullOutLen = bits & kFaultNullOutLen;
    f.nullParam = bits & kFaultNullParam;
    f.nullState = bits & kFaultNullState;
    if (bits & kFaultMisalign) {
        f.misalign = rd.u8() & 7u;
        if (f.misalign == 0) f.misalign = 4;
    }
    if (bits & kFaultInLen) f.inLen = rd.w16();
    if (bits & kFaultOutLen) f.outLen = rd.w16();
    if (bits2 & kFault2StateSize) f.stateSize = rd.w16();
    if (bits2 & kFault2ParamSize) f.paramSize = rd.w16();
    return f;
}

struct InitFaults {
    bool nullParam = false, nullState = false;
    unsigned misalign = 0;
    Word16 stateSize, paramSize;
};

inline InitFaults read_init_faults(Reader &rd, Word16 stateSize, Word16 paramSize) {
    InitFaults f{};
    f.stateSize = stateSize;
    f.paramSize = paramSize;
    const uint8_t bits = rd.u8();
    f.nullParam = bits & kInitNullParam;
    f.nullState = bits & kInitNullState;
    if (bits & kInitMisalign) {
        f.misalign = rd.u8() & 7u;
        if (f.misalign == 0) f.misalign = 4;
    }
    if (bits & kInitStateSize) f.stateSize = rd.w16();
    if (bits & kInitParamSize) f.paramSize = rd.w16();
    return f;
}

// The status the argument-check tables give; checks in table order, first failure decides.
inline Word16 expected_decoder_init(const InitFaults &f) {
    if (f.nullParam || f.nullState || f.misalign != 0) return G722_ERR_NULL;
    if (f.paramSize != G722_DECODER_PARAM_SIZE) return G722_ERR_PARAM;
    if (f.stateSize < G722_DECODER_STATE_BYTES) return G722_ERR_PARAM;
    return G722_OK;
}

inline Word16 expected_encoder_init(const InitFaults &f) {
    if (f.nullParam || f.nullState || f.misalign != 0) return G722_ERR_NULL;
    if (f.stateSize < G722_ENCODER_STATE_BYTES) return G722_ERR_PARAM;
    if (f.paramSize != G722_ENCODER_PARAM_SIZE) return G722_ERR_PARAM;
    return G722_OK;
}

inline Word16 expected_decoder_proc(const ProcFaults &f, uint8_t mode, uint8_t erased) {
    if (f.nullIn || f.nullOut || f.nullOutLen || f.nullParam || f.nullState || f.misalign != 0)
        return G722_ERR_NULL;
    if (f.outLen < G722_FRAME_SAMPLES) return G722_ERR_PARAM;
    if (f.inLen < G722_FRAME_BYTES) return G722_ERR_PARAM;
    if (!valid_erased(erased)) return G722_ERR_PARAM;
    if (!valid_mode(mode)) return G722_ERR_PARAM;
    return G722_OK;
}

inline Word16 expected_encoder_proc(const ProcFaults &f) {
    if (f.nullIn || f.nullOut || f.nullOutLen || f.nullParam || f.nullState || f.misalign != 0)
        return G722_ERR_NULL;
    if (f.outLen < G722_FRAME_BYTES) return G722_ERR_PARAM;
    if (f.inLen < G722_FRAME_SAMPLES) return G722_ERR_PARAM;
    return G722_OK;
}

// ---- Decoder ---------------------------------------------------------------------------------
namespace detail {

inline constexpr size_t kDecUsed = g722::layout::DECODER_STATE_USED_BYTES;  // bytes the decoder state occupies
inline constexpr size_t kEncUsed = g722::layout::ENCODER_STATE_USED_BYTES;
inline constexpr uint8_t kFillA = 0xA5, kFillB = 0x5A;  // bytes around the state, run and replay

struct DecCall {
    uint8_t mode = 0, erased = 0;
    bool faulty = false;
    ProcFaults faults{};
    std::array<uint8_t, G722_FRAME_BYTES> payload{};
};

// A successful step, kept for the replay.
struct DecStep {
    bool init = false;
    uint8_t mode = 0, erased = 0;
    std::array<uint8_t, G722_FRAME_BYTES> payload{};
    std::array<Word16, G722_FRAME_SAMPLES> out{};
};

inline void read_dec_payload(Reader &rd, unsigned kind, std::array<uint8_t, G722_FRAME_BYTES> &bytes,
                             const std::array<uint8_t, G722_FRAME_BYTES> &previous) {
    switch (kind) {
    case kPayPattern: {
        const unsigned len = rd.u8() % 16u + 1u;
        uint8_t pattern[16];
        for (unsigned i = 0; i < len; ++i) pattern[i] = rd.u8();
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern[i % len];
        break;
    }
    case kPayPrevious: bytes = previous; break;
    case kPayFill: bytes.fill(rd.u8()); break;
    default:
        for (auto &b : bytes) b = rd.u8();
        break;
    }
}

class DecoderRun {
  public:
    DecoderRun() : bufs_{StateBuffer(G722_DECODER_STATE_BYTES, kFillA),
                         StateBuffer(G722_DECODER_STATE_BYTES, kFillA)} {}

    std::string play(const uint8_t *data, size_t size) {
        Reader rd(data, size);
        if (auto e = init_clean(); !e.empty()) return e;
        DecCall last{};
        bool haveLast = false;
        std::array<uint8_t, G722_FRAME_BYTES> previous{};
        while (!rd.empty() && calls_ < kMaxCalls) {
            const uint8_t op = rd.u8();
            if (op >= kDecSpecial) {
                std::string e;
                switch (op & 3) {
                case kOpInit: e = init_clean(); break;
                case kOpInitFault: e = init_faulty(read_init_faults(rd, G722_DECODER_STATE_BYTES,
                                                                    G722_DECODER_PARAM_SIZE));
                    break;
                case kOpRelocate: relocate(); break;
                case kOpRepeat: {
                    const int count = rd.u8() + 1;
                    for (int i = 0; haveLast && i < count && calls_ < kMaxCalls && e.empty(); ++i)
                        e = proc(last);
                    break;
                }
                }
                if (!e.empty()) return e;
                continue;
            }
            DecCall call{};
            call.mode = (op & 3) == 3 ? rd.u8() : static_cast<uint8_t>(op & 3);
            call.erased = (op & 4) ? 1 : 0;
            if (op & 8) call.erased = rd.u8();
            call.faults.inLen = G722_FRAME_BYTES;
            call.faults.outLen = G722_FRAME_SAMPLES;
            call.faults.stateSize = G722_DECODER_STATE_BYTES;
            call.faults.paramSize = G722_DECODER_PARAM_SIZE;
            if (op & 16) {
                call.faulty = true;
                call.faults = read_proc_faults(rd, G722_FRAME_BYTES, G722_FRAME_SAMPLES,
                                               G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE);
            }
            if (call.erased == 0) {
                read_dec_payload(rd, static_cast<unsigned>(op >> 5), call.payload, previous);
                previous = call.payload;
            }
            last = call;
            haveLast = true;
            if (auto e = proc(call); !e.empty()) return e;
        }
        return replay();
    }

  private:
    StateBuffer &cur() { return bufs_[cur_]; }

    std::string init_clean() {
        InitFaults none{};
        none.stateSize = G722_DECODER_STATE_BYTES;
        none.paramSize = G722_DECODER_PARAM_SIZE;
        return init_faulty(none);
    }

    std::string init_faulty(const InitFaults &f) {
        const Word16 want = expected_decoder_init(f);
        G722_Decoder_Param param{};
        param.state = f.nullState ? nullptr : cur().data() + f.misalign;
        param.stateSize = f.stateSize;
        param.paramSize = f.paramSize;
        param.mode = 0xEE;  // Init must not look at these
        param.frameErased = 0xEE;
        const G722_Decoder_Param paramCopy = param;
        const auto before = cur().snapshot();
        const Word16 got = G722_Decoder_Init(f.nullParam ? nullptr : &param);
        ++calls_;
        if (got != want) return describe("Decoder_Init status", calls_, got, want);
        if (std::memcmp(&param, &paramCopy, sizeof param) != 0)
            return describe("Decoder_Init wrote its record", calls_, 1, 0);
        if (want != G722_OK) {
            if (!cur().same_as(before)) return describe("failed Decoder_Init changed the state", calls_, 1, 0);
            return {};
        }
        if (!cur().tail_is(kDecUsed, tailFill_[cur_]))
            return describe("Decoder_Init wrote past the decoder state", calls_, 1, 0);
        DecStep step{};
        step.init = true;
        steps_.push_back(step);
        return {};
    }

    // The host may move the state between calls: nothing in it points anywhere.
    void relocate() {
        const unsigned other = 1u - cur_;
        std::memcpy(bufs_[other].data(), cur().data(), cur().size());
        tailFill_[other] = tailFill_[cur_];
        std::memset(cur().data(), 0xC7, cur().size());
        tailFill_[cur_] = 0xC7;
        cur_ = other;
    }

    std::string proc(const DecCall &call) {
        const ProcFaults &f = call.faults;
        std::vector<uint8_t> &in = in_;
        if (call.erased == 0)
            std::copy(call.payload.begin(), call.payload.end(), in.begin());
        else
            std::fill(in.begin(), in.end(), uint8_t{0xC3});
        std::vector<Word16> &out = out_;
        std::fill(out.begin(), out.end(), Word16{0x7E7E});
        Word16 outLen = f.outLen;
        G722_Decoder_Param param{};
        param.state = f.nullState ? nullptr : cur().data() + f.misalign;
        param.stateSize = f.stateSize;
        param.paramSize = f.paramSize;
        param.mode = call.mode;
        param.frameErased = call.erased;
        const G722_Decoder_Param paramCopy = param;
        cur().snapshot_into(before_);

        const Word16 want = expected_decoder_proc(f, call.mode, call.erased);
        const Word16 got = G722_Decoder_Proc(f.nullIn ? nullptr : in.data(), f.inLen,
                                             f.nullOut ? nullptr : out.data(),
                                             f.nullOutLen ? nullptr : &outLen,
                                             f.nullParam ? nullptr : &param);
        ++calls_;
        if (got != want) return describe("Decoder_Proc status", calls_, got, want);
        if (std::memcmp(&param, &paramCopy, sizeof param) != 0)
            return describe("Decoder_Proc wrote its record", calls_, 1, 0);
        if (want != G722_OK) {
            if (!cur().same_as(before_)) return describe("failed Decoder_Proc changed the state", calls_, 1, 0);
            for (Word16 v : out)
                if (v != Word16{0x7E7E}) return describe("failed Decoder_Proc wrote out", calls_, 1, 0);
            if (outLen != f.outLen) return describe("failed Decoder_Proc *outLen", calls_, outLen, f.outLen);
            return {};
        }
        if (outLen != G722_FRAME_SAMPLES) return describe("Decoder_Proc *outLen", calls_, outLen, G722_FRAME_SAMPLES);
        if (!cur().tail_is(kDecUsed, tailFill_[cur_]))
            return describe("Decoder_Proc wrote past the decoder state", calls_, 1, 0);
        DecStep step{};
        step.mode = call.mode;
        step.erased = call.erased;
        step.payload = call.payload;
        std::copy(out.begin(), out.end(), step.out.begin());
        steps_.push_back(step);
        return {};
    }

    // Only the successful calls, with exact lengths, on a fresh buffer with other surroundings.
    std::string replay() {
        StateBuffer fresh(G722_DECODER_STATE_BYTES, kFillB);
        G722_Decoder_Param param{fresh.data(), G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
        int index = 0;
        std::vector<uint8_t> in(G722_FRAME_BYTES);
        std::vector<Word16> out(G722_FRAME_SAMPLES);
        for (const DecStep &step : steps_) {
            ++index;
            if (step.init) {
                const Word16 got = G722_Decoder_Init(&param);
                if (got != G722_OK) return describe("replay Decoder_Init status", index, got, 0);
                continue;
            }
            std::fill(in.begin(), in.end(), uint8_t{0x3C});
            if (step.erased == 0) std::copy(step.payload.begin(), step.payload.end(), in.begin());
            std::fill(out.begin(), out.end(), Word16{-0x7E7F});
            Word16 outLen = G722_FRAME_SAMPLES;
            param.mode = step.mode;
            param.frameErased = step.erased;
            const Word16 got = G722_Decoder_Proc(in.data(), G722_FRAME_BYTES, out.data(), &outLen, &param);
            if (got != G722_OK) return describe("replay Decoder_Proc status", index, got, 0);
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] != step.out[i]) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "replay step %d: sample %zu differs: %d, first run %d", index, i,
                                  out[i], step.out[i]);
                    return text;
                }
        }
        if (std::memcmp(fresh.data(), cur().data(), kDecUsed) != 0)
            return describe("replay: final decoder state differs", index, 1, 0);
        return {};
    }

    StateBuffer bufs_[2];
    uint8_t tailFill_[2] = {kFillA, kFillA};
    unsigned cur_ = 0;
    int calls_ = 0;
    std::vector<DecStep> steps_;
    // Exactly one frame each, reused from call to call.
    std::vector<uint8_t> in_ = std::vector<uint8_t>(G722_FRAME_BYTES);
    std::vector<Word16> out_ = std::vector<Word16>(G722_FRAME_SAMPLES);
    std::vector<uint8_t> before_;
};

// ---- Encoder ---------------------------------------------------------------------------------
using Samples = std::array<Word16, G722_FRAME_SAMPLES>;

struct EncCall {
    uint8_t decMode = 0;
    ProcFaults faults{};
    Samples samples{};
};

struct EncStep {
    bool init = false;
    Samples samples{};
    std::array<uint8_t, G722_FRAME_BYTES> out{};
};

inline void read_samples(Reader &rd, unsigned kind, Samples &s, const Samples &previous) {
    switch (kind) {
    case kSamConstant: s.fill(rd.w16()); break;
    case kSamSquare: {
        const Word16 amplitude = rd.w16();
        const unsigned half = rd.u8() + 1u;
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = (i / half) % 2 ? static_cast<Word16>(~amplitude) : amplitude;
        break;
    }
    case kSamRamp: {
        uint16_t value = static_cast<uint16_t>(rd.w16());
        const uint16_t step = static_cast<uint16_t>(rd.w16());
        for (auto &v : s) {
            v = static_cast<Word16>(value);
            value = static_cast<uint16_t>(value + step);
        }
        break;
    }
    case kSamPrevious: s = previous; break;
    case kSamNoise: {
        uint32_t x = rd.u8();
        x |= uint32_t{rd.u8()} << 8 | uint32_t{rd.u8()} << 16 | uint32_t{rd.u8()} << 24;
        x |= 1u;
        const unsigned shift = rd.u8() % 16u;
        for (auto &v : s) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = static_cast<Word16>(static_cast<int32_t>(x) >> (16 + shift));
        }
        break;
    }
    case kSamPattern: {
        const unsigned len = rd.u8() % 32u + 1u;
        Word16 pattern[32];
        for (unsigned i = 0; i < len; ++i) pattern[i] = rd.w16();
        for (size_t i = 0; i < s.size(); ++i) s[i] = pattern[i % len];
        break;
    }
    default:
        for (auto &v : s) v = rd.w16();
        break;
    }
}

class EncoderRun {
  public:
    EncoderRun()
        : bufs_{StateBuffer(G722_ENCODER_STATE_BYTES, kFillA), StateBuffer(G722_ENCODER_STATE_BYTES, kFillA)},
          dec_(G722_DECODER_STATE_BYTES, kFillA) {}

    std::string play(const uint8_t *data, size_t size) {
        Reader rd(data, size);
        if (auto e = init_clean(); !e.empty()) return e;
        EncCall last{};
        bool haveLast = false;
        Samples previous{};
        while (!rd.empty() && calls_ < kMaxCalls) {
            const uint8_t op = rd.u8();
            if (op >= kEncSpecial) {
                std::string e;
                switch (op & 3) {
                case kOpInit: e = init_clean(); break;
                case kOpInitFault: e = init_faulty(read_init_faults(rd, G722_ENCODER_STATE_BYTES,
                                                                    G722_ENCODER_PARAM_SIZE));
                    break;
                case kOpRelocate: relocate(); break;
                case kOpRepeat: {
                    const int count = rd.u8() + 1;
                    for (int i = 0; haveLast && i < count && calls_ < kMaxCalls && e.empty(); ++i)
                        e = proc(last);
                    break;
                }
                }
                if (!e.empty()) return e;
                continue;
            }
            EncCall call{};
            call.decMode = static_cast<uint8_t>((op & 3) % 3);
            call.faults.inLen = G722_FRAME_SAMPLES;
            call.faults.outLen = G722_FRAME_BYTES;
            call.faults.stateSize = G722_ENCODER_STATE_BYTES;
            call.faults.paramSize = G722_ENCODER_PARAM_SIZE;
            if (op & 4)
                call.faults = read_proc_faults(rd, G722_FRAME_SAMPLES, G722_FRAME_BYTES,
                                               G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE);
            read_samples(rd, static_cast<unsigned>((op >> 3) & 7), call.samples, previous);
            previous = call.samples;
            last = call;
            haveLast = true;
            if (auto e = proc(call); !e.empty()) return e;
        }
        return replay();
    }

  private:
    StateBuffer &cur() { return bufs_[cur_]; }

    std::string init_clean() {
        InitFaults none{};
        none.stateSize = G722_ENCODER_STATE_BYTES;
        none.paramSize = G722_ENCODER_PARAM_SIZE;
        return init_faulty(none);
    }

    std::string init_faulty(const InitFaults &f) {
        const Word16 want = expected_encoder_init(f);
        G722_Encoder_Param param{};
        param.state = f.nullState ? nullptr : cur().data() + f.misalign;
        param.stateSize = f.stateSize;
        param.paramSize = f.paramSize;
        const G722_Encoder_Param paramCopy = param;
        const auto before = cur().snapshot();
        const Word16 got = G722_Encoder_Init(f.nullParam ? nullptr : &param);
        ++calls_;
        if (got != want) return describe("Encoder_Init status", calls_, got, want);
        if (std::memcmp(&param, &paramCopy, sizeof param) != 0)
            return describe("Encoder_Init wrote its record", calls_, 1, 0);
        if (want != G722_OK) {
            if (!cur().same_as(before)) return describe("failed Encoder_Init changed the state", calls_, 1, 0);
            return {};
        }
        if (!cur().tail_is(kEncUsed, tailFill_[cur_]))
            return describe("Encoder_Init wrote past the encoder state", calls_, 1, 0);
        // The companion decoder restarts with the encoder so that their band states stay equal.
        G722_Decoder_Param dp{dec_.data(), G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
        if (const Word16 st = G722_Decoder_Init(&dp); st != G722_OK)
            return describe("companion Decoder_Init status", calls_, st, 0);
        EncStep step{};
        step.init = true;
        steps_.push_back(step);
        return {};
    }

    void relocate() {
        const unsigned other = 1u - cur_;
        std::memcpy(bufs_[other].data(), cur().data(), cur().size());
        tailFill_[other] = tailFill_[cur_];
        std::memset(cur().data(), 0xC7, cur().size());
        tailFill_[cur_] = 0xC7;
        cur_ = other;
    }

    std::string proc(const EncCall &call) {
        const ProcFaults &f = call.faults;
        std::vector<Word16> &in = in_;
        std::copy(call.samples.begin(), call.samples.end(), in.begin());
        std::vector<uint8_t> &out = out_;
        std::fill(out.begin(), out.end(), uint8_t{0x7E});
        Word16 outLen = f.outLen;
        G722_Encoder_Param param{};
        param.state = f.nullState ? nullptr : cur().data() + f.misalign;
        param.stateSize = f.stateSize;
        param.paramSize = f.paramSize;
        const G722_Encoder_Param paramCopy = param;
        cur().snapshot_into(before_);

        const Word16 want = expected_encoder_proc(f);
        const Word16 got = G722_Encoder_Proc(f.nullIn ? nullptr : in.data(), f.inLen,
                                             f.nullOut ? nullptr : out.data(),
                                             f.nullOutLen ? nullptr : &outLen,
                                             f.nullParam ? nullptr : &param);
        ++calls_;
        if (got != want) return describe("Encoder_Proc status", calls_, got, want);
        if (std::memcmp(&param, &paramCopy, sizeof param) != 0)
            return describe("Encoder_Proc wrote its record", calls_, 1, 0);
        if (!std::equal(in.begin(), in.end(), call.samples.begin()))
            return describe("Encoder_Proc wrote its input", calls_, 1, 0);
        if (want != G722_OK) {
            if (!cur().same_as(before_)) return describe("failed Encoder_Proc changed the state", calls_, 1, 0);
            for (uint8_t v : out)
                if (v != 0x7E) return describe("failed Encoder_Proc wrote out", calls_, 1, 0);
            if (outLen != f.outLen) return describe("failed Encoder_Proc *outLen", calls_, outLen, f.outLen);
            return {};
        }
        if (outLen != G722_FRAME_BYTES) return describe("Encoder_Proc *outLen", calls_, outLen, G722_FRAME_BYTES);
        if (!cur().tail_is(kEncUsed, tailFill_[cur_]))
            return describe("Encoder_Proc wrote past the encoder state", calls_, 1, 0);

        // Decoding the frame in any mode leaves the decoder's band states equal to the encoder's.
        std::vector<Word16> &decoded = decoded_;
        Word16 decodedLen = G722_FRAME_SAMPLES;
        G722_Decoder_Param dp{dec_.data(), G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                              call.decMode, 0};
        if (const Word16 st = G722_Decoder_Proc(out.data(), G722_FRAME_BYTES, decoded.data(), &decodedLen, &dp);
            st != G722_OK)
            return describe("companion Decoder_Proc status", calls_, st, 0);
        // lowBand and highBand, in bytes
        constexpr size_t kBandsBegin = g722::layout::LOW_BAND_OFFSET * 2;
        constexpr size_t kBandsEnd = (g722::layout::HIGH_BAND_OFFSET + g722::layout::BAND_STATE_WORDS) * 2;
        for (size_t i = kBandsBegin; i < kBandsEnd; ++i)
            if (cur().data()[i] != dec_.data()[i])
                return describe("decoder band state differs from the encoder's at byte", calls_,
                                static_cast<long>(i), -1);

        EncStep step{};
        step.samples = call.samples;
        std::copy(out.begin(), out.end(), step.out.begin());
        steps_.push_back(step);
        return {};
    }

    std::string replay() {
        StateBuffer fresh(G722_ENCODER_STATE_BYTES, kFillB);
        G722_Encoder_Param param{fresh.data(), G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        int index = 0;
        std::vector<Word16> in(G722_FRAME_SAMPLES);
        std::vector<uint8_t> out(G722_FRAME_BYTES);
        for (const EncStep &step : steps_) {
            ++index;
            if (step.init) {
                const Word16 got = G722_Encoder_Init(&param);
                if (got != G722_OK) return describe("replay Encoder_Init status", index, got, 0);
                continue;
            }
            std::copy(step.samples.begin(), step.samples.end(), in.begin());
            std::fill(out.begin(), out.end(), uint8_t{0x81});
            Word16 outLen = G722_FRAME_BYTES;
            const Word16 got = G722_Encoder_Proc(in.data(), G722_FRAME_SAMPLES, out.data(), &outLen, &param);
            if (got != G722_OK) return describe("replay Encoder_Proc status", index, got, 0);
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] != step.out[i]) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "replay step %d: byte %zu differs: %d, first run %d", index, i,
                                  out[i], step.out[i]);
                    return text;
                }
        }
        if (std::memcmp(fresh.data(), cur().data(), kEncUsed) != 0)
            return describe("replay: final encoder state differs", index, 1, 0);
        return {};
    }

    StateBuffer bufs_[2];
    StateBuffer dec_;
    uint8_t tailFill_[2] = {kFillA, kFillA};
    unsigned cur_ = 0;
    int calls_ = 0;
    std::vector<EncStep> steps_;
    std::vector<Word16> in_ = std::vector<Word16>(G722_FRAME_SAMPLES);
    std::vector<uint8_t> out_ = std::vector<uint8_t>(G722_FRAME_BYTES);
    std::vector<Word16> decoded_ = std::vector<Word16>(G722_FRAME_SAMPLES);
    std::vector<uint8_t> before_;
};

}  // namespace detail

inline std::string run_decoder_case(const uint8_t *data, size_t size) {
    return detail::DecoderRun().play(data, size);
}

inline std::string run_encoder_case(const uint8_t *data, size_t size) {
    return detail::EncoderRun().play(data, size);
}

}  // namespace g722fuzz
