// SPDX-License-Identifier: Apache-2.0
// The RTP receive path on captures written here through libpcap: header parsing, link types,
// the byte timeline (loss, silence, reordering, wrap-around, odd lengths, segments), the jitter
// buffer, and broken captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <sys/stat.h>

#include <g722.hpp>

#include "jitter_buffer.h"
#include "playout.h"
#include "rtp_fixture.h"
#include "stream.h"

namespace {

using namespace g722rtp;
using namespace rtptest;

std::set<size_t> erased_frames(const Playout &playout) {
    std::set<size_t> out;
    size_t base = 0;
    for (const PlayoutSegment &seg : playout.segments) {
        for (size_t f = 0; f < seg.erased.size(); ++f)
            if (seg.erased[f]) out.insert(base + f);
        base += seg.erased.size();
    }
    return out;
}

Capture capture_of(const std::vector<Packet> &packets, int linkType = kLinkEthernet,
                   std::vector<uint16_t> vlans = {}) {
    TempDir dir;
    rtptest::write_capture(dir / "call.pcap", packets, linkType, vlans);
    return read_capture(dir / "call.pcap");
}

// ---- RTP header parsing --------------------------------------------------------------------

std::vector<uint8_t> rtp_bytes(std::vector<uint8_t> head, size_t payload) {
    std::vector<uint8_t> b = {0x80, 0x09, 0x12, 0x34, 0, 0, 0x01, 0x40, 0xCA, 0xFE, 0xBA, 0xBE};
    for (size_t i = 0; i < head.size(); ++i) b[i] = head[i];
    for (size_t i = 0; i < payload; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

TEST(RtpParse, MalformedHeadersAreRefused) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        RtpStatus want;
    };
    auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) { b[at] = v; return b; };
    const std::vector<uint8_t> plain = rtp_bytes({}, 20);
    const Case cases[] = {
        {"11 bytes", std::vector<uint8_t>(plain.begin(), plain.begin() + 11), RtpStatus::TooShort},
        {"empty", {}, RtpStatus::TooShort},
        {"version 1", with(plain, 0, 0x40), RtpStatus::BadVersion},
        {"version 0", with(plain, 0, 0x00), RtpStatus::BadVersion},
        {"6 CSRCs in 20 bytes", with(plain, 0, 0x86), RtpStatus::CsrcPastEnd},
        {"15 CSRCs", with(plain, 0, 0x8F), RtpStatus::CsrcPastEnd},
        {"extension header cut", with(rtp_bytes({}, 3), 0, 0x90), RtpStatus::ExtensionPastEnd},
        {"extension of 5 words in 20 bytes", with(with(plain, 0, 0x90), 14, 5),
         RtpStatus::ExtensionPastEnd},
        {"padding count 0", with(with(plain, 0, 0xA0), 31, 0), RtpStatus::PaddingPastEnd},
        {"padding past the payload", with(with(plain, 0, 0xA0), 31, 21), RtpStatus::PaddingPastEnd},
        {"RTCP sender report", with(plain, 1, 200), RtpStatus::Rtcp},
        {"plain", plain, RtpStatus::Ok},
        {"12 bytes, empty payload", rtp_bytes({}, 0), RtpStatus::Ok},
        {"padding of the whole payload", with(with(plain, 0, 0xA0), 31, 20), RtpStatus::Ok},
    };
    for (const Case &c : cases) {
        RtpPacket p;
        EXPECT_EQ(parse_rtp(c.bytes.data(), c.bytes.size(), &p), c.want) << c.name;
    }
}

TEST(RtpParse, CsrcExtensionPaddingAndMarker) {
    // 2 CSRCs, a 1-word extension, 7 payload bytes, 3 bytes of padding, marker, PT 96.
    std::vector<uint8_t> b = {0xB2, 0xE0, 0xFF, 0xFE, 0x80, 0, 0, 1, 0, 0, 0, 7};
    for (int i = 0; i < 8; ++i) b.push_back(0xCC);                    // CSRCs
    for (uint8_t v : std::initializer_list<uint8_t>{0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4}) b.push_back(v);  // extension
    for (uint8_t v : std::initializer_list<uint8_t>{10, 11, 12, 13, 14, 15, 16}) b.push_back(v);          // payload
    for (uint8_t v : std::initializer_list<uint8_t>{0, 0, 3}) b.push_back(v);                             // padding
    RtpPacket p;
    ASSERT_EQ(parse_rtp(b.data(), b.size(), &p), RtpStatus::Ok);
    EXPECT_TRUE(p.marker);
    EXPECT_EQ(p.payloadType, 96);
    EXPECT_EQ(p.sequence, 0xFFFE);
    EXPECT_EQ(p.timestamp, 0x80000001u);
    EXPECT_EQ(p.ssrc, 7u);
    EXPECT_EQ(p.csrcCount, 2);
    ASSERT_EQ(p.payloadSize, 7u);
    EXPECT_EQ(p.payload[0], 10);
    EXPECT_EQ(p.payload[6], 16);
}

// ---- Link types, IPv4 and IPv6, through libpcap ---------------------------------------------

