// SPDX-License-Identifier: Apache-2.0
#include "playout.h"

#include "capture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace g722rtp {
namespace {

enum Tick : uint8_t { kUnset, kPresent, kMissing, kSilence };

// Per packet: its sequence number and timestamp as extended within the segment, as the
// wrap-arounds to add to the packet's own. A packet's segment is found from where each
// segment's packets begin: segments follow one another in arrival order.
// The wraps fit: a step of at most 3000 numbers or 2^24 ticks, fewer than 2^32 packets.
struct Info {
    static constexpr int32_t kSkipped = std::numeric_limits<int32_t>::min();
    int32_t sequenceWraps = kSkipped;  // 2^16 each; kSkipped for a duplicate or a packet out
                                       // of sequence (a jump the next one does not confirm)
    int32_t timestampWraps = 0;        // 2^32 each
    bool skipped() const { return sequenceWraps == kSkipped; }
};

// Every packet's Info: two bytes each while all the wraps fit in a signed byte (over 20 hours
// of 10 ms packets), else eight: a long call holds millions of packets.
class Numbering {
public:
    explicit Numbering(size_t packets = 0) : narrow_(packets, kNarrowSkipped) {}
    size_t size() const { return wide_ ? wideInfo_.size() : narrow_.size(); }
    Info operator[](size_t i) const {
        if (wide_) return wideInfo_[i];
        const uint16_t v = narrow_[i];
        if (v == kNarrowSkipped) return Info{};
        return Info{static_cast<int8_t>(v & 0xFF), static_cast<int8_t>(v >> 8)};
    }
    void set(size_t i, const Info &info) {
        if (!wide_) {
            if (fits(info.sequenceWraps) && fits(info.timestampWraps)) {
                narrow_[i] = static_cast<uint16_t>(static_cast<uint8_t>(info.sequenceWraps) |
                                                   static_cast<uint8_t>(info.timestampWraps) << 8);
                return;
            }
            widen();
        }
        wideInfo_[i] = info;
    }

private:
    // A signed byte each; the sequence's -128 stands for a packet skipped.
    static constexpr uint16_t kNarrowSkipped = 0x0080;
    static bool fits(int32_t wraps) { return wraps > -128 && wraps < 128; }
    void widen() {
        wideInfo_.resize(narrow_.size());
        for (size_t i = 0; i < narrow_.size(); ++i) wideInfo_[i] = (*this)[i];
        narrow_ = {};
        wide_ = true;
    }
    std::vector<uint16_t> narrow_;
    std::vector<Info> wideInfo_;
    bool wide_ = false;
};

int64_t extended_sequence(const Arrival &a, const Info &info) {
    return int64_t{a.sequence} + int64_t{info.sequenceWraps} * 65536;
}
// In ticks of 8000 Hz: halved (floor) for a 16000 Hz clock (shift 1).
int64_t extended_timestamp(const Arrival &a, const Info &info, int shift) {
    return (int64_t{a.timestamp} + int64_t{info.timestampWraps} * (int64_t{1} << 32)) >> shift;
}

Info info_of(const Arrival &a, int64_t sequence, int64_t timestamp) {
    return Info{static_cast<int32_t>((sequence - a.sequence) >> 16),
                static_cast<int32_t>((timestamp - a.timestamp) >> 32)};
}

// Per packet, for the packet timeline only.
struct Transit {
    double jitterMs = 0.0;   // RFC 3550 estimate after this packet
    double transitMs = 0.0;  // arrival minus send time, up to a constant
};

// A jump is a new segment only when the next packet to arrive follows on from it.
bool confirmed(const Stream &stream, size_t i, int64_t maxGap) {
    if (i + 1 >= stream.packets.size()) return false;
    const Arrival &a = stream.packets[i], &b = stream.packets[i + 1];
    const auto dts = static_cast<int32_t>(b.timestamp - a.timestamp);
    return static_cast<uint16_t>(b.sequence - a.sequence) == 1 && dts >= 0 && dts <= maxGap;
}

// Sequence and timestamp extension, segments, duplicates, reordering, arrival statistics.
// Timestamps are kept in ticks of 8000 Hz: a sender's 16000 Hz clock is halved (floor).
// transits, when given, gets each packet's jitter and transit time; segmentBegin the index of
// each segment's first packet.
Numbering number_packets(const Stream &stream, StreamReport *r,
                                 std::vector<std::pair<int64_t, int64_t>> *ranges,
                                 std::vector<size_t> *segmentBegin, int ticksPerByte,
                                 std::vector<Transit> *transits) {
    const int64_t maxGap = kMaxGapTicks * ticksPerByte;
    const int shift = ticksPerByte == 2 ? 1 : 0;
    int64_t segmentArrival = 0, segmentTs = 0;  // the segment's first packet, for the skew
    Numbering info(stream.packets.size());
    if (transits) transits->assign(stream.packets.size(), Transit{});
    // The sequence numbers seen in the segment: a slot per value mod 2^16 holding the last one
    // seen there. Every number looked up lies within 2^15 of the highest so far (that is how
    // it was extended), where the values mod 2^16 are all different, and the highest only
    // grows within a segment: a slot's older number is never looked up again.
    std::vector<int64_t> seenSequence(65536, 0);
    std::vector<uint32_t> seenSegment(65536, UINT32_MAX);
    int64_t maxSeq = 0, tsAtMax = 0;
    double jitter = 0.0, jitterSum = 0.0, prevTransit = 0.0;
    size_t jitterCount = 0;
    bool haveTransit = false;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        const Arrival &a = stream.packets[i];
        if (i > 0)
            r->maxDeltaMs = std::max(
                r->maxDeltaMs, static_cast<double>(a.timeNs - stream.packets[i - 1].timeNs) / 1e6);
        bool fresh = i == 0;
        int64_t seq = a.sequence, ts = a.timestamp;
        if (!fresh) {
            const auto dseq = static_cast<int16_t>(static_cast<uint16_t>(a.sequence - static_cast<uint16_t>(maxSeq)));
            auto dts = static_cast<int32_t>(a.timestamp - static_cast<uint32_t>(tsAtMax));
            seq = maxSeq + dseq;
            ts = tsAtMax + dts;
            fresh = dseq > kMaxDropout || dseq < -kMaxMisorder || (dseq > 0 && dts < 0) ||
                    dts > maxGap;
            if (fresh && !confirmed(stream, i, maxGap)) {
                fresh = false;
                // Far behind with an older timestamp: a very late packet, put in its place.
                // Anything else is a stray, left out.
                if (!(dseq < 0 && dts <= 0)) dts = std::numeric_limits<int32_t>::min();
            }
            // No accepted packet lies more than the longest gap before the newest one.
            if (!fresh && dts < -maxGap) {
                ++r->outOfSequence;
                continue;
            }
        }
        if (fresh) {
            seq = a.sequence;
            ts = a.timestamp;
            maxSeq = seq;
            tsAtMax = ts;
            ranges->push_back({seq, seq});
            segmentBegin->push_back(i);
            haveTransit = false;
            segmentArrival = a.timeNs;
            segmentTs = ts >> shift;
        }
        const uint16_t slot = static_cast<uint16_t>(seq);
        const auto segment = static_cast<uint32_t>(ranges->size() - 1);
        const bool seenBefore = seenSegment[slot] == segment && seenSequence[slot] == seq;
        seenSegment[slot] = segment, seenSequence[slot] = seq;
        if (seenBefore) {
            ++r->duplicates;
            continue;
        }
        info.set(i, info_of(a, seq, ts));
        if (seq < maxSeq) {
            ++r->reordered;
        } else if (seq > maxSeq) {
            maxSeq = seq;
            tsAtMax = ts;
        }
        auto &range = ranges->back();
        range.first = std::min(range.first, seq);
        range.second = std::max(range.second, seq);
        // The sender's clock against arrival: how far this packet is from where the segment's
        // first packet and the timestamps place it (positive: later).
        const double skewMs = static_cast<double>(a.timeNs - segmentArrival) / 1e6 -
                              static_cast<double>((ts >> shift) - segmentTs) / 8.0;
        r->maxSkewMs = std::max(r->maxSkewMs, std::fabs(skewMs));
        // RFC 3550 interarrival jitter, in timestamp units.
        const double transit = static_cast<double>(a.timeNs) * 8e-6 - static_cast<double>(ts >> shift);
        if (haveTransit) {
            jitter += (std::fabs(transit - prevTransit) - jitter) / 16.0;
            jitterSum += jitter;
            ++jitterCount;
            r->maxJitterMs = std::max(r->maxJitterMs, jitter / 8.0);
        }
        if (transits) (*transits)[i] = Transit{jitter / 8.0, transit / 8.0};
        prevTransit = transit;
        haveTransit = true;
    }
    if (jitterCount) r->meanJitterMs = jitterSum / static_cast<double>(jitterCount) / 8.0;
    return info;
}

