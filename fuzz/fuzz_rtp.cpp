// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the RTP receive path. The first byte selects:
//   0: the rest is one UDP payload for the RTP parser;
//   1: the rest is one captured frame of a link type chosen by the next byte, through the
//      capture builder (link layer, IP, UDP, RTP), and through the frame reader asked for TCP;
//   2: the rest describes a stream of packets (arrival, sequence, timestamp, marker, payload
//      type, length), laid on the byte timeline under a jitter buffer and decoded;
//   3: the rest is a capture file (pcap or pcapng: interfaces, clock resolutions and offsets,
//      64-bit stamps), read record by record, its streams laid out under both jitter buffers.
// Besides crashes it checks the timeline's promises: the output has exactly the timeline's
// samples, a frame is concealed exactly when it holds a missing byte, the counts add up; and
// that the windowed playout, where it serves the stream, gives the same report and the same
// samples in the same pieces as the whole stream laid out.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "rtp/capture.h"
#include "rtp/jitter_buffer.h"
#include "rtp/playout.h"
#include "rtp/rtp_packet.h"
#include "rtp/stream.h"
#include "rtp/windowed.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_rtp: %s\n", what);
    std::abort();
}

void check_parser(const uint8_t *data, size_t size) {
    g722rtp::RtpPacket p;
    if (g722rtp::parse_rtp(data, size, &p) != g722rtp::RtpStatus::Ok) return;
    if (p.payload < data + 12 || p.payload + p.payloadSize > data + size)
        fail("parser: payload outside the packet");
    const std::vector<uint8_t> built = g722rtp::build_rtp(p, p.payload, p.payloadSize);
    g722rtp::RtpPacket again;
    if (g722rtp::parse_rtp(built.data(), built.size(), &again) != g722rtp::RtpStatus::Ok &&
        !(built[1] >= 192 && built[1] <= 223))
        fail("parser: a rebuilt packet does not parse");
}

void check_frame(const uint8_t *data, size_t size) {
    if (size < 1) return;
    constexpr int kLinks[] = {g722rtp::kLinkEthernet, g722rtp::kLinkLinuxSll, g722rtp::kLinkLinuxSll2,
                              g722rtp::kLinkRaw, g722rtp::kLinkNull, g722rtp::kLinkLoop,
                              g722rtp::kLinkIpv4, g722rtp::kLinkIpv6};
    g722rtp::CaptureBuilder builder(kLinks[data[0] % 8]);
    builder.add(0, data + 1, size - 1);
    builder.add(1, data + 1, size - 1);
    // The same datagram once more with the next sequence number, when it is RTP at all.
    std::vector<uint8_t> next(data + 1, data + size);
    g722rtp::UdpDatagram udp;
    if (g722rtp::parse_frame(kLinks[data[0] % 8], next.data(), next.size(), &udp) ==
            g722rtp::NetStatus::Udp && udp.size >= 4) {
        uint8_t *seq = next.data() + (udp.payload - next.data()) + 2;
        const auto value = static_cast<uint16_t>((seq[0] << 8 | seq[1]) + 1);
        seq[0] = static_cast<uint8_t>(value >> 8), seq[1] = static_cast<uint8_t>(value);
    }
    builder.add(2, next.data(), next.size());
    // Asked for TCP too, the reader gives the same for UDP and a payload inside the frame.
    g722rtp::UdpDatagram any;
    const g722rtp::NetStatus plain = g722rtp::parse_frame(kLinks[data[0] % 8], data + 1, size - 1, &udp);
    const g722rtp::NetStatus withTcp = g722rtp::parse_frame(kLinks[data[0] % 8], data + 1, size - 1, &any, 0, true);
    if (plain != g722rtp::NetStatus::NotUdp && withTcp != plain)
        fail("frame: asking for TCP changed what a non-TCP frame gives");
    if (withTcp == g722rtp::NetStatus::Tcp &&
        (any.payload < data + 1 || any.payload + any.size > data + size || any.size > any.wireSize))
        fail("frame: TCP payload outside the frame");
    const g722rtp::Capture capture = builder.finish();
    const auto &c = capture.counts;
    if (c.records != 3) fail("frame: records miscounted");
    size_t packets = 0;
    for (const auto &s : capture.streams) packets += s.packets.size();
    if (packets != c.rtp) fail("frame: stream packets differ from the RTP count");
}

