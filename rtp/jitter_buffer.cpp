// SPDX-License-Identifier: Apache-2.0
#include "jitter_buffer.h"

#include <cmath>

namespace g722rtp {
namespace {

constexpr int64_t kNsPerTick = 125000;  // 1 s / 8000

}  // namespace

bool parse_jitter_buffer(const std::string &text, JitterBufferSpec *out, std::string *error) {
    if (text == "adaptive") {
        *out = JitterBufferSpec{JitterMode::Adaptive, 0};
        return true;
    }
    bool digits = !text.empty() && text.size() <= 5;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stol(text) > 10000) {
        if (error) *error = "expected a delay in ms from 0 to 10000, or adaptive";
        return false;
    }
    *out = JitterBufferSpec{JitterMode::Fixed, std::stol(text)};
    return true;
}

std::string jitter_buffer_text(const JitterBufferSpec &spec) {
    switch (spec.mode) {
        case JitterMode::None: return "none";
        case JitterMode::Fixed: return std::to_string(spec.delayMs) + " ms";
        case JitterMode::Adaptive: return "adaptive";
    }
    return "?";
}

std::vector<uint8_t> late_packets(const std::vector<PlayoutPacket> &packets,
                                  const JitterBufferSpec &spec) {
    return late_packets(packets.size(), [&](size_t i) { return packets[i]; }, spec);
}

std::vector<uint8_t> late_packets(size_t count, const std::function<PlayoutPacket(size_t)> &packet,
                                  const JitterBufferSpec &spec) {
    std::vector<uint8_t> late(count, 0);
    if (count == 0 || spec.mode == JitterMode::None) return late;
    // Network delay plus the unknown clock offset; only its changes matter.
    auto delay_of = [](const PlayoutPacket &p) {
        return p.arrivalNs - p.timestamp * kNsPerTick;
    };
    const PlayoutPacket first = packet(0);
    if (spec.mode == JitterMode::Fixed) {
        const int64_t offset = delay_of(first) + spec.delayMs * 1000000;
        late[0] = delay_of(first) > offset;
        for (size_t i = 1; i < count; ++i) late[i] = delay_of(packet(i)) > offset;
        return late;
    }
    const double a = kAdaptiveSmoothing;
    double d = static_cast<double>(delay_of(first));
    double v = 0.0;
    double offset = d + static_cast<double>(kAdaptiveStartNs);
    for (size_t i = 0; i < count; ++i) {
        const PlayoutPacket p = i == 0 ? first : packet(i);
        const double n = static_cast<double>(delay_of(p));
        d = a * d + (1 - a) * n;
        v = a * v + (1 - a) * std::fabs(d - n);
        if (i > 0 && p.marker) offset = d + 4 * v;
        if (n > offset) {
            late[i] = 1;
            offset = n + 4 * v;
        }
    }
    return late;
}

}  // namespace g722rtp
