// SPDX-License-Identifier: Apache-2.0
// A stream's payload on its byte timeline, and the decoding of it.
//
// Within a segment every payload byte sits at (timestamp - first timestamp): the RTP clock of
// G.722 ticks 8000 times a second, once per code byte (two samples), so packets of any length
// work, also lengths that are not whole frames. Bytes no packet covers are either
//   silence: the sender sent nothing (a timestamp jump without a sequence gap, or with only
//            packets of other payload types in between): zero samples, the decoder not called;
//   missing: packets were lost or came too late for the jitter buffer: the 10 ms frames that
//            hold any missing byte are concealed, never decoded from garbage.
// With k packets missing between two received ones and room for more, the missing bytes are
// k times the earlier packet's length, right after it when the later packet has the marker
// bit (a talkspurt began after the loss), else right before the later one; the rest is silence.
// The decoder runs over the bytes that are not silence, in 10 ms frames.
//
// Segments: a jump of the sequence number by more than 3000 forwards or 100 backwards, a
// timestamp going backwards while the sequence goes forwards, or a timestamp jump of more than
// 10 minutes starts a new segment, decoded with a fresh decoder and appended to the output,
// when the next packet to arrive follows on from it. Unconfirmed, a packet far behind with an
// older timestamp is a very late packet, anything else a stray that is left out.
#ifndef G722_RTP_PLAYOUT_H
#define G722_RTP_PLAYOUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <g722.hpp>

#include "clock_finder.h"
#include "jitter_buffer.h"
#include "stream.h"

