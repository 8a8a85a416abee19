// SPDX-License-Identifier: Apache-2.0
#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>
#include <set>
#include <tuple>

#include "capture.h"

namespace g722rtp {

static_assert(sizeof(Arrival) == 32, "a long call holds hundreds of thousands of packets");

bool StreamKey::operator<(const StreamKey &o) const {
    return std::tie(source, destination, ssrc) < std::tie(o.source, o.destination, o.ssrc);
}

uint8_t Stream::main_payload_type() const {
    uint8_t best = 0;
    size_t most = 0;
    for (auto [type, count] : payloadTypes)
        if (count > most) best = type, most = count;
    return best;
}

size_t CaptureCounts::malformed_total() const {
    size_t total = 0;
    for (auto [status, count] : malformed) total += count;
    return total;
}

CaptureBuilder::CaptureBuilder(int linkType, bool keepPayloads) : keepPayloads_(keepPayloads) {
    capture_.counts.linkType = linkType;
}

PayloadFile::PayloadFile(const std::string &path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
}

PayloadFile::PayloadFile(int fd, const std::string &name) : path_(name) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(name + ": cannot open: " + std::strerror(errno));
}

PayloadFile::~PayloadFile() { ::close(fd_); }

size_t PayloadFile::read(uint64_t offset, uint8_t *out, size_t size) const {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, out + got, size - got, static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
        }
    }
    return got;
}

void PayloadFile::changed() const {
    throw std::runtime_error(path_ + ": the capture changed while it was being decoded");
}

void CaptureBuilder::add(int64_t timeNs, const uint8_t *frame, size_t size, int linkType,
                         size_t wireLength, uint64_t fileOffset) {
    CaptureCounts &counts = capture_.counts;
    ++counts.records;
    UdpDatagram udp;
    switch (parse_frame(linkType, frame, size, &udp, wireLength)) {
        case NetStatus::Udp: break;
        case NetStatus::Fragment: ++counts.fragments; return;
        case NetStatus::Truncated: ++counts.cutShort; return;
        case NetStatus::NotUdp:
        case NetStatus::Tcp:  // not asked for: not returned
        case NetStatus::UnknownLink: ++counts.notUdp; return;
    }
    ++counts.udp;
    RtpPacket rtp;
    RtpStatus status;
    size_t cut = 0;
    uint8_t head[1500];
    if (udp.size < udp.wireSize) {
        // Cut by the snapshot length: the header must be whole; the padding count, in the last
        // byte, is lost with the rest (padding is then taken as payload).
        const size_t n = std::min(udp.size, sizeof head);
        std::copy_n(udp.payload, n, head);
        if (n > 0) head[0] &= static_cast<uint8_t>(~0x20);
        status = parse_rtp(head, n, &rtp);
        if (status == RtpStatus::Ok) {
            rtp.payload = udp.payload + (rtp.payload - head);
            cut = udp.wireSize - n;
        }
    } else {
        status = parse_rtp(udp.payload, udp.size, &rtp);
    }
    if (status == RtpStatus::Rtcp) {
        ++counts.rtcp;
        return;
    }
    if (status != RtpStatus::Ok) {
        ++failures_[{udp.source, udp.destination}][status];
        return;
    }
    ++counts.rtp;
    StreamKey key{udp.source, udp.destination, rtp.ssrc};
    if (countOnly_) {
        ++counts_[key];
        return;
    }
    if (visit_) {
        Arrival arrival;
        arrival.timeNs = timeNs;
        arrival.sequence = rtp.sequence;
        arrival.timestamp = rtp.timestamp;
        arrival.marker = rtp.marker;
        arrival.payloadType = rtp.payloadType;
        arrival.dropped = static_cast<uint32_t>(rtp.payloadSize);
        arrival.cutBytes = static_cast<uint32_t>(cut);
        visit_(key, arrival, rtp.payload);
        return;
    }
    if (onlyOne_ && (key < only_ || only_ < key)) return;
    auto [it, added] = index_.try_emplace(key, capture_.streams.size());
    if (added) {
        capture_.streams.push_back(Stream{});
        capture_.streams.back().key = key;
        if (auto expected = counts_.find(key); expected != counts_.end())
            capture_.streams.back().packets.reserve(expected->second);
    }
    Stream &stream = capture_.streams[it->second];
    if (added) stream.firstNs = stream.earliestNs = stream.latestNs = timeNs;
    stream.lastNs = timeNs;
    stream.earliestNs = std::min(stream.earliestNs, timeNs);
    stream.latestNs = std::max(stream.latestNs, timeNs);
    ++stream.packetCount;
    if (cut) ++counts.headerOnly, counts.cutBytes += cut;
    if (outline_) {
        if (added) outlines_.emplace_back();
        Outline &o = outlines_[it->second];
        if (stream.packetCount > 1 && static_cast<uint16_t>(rtp.sequence - o.lastSequence) == 1) o.countsUp = true;
        o.lastSequence = rtp.sequence;
        o.clocks[rtp.payloadType].add(timeNs, rtp.sequence, rtp.timestamp, rtp.payloadSize + cut);
        ++stream.payloadTypes[rtp.payloadType];
        return;
    }
    Arrival arrival;
    arrival.timeNs = timeNs;
    arrival.sequence = rtp.sequence;
    arrival.timestamp = rtp.timestamp;
    arrival.marker = rtp.marker;
    arrival.payloadType = rtp.payloadType;
    if (keepPayloads_ && file_ && fileOffset != UINT64_MAX) {
        arrival.payload.leave_in_file(fileOffset + static_cast<uint64_t>(rtp.payload - frame));
        arrival.dropped = static_cast<uint32_t>(rtp.payloadSize);
    } else if (keepPayloads_) {
        arrival.payload.assign(rtp.payload, rtp.payload + rtp.payloadSize);
    } else {
        arrival.dropped = static_cast<uint32_t>(rtp.payloadSize);
    }
    arrival.cutBytes = static_cast<uint32_t>(cut);
    if (arrival.inFile() && !stream.file) stream.file = file_;
    stream.packets.push_back(std::move(arrival));
    ++stream.payloadTypes[rtp.payloadType];
}