TEST(CaptureRead, EveryLinkTypeAndIpVersion) {
    struct Case {
        const char *name;
        int linkType;
        std::vector<uint16_t> vlans;
        const char *source, *destination;
    };
    const Case cases[] = {
        {"Ethernet IPv4", kLinkEthernet, {}, "192.0.2.1", "192.0.2.2"},
        {"Ethernet IPv6", kLinkEthernet, {}, "2001:db8::1", "2001:db8::2"},
        {"802.1Q", kLinkEthernet, {100}, "10.0.0.1", "10.0.0.2"},
        {"802.1Q stacked, IPv6", kLinkEthernet, {100, 200}, "2001:db8::a", "2001:db8:1::b"},
        {"Linux cooked v1", kLinkLinuxSll, {}, "192.0.2.1", "192.0.2.2"},
        {"Linux cooked v2, IPv6", kLinkLinuxSll2, {}, "2001:db8::1", "2001:db8::2"},
        {"raw IP", kLinkRaw, {}, "192.0.2.1", "192.0.2.2"},
        {"raw IPv6", kLinkRaw, {}, "::1", "::2"},
        {"BSD loopback", kLinkNull, {}, "127.0.0.1", "127.0.0.1"},
        {"OpenBSD loopback, IPv6", kLinkLoop, {}, "::1", "::1"},
    };
    const std::vector<uint8_t> bytes = encoded(6);
    for (const Case &c : cases) {
        std::vector<Packet> packets = rtptest::packetize(bytes, 160, 7, 1000);
        for (Packet &p : packets) {
            p.source = rtptest::endpoint(c.source, 4000);
            p.destination = rtptest::endpoint(c.destination, 5000);
        }
        const Capture capture = capture_of(packets, c.linkType, c.vlans);
        EXPECT_EQ(capture.counts.linkType, c.linkType) << c.name;
        ASSERT_EQ(capture.streams.size(), 1u) << c.name;
        const Stream &s = capture.streams[0];
        EXPECT_EQ(s.key.source.text(), rtptest::endpoint(c.source, 4000).text()) << c.name;
        EXPECT_EQ(s.key.destination, rtptest::endpoint(c.destination, 5000)) << c.name;
        EXPECT_EQ(s.key.ssrc, 0x1234ABCDu) << c.name;
        ASSERT_EQ(s.packets.size(), 3u) << c.name;
        EXPECT_EQ(s.packets[2].payload, packets[2].payload) << c.name;
        EXPECT_EQ(s.packets[1].timeNs - s.packets[0].timeNs, 20000000) << c.name;
        const Playout playout = plan_playout(s, {});
        EXPECT_EQ(decode_playout(playout), reference(bytes, {})) << c.name;
    }
}

// Writes frames built by hand (any UDP payload) next to a well-formed stream.
TEST(CaptureRead, MalformedPacketsAreCountedAndSkipped) {
    TempDir dir;
    const std::vector<uint8_t> bytes = encoded(10);
    std::vector<Packet> packets = rtptest::packetize(bytes, 160, 100, 0);
    {
        CaptureWriter writer(dir / "bad.pcap", kLinkEthernet);
        FrameSpec spec;
        spec.source = packets[0].source;
        spec.destination = packets[0].destination;
        auto put = [&](int64_t t, const std::vector<uint8_t> &udp) {
            writer.write(t, build_frame(spec, udp.data(), udp.size()));
        };
        const std::vector<uint8_t> plain = rtp_bytes({}, 20);
        auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) { b[at] = v; return b; };
        int64_t t = packets[0].arrivalNs;
        for (size_t k = 0; k < packets.size(); ++k) {
            RtpPacket h;
            h.payloadType = 9;
            h.sequence = packets[k].sequence;
            h.timestamp = packets[k].timestamp;
            h.ssrc = packets[k].ssrc;
            h.marker = packets[k].marker;
            put(packets[k].arrivalNs, build_rtp(h, packets[k].payload.data(), packets[k].payload.size()));
        }
        put(t + 1, std::vector<uint8_t>(plain.begin(), plain.begin() + 5));  // truncated header
        put(t + 2, with(plain, 0, 0x40));                                    // version 1
        put(t + 3, with(plain, 0, 0x8F));                                    // CSRCs past the end
        put(t + 4, with(with(plain, 0, 0x90), 14, 9));                       // extension too long
        put(t + 5, with(with(plain, 0, 0xA0), 31, 40));                      // padding too long
        put(t + 6, with(plain, 1, 201));                                     // RTCP
        // A datagram cut by the snap length: its UDP length says more than was captured.
        std::vector<uint8_t> frame = build_frame(spec, plain.data(), plain.size());
        frame.resize(frame.size() - 10);
        writer.write(t + 7, frame);
        // An IP fragment (more-fragments flag), and a frame that is not IP (ARP).
        std::vector<uint8_t> fragment = build_frame(spec, plain.data(), plain.size());
        fragment[14 + 6] = 0x20;
        writer.write(t + 9, fragment);
        std::vector<uint8_t> arp = fragment;
        arp[12] = 0x08, arp[13] = 0x06;
        writer.write(t + 10, arp);
        // Another flow that is not RTP at all, and one that looks like it but does not count up.
        spec.destination.port = 53;
        put(t + 8, with(plain, 0, 0x12));
        spec.destination.port = 54;
        put(t + 11, plain);
        put(t + 12, with(plain, 3, 0x99));
        writer.close();
    }
    const Capture capture = read_capture(dir / "bad.pcap");
    ASSERT_EQ(capture.streams.size(), 1u);
    EXPECT_EQ(capture.streams[0].packets.size(), 5u);
    EXPECT_EQ(capture.counts.malformed_total(), 5u);
    EXPECT_EQ(capture.counts.malformed.at(RtpStatus::TooShort), 1u);
    EXPECT_EQ(capture.counts.malformed.at(RtpStatus::BadVersion), 1u);
    EXPECT_EQ(capture.counts.malformed.at(RtpStatus::CsrcPastEnd), 1u);
    EXPECT_EQ(capture.counts.malformed.at(RtpStatus::ExtensionPastEnd), 1u);
    EXPECT_EQ(capture.counts.malformed.at(RtpStatus::PaddingPastEnd), 1u);
    EXPECT_EQ(capture.counts.rtcp, 1u);
    EXPECT_EQ(capture.counts.cutShort, 1u);
    EXPECT_EQ(capture.counts.otherUdp, 3u);
    EXPECT_EQ(capture.counts.rtp, 5u);
    EXPECT_EQ(capture.counts.fragments, 1u);
    EXPECT_EQ(capture.counts.notUdp, 1u);
    EXPECT_EQ(capture.counts.records, 5u + 12u);
    const Playout playout = plan_playout(capture.streams[0], {});
    EXPECT_EQ(playout.report.concealedFrames, 0u);
    EXPECT_EQ(decode_playout(playout), reference(bytes, {}));
}