// Appends [at, at + 1) to runs of ticks, merging with the last run where they touch.
void extend_runs(std::vector<std::pair<int64_t, int64_t>> &runs, int64_t at) {
    if (!runs.empty() && runs.back().first + runs.back().second == at)
        ++runs.back().second;
    else
        runs.push_back({at, 1});
}

// Ticks [from, to) of one kind; present ones from stream packet `packet`.
struct Piece {
    int64_t from = 0, to = 0;
    uint32_t packet = 0;
    Tick kind = kUnset;
};

// A segment's ticks laid out piece by piece, the first to claim a tick keeping it.
struct Layout {
    std::vector<Piece> pieces;
    std::map<int64_t, int64_t> claimed;  // start -> end of the ticks claimed, runs merged

    void claim(int64_t from, int64_t to, Tick kind, uint32_t packet = 0) {
        if (from >= to) return;
        // The claimed runs that touch or overlap [from, to), merged into one as the free parts
        // between them become pieces.
        auto it = claimed.upper_bound(from);
        if (it != claimed.begin() && std::prev(it)->second >= from) --it;
        int64_t low = from, high = to, at = from;
        while (it != claimed.end() && it->first <= to) {
            if (it->first > at) pieces.push_back({at, it->first, packet, kind});
            at = std::max(at, it->second);
            low = std::min(low, it->first);
            high = std::max(high, it->second);
            it = claimed.erase(it);
        }
        if (at < to) pieces.push_back({at, to, packet, kind});
        claimed.emplace(low, high);
    }
};

