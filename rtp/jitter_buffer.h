// SPDX-License-Identifier: Apache-2.0
// Playout as a receiver's jitter buffer would do it, simulated from the capture's arrival times:
// a packet that arrives after the time its first byte is due to play counts as late (lost to the
// listener). The buffer decides only lateness; the output stays on the sender's timeline.
//   fixed MS:  the first packet of a segment plays MS after its arrival and fixes the clock for
//              the rest of the segment.
//   adaptive:  the playout offset follows the smoothed network delay d and its deviation v
//              (d = a d + (1-a) n, v = a v + (1-a)|d - n|, a = 0.998002, n = arrival - send
//              time): it starts 40 ms above the first packet's delay, moves to d + 4v at every
//              talkspurt start (marker bit), and a late packet grows it at once to that
//              packet's delay + 4v.
#ifndef G722_RTP_JITTER_BUFFER_H
#define G722_RTP_JITTER_BUFFER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace g722rtp {

enum class JitterMode { None, Fixed, Adaptive };

struct JitterBufferSpec {
    JitterMode mode = JitterMode::None;
    int64_t delayMs = 0;  // fixed: the playout delay
};

// "adaptive" or a whole number of milliseconds from 0 to 10000.
bool parse_jitter_buffer(const std::string &text, JitterBufferSpec *out, std::string *error);
std::string jitter_buffer_text(const JitterBufferSpec &spec);  // "none", "60 ms", "adaptive"

constexpr int64_t kAdaptiveStartNs = 40000000;
constexpr double kAdaptiveSmoothing = 0.998002;

struct PlayoutPacket {
    int64_t arrivalNs = 0;
    int64_t timestamp = 0;  // extended RTP timestamp (8000 ticks per second)
    bool marker = false;
};

// The buffer's decision packet by packet, in arrival order (one segment).
class LateDetector {
public:
    explicit LateDetector(const JitterBufferSpec &spec = {}) : spec_(spec) {}
    bool late(const PlayoutPacket &p);  // the next packet to arrive: true when late

private:
    JitterBufferSpec spec_;
    bool started_ = false;
    double d_ = 0.0, v_ = 0.0, adaptiveOffset_ = 0.0;  // adaptive
    int64_t fixedOffset_ = 0;                          // fixed
};

// One flag per packet (given in arrival order, one segment): 1 for late.
std::vector<uint8_t> late_packets(const std::vector<PlayoutPacket> &arrivalOrder,
                                  const JitterBufferSpec &spec);
// The same for `count` packets handed out one by one (in arrival order, each once) by packet.
std::vector<uint8_t> late_packets(size_t count, const std::function<PlayoutPacket(size_t)> &packet,
                                  const JitterBufferSpec &spec);

}  // namespace g722rtp

#endif