// Other UDP traffic (DNS, for one) parses as RTP now and then, but its "sequence numbers" do
// not count up: a stream is RTP when two packets arrive in a row with consecutive numbers.
bool counts_up(const Stream &s) {
    for (size_t i = 1; i < s.packets.size(); ++i)
        if (static_cast<uint16_t>(s.packets[i].sequence - s.packets[i - 1].sequence) == 1)
            return true;
    return false;
}

Capture CaptureBuilder::finish() {
    std::vector<Stream> streams;
    for (size_t k = 0; k < capture_.streams.size(); ++k) {
        Stream &s = capture_.streams[k];
        if (outline_ ? outlines_[k].countsUp : counts_up(s)) {
            s.number = streams.size() + 1;
            if (outline_)
                for (const auto &[type, finder] : outlines_[k].clocks) s.clocks[type] = finder.result();
            streams.push_back(std::move(s));
        } else {
            capture_.counts.rtp -= s.packetCount;
            capture_.counts.otherUdp += s.packetCount;
        }
    }
    outlines_.clear();
    capture_.streams = std::move(streams);
    std::set<std::pair<Endpoint, Endpoint>> rtpFlows;
    for (const Stream &s : capture_.streams) rtpFlows.insert({s.key.source, s.key.destination});
    for (const auto &[flow, byStatus] : failures_) {
        for (auto [status, count] : byStatus) {
            if (rtpFlows.count(flow))
                capture_.counts.malformed[status] += count;
            else
                capture_.counts.otherUdp += count, capture_.counts.otherFaults[status] += count;
        }
    }
    failures_.clear();
    index_.clear();
    counts_.clear();
    return std::move(capture_);
}