// Appends decoder bytes to a segment, merging with the last run where they follow on.
void add_run(PlayoutSegment &seg, uint64_t source, size_t length, bool inFile) {
    while (length > 0) {
        if (!seg.runs.empty()) {
            PlayoutRun &last = seg.runs.back();
            const bool follows = last.inFile == inFile && !last.inPackets &&
                                 (source == PlayoutRun::kMissing ? last.missing()
                                                                 : !last.missing() && last.source + last.length == source);
            if (follows && last.length < UINT32_MAX) {
                const size_t n = std::min<size_t>(length, UINT32_MAX - last.length);
                last.length += static_cast<uint32_t>(n);
                length -= n;
                if (source != PlayoutRun::kMissing) source += n;
                continue;
            }
        }
        const size_t n = std::min<size_t>(length, UINT32_MAX);
        seg.runs.push_back({source, static_cast<uint32_t>(n), inFile});
        length -= n;
        if (source != PlayoutRun::kMissing) source += n;
    }
}

// Appends decoder bytes from a payload left in the capture file: the bytes from `first` on of
// the packet at `packet` in the segment's order. A run goes on through the next packet in that
// order when it took the whole of the last one, so a call is a few runs (one per loss), not one
// per packet, however its packets were reordered on the way.
// runEnd: where the segment's last run ends when it is inPackets (place in order, byte).
void add_packet_run(PlayoutSegment &seg, const std::vector<Arrival> &packets,
                    const std::vector<uint32_t> &order, uint32_t packet, size_t first, size_t length,
                    std::pair<uint32_t, size_t> *runEnd) {
    if (!seg.runs.empty() && seg.runs.back().inPackets) {
        PlayoutRun &last = seg.runs.back();
        const auto [endPacket, endByte] = *runEnd;
        const bool follows = (packet == endPacket && first == endByte) ||
                             (packet == endPacket + 1 && first == 0 && endByte == packets[order[endPacket]].kept());
        if (follows && length <= UINT32_MAX - last.length) {
            last.length += static_cast<uint32_t>(length);
            *runEnd = {packet, first + length};
            return;
        }
    }
    PlayoutRun run;
    static_assert(kMaxBlockBytes <= uint64_t{1} << PlayoutRun::kByteBits, "a byte's place fits its bits");
    run.source = uint64_t{packet} << PlayoutRun::kByteBits | first;
    run.length = static_cast<uint32_t>(length);  // a packet's bytes: below kMaxBlockBytes
    run.inPackets = true;
    seg.runs.push_back(run);
    *runEnd = {packet, first + length};
}

}  // namespace

const char *clock_how_name(ClockFinding::How how) {
    switch (how) {
        case ClockFinding::kAssumed: return "assumed";
        case ClockFinding::kBytes: return "bytes";
        case ClockFinding::kArrival: return "arrival";
        case ClockFinding::kGiven: return "given";
    }
    return "?";
}

void ClockFinder::add(int64_t timeNs, uint16_t sequence, uint32_t timestamp, size_t length) {
    const Seen seen{timeNs, timestamp};
    if (runPackets_ == 0) {
        runStart_ = seen;
        runPackets_ = 1;
    } else {
        const auto dseq = static_cast<uint16_t>(sequence - previousSequence_);
        const auto dts = static_cast<int64_t>(static_cast<int32_t>(timestamp - previous_.timestamp));
        const auto bytes = static_cast<int64_t>(previousLength_);
        if (dseq == 1 && bytes > 0) {
            votes8000_ += dts == bytes;
            votes16000_ += dts == 2 * bytes;
        }
        // A run goes on while sequence and timestamp move forwards by plausible steps.
        const bool goesOn = dseq >= 1 && dseq <= 100 && dts > 0 && dts <= 2 * 8000 * 10;
        if (goesOn) {
            ++runPackets_;
        } else {
            if (runPackets_ > 1) {
                spanNs_ += static_cast<double>(previous_.timeNs - runStart_.timeNs);
                spanTicks_ += static_cast<double>(static_cast<uint32_t>(previous_.timestamp - runStart_.timestamp));
            }
            runStart_ = seen;
            runPackets_ = 1;
        }
    }
    previous_ = seen;
    previousSequence_ = sequence;
    previousLength_ = length;
}

ClockFinding ClockFinder::result() const {
    ClockFinding found;
    found.votes8000 = votes8000_;
    found.votes16000 = votes16000_;
    double spanNs = spanNs_, spanTicks = spanTicks_;
    if (runPackets_ > 1) {
        spanNs += static_cast<double>(previous_.timeNs - runStart_.timeNs);
        spanTicks += static_cast<double>(static_cast<uint32_t>(previous_.timestamp - runStart_.timestamp));
    }
    if (spanNs >= 1e9) found.arrivalRate = spanTicks / (spanNs / 1e9);
    const size_t votes = found.votes8000 + found.votes16000;
    if (votes >= 3 && 10 * found.votes8000 >= 9 * votes) {
        found.how = ClockFinding::kBytes;
    } else if (votes >= 3 && 10 * found.votes16000 >= 9 * votes) {
        found.rate = 16000, found.how = ClockFinding::kBytes;
    } else if (std::fabs(found.arrivalRate - 8000) <= 800) {
        found.how = ClockFinding::kArrival;
    } else if (std::fabs(found.arrivalRate - 16000) <= 1600) {
        found.rate = 16000, found.how = ClockFinding::kArrival;
    }
    return found;
}