// TCP segments are given only when asked for, with the header's data offset checked.
TEST(CaptureRead, TcpSegmentsWhenAskedFor) {
    const std::string text = "OPTIONS sip:x SIP/2.0\r\n";
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    for (const char *address : {"192.0.2.1", "2001:db8::1"}) {
        FrameSpec spec;
        spec.tcp = true;
        spec.source.port = 5060;
        spec.destination.port = 40000;
        ASSERT_TRUE(parse_ip(address, &spec.source.address));
        spec.destination.address = spec.source.address;
        const std::vector<uint8_t> frame = build_frame(spec, bytes, text.size());
        const size_t tcpAt = 14 + (spec.source.address.version == 6 ? 40 : 20);
        UdpDatagram out;
        EXPECT_EQ(parse_frame(kLinkEthernet, frame.data(), frame.size(), &out), NetStatus::NotUdp);
        ASSERT_EQ(parse_frame(kLinkEthernet, frame.data(), frame.size(), &out, 0, true), NetStatus::Tcp);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.payload), out.size), text) << address;
        EXPECT_EQ(out.source.port, 5060);
        EXPECT_EQ(out.destination.port, 40000);
        const struct {
            uint8_t offsetByte;  // data offset in words, high nibble
            size_t keep;         // bytes of the frame kept
            NetStatus status;
            size_t payload;
        } cases[] = {
            {0x50, frame.size(), NetStatus::Tcp, text.size()},
            {0x60, frame.size(), NetStatus::Tcp, text.size() - 4},  // an option word
            {0x40, frame.size(), NetStatus::Truncated, 0},          // under 5 words
            {0x00, frame.size(), NetStatus::Truncated, 0},
            {0xF0, frame.size(), NetStatus::Truncated, 0},          // 60 bytes: past the packet
            {0x50, tcpAt + 19, NetStatus::Truncated, 0},            // header cut
        };
        for (const auto &c : cases) {
            std::vector<uint8_t> f = frame;
            f[tcpAt + 12] = c.offsetByte;
            f.resize(c.keep);
            UdpDatagram d;
            EXPECT_EQ(parse_frame(kLinkEthernet, f.data(), f.size(), &d, 0, true), c.status)
                << address << " " << int(c.offsetByte);
            if (c.status == NetStatus::Tcp) {
                EXPECT_EQ(d.size, c.payload);
            }
        }
    }
    // The capture reader (RTP) passes TCP by as it does any other protocol.
    TempDir dir;
    {
        CaptureWriter writer(dir / "tcp.pcap", kLinkEthernet);
        FrameSpec spec;
        spec.tcp = true;
        spec.source = endpoint("10.0.0.1", 4000);
        spec.destination = endpoint("10.0.0.2", 6000);
        const std::vector<uint8_t> rtp = rtp_bytes({}, 20);
        writer.write(1, build_frame(spec, rtp.data(), rtp.size()));
        writer.close();
    }
    const Capture capture = read_capture(dir / "tcp.pcap");
    EXPECT_TRUE(capture.streams.empty());
    EXPECT_EQ(capture.counts.notUdp, 1u);
    EXPECT_EQ(capture.counts.udp, 0u);
}

