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

bool LateDetector::late(const PlayoutPacket &p) {
    if (spec_.mode == JitterMode::None) return false;
    // Network delay plus the unknown clock offset; only its changes matter.
    const int64_t delay = p.arrivalNs - p.timestamp * kNsPerTick;
    const bool first = !started_;
    started_ = true;
    if (spec_.mode == JitterMode::Fixed) {
        if (first) fixedOffset_ = delay + spec_.delayMs * 1000000;
        return delay > fixedOffset_;
    }
    const double a = kAdaptiveSmoothing;
    if (first) {
        d_ = static_cast<double>(delay);
        v_ = 0.0;
        adaptiveOffset_ = d_ + static_cast<double>(kAdaptiveStartNs);
    }
    const double n = static_cast<double>(delay);
    d_ = a * d_ + (1 - a) * n;
    v_ = a * v_ + (1 - a) * std::fabs(d_ - n);
    if (!first && p.marker) adaptiveOffset_ = d_ + 4 * v_;
    if (n > adaptiveOffset_) {
        adaptiveOffset_ = n + 4 * v_;
        return true;
    }
    return false;
}

std::vector<uint8_t> late_packets(size_t count, const std::function<PlayoutPacket(size_t)> &packet,
                                  const JitterBufferSpec &spec) {
    std::vector<uint8_t> late(count, 0);
    if (count == 0 || spec.mode == JitterMode::None) return late;
    LateDetector detector(spec);
    for (size_t i = 0; i < count; ++i) late[i] = detector.late(packet(i));
    return late;
}

}  // namespace g722rtp