ClockFinding find_clock(const Stream &stream, uint8_t payloadType) {
    ClockFinder finder;
    for (const Arrival &a : stream.packets)
        if (a.payloadType == payloadType) finder.add(a.timeNs, a.sequence, a.timestamp, a.length());
    return finder.result();
}

Playout plan_playout(const Stream &stream, const PlayoutOptions &options) {
    Playout playout;
    StreamReport &r = playout.report;
    r.key = stream.key;
    r.number = stream.number;
    r.payloadType = options.payloadType;
    r.packets = stream.packets.size();
    playout.file = stream.file;
    playout.packets = &stream.packets;
    if (stream.packets.empty()) return playout;
    if (stream.packets.size() > UINT32_MAX) throw std::length_error("stream of more than 2^32 packets");
    r.firstNs = stream.packets.front().timeNs;
    r.lastNs = stream.packets.back().timeNs;

    if (options.clockRate == 8000 || options.clockRate == 16000) {
        r.clock = find_clock(stream, options.payloadType);
        r.clock.rate = options.clockRate;
        r.clock.how = ClockFinding::kGiven;
    } else {
        r.clock = find_clock(stream, options.payloadType);
    }
    for (size_t i = 1; i < stream.packets.size(); ++i)
        r.sequenceErrors += static_cast<uint16_t>(stream.packets[i].sequence - stream.packets[i - 1].sequence) != 1;

    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<size_t> segmentBegin;  // the arrival index of each segment's first packet
    std::vector<Transit> transits;
    Numbering info = number_packets(stream, &r, &ranges, &segmentBegin, r.clock.rate / 8000,
                                                  options.timeline ? &transits : nullptr);
    segmentBegin.push_back(info.size());
    const int shift = r.clock.rate == 16000 ? 1 : 0;
    auto seq_of = [&](size_t i) { return extended_sequence(stream.packets[i], info[i]); };
    auto ts_of = [&](size_t i) { return extended_timestamp(stream.packets[i], info[i], shift); };
    {
        // Drift: per segment, the arrival span against the timestamp span of its first and
        // last packets to arrive.
        double spanMs = 0;
        for (size_t k = 0; k < ranges.size(); ++k) {
            size_t first = segmentBegin[k], last = segmentBegin[k + 1];
            while (first < last && info[first].skipped()) ++first;
            while (last > first && info[last - 1].skipped()) --last;
            if (last - first < 2) continue;
            --last;
            const double arrivalMs = static_cast<double>(stream.packets[last].timeNs - stream.packets[first].timeNs) / 1e6;
            spanMs += arrivalMs;
            r.driftMs += arrivalMs - static_cast<double>(ts_of(last) - ts_of(first)) / 8.0;
        }
        if (spanMs > 0) r.driftPpm = r.driftMs / spanMs * 1e6;
    }
    size_t unique = 0;
    for (size_t i = 0; i < info.size(); ++i) unique += !info[i].skipped();
    for (auto [low, high] : ranges) r.expected += static_cast<size_t>(high - low + 1);
    r.missing = r.expected - unique;
    r.lost = static_cast<int64_t>(r.expected) - static_cast<int64_t>(unique + r.duplicates);

    int64_t ticksLeft = options.maxTicks;
    int64_t outputTicks = 0;  // where the next segment starts in the output
    for (size_t segment = 0; segment < ranges.size(); ++segment) {
        // The payload-type packets of the segment in arrival order, and which came too late.
        // Of the packets that reached the player, those of other payload types are listed by
        // sequence number: no played packet lies between two that follow each other in
        // sequence order, so these are the ones that may.
        std::vector<uint32_t> audio;
        std::vector<int64_t> received;
        size_t count = 0;
        for (size_t i = segmentBegin[segment]; i < segmentBegin[segment + 1]; ++i) count += !info[i].skipped();
        audio.reserve(count);
        for (size_t i = segmentBegin[segment]; i < segmentBegin[segment + 1]; ++i) {
            if (info[i].skipped()) continue;
            if (stream.packets[i].payloadType == options.payloadType) {
                audio.push_back(static_cast<uint32_t>(i));
            } else {
                received.push_back(seq_of(i));
            }
        }
        r.audioPackets += audio.size();
        for (size_t i : audio)
            if (stream.packets[i].cutBytes) ++r.headerOnly, r.cutBytes += stream.packets[i].cutBytes;
        std::vector<uint8_t> late = late_packets(
            audio.size(),
            [&](size_t k) {
                const Arrival &p = stream.packets[audio[k]];
                return PlayoutPacket{p.timeNs, ts_of(audio[k]), p.marker};
            },
            options.jitterBuffer);
        std::vector<int64_t> lateSequences;
        for (size_t k = 0; k < audio.size(); ++k) {
            if (late[k]) {
                ++r.late;
                lateSequences.push_back(seq_of(audio[k]));
            }
        }
        // The packets played; audio itself becomes them unless the packet timeline needs it.
        std::vector<uint32_t> played;
        if (options.timeline) {
            played.reserve(audio.size() - lateSequences.size());
            for (size_t k = 0; k < audio.size(); ++k)
                if (!late[k]) played.push_back(audio[k]);
        } else {
            size_t n = 0;
            for (size_t k = 0; k < audio.size(); ++k)
                if (!late[k]) audio[n++] = audio[k];
            audio.resize(n);
            played = std::move(audio);
        }
        if (played.empty()) continue;
        if (!options.timeline) late = {};  // only the packet timeline looks at it again
        std::sort(received.begin(), received.end());
        std::sort(lateSequences.begin(), lateSequences.end());
        std::sort(played.begin(), played.end(),
                  [&](size_t a, size_t b) { return seq_of(a) < seq_of(b); });

        int64_t origin = ts_of(played[0]);
        for (size_t i : played) origin = std::min(origin, ts_of(i));
        auto start_of = [&](size_t i) { return ts_of(i) - origin; };
        auto end_of = [&](size_t i) {
            return start_of(i) + static_cast<int64_t>(stream.packets[i].length());
        };
        int64_t end = 0;
        for (size_t i : played) end = std::max(end, end_of(i));
        if (end > ticksLeft)
            throw std::length_error("stream timeline longer than " +
                                    std::to_string(options.maxTicks / 8000 / 3600) + " hours");
        ticksLeft -= end;

        if (options.timeline) {
            double fastest = std::numeric_limits<double>::infinity();
            for (size_t i : audio) fastest = std::min(fastest, transits[i].transitMs);
            for (size_t k = 0; k < audio.size(); ++k) {
                const size_t i = audio[k];
                TimelineEvent e;
                e.tick = outputTicks + std::clamp<int64_t>(start_of(i), 0, end);
                e.arrivalNs = stream.packets[i].timeNs;
                e.jitterMs = transits[i].jitterMs;
                e.delayMs = transits[i].transitMs - fastest;
                e.kind = late[k] ? TimelineEvent::kLate : TimelineEvent::kPlayed;
                playout.events.push_back(e);
            }
        }
        audio = {};
        late = {};

        // The decoder's bytes are the ticks that are not silence; ticks no piece holds count
        // as missing. Pieces are taken in the order of their ticks.
        PlayoutSegment seg;
        if (!options.figuresOnly) {
            // Room for about as many runs as there will be: a run breaks around a gap, and in
            // memory where the next packet in sequence order is not the next in the capture.
            // Grown by doubling, the runs would take up to twice their size, and as much again
            // when copied to their size.
            const bool inMemory = !stream.packets[played[0]].inFile();
            size_t runs = 1;
            for (size_t k = 1; k < played.size(); ++k)
                runs += (inMemory && played[k] != played[k - 1] + 1) +
                        2 * (start_of(played[k]) > end_of(played[k - 1]));
            seg.runs.reserve(runs);
        }
        std::pair<uint32_t, size_t> packetRunEnd{0, 0};
        size_t kept = 0;
        auto missing_run = [&](size_t length) {
            add_run(seg, PlayoutRun::kMissing, length, false);
            kept += length;
        };
        int64_t laidTo = 0;
        auto take = [&](const Piece &piece) {
            if (piece.from > laidTo) missing_run(static_cast<size_t>(piece.from - laidTo));
            const auto length = static_cast<size_t>(piece.to - piece.from);
            laidTo = piece.to;
            if (piece.kind == kSilence) {
                if (!seg.silences.empty() && seg.silences.back().first == kept)
                    seg.silences.back().second += length;
                else
                    seg.silences.push_back({kept, length});
                return;
            }
            if (piece.kind == kMissing) {
                missing_run(length);
                return;
            }
            const Arrival &p = stream.packets[played[piece.packet]];
            const auto first = static_cast<size_t>(piece.from - start_of(played[piece.packet]));
            if (options.figuresOnly) {
                add_run(seg, kept, length, false);
            } else if (p.inFile()) {
                add_packet_run(seg, stream.packets, played, piece.packet, first, length, &packetRunEnd);
            } else {
                // In memory: the captured bytes, zeros for those not kept.
                add_run(seg, seg.bytes.size(), length, false);
                for (size_t b = first; b < first + length; ++b)
                    seg.bytes.push_back(b < p.payload.size() ? p.payload[b] : uint8_t{0});
            }
            kept += length;
        };

        // The segment's ticks as pieces: each packet's bytes (the earlier packet's stay where
        // two overlap), then the gaps between packets where no packet lies. When the packets'
        // timestamps never go back in sequence order, each packet's ticks past those of the
        // packets before it and the gap after it come in the order of their ticks, and are
        // taken as they come; else they are collected and sorted.
        const bool ascending = std::is_sorted(played.begin(), played.end(), [&](uint32_t x, uint32_t y) {
            return start_of(x) < start_of(y);
        });
        Layout layout;
        int64_t frontier = 0;  // ascending: the end of the ticks claimed
        auto claim = [&](int64_t from, int64_t to, Tick kind, uint32_t packet = 0) {
            if (!ascending) return layout.claim(from, to, kind, packet);
            from = std::max(from, frontier);
            if (from >= to) return;
            frontier = to;
            take(Piece{from, to, packet, kind});
        };
        auto claim_packet = [&](uint32_t k) {  // the packet at k in sequence order
            const uint32_t i = played[k];
            const Arrival &p = stream.packets[i];
            const int64_t at = start_of(i);
            const int64_t keptBytes = static_cast<int64_t>(p.kept());
            claim(at, at + keptBytes, kPresent, k);
            // Bytes the capture cut off were sent: missing, not silence.
            claim(at + keptBytes, end_of(i), kMissing);
        };
        if (!ascending)
            for (size_t k = 0; k < played.size(); ++k) claim_packet(static_cast<uint32_t>(k));
        // The gaps between consecutive packets: silence, loss, or both.
        int64_t covered = 0;
        for (size_t k = 0; k < played.size(); ++k) {
            if (ascending) claim_packet(static_cast<uint32_t>(k));
            if (k + 1 == played.size()) break;
            const size_t a = played[k], b = played[k + 1];
            covered = std::max(covered, end_of(a));
            const int64_t next = start_of(b);
            if (next <= covered) continue;
            const int64_t between = seq_of(b) - seq_of(a) - 1;
            const auto present = std::lower_bound(received.begin(), received.end(), seq_of(b)) -
                                 std::upper_bound(received.begin(), received.end(), seq_of(a));
            const int64_t missingPackets = between - present;
            const int64_t gap = next - covered;
            if (missingPackets <= 0) {
                claim(covered, next, kSilence);
                continue;
            }
            int64_t length = static_cast<int64_t>(stream.packets[a].length());
            if (length == 0) length = static_cast<int64_t>(stream.packets[b].length());
            const int64_t missing = length == 0 ? gap : std::min(gap, missingPackets * length);
            const int64_t runStart = stream.packets[b].marker ? covered : next - missing;
            if (stream.packets[b].marker) {
                claim(covered, covered + missing, kMissing);
                claim(covered + missing, next, kSilence);
            } else {
                claim(covered, next - missing, kSilence);
                claim(next - missing, next, kMissing);
            }
            if (!options.timeline) continue;
            // The lost ones among the sequence numbers between, each at its share of the run
            // (late packets have their own place, by their timestamp).
            int64_t index = 0;
            for (int64_t seq = seq_of(a) + 1; seq < seq_of(b); ++seq) {
                if (std::binary_search(received.begin(), received.end(), seq)) continue;
                const int64_t at = runStart + std::min(index++ * length, std::max<int64_t>(missing - 1, 0));
                if (std::binary_search(lateSequences.begin(), lateSequences.end(), seq)) continue;
                TimelineEvent e;
                e.tick = outputTicks + at;
                e.jitterMs = transits[a].jitterMs;
                e.kind = TimelineEvent::kLost;
                playout.events.push_back(e);
            }
        }
        std::sort(layout.pieces.begin(), layout.pieces.end(),
                  [](const Piece &x, const Piece &y) { return x.from < y.from; });
        for (const Piece &piece : layout.pieces) take(piece);
        layout = {};
        if (end > laidTo) missing_run(static_cast<size_t>(end - laidTo));
        // Laid out: let go of what only the layout needed, the packets' numbering too after
        // the last segment, before the frames' flags and the runs' copy add to the peak.
        if (std::any_of(seg.runs.begin(), seg.runs.end(), [](const PlayoutRun &run) { return run.inPackets; }))
            seg.order = std::move(played);  // the runs read the packets through it
        played = {};
        received = {};
        lateSequences = {};
        if (segment + 1 == ranges.size()) {
            info = Numbering();
            transits = {};
        }
        seg.size = kept;
        const size_t frames = (kept + g722::kFrameBytes - 1) / g722::kFrameBytes;
        seg.erased.assign(frames, 0);
        {
            size_t byte = 0;
            for (const PlayoutRun &run : seg.runs) {
                if (run.missing())
                    std::fill(seg.erased.begin() + static_cast<long>(byte / g722::kFrameBytes),
                              seg.erased.begin() + static_cast<long>((byte + run.length - 1) / g722::kFrameBytes + 1),
                              uint8_t{1});
                byte += run.length;
            }
        }
        if (options.timeline) {
            // The silences lie between decoder bytes: walk both in output order.
            int64_t tick = outputTicks;
            size_t byte = 0;
            auto concealed = [&](size_t upTo) {
                for (; byte < upTo; ++byte, ++tick)
                    if (seg.erased[byte / g722::kFrameBytes]) extend_runs(playout.concealed, tick);
            };
            for (auto [before, length] : seg.silences) {
                concealed(before);
                for (size_t k = 0; k < length; ++k) extend_runs(playout.silences, tick++);
            }
            concealed(kept);
        }
        if (options.figuresOnly) seg.runs = {};
        seg.bytes.shrink_to_fit();
        if (seg.runs.capacity() - seg.runs.size() > seg.runs.size() / 8) seg.runs.shrink_to_fit();
        outputTicks += end;
        r.frames += frames;
        r.concealedFrames += static_cast<size_t>(std::count(seg.erased.begin(), seg.erased.end(), 1));
        r.samples += 2 * static_cast<size_t>(end);
        r.silenceSamples += 2 * (static_cast<size_t>(end) - kept);
        playout.segments.push_back(std::move(seg));
    }
    r.segments = playout.segments.size();
    std::stable_sort(playout.events.begin(), playout.events.end(),
                     [](const TimelineEvent &a, const TimelineEvent &b) { return a.tick < b.tick; });
    return playout;
}