TEST(CaptureRead, TruncatedFileGivesWhatItHolds) {
    TempDir dir;
    const std::vector<uint8_t> bytes = encoded(40);
    rtptest::write_capture(dir / "call.pcap", rtptest::packetize(bytes, 160, 1, 1));
    std::string data;
    {
        std::ifstream in(dir / "call.pcap", std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // 24-byte file header, then records of 16 + 54 + 160 bytes: cut inside the 8th record.
    const size_t record = 16 + 14 + 20 + 8 + 12 + 160;
    data.resize(24 + 7 * record + 100);
    std::ofstream(dir / "cut.pcap", std::ios::binary) << data;
    const Capture capture = read_capture(dir / "cut.pcap");
    EXPECT_TRUE(capture.counts.truncated);
    EXPECT_NE(capture.counts.truncation.find("truncated"), std::string::npos)
        << capture.counts.truncation;
    ASSERT_EQ(capture.streams.size(), 1u);
    ASSERT_EQ(capture.streams[0].packets.size(), 7u);
    const Playout playout = plan_playout(capture.streams[0], {});
    EXPECT_EQ(decode_playout(playout),
              reference(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7 * 160), {}));
}

// pcapng is read through libpcap too (libpcap has no pcapng writer, so the few blocks are
// laid out here): a section header, an Ethernet interface, enhanced packet blocks.
TEST(CaptureRead, Pcapng) {
    const std::vector<uint8_t> bytes = encoded(4);
    const std::vector<Packet> packets = rtptest::packetize(bytes, 160, 1, 1);
    std::string file;
    auto u32 = [&](uint32_t v) { file.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { file.append(reinterpret_cast<const char *>(&v), 2); };
    u32(0x0A0D0D0A), u32(28), u32(0x1A2B3C4D), u16(1), u16(0), u32(0xFFFFFFFF), u32(0xFFFFFFFF), u32(28);
    u32(1), u32(20), u16(kLinkEthernet), u16(0), u32(0), u32(20);
    for (const Packet &p : packets) {
        RtpPacket h;
        h.payloadType = 9, h.sequence = p.sequence, h.timestamp = p.timestamp, h.ssrc = p.ssrc;
        const std::vector<uint8_t> rtp = build_rtp(h, p.payload.data(), p.payload.size());
        FrameSpec spec;
        spec.source = p.source, spec.destination = p.destination;
        std::vector<uint8_t> frame = build_frame(spec, rtp.data(), rtp.size());
        const uint32_t padded = static_cast<uint32_t>((frame.size() + 3) / 4 * 4);
        const uint64_t micros = static_cast<uint64_t>(p.arrivalNs / 1000);
        u32(6), u32(32 + padded), u32(0), u32(static_cast<uint32_t>(micros >> 32)),
            u32(static_cast<uint32_t>(micros)), u32(uint32_t(frame.size())), u32(uint32_t(frame.size()));
        file.append(frame.begin(), frame.end());
        file.append(padded - frame.size(), '\0');
        u32(32 + padded);
    }
    TempDir dir;
    std::ofstream(dir / "call.pcapng", std::ios::binary) << file;
    EXPECT_TRUE(is_capture_file(dir / "call.pcapng"));
    const Capture capture = read_capture(dir / "call.pcapng");
    ASSERT_EQ(capture.streams.size(), 1u);
    EXPECT_EQ(capture.streams[0].packets.size(), 2u);
    EXPECT_EQ(capture.streams[0].packets[1].timeNs, packets[1].arrivalNs);
    EXPECT_EQ(decode_playout(plan_playout(capture.streams[0], {})), reference(bytes, {}));
}

// Every interface is read whatever its link type (a NIC and a cooked "any" capture in one file),
// each with its own clock resolution and offset.
TEST(CaptureRead, PcapngInterfacesOfMixedLinkTypesAndClocks) {
    const std::vector<Packet> packets = rtptest::packetize(encoded(10), 160, 1, 1);
    const int64_t t0 = packets[0].arrivalNs;
    rtptest::PcapngFile file;
    file.add_interface(kLinkEthernet);                  // microseconds
    file.add_interface(kLinkLinuxSll, 9);               // nanoseconds
    file.add_interface(kLinkLinuxSll2, 0x80 | 30, 1700000000);  // 2^-30 s, offset in seconds
    const uint64_t rel = static_cast<uint64_t>(packets[3].arrivalNs - 1700000000000000000);
    file.add_packet(0, static_cast<uint64_t>(packets[0].arrivalNs / 1000), frame_of(packets[0]));
    file.add_packet(1, static_cast<uint64_t>(packets[1].arrivalNs), frame_of(packets[1], kLinkLinuxSll));
    file.add_packet(0, static_cast<uint64_t>(packets[2].arrivalNs / 1000), frame_of(packets[2]));
    file.add_packet(2, (rel << 30) / 1000000000, frame_of(packets[3], kLinkLinuxSll2));
    // A stamp near the top of 64 bits (584 years of nanoseconds): skipped and counted.
    file.add_packet(1, UINT64_MAX - 5, frame_of(packets[4], kLinkLinuxSll));
    TempDir dir;
    std::ofstream(dir / "any.pcapng", std::ios::binary) << file.bytes();
    const Capture capture = read_capture(dir / "any.pcapng");
    EXPECT_EQ(capture.counts.interfaces, (std::vector<int>{kLinkEthernet, kLinkLinuxSll, kLinkLinuxSll2}));
    EXPECT_EQ(capture.counts.badTimes, 1u);
    ASSERT_EQ(capture.streams.size(), 1u);
    const auto &got = capture.streams[0].packets;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].timeNs, t0);
    EXPECT_EQ(got[1].timeNs, packets[1].arrivalNs);
    EXPECT_LE(std::abs(got[3].timeNs - packets[3].arrivalNs), 2);
}

// Record times: units of any resolution plus an offset, checked against +-2^62 ns.
TEST(CaptureRead, RecordTimesAreCheckedNotWrapped) {
    struct Case {
        uint64_t units, perSecond;
        int64_t offset;
        bool ok;
        int64_t ns;
    };
    const Case cases[] = {
        {1500000, 1000000, 0, true, 1500000000},
        {3, 1, -4, true, -1000000000},
        {uint64_t{1} << 31, uint64_t{1} << 30, 0, true, 2000000000},
        {10000000000000000000u, 10000000000000000000u, 0, true, 1000000000},  // 10^-19 s
        {UINT64_MAX, 1000000000, 0, false, 0},        // 584 years of nanoseconds
        {UINT64_MAX, 1000000, 0, false, 0},           // the multiplication by 1000 overflows
        {4611686018, 1, 0, true, 4611686018000000000},  // just inside 2^62 ns
        {4611686019, 1, 0, false, 0},
        {0, 1, INT64_MAX, false, 0},
        {0, 1, INT64_MIN, false, 0},
    };
    for (const Case &c : cases) {
        int64_t ns = 0;
        EXPECT_EQ(capture_time_ns(c.units, c.perSecond, c.offset, &ns), c.ok) << c.units << "/" << c.perSecond;
        if (c.ok) {
            EXPECT_EQ(ns, c.ns) << c.units << "/" << c.perSecond;
        }
    }
}

TEST(CaptureRead, RecognisedByContent) {
    TempDir dir;
    rtptest::write_capture(dir / "a.g722", rtptest::packetize(encoded(2), 160, 1, 1), kLinkEthernet, {}, false);
    std::ofstream(dir / "b.pcap", std::ios::binary) << std::string(200, '\x55');
    EXPECT_TRUE(is_capture_file(dir / "a.g722"));
    EXPECT_FALSE(is_capture_file(dir / "b.pcap"));
    EXPECT_FALSE(is_capture_file(dir / "missing"));
    EXPECT_THROW(read_capture(dir / "b.pcap"), std::runtime_error);
}

// ---- The byte timeline ----------------------------------------------------------------------