bool same_report(const g722rtp::StreamReport &a, const g722rtp::StreamReport &b) {
    return a.packets == b.packets && a.audioPackets == b.audioPackets && a.headerOnly == b.headerOnly &&
           a.cutBytes == b.cutBytes && a.expected == b.expected && a.lost == b.lost && a.missing == b.missing &&
           a.duplicates == b.duplicates && a.outOfSequence == b.outOfSequence && a.reordered == b.reordered &&
           a.late == b.late && a.segments == b.segments && a.maxDeltaMs == b.maxDeltaMs &&
           a.meanJitterMs == b.meanJitterMs && a.maxJitterMs == b.maxJitterMs && a.frames == b.frames &&
           a.concealedFrames == b.concealedFrames && a.samples == b.samples &&
           a.silenceSamples == b.silenceSamples && a.firstNs == b.firstNs && a.lastNs == b.lastNs &&
           a.clock.rate == b.clock.rate && a.clock.how == b.clock.how && a.clock.votes8000 == b.clock.votes8000 &&
           a.clock.votes16000 == b.clock.votes16000 && a.clock.arrivalRate == b.clock.arrivalRate &&
           a.maxSkewMs == b.maxSkewMs && a.driftMs == b.driftMs && a.driftPpm == b.driftPpm &&
           a.sequenceErrors == b.sequenceErrors;
}

// The windowed playout against the whole stream's: a pass for the figures, then decoding with
// the window it found.
void check_windowed(const g722rtp::Stream &stream, g722rtp::PlayoutOptions options) {
    options.timeline = false;
    g722rtp::Stream outline;
    outline.key = stream.key;
    outline.packetCount = stream.packets.size();
    outline.clocks[options.payloadType] = g722rtp::find_clock(stream, options.payloadType);
    g722rtp::WindowedPlayout figures(outline, options);
    for (const g722rtp::Arrival &a : stream.packets) figures.add(a, a.payload.data());
    figures.finish();
    g722rtp::Playout whole;
    try {
        whole = g722rtp::plan_playout(stream, options);
    } catch (const std::length_error &) {
        if (figures.exact()) fail("windowed: served a timeline the whole stream refuses");
        return;
    }
    if (!figures.exact()) return;
    if (!same_report(figures.report(), whole.report)) fail("windowed: the figures differ");
    std::vector<int16_t> expected, got;
    std::vector<size_t> expectedPieces, gotPieces;
    g722rtp::decode_playout(whole, g722::Mode::k64, [&](const int16_t *pcm, size_t n) {
        expected.insert(expected.end(), pcm, pcm + n);
        expectedPieces.push_back(n);
    });
    const g722rtp::WindowedPlayout::Sink sink = [&](const int16_t *pcm, size_t n) {
        got.insert(got.end(), pcm, pcm + n);
        gotPieces.push_back(n);
    };
    g722rtp::WindowedPlayout decoding(outline, options, &sink, g722::Mode::k64, figures.depth());
    for (const g722rtp::Arrival &a : stream.packets) decoding.add(a, a.payload.data());
    decoding.finish();
    if (!decoding.exact()) fail("windowed: the window found does not suffice");
    if (!same_report(decoding.report(), whole.report)) fail("windowed: the decoding's figures differ");
    if (got != expected || gotPieces != expectedPieces) fail("windowed: the samples differ");
}