namespace {

// A playout's frames one at a time, each with its bytes and whether it is concealed, and the
// samples a decoded frame stands for, with the silences between, handed to a sink.
class FrameReader {
public:
    using Sink = std::function<void(const int16_t *, size_t)>;
    // window: the first window's bytes (see from_file).
    FrameReader(const Playout &playout, const Sink &sink, size_t window = kMaxWindow)
        : playout_(playout), sink_(sink), windowSize_(window) {}

    // The next frame, after the silences that come before it; false at the end (every
    // silence handed out). fresh(): the frame starts a segment (a new decoder).
    bool next() {
        if (segment_ < playout_.segments.size() && frame_ + 1 < frames()) {
            ++frame_;
            fresh_ = false;
        } else {
            // The rest of this segment's silences, then the next segment with frames.
            if (segment_ < playout_.segments.size()) finish_segment();
            for (++segment_; segment_ < playout_.segments.size(); ++segment_) {
                start_segment();
                if (frames() > 0) break;
                finish_segment();
            }
            if (segment_ >= playout_.segments.size()) return false;
            frame_ = 0;
            fresh_ = true;
        }
        load();
        return true;
    }
    bool fresh() const { return fresh_; }
    bool lost() const { return seg().erased[frame_] != 0; }
    const uint8_t *bytes() const { return frame_bytes_; }
    size_t count() const { return count_; }  // 1 to 80
    // Hands out the frame's count() * 2 samples with the silences that fall inside it.
    void play(const int16_t *pcm) {
        const size_t start = frame_ * g722::kFrameBytes;
        size_t at = start;
        for (; pause_ != seg().silences.end() && pause_->first < start + count_; ++pause_) {
            if (pause_->first > at) sink_(pcm + 2 * (at - start), 2 * (pause_->first - at));
            at = std::max(at, pause_->first);
            silence(2 * pause_->second);
        }
        sink_(pcm + 2 * (at - start), 2 * (start + count_ - at));
    }

private:
    const PlayoutSegment &seg() const { return playout_.segments[segment_]; }
    size_t frames() const { return seg().erased.size(); }
    void start_segment() {
        pause_ = seg().silences.begin();
        run_ = seg().runs.begin();
        runStart_ = 0;
        packetRun_ = nullptr;
    }
    void finish_segment() {
        for (; pause_ != seg().silences.end(); ++pause_) silence(2 * pause_->second);
    }
    void silence(size_t samples) {
        static constexpr int16_t kZeros[4096] = {};
        for (size_t n; samples > 0; samples -= n) sink_(kZeros, n = std::min(samples, std::size(kZeros)));
    }