struct TimelineCase {
    const char *name;
    std::function<Scenario()> make;
    size_t expected, lost, duplicates, reordered, segments;
    std::set<size_t> erased;
    size_t strays = 0;
};

const TimelineCase kTimeline[] = {
    {"clean 20 ms packets", [] { return plain_call(40, 160); }, 20, 0, 0, 0, 1, {}},
    {"30 ms packets, one lost", [] { auto s = plain_call(30, 240); drop(s, {4}); return s; },
     10, 1, 0, 0, 1, {12, 13, 14}},
    {"sequence and timestamp wrap, loss at the wrap",
     [] { auto s = plain_call(60, 160, 65520, 0xFFFFFB00u); drop(s, {15, 16}); return s; },
     30, 2, 0, 0, 1, {30, 31, 32, 33}},
    {"100-byte packets (12.5 ms), one lost",
     [] { auto s = plain_call(20, 100); drop(s, {7}); return s; }, 16, 1, 0, 0, 1, {8, 9}},
    {"odd 57-byte packets, short last packet",
     [] { auto s = plain_call(10, 57); drop(s, {3}); return s; }, 15, 1, 0, 0, 1, {2}},
    {"duplicates and reordering",
     [] {
         auto s = plain_call(40, 160);
         Packet dup = s.packets[3];
         dup.arrivalNs += 55000000;
         s.packets.push_back(dup);
         s.packets[10].arrivalNs += 30000000;  // after 11
         s.packets[12].arrivalNs += 70000000;  // after 15
         return s;
     },
     20, 0, 1, 2, 1, {}},
    {"silence gap", [] { return talkspurts(10, 10, 8000); }, 20, 0, 0, 0, 1, {}},
    {"silence gap of a fraction of a frame", [] { return talkspurts(6, 6, 1234); }, 12, 0, 0, 0, 1, {}},
    {"loss just before a silence gap",
     [] { auto s = talkspurts(10, 10, 8000); drop(s, {9}); return s; },
     20, 1, 0, 0, 1, {18, 19}},
    {"first packet of a talkspurt lost (its marker with it)",
     [] { auto s = talkspurts(10, 10, 8000); drop(s, {10}); return s; }, 20, 1, 0, 0, 1, {20, 21}},
    {"events of another payload type during a pause",
     [] {
         auto s = talkspurts(10, 10, 8000);
         for (size_t k = 10; k < s.packets.size(); ++k) s.packets[k].sequence += 5;
         for (uint16_t e = 0; e < 5; ++e) {
             Packet event = s.packets[9];
             event.payloadType = 101;
             event.sequence = static_cast<uint16_t>(s.packets[9].sequence + 1 + e);
             event.timestamp = s.packets[9].timestamp + 2000;
             event.payload = {1, 0, 0, 160};
             event.arrivalNs += 250000000 + e * 20000000;
             s.packets.push_back(event);
         }
         return s;
     },
     25, 0, 0, 0, 1, {}},
    {"a packet 2.9 s late is reordered, not a new segment",
     [] { auto s = plain_call(400, 160); s.packets[5].arrivalNs += 2900000000; return s; },
     200, 0, 0, 1, 1, {}},
    {"a lone packet with a wild sequence number is left out",
     [] {
         auto s = plain_call(40, 160);
         Packet stray = s.packets[7];
         stray.sequence = static_cast<uint16_t>(stray.sequence + 30000);
         stray.arrivalNs += 1000;
         s.packets.insert(s.packets.begin() + 8, stray);
         return s;
     },
     20, 0, 0, 0, 1, {}, 1},
    {"a packet with a wild timestamp is left out and its frames concealed",
     [] { auto s = plain_call(40, 160); s.packets[8].timestamp -= 0x40000000; return s; },
     20, 1, 0, 0, 1, {16, 17}, 1},
    {"sequence jump starts a segment",
     [] {
         auto s = plain_call(40, 160);
         for (size_t k = 10; k < s.packets.size(); ++k) {
             s.packets[k].sequence = static_cast<uint16_t>(s.packets[k].sequence + 20000);
             s.packets[k].timestamp += 123456789;
         }
         s.segmentStarts = {1600};
         return s;
     },
     20, 0, 0, 0, 2, {}},
};

std::set<int64_t> ticks_of(const std::vector<std::pair<int64_t, int64_t>> &runs) {
    std::set<int64_t> out;
    for (auto [start, length] : runs)
        for (int64_t t = start; t < start + length; ++t) out.insert(t);
    return out;
}

// The packet timeline for a picture of the playout: the concealed output is the erased frames'
// bytes moved past the silences before them, every lost packet lies in it, and every packet of
// the payload type is placed once.
void check_timeline(const Playout &playout, const Scenario &s, const std::set<size_t> &erased,
                    const char *name) {
    std::set<int64_t> want;
    for (size_t f : erased)
        for (size_t b = 80 * f; b < std::min(80 * f + 80, s.decoderBytes.size()); ++b) {
            int64_t tick = static_cast<int64_t>(b);
            for (auto [at, length] : s.silences)
                if (at <= b) tick += static_cast<int64_t>(length);
            want.insert(tick);
        }
    const std::set<int64_t> concealed = ticks_of(playout.concealed);
    EXPECT_EQ(concealed, want) << name;
    EXPECT_EQ(ticks_of(playout.silences).size() * 2, playout.report.silenceSamples) << name;
    size_t kinds[3] = {};
    for (const TimelineEvent &e : playout.events) {
        ++kinds[e.kind];
        if (e.kind == TimelineEvent::kLost) {
            EXPECT_TRUE(concealed.count(e.tick)) << name << ": lost at " << e.tick;
        }
        EXPECT_TRUE(e.tick >= 0 && 2 * static_cast<size_t>(e.tick) <= playout.report.samples) << name;
    }
    EXPECT_EQ(kinds[TimelineEvent::kLost], playout.report.missing) << name;
    EXPECT_EQ(kinds[TimelineEvent::kPlayed] + kinds[TimelineEvent::kLate],
              playout.report.audioPackets) << name;
}

