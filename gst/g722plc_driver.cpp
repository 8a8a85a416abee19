// SPDX-License-Identifier: Apache-2.0
#include "g722plc_driver.h"

#include <g722.hpp>

#include <algorithm>
#include <new>
#include <vector>

struct G722PlcEncoder {
    g722::Encoder encoder;
};

struct G722PlcDecoder {
    g722::Decoder decoder;
};

struct G722PlcBank {
    g722::Bank bank;
    std::vector<g722::Bank::DecodeFrame> frames;  // room for one frame a channel
};

namespace {

g722::Mode mode_of(int kbps) { return g722::mode_for_kbps(kbps).value_or(g722::Mode::k64); }

// A new coder for the C side, or NULL when memory is short.
template <class Coder>
Coder *make() noexcept {
    try {
        return new Coder;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace

G722PlcEncoder *g722plc_encoder_new(void) { return make<G722PlcEncoder>(); }

void g722plc_encoder_free(G722PlcEncoder *encoder) { delete encoder; }

void g722plc_encoder_reset(G722PlcEncoder *encoder) { encoder->encoder.try_reset(); }

int g722plc_encode_frame(G722PlcEncoder *encoder, const int16_t *samples, size_t count,
                         uint8_t *out) {
    return encoder->encoder.try_encode_frame(samples, count, out, g722::kFrameBytes).status;
}

G722PlcDecoder *g722plc_decoder_new(void) { return make<G722PlcDecoder>(); }

void g722plc_decoder_free(G722PlcDecoder *decoder) { delete decoder; }

void g722plc_decoder_reset(G722PlcDecoder *decoder) { decoder->decoder.try_reset(); }

int g722plc_decode(G722PlcDecoder *decoder, const uint8_t *bytes, size_t size, int kbps,
                   int16_t *out) {
    return decoder->decoder
        .try_decode_stream(bytes, size, nullptr, 0, out, size * 2, mode_of(kbps))
        .status;
}

int g722plc_conceal(G722PlcDecoder *decoder, size_t frames, int kbps, int16_t *out) {
    for (size_t f = 0; f < frames; ++f) {
        const g722::Result result = decoder->decoder.try_decode_frame(
            nullptr, g722::kFrameBytes, true, out + f * g722::kFrameSamples, g722::kFrameSamples,
            mode_of(kbps));
        if (!result) return result.status;
    }
    return G722_OK;
}

void g722plc_gap_reset(G722PlcGapClock *clock) {
    clock->owed = 0;
    clock->expected = G722PLC_TIME_NONE;
}

namespace {
constexpr uint64_t kByteTime = 125000;             // one code byte: one sample pair at 16 kHz
constexpr int64_t kFrameTime = 10000000;           // 10 ms
constexpr uint64_t kLongestGap = uint64_t{1} << 62;  // beyond a century a duration is nonsense
}  // namespace

void g722plc_gap_received(G722PlcGapClock *clock, uint64_t pts, size_t bytes) {
    if (pts != G722PLC_TIME_NONE)
        clock->expected = pts + bytes * kByteTime;
    else if (clock->expected != G722PLC_TIME_NONE)
        clock->expected += bytes * kByteTime;
}

int64_t g722plc_gap_frames(G722PlcGapClock *clock, uint64_t start, uint64_t duration, size_t cutBytes) {
    if (duration == G722PLC_TIME_NONE) return -1;
    // Held below 2^62, the sums below cannot wrap.
    duration = std::min(duration, kLongestGap);
    int64_t span = static_cast<int64_t>(cutBytes * kByteTime);
    // Only the part of the gap after what was already received or concealed is new: through
    // rtpjitterbuffer and rtpg722depay each loss arrives as two GAP events for the same span.
    const uint64_t end = start != G722PLC_TIME_NONE ? start + duration : G722PLC_TIME_NONE;
    if (end != G722PLC_TIME_NONE && clock->expected != G722PLC_TIME_NONE) {
        const uint64_t covered = clock->expected + static_cast<uint64_t>(span);
        const uint64_t from = std::max(start, covered);
        if (end > from) span += static_cast<int64_t>(end - from);
        clock->expected = std::max(end, covered);
    } else {
        span += static_cast<int64_t>(duration);
        clock->expected = end;
    }
    clock->owed += span;
    const int64_t frames = clock->owed > 0 ? (clock->owed + kFrameTime / 2) / kFrameTime : 0;
    clock->owed -= frames * kFrameTime;
    return frames;
}

G722PlcBank *g722plc_bank_new(void) { return make<G722PlcBank>(); }

void g722plc_bank_free(G722PlcBank *bank) { delete bank; }

int g722plc_bank_add(G722PlcBank *bank, G722PlcChannel *channel) {
    try {
        bank->frames.reserve(bank->bank.size() + 1);
        const g722::Bank::Channel added = bank->bank.add();
        *channel = G722PlcChannel{added.index, added.generation};
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

namespace {
g722::Bank::Channel handle(G722PlcChannel channel) {
    return g722::Bank::Channel{channel.index, channel.generation};
}
}  // namespace

void g722plc_bank_remove(G722PlcBank *bank, G722PlcChannel channel) {
    bank->bank.remove(handle(channel));
}

int g722plc_bank_reset(G722PlcBank *bank, G722PlcChannel channel) {
    return bank->bank.reset(handle(channel));
}

int g722plc_bank_decode(G722PlcBank *bank, G722PlcBankFrame *frames, size_t n, int kbps) {
    if (n > bank->frames.capacity()) {  // more frames than channels: some are refused anyway
        for (size_t i = 0; i < n; ++i) frames[i].status = G722_ERR_PARAM;
        return static_cast<int>(n);
    }
    bank->frames.clear();
    for (size_t i = 0; i < n; ++i)
        bank->frames.push_back(g722::Bank::DecodeFrame{handle(frames[i].channel), frames[i].bytes,
                                                       frames[i].count, frames[i].out,
                                                       frames[i].lost != 0, mode_of(kbps), G722_OK});
    const int failed = bank->bank.decode(bank->frames.data(), n);
    for (size_t i = 0; i < n; ++i) frames[i].status = bank->frames[i].status;
    return failed;
}