namespace g722rtp {

constexpr int64_t kMaxDropout = 3000;   // sequence jump forwards that starts a new segment
constexpr int64_t kMaxMisorder = 100;   // and backwards
constexpr int64_t kMaxGapTicks = 8000 * 600;

ClockFinding find_clock(const Stream &stream, uint8_t payloadType);
const char *clock_how_name(ClockFinding::How how);  // "assumed", "bytes", "arrival", "given"

struct PlayoutOptions {
    uint8_t payloadType = kPayloadTypeG722;
    int clockRate = 0;  // 8000 or 16000 as given; 0: found from the capture
    JitterBufferSpec jitterBuffer;
    int64_t maxTicks = int64_t{8000} * 3600 * 12;  // longest timeline accepted per stream
    bool timeline = false;  // also fill Playout's packet timeline (events, silences, concealed)
    bool figuresOnly = false;  // the report alone: segments keep no bytes (nothing to decode)
};

// A packet analyser's figures for one stream, and what the playout made of it.
struct StreamReport {
    StreamKey key;
    size_t number = 0;  // the stream's number in its capture
    uint8_t payloadType = kPayloadTypeG722;
    size_t packets = 0;       // RTP packets of the stream, duplicates included
    size_t audioPackets = 0;  // of them, of the decoded payload type
    size_t headerOnly = 0;    // of them, cut by the capture's snapshot length
    uint64_t cutBytes = 0;    // their payload bytes not captured (concealed)
    size_t expected = 0;      // from the sequence numbers, per segment
    int64_t lost = 0;         // expected - received, duplicates counted as received (so it
                              // may be negative), as the packet analysers count it
    size_t missing = 0;       // sequence numbers expected and never received
    size_t duplicates = 0;
    size_t outOfSequence = 0;  // a lone packet with a wild sequence number or timestamp, left out
    size_t reordered = 0;     // arrived after a later sequence number
    size_t late = 0;          // arrived after their playout time (jitter buffer)
    size_t segments = 0;
    double maxDeltaMs = 0;    // largest gap between arrivals
    double meanJitterMs = 0;  // RFC 3550 interarrival jitter, mean and maximum
    double maxJitterMs = 0;
    size_t frames = 0;           // 10 ms frames given to the decoder
    size_t concealedFrames = 0;  // of them concealed
    size_t samples = 0;          // output samples at 16 kHz
    size_t silenceSamples = 0;   // of them silence
    int64_t firstNs = 0, lastNs = 0;  // first and last arrival
    ClockFinding clock;       // the sender's clock, as found or given
    double maxSkewMs = 0;     // largest |arrival - where the timestamps place it| in a segment
    double driftMs = 0;       // arrival span minus timestamp span, the segments summed
    double driftPpm = 0;      // of the arrival span
    size_t sequenceErrors = 0;  // arrivals whose sequence number is not the previous one's + 1
    double lost_percent() const {
        return expected ? 100.0 * static_cast<double>(lost) / static_cast<double>(expected) : 0.0;
    }
    double seconds() const { return static_cast<double>(samples) / 16000.0; }
};

// Decoder bytes that follow one another: payload bytes from one place, or missing ones.
struct PlayoutRun {
    static constexpr uint64_t kMissing = UINT64_MAX;
    static constexpr unsigned kByteBits = 24;  // inPackets: bits of the first byte's place
    uint64_t source = kMissing;  // where the first byte is: an offset into the segment's bytes,
                                 // with inFile into the capture file (Playout::file), or with
                                 // inPackets place << kByteBits | byte: from that byte of the
                                 // packet at that place in the segment's order on through the
                                 // payloads of the packets after it in that order
                                 // (Playout::packets), all left in the capture file
    uint32_t length = 0;
    bool inFile = false;
    bool inPackets = false;
    bool missing() const { return source == kMissing; }
};

struct PlayoutSegment {
    size_t size = 0;               // the decoder's bytes, silence left out
    std::vector<PlayoutRun> runs;  // those bytes in order (none with figuresOnly)
    std::vector<uint8_t> bytes;    // payload bytes held in memory, as the runs point into them
    std::vector<uint32_t> order;   // the stream's packets played, in sequence order (for runs
                                   // inPackets; else empty)
    std::vector<uint8_t> erased;   // per 10 ms frame of bytes (the last may be partial)
    std::vector<std::pair<size_t, size_t>> silences;  // (before decoder byte, bytes), ascending
};

// A packet on the output's timeline, for a picture of the playout. Positions are in ticks of
// the output (two samples each) from its start, segments one after the other as decoded.
struct TimelineEvent {
    enum Kind : uint8_t { kPlayed = 0, kLate = 1, kLost = 2 };
    int64_t tick = 0;       // where the packet's first byte plays (for a lost packet, where its
                            // bytes were taken to be missing)
    int64_t arrivalNs = 0;  // 0 for a lost packet
    double jitterMs = 0.0;  // RFC 3550 estimate after this packet (for a lost one: the one before)
    double delayMs = 0.0;   // transit time above the shortest of its segment (0 for a lost one)
    Kind kind = kPlayed;
};

struct Playout {
    std::vector<PlayoutSegment> segments;
    std::shared_ptr<const PayloadFile> file;  // where payloads left in the capture are read
    // The stream's packets, for runs inPackets: the stream must outlive the playout when its
    // payloads were left in the capture file.
    const std::vector<Arrival> *packets = nullptr;
    StreamReport report;
    // With PlayoutOptions::timeline: the stream's payload-type packets (played, late, and the
    // lost ones between played packets) by position, and the (start, length) tick runs of
    // silence and of concealed output. Lost packets before the first or after the last played
    // packet of a segment have no place and are left out.
    std::vector<TimelineEvent> events;
    std::vector<std::pair<int64_t, int64_t>> silences, concealed;
};

// Lays one stream on its timeline. Throws std::length_error when the timeline would be longer
// than options.maxTicks.
Playout plan_playout(const Stream &stream, const PlayoutOptions &options);

// Decodes a playout: report.samples samples at 16 kHz. progress, when set, is called now and
// then with the fraction of the frames done.
std::vector<int16_t> decode_playout(const Playout &playout, g722::Mode mode = g722::Mode::k64,
                                    const std::function<void(double)> &progress = {});
// The same handed to sink piece by piece as decoded (at most a frame's or 4096 samples a call).
void decode_playout(const Playout &playout, g722::Mode mode,
                    const std::function<void(const int16_t *, size_t)> &sink,
                    const std::function<void(double)> &progress = {});

#ifdef G722_HPP_BANK
// Decodes several playouts side by side through the channel bank, a frame of each per call:
// each sink gets what decode_playout hands out for its playout (the same samples, in the same
// pieces). progress: the fraction of all the frames done.
void decode_playouts(const std::vector<const Playout *> &playouts, g722::Mode mode,
                     const std::vector<std::function<void(const int16_t *, size_t)>> &sinks,
                     const std::function<void(double)> &progress = {});
#endif

}  // namespace g722rtp

#endif