TEST(Timeline, Cases) {
    PlayoutOptions withTimeline;
    withTimeline.timeline = true;
    for (const TimelineCase &c : kTimeline) {
        const Scenario s = c.make();
        const Capture capture = capture_of(s.packets);
        ASSERT_EQ(capture.streams.size(), 1u) << c.name;
        const Playout playout = plan_playout(capture.streams[0], withTimeline);
        check_timeline(playout, s, c.erased, c.name);
        const StreamReport &r = playout.report;
        EXPECT_EQ(r.packets, s.packets.size()) << c.name;
        EXPECT_EQ(r.expected, c.expected) << c.name;
        EXPECT_EQ(r.missing, c.lost) << c.name;
        // The analysers' lost: duplicates count as received, so it falls below zero with them.
        EXPECT_EQ(r.lost, static_cast<int64_t>(c.lost) - static_cast<int64_t>(c.duplicates)) << c.name;
        EXPECT_EQ(r.duplicates, c.duplicates) << c.name;
        EXPECT_EQ(r.reordered, c.reordered) << c.name;
        EXPECT_EQ(r.segments, c.segments) << c.name;
        EXPECT_EQ(r.outOfSequence, c.strays) << c.name;
        EXPECT_EQ(erased_frames(playout), c.erased) << c.name;
        EXPECT_EQ(r.concealedFrames, c.erased.size()) << c.name;
        const std::vector<int16_t> want =
            reference(s.decoderBytes, c.erased, s.silences, s.segmentStarts);
        EXPECT_EQ(r.samples, want.size()) << c.name;
        EXPECT_TRUE(decode_playout(playout) == want) << c.name;
        // The same with the payloads left in the capture file, read back as decoded.
        TempDir dir;
        rtptest::write_capture(dir / "call.pcap", s.packets);
        const Capture inFile = read_capture(dir / "call.pcap", {}, true, true);
        ASSERT_EQ(inFile.streams.size(), 1u) << c.name;
        EXPECT_TRUE(inFile.streams[0].packets[0].payload.empty()) << c.name;
        EXPECT_TRUE(decode_playout(plan_playout(inFile.streams[0], withTimeline)) == want) << c.name;
    }
}

// Payloads left in the file are read through the packets in sequence order: packets that
// arrive out of order still make one run per stretch without loss (a long call in 10 ms packets
// with jitter reorders every few packets), and decode as the payloads held in memory do.
TEST(Timeline, ReorderedPacketsInTheFileMakeOneRunPerStretch) {
    struct Case {
        const char *name;
        std::vector<size_t> lost;  // indices dropped, after the reordering
        size_t runs;
    };
    const Case cases[] = {
        {"every fourth packet one place late", {}, 1},
        {"the same with a packet lost", {9}, 3},
        {"and two losses apart", {9, 21}, 5},
    };
    for (const Case &c : cases) {
        Scenario s = plain_call(60, 160);
        for (size_t k = 0; k < s.packets.size(); k += 4) s.packets[k].arrivalNs += 30000000;
        for (auto it = c.lost.rbegin(); it != c.lost.rend(); ++it) s.packets.erase(s.packets.begin() + long(*it));
        TempDir dir;
        rtptest::write_capture(dir / "call.pcap", s.packets);
        const Capture inFile = read_capture(dir / "call.pcap", {}, true, true);
        ASSERT_EQ(inFile.streams.size(), 1u) << c.name;
        const Playout playout = plan_playout(inFile.streams[0], PlayoutOptions{});
        EXPECT_GT(playout.report.reordered, 0u) << c.name;
        ASSERT_EQ(playout.segments.size(), 1u) << c.name;
        EXPECT_EQ(playout.segments[0].runs.size(), c.runs) << c.name;
        EXPECT_EQ(playout.segments[0].order.size(), s.packets.size()) << c.name;
        const Capture held = capture_of(s.packets);
        EXPECT_TRUE(decode_playout(playout) == decode_playout(plan_playout(held.streams[0], PlayoutOptions{})))
            << c.name;
    }
}

// Payloads read back from the file: pcapng blocks and header-only records at their offsets;
// a file cut short meanwhile is an error, not garbage.
TEST(Timeline, PayloadsReadBackFromTheFile) {
    Scenario s = plain_call(40, 160, 65530, 0xFFFFFF00);
    TempDir dir;
    PcapngFile file;
    file.add_interface(kLinkEthernet, 9);
    for (size_t k = 0; k < s.packets.size(); ++k)
        file.add_packet(0, static_cast<uint64_t>(s.packets[k].arrivalNs),
                        frame_of(s.packets[k]), k == 7 ? 60 : SIZE_MAX);
    std::ofstream(dir / "call.pcapng", std::ios::binary) << file.bytes();
    const Capture memory = read_capture(dir / "call.pcapng");
    const Capture inFile = read_capture(dir / "call.pcapng", {}, true, true);
    ASSERT_EQ(inFile.streams.size(), 1u);
    EXPECT_EQ(inFile.streams[0].packets[7].cutBytes, memory.streams[0].packets[7].cutBytes);
    EXPECT_GT(inFile.streams[0].packets[7].cutBytes, 0u);
    const Playout playout = plan_playout(inFile.streams[0], {});
    EXPECT_EQ(playout.report.concealedFrames, 2u);
    EXPECT_TRUE(decode_playout(playout) == decode_playout(plan_playout(memory.streams[0], {})));

    std::filesystem::resize_file(dir / "call.pcapng", std::filesystem::file_size(dir / "call.pcapng") / 2);
    EXPECT_THROW(decode_playout(playout), std::runtime_error);
}