void check_timeline(const uint8_t *data, size_t size) {
    if (size < 1) return;
    g722rtp::PlayoutOptions options;
    options.maxTicks = 8000 * 4;
    switch (data[0] % 3) {
        case 1: options.jitterBuffer = {g722rtp::JitterMode::Fixed, data[0] / 3}; break;
        case 2: options.jitterBuffer = {g722rtp::JitterMode::Adaptive, 0}; break;
        default: break;
    }
    options.timeline = size % 2 == 1;
    g722rtp::Stream stream;
    int64_t time = 0;
    uint16_t seq = 0;
    uint32_t ts = 0;
    // 7 bytes a packet: arrival step (ms), sequence step, timestamp step (2), flags, length (2).
    for (size_t at = 1; at + 7 <= size && stream.packets.size() < 400; at += 7) {
        const uint8_t *r = data + at;
        g722rtp::Arrival a;
        time += r[0] * 1000000;
        seq = static_cast<uint16_t>(seq + static_cast<int8_t>(r[1]));
        ts += static_cast<uint32_t>(static_cast<int16_t>(r[2] << 8 | r[3]));
        a.timeNs = time;
        a.sequence = seq;
        a.timestamp = ts;
        a.marker = r[4] & 1;
        a.payloadType = (r[4] & 2) ? 101 : 9;
        a.payload.assign(static_cast<size_t>((r[5] << 8 | r[6]) % 700), static_cast<uint8_t>(at));
        stream.packets.push_back(std::move(a));
        ++stream.payloadTypes[stream.packets.back().payloadType];
    }
    g722rtp::Playout playout;
    try {
        playout = g722rtp::plan_playout(stream, options);
    } catch (const std::length_error &) {
        return;
    }
    const g722rtp::StreamReport &r = playout.report;
    if (r.packets != stream.packets.size()) fail("timeline: packets miscounted");
    if (r.missing + r.packets - r.duplicates - r.outOfSequence != r.expected) fail("timeline: missing + received != expected");
    if (r.lost != static_cast<int64_t>(r.expected) - static_cast<int64_t>(r.packets - r.outOfSequence))
        fail("timeline: lost is not expected - received");
    if (r.late > r.audioPackets) fail("timeline: more late packets than packets");
    size_t samples = 0, frames = 0, concealed = 0;
    for (const auto &seg : playout.segments) {
        // Per decoder byte: missing, from the runs that cover the segment's bytes.
        std::vector<uint8_t> missing;
        for (const auto &run : seg.runs) {
            if (!run.missing() && !run.inFile && run.source + run.length > seg.bytes.size())
                fail("timeline: run past the segment's bytes");
            missing.insert(missing.end(), run.length, run.missing() ? 1 : 0);
        }
        if (missing.size() != seg.size) fail("timeline: runs do not cover the decoder's bytes");
        if (seg.erased.size() != (seg.size + 79) / 80) fail("timeline: frame count");
        for (size_t f = 0; f < seg.erased.size(); ++f) {
            bool any = false;
            for (size_t b = f * 80; b < std::min(seg.size, f * 80 + 80); ++b)
                any = any || missing[b];
            if (any != (seg.erased[f] == 1)) fail("timeline: concealed frame without a missing byte, or the reverse");
            concealed += seg.erased[f];
        }
        size_t silence = 0, last = 0;
        for (auto [before, length] : seg.silences) {
            if (before < last || before > seg.size || length == 0) fail("timeline: silence out of place");
            last = before;
            silence += length;
        }
        samples += 2 * (seg.size + silence);
        frames += seg.erased.size();
    }
    if (samples != r.samples || frames != r.frames || concealed != r.concealedFrames)
        fail("timeline: report differs from the segments");
    if (options.timeline) {
        // The packet timeline: inside the output, the concealed runs as long as the erased
        // frames' bytes, the silence runs as the silence.
        size_t lost = 0, concealedTicks = 0, silenceTicks = 0, erasedBytes = 0;
        for (const auto &e : playout.events) {
            if (e.tick < 0 || 2 * static_cast<size_t>(e.tick) > r.samples) fail("timeline: event outside the output");
            lost += e.kind == g722rtp::TimelineEvent::kLost;
        }
        if (lost > r.missing) fail("timeline: more lost events than missing packets");
        for (auto [start, length] : playout.concealed) concealedTicks += static_cast<size_t>(length);
        for (auto [start, length] : playout.silences) silenceTicks += static_cast<size_t>(length);
        for (const auto &seg : playout.segments)
            for (size_t f = 0; f < seg.erased.size(); ++f)
                if (seg.erased[f]) erasedBytes += std::min<size_t>(80, seg.size - f * 80);
        if (concealedTicks != erasedBytes) fail("timeline: concealed runs differ from the erased frames");
        if (2 * silenceTicks != r.silenceSamples) fail("timeline: silence runs differ from the silence");
    }
    if (g722rtp::decode_playout(playout).size() != r.samples) fail("decode: wrong number of samples");
    check_windowed(stream, options);
}

void check_capture(const uint8_t *data, size_t size) {
    std::unique_ptr<g722rtp::CaptureReader> reader;
    try {
        reader = std::make_unique<g722rtp::CaptureReader>(data, size);
    } catch (const std::runtime_error &) {
        return;
    }
    g722rtp::CaptureBuilder builder(reader->link_type());
    g722rtp::CaptureRecord record;
    size_t records = 0;
    while (records < 4000 && reader->next(&record)) {
        ++records;
        if (record.timeNs > g722rtp::kMaxTimeNs || record.timeNs < -g722rtp::kMaxTimeNs)
            fail("capture: a record time outside the range");
        if (record.captured > size) fail("capture: more bytes captured than the file holds");
        builder.add(record.timeNs, record.data, record.captured, record.linkType);
    }
    if (reader->position() > size) fail("capture: read past the end");
    const g722rtp::Capture capture = builder.finish();
    for (size_t k = 0; k < capture.streams.size() && k < 3; ++k) {
        for (auto mode : {g722rtp::JitterMode::Fixed, g722rtp::JitterMode::Adaptive}) {
            g722rtp::PlayoutOptions options;
            options.maxTicks = 8000 * 4;
            options.jitterBuffer = {mode, 60};
            options.payloadType = capture.streams[k].main_payload_type();
            try {
                const g722rtp::Playout playout = g722rtp::plan_playout(capture.streams[k], options);
                if (playout.report.maxDeltaMs < 0 || playout.report.maxJitterMs < 0)
                    fail("capture: negative arrival figures");
            } catch (const std::length_error &) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 4) {
        case 0: check_parser(data + 1, size - 1); break;
        case 1: check_frame(data + 1, size - 1); break;
        case 2: check_timeline(data + 1, size - 1); break;
        default: check_capture(data + 1, size - 1); break;
    }
    return 0;
}
