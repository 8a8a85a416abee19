// SPDX-License-Identifier: Apache-2.0
// The sender's RTP clock, found from a stream's packets as they arrive.
#ifndef G722_RTP_CLOCK_FINDER_H
#define G722_RTP_CLOCK_FINDER_H

#include <cstddef>
#include <cstdint>

namespace g722rtp {

// The sender's RTP clock, found from the capture: G.722's clock advances one tick per code
// byte (8000 Hz, RFC 3551); some senders run it at the audio's 16000 Hz, two ticks per byte.
//   bytes:   among pairs of packets that follow each other (sequence + 1, the payload type),
//            those whose timestamp advanced by exactly the earlier one's bytes vote 8000 and
//            by twice that 16000; a rate wins with at least 3 votes and 90 % of them;
//   arrival: else, the timestamps' advance over the arrival time of the segments (at least
//            1 s of them) within 10 % of 8000 or of 16000 ticks per second;
//   assumed: else 8000.
struct ClockFinding {
    enum How : uint8_t { kAssumed, kBytes, kArrival, kGiven };
    int rate = 8000;
    How how = kAssumed;
    size_t votes8000 = 0, votes16000 = 0;
    double arrivalRate = 0;  // ticks per second over the arrival time (0: under a second)
};

// The finding built up packet by packet (arrival order, the payload type's packets only).
class ClockFinder {
public:
    // length: the packet's payload bytes on the wire.
    void add(int64_t timeNs, uint16_t sequence, uint32_t timestamp, size_t length);
    ClockFinding result() const;

private:
    struct Seen {
        int64_t timeNs = 0;
        uint32_t timestamp = 0;
    };
    size_t runPackets_ = 0;  // in the run going on (0: no packet yet)
    uint16_t previousSequence_ = 0;
    size_t previousLength_ = 0;
    Seen previous_, runStart_;
    size_t votes8000_ = 0, votes16000_ = 0;
    // Arrival spans and timestamp spans of runs without a jump, for the arrival rule.
    double spanNs_ = 0, spanTicks_ = 0;
};

}  // namespace g722rtp

#endif