// A capture from a FIFO is copied aside as it is read and then read as a file: its payloads
// are left in the copy, which outlives the reading, and decode to what the file's do.
TEST(Timeline, PayloadsOfAPipeLeftInItsCopy) {
    Scenario s = plain_call(40, 160, 65530, 0xFFFFFF00);
    TempDir dir;
    rtptest::write_capture(dir / "call.pcap", s.packets);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::thread feeder([&] {
        std::ifstream in(dir / "call.pcap", std::ios::binary);
        std::ofstream(dir / "fifo", std::ios::binary) << in.rdbuf();
    });
    const Capture piped = read_capture(dir / "fifo", {}, true, true);
    feeder.join();
    const Capture file = read_capture(dir / "call.pcap", {}, true, true);
    ASSERT_EQ(piped.streams.size(), 1u);
    ASSERT_EQ(piped.streams[0].packets.size(), file.streams[0].packets.size());
    EXPECT_TRUE(piped.streams[0].packets[0].inFile());
    EXPECT_EQ(piped.streams[0].packets[5].fileOffset(), file.streams[0].packets[5].fileOffset());
    EXPECT_EQ(piped.counts.bytes, file.counts.bytes);
    EXPECT_TRUE(decode_playout(plan_playout(piped.streams[0], {})) ==
                decode_playout(plan_playout(file.streams[0], {})));
}

// Many streams side by side through the channel bank (decode --all): each gets what it gets
// decoded alone, piece for piece, its payloads held or left in the capture file. The streams
// differ in length, segments, silences, losses and partial last frames; one is empty.
TEST(Timeline, SideBySideThroughTheBank) {
#ifndef G722_HPP_BANK
    GTEST_SKIP() << "built without the channel bank";
#else
    TempDir dir;
    std::vector<Capture> captures;
    for (size_t k = 0; k < std::size(kTimeline); ++k) {
        const Scenario s = kTimeline[k].make();
        captures.push_back(capture_of(s.packets));
        const std::string path = dir / ("call" + std::to_string(k) + ".pcap");
        rtptest::write_capture(path, s.packets);
        captures.push_back(read_capture(path, {}, true, true));
        ASSERT_EQ(captures.back().streams.size(), 1u) << kTimeline[k].name;
    }
    const Stream empty;
    std::vector<Playout> playouts;
    for (const Capture &c : captures) playouts.push_back(plan_playout(c.streams[0], {}));
    playouts.insert(playouts.begin() + 3, plan_playout(empty, {}));
    using Pieces = std::vector<std::vector<int16_t>>;
    for (g722::Mode mode : {g722::Mode::k64, g722::Mode::k48}) {
        std::vector<Pieces> alone(playouts.size()), together(playouts.size());
        std::vector<const Playout *> each;
        std::vector<std::function<void(const int16_t *, size_t)>> sinks;
        for (size_t k = 0; k < playouts.size(); ++k) {
            decode_playout(playouts[k], mode, [&, k](const int16_t *pcm, size_t n) { alone[k].emplace_back(pcm, pcm + n); });
            each.push_back(&playouts[k]);
            sinks.emplace_back([&, k](const int16_t *pcm, size_t n) { together[k].emplace_back(pcm, pcm + n); });
        }
        double last = 0;
        decode_playouts(each, mode, sinks, [&](double done) {
            EXPECT_GE(done, last);
            last = done;
        });
        EXPECT_EQ(last, 1.0);
        for (size_t k = 0; k < playouts.size(); ++k) {
            EXPECT_EQ(together[k].size(), alone[k].size()) << k;
            EXPECT_TRUE(together[k] == alone[k]) << k << " at " << g722::kbps(mode) << " kbit/s";
        }
    }
#endif
}

// ---- The call of the acceptance test --------------------------------------------------------

TEST(Acceptance, LossReorderingAndSilence) {
    const AcceptanceCall call = acceptance_call();
    const Capture capture = capture_of(call.s.packets);
    ASSERT_EQ(capture.streams.size(), 1u);
    const Playout playout = plan_playout(capture.streams[0], {});
    const StreamReport &r = playout.report;
    EXPECT_EQ(r.packets, 485u);
    EXPECT_EQ(r.expected, 500u);
    EXPECT_EQ(r.lost, 15u);
    EXPECT_DOUBLE_EQ(r.lost_percent(), 3.0);
    EXPECT_EQ(r.duplicates, 0u);
    EXPECT_EQ(r.reordered, 10u);
    EXPECT_EQ(r.late, 0u);
    EXPECT_EQ(r.samples, (500u * 160 + 16000) * 2);  // 12 s
    EXPECT_EQ(r.silenceSamples, 32000u);
    EXPECT_EQ(erased_frames(playout), call.lostFrames);
    EXPECT_TRUE(decode_playout(playout) ==
                reference(call.s.decoderBytes, call.lostFrames, call.s.silences));
    EXPECT_GT(r.maxDeltaMs, 50.0);
    EXPECT_GT(r.meanJitterMs, 0.0);

    // A fixed 40 ms buffer: the packets 50 ms behind come too late and are concealed too.
    PlayoutOptions fixed;
    ASSERT_TRUE(parse_jitter_buffer("40", &fixed.jitterBuffer, nullptr));
    const Playout buffered = plan_playout(capture.streams[0], fixed);
    EXPECT_EQ(buffered.report.late, 10u);
    EXPECT_EQ(buffered.report.lost, 15u);
    std::set<size_t> both = call.lostFrames;
    both.insert(call.lateFrames.begin(), call.lateFrames.end());
    EXPECT_EQ(erased_frames(buffered), both);
    EXPECT_EQ(buffered.report.samples, r.samples);
    EXPECT_TRUE(decode_playout(buffered) == reference(call.s.decoderBytes, both, call.s.silences));
}