std::map<StreamKey, size_t> count_packets(const CaptureInput &input) {
    // The reading is cheap beside what the packets hold.
    CaptureReader first(input.fd(), input.name());
    CaptureBuilder counter(first.link_type(), false);
    counter.count_only();
    CaptureRecord record;
    while (first.next(&record))
        counter.add(record.timeNs, record.data, record.captured, record.linkType,
                    record.length > record.captured ? record.length : 0);
    return counter.packet_counts();
}

namespace {

// The capture's counts besides the streams, from the reader at the end of the file.
void finish_counts(Capture &capture, const CaptureReader &reader) {
    capture.counts.truncated = reader.truncated();
    capture.counts.truncation = reader.problem();
    capture.counts.badTimes = reader.bad_times();
    capture.counts.bytes = reader.position();
    capture.counts.interfaces = reader.interfaces_seen();
}

void read_all(CaptureReader &reader, CaptureBuilder &builder, bool inFile,
              const std::function<void(double)> &progress) {
    CaptureRecord record;
    size_t records = 0;
    while (reader.next(&record)) {
        builder.add(record.timeNs, record.data, record.captured, record.linkType,
                    record.length > record.captured ? record.length : 0,
                    inFile ? record.offset : UINT64_MAX);
        if (progress && ++records % 256 == 0 && reader.size() > 0)
            progress(static_cast<double>(reader.position()) / static_cast<double>(reader.size()));
    }
    if (progress) progress(1.0);
}

}  // namespace

Capture read_capture(const std::string &path, const std::function<void(double)> &progress,
                     bool keepPayloads, bool payloadsInFile) {
    const CaptureInput input(path);
    return read_capture(input, progress, keepPayloads, payloadsInFile);
}

Capture read_capture(const CaptureInput &input, const std::function<void(double)> &progress,
                     bool keepPayloads, bool payloadsInFile) {
    CaptureReader reader(input.fd(), input.name());
    CaptureBuilder builder(reader.link_type(), keepPayloads);
    if (reader.size() > 0) builder.expect(count_packets(input));
    const bool inFile = keepPayloads && payloadsInFile && reader.size() > 0;
    if (inFile) builder.leave_payloads_in(std::make_shared<PayloadFile>(input.fd(), input.name()));
    read_all(reader, builder, inFile, progress);
    Capture capture = builder.finish();
    finish_counts(capture, reader);
    return capture;
}

Capture outline_capture(const CaptureInput &input, const std::function<void(double)> &progress) {
    CaptureReader reader(input.fd(), input.name());
    CaptureBuilder builder(reader.link_type(), false);
    builder.outline_only();
    read_all(reader, builder, false, progress);
    Capture capture = builder.finish();
    finish_counts(capture, reader);
    return capture;
}

void visit_packets(const CaptureInput &input, const CaptureBuilder::Visit &visit) {
    CaptureReader reader(input.fd(), input.name());
    CaptureBuilder builder(reader.link_type(), false);
    builder.visit(visit);
    read_all(reader, builder, false, {});
}

Stream read_stream(const CaptureInput &input, const Stream &outline, bool keepPayloads) {
    CaptureReader reader(input.fd(), input.name());
    CaptureBuilder builder(reader.link_type(), keepPayloads);
    builder.only(outline.key);
    builder.expect({{outline.key, outline.packetCount}});
    const bool inFile = keepPayloads && reader.size() > 0;
    if (inFile) builder.leave_payloads_in(std::make_shared<PayloadFile>(input.fd(), input.name()));
    read_all(reader, builder, inFile, {});
    Capture capture = builder.finish();
    if (capture.streams.empty()) throw std::runtime_error(input.name() + ": the capture changed while it was being read");
    Stream stream = std::move(capture.streams.front());
    stream.number = outline.number;
    stream.clocks = outline.clocks;
    return stream;
}

}  // namespace g722rtp