    // The frame's bytes (not read for a concealed frame).
    void load() {
        const PlayoutSegment &sg = seg();
        const size_t start = frame_ * g722::kFrameBytes;
        count_ = std::min(g722::kFrameBytes, sg.size - start);
        while (run_ != sg.runs.end() && runStart_ + run_->length <= start) runStart_ += run_++->length;
        if (sg.erased[frame_]) return;
        for (size_t b = start; b < start + count_;) {
            while (runStart_ + run_->length <= b) runStart_ += run_++->length;
            size_t n = std::min(start + count_, runStart_ + run_->length) - b;
            uint8_t *out = frame_bytes_ + (b - start);
            const uint64_t source = run_->source + (b - runStart_);
            if (run_->inPackets) {
                if (packetRun_ != &*run_) {
                    packetRun_ = &*run_;
                    packet_ = static_cast<size_t>(run_->source >> PlayoutRun::kByteBits);
                    packetFirst_ = static_cast<size_t>(run_->source & ((uint64_t{1} << PlayoutRun::kByteBits) - 1));
                    packetStart_ = runStart_;
                }
                const std::vector<Arrival> &packets = *playout_.packets;
                const std::vector<uint32_t> &order = sg.order;
                while (b - packetStart_ >= packets[order[packet_]].kept() - packetFirst_)
                    packetStart_ += packets[order[packet_++]].kept() - packetFirst_, packetFirst_ = 0;
                const size_t at = packetFirst_ + (b - packetStart_);
                const Arrival &packet = packets[order[packet_]];
                n = std::min(n, packet.kept() - at);
                from_file(packet.fileOffset() + at, out, n);
            } else if (run_->inFile) {
                from_file(source, out, n);
            } else {
                std::copy_n(sg.bytes.begin() + static_cast<long>(source), n, out);
            }
            b += n;
        }
    }