// ---- The jitter buffer ----------------------------------------------------------------------

TEST(JitterBuffer, FixedAndAdaptive) {
    // 20 ms packets with 5 ms of delay; packet 10 is 30 ms and packet 30 is 100 ms late.
    std::vector<PlayoutPacket> packets;
    for (int64_t k = 0; k < 60; ++k) {
        int64_t delay = 5000000 + (k == 10 ? 30000000 : 0) + (k == 30 ? 100000000 : 0);
        packets.push_back({k * 20000000 + delay, k * 160, k == 40});
    }
    struct Case {
        const char *spec;
        std::set<size_t> late;
    };
    const Case cases[] = {
        {"0", {10, 30}}, {"29", {10, 30}}, {"30", {30}}, {"100", {}}, {"adaptive", {30}},
    };
    for (const Case &c : cases) {
        JitterBufferSpec spec;
        ASSERT_TRUE(parse_jitter_buffer(c.spec, &spec, nullptr)) << c.spec;
        const std::vector<uint8_t> late = late_packets(packets, spec);
        std::set<size_t> got;
        for (size_t k = 0; k < late.size(); ++k)
            if (late[k]) got.insert(k);
        EXPECT_EQ(got, c.late) << c.spec;
    }
    JitterBufferSpec spec;
    std::string error;
    for (const char *bad : {"", "-5", "10001", "20ms", "fast"})
        EXPECT_FALSE(parse_jitter_buffer(bad, &spec, &error)) << bad;
}

TEST(Streams, SsrcChangeAndSeveralStreams) {
    const std::vector<uint8_t> bytes = encoded(20);
    std::vector<Packet> packets = rtptest::packetize(bytes, 160, 1, 1);
    for (size_t k = 5; k < packets.size(); ++k) packets[k].ssrc = 0xBEEF;  // SSRC change
    std::vector<Packet> back = rtptest::packetize(encoded(10, 2), 160, 9, 9);
    for (Packet &p : back) {
        std::swap(p.source, p.destination);
        p.ssrc = 77;
        p.arrivalNs += 1000000;
    }
    packets.insert(packets.end(), back.begin(), back.end());
    const Capture capture = capture_of(packets);
    ASSERT_EQ(capture.streams.size(), 3u);
    EXPECT_EQ(capture.streams[0].key.ssrc, 0x1234ABCDu);
    EXPECT_EQ(capture.streams[1].key.ssrc, 77u);
    EXPECT_EQ(capture.streams[2].key.ssrc, 0xBEEFu);
    EXPECT_EQ(capture.streams[0].packets.size(), 5u);
    EXPECT_EQ(capture.streams[2].packets.size(), 5u);
    EXPECT_EQ(capture.streams[1].key.source, capture.streams[0].key.destination);
}

}  // namespace

namespace {

// ---- The sender's clock ----------------------------------------------------------------------

Stream stream_from(const std::vector<Packet> &packets) {
    Stream s;
    for (const Packet &p : packets) {
        Arrival a;
        a.timeNs = p.arrivalNs, a.sequence = p.sequence, a.timestamp = p.timestamp;
        a.marker = p.marker, a.payloadType = p.payloadType, a.payload = p.payload;
        s.packets.push_back(a);
        ++s.payloadTypes[p.payloadType];
    }
    return s;
}

TEST(SenderClock, FoundFromBytesThenArrivalElseAssumed) {
    struct Case {
        const char *name;
        std::function<std::vector<Packet>()> make;
        int rate;
        ClockFinding::How how;
    };
    auto scaled = [](std::vector<Packet> p, uint32_t factor) {
        for (Packet &q : p) q.timestamp *= factor;
        return p;
    };
    const Case cases[] = {
        {"8000 Hz, 20 ms packets", [] { return packetize(encoded(100), 160, 1, 1); }, 8000, ClockFinding::kBytes},
        {"16000 Hz", [&] { return scaled(packetize(encoded(100), 160, 1, 1), 2); }, 16000, ClockFinding::kBytes},
        {"16000 Hz, 7.5 ms packets", [&] { return scaled(packetize(encoded(30), 60, 1, 1), 2); }, 16000, ClockFinding::kBytes},
        {"three packets: two votes", [] { return packetize(encoded(6), 160, 1, 1); }, 8000, ClockFinding::kAssumed},
        {"empty payloads, 16000 ticks/s over 2 s", [] {
             auto p = packetize(std::vector<uint8_t>(32000, 0), 320, 1, 1);
             for (size_t k = 0; k < p.size(); ++k) p[k].payload.clear(), p[k].arrivalNs = int64_t(k) * 20000000;
             return p;
         }, 16000, ClockFinding::kArrival},
        {"votes split, then 16000 ticks/s of arrival", [&] {
             auto p = scaled(packetize(encoded(200), 160, 1, 1), 2);
             for (size_t k = 0; k < p.size(); k += 2) p[k].payload.resize(320);
             return p;
         }, 16000, ClockFinding::kArrival},
        {"votes split, 11025 ticks/s of arrival", [&] {
             auto p = packetize(encoded(200), 160, 1, 1);
             for (size_t k = 0; k < p.size(); ++k) {
                 p[k].timestamp = uint32_t(k * 220);
                 p[k].payload.resize(k % 2 ? 110 : 220);
             }
             return p;
         }, 8000, ClockFinding::kAssumed},
    };
    for (const Case &c : cases) {
        const ClockFinding found = find_clock(stream_from(c.make()), 9);
        EXPECT_EQ(found.rate, c.rate) << c.name;
        EXPECT_EQ(found.how, c.how) << c.name;
    }
}

}  // namespace