    // Payloads left in the capture file are read back a window at a time. The window shrinks
    // while little of each is used (a stream among many, its packets far apart in the file)
    // and grows back while most is.
    void from_file(uint64_t offset, uint8_t *out, size_t count) {
        if (offset < windowStart_ || offset + count > windowStart_ + window_.size()) {
            if (!window_.empty()) {
                if (used_ < window_.size() / 8)
                    windowSize_ = std::max<size_t>(windowSize_ / 2, 1024);
                else if (used_ > window_.size() / 2)
                    windowSize_ = std::min<size_t>(windowSize_ * 2, kMaxWindow);
            }
            if (window_.capacity() > 2 * std::max(count, windowSize_)) window_ = {};  // shrunk: let go
            window_.resize(std::max(count, windowSize_));
            window_.resize(playout_.file->read(offset, window_.data(), window_.size()));
            windowStart_ = offset;
            used_ = 0;
            if (window_.size() < count) playout_.file->changed();
        }
        used_ += count;
        std::copy_n(window_.begin() + static_cast<long>(offset - windowStart_), count, out);
    }

    const Playout &playout_;
    const Sink &sink_;
    size_t segment_ = SIZE_MAX;  // before the first: next() starts it
    size_t frame_ = 0;
    bool fresh_ = false;
    uint8_t frame_bytes_[g722::kFrameBytes] = {};
    size_t count_ = 0;
    std::vector<std::pair<size_t, size_t>>::const_iterator pause_;  // the next silence
    std::vector<PlayoutRun>::const_iterator run_;  // the run that holds decoder byte runStart_
    size_t runStart_ = 0;
    // In a run inPackets: the packet that holds decoder byte packetStart_, from its byte
    // packetFirst_ on.
    const PlayoutRun *packetRun_ = nullptr;
    size_t packet_ = 0, packetFirst_ = 0, packetStart_ = 0;
    static constexpr size_t kMaxWindow = 65536;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    size_t windowSize_, used_ = 0;
};

}  // namespace

std::vector<int16_t> decode_playout(const Playout &playout, g722::Mode mode,
                                    const std::function<void(double)> &progress) {
    std::vector<int16_t> out;
    out.reserve(playout.report.samples);
    decode_playout(
        playout, mode, [&](const int16_t *samples, size_t count) { out.insert(out.end(), samples, samples + count); },
        progress);
    return out;
}

void decode_playout(const Playout &playout, g722::Mode mode,
                    const std::function<void(const int16_t *, size_t)> &sink,
                    const std::function<void(double)> &progress) {
    FrameReader reader(playout, sink);
    g722::Decoder decoder;
    int16_t pcm[g722::kFrameSamples];
    size_t done = 0;
    while (reader.next()) {
        if (progress && ++done % 256 == 0)
            progress(static_cast<double>(done) / static_cast<double>(playout.report.frames));
        if (reader.fresh()) decoder.reset();  // a segment starts afresh
        decoder.decode_frame(reader.bytes(), reader.count(), reader.lost(), pcm, std::size(pcm), mode);
        reader.play(pcm);
    }
    if (progress) progress(1.0);
}

#ifdef G722_HPP_BANK
void decode_playouts(const std::vector<const Playout *> &playouts, g722::Mode mode,
                     const std::vector<std::function<void(const int16_t *, size_t)>> &sinks,
                     const std::function<void(double)> &progress) {
    if (sinks.size() != playouts.size()) throw std::invalid_argument("decode_playouts: a sink per playout");
    g722::Bank bank;
    std::vector<FrameReader> readers;
    std::vector<g722::Bank::Channel> channels;
    readers.reserve(playouts.size());
    size_t total = 0;
    for (size_t i = 0; i < playouts.size(); ++i) {
        readers.emplace_back(*playouts[i], sinks[i], 4096);  // many at once: small windows first
        channels.push_back(bank.add());
        total += playouts[i]->report.frames;
    }
    // A frame of every stream that has one left, per call; each stream's samples in its order.
    std::vector<size_t> live(playouts.size());
    for (size_t i = 0; i < live.size(); ++i) live[i] = i;
    std::vector<g722::Bank::DecodeFrame> batch;
    std::vector<int16_t> pcm(playouts.size() * g722::kFrameSamples);
    size_t done = 0, reported = 0;
    while (!live.empty()) {
        batch.clear();
        size_t kept = 0;
        for (size_t i : live) {
            FrameReader &reader = readers[i];
            if (!reader.next()) {
                bank.remove(channels[i]);
                continue;
            }
            live[kept++] = i;
            if (reader.fresh()) bank.reset(channels[i]);  // a segment starts afresh
            g722::Bank::DecodeFrame frame;
            frame.channel = channels[i];
            frame.bytes = reader.bytes();
            frame.count = reader.count();
            frame.out = pcm.data() + i * g722::kFrameSamples;
            frame.lost = reader.lost();
            frame.mode = mode;
            batch.push_back(frame);
        }
        live.resize(kept);
        if (batch.empty()) break;
        if (bank.decode(batch.data(), batch.size()) != 0) {
            int status = batch[0].status;  // the first failed frame's, not the first frame's
            for (auto f = batch.rbegin(); f != batch.rend(); ++f)
                if (f->status != G722_OK) status = f->status;
            throw std::runtime_error("decoding failed: status " + std::to_string(status));
        }
        for (size_t i : live) readers[i].play(pcm.data() + i * g722::kFrameSamples);
        done += batch.size();
        if (progress && done - reported >= 256 && total) {
            reported = done;
            progress(static_cast<double>(done) / static_cast<double>(total));
        }
    }
    if (progress) progress(1.0);
}
#endif

}  // namespace g722rtp
