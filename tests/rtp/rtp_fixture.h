// SPDX-License-Identifier: Apache-2.0
// Captures made in the tests: a call's packets built from a known signal, then written through
// libpcap's writer in arrival order, on any link type.
#ifndef G722_TEST_RTP_FIXTURE_H
#define G722_TEST_RTP_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <g722.hpp>

#include "capture.h"
#include "net_packet.h"
#include "rtp_packet.h"

namespace rtptest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string base = (fs::temp_directory_path() / "g722rtp-XXXXXX").string();
        if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
        path_ = base;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A voiced, wandering test signal at 16 kHz.
inline std::vector<int16_t> test_signal(size_t samples, unsigned seed = 1) {
    std::vector<int16_t> out(samples);
    uint32_t noise = seed * 2654435761u + 1;
    double phase = 0;
    for (size_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 16000.0;
        phase += (140.0 + 40.0 * std::sin(6.28318 * 0.5 * t)) / 16000.0;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(6.28318 * h * phase) / h;
        noise = noise * 1664525u + 1013904223u;
        v = 2500.0 * v + static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
        out[n] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

struct Packet {
    uint32_t ssrc = 0x1234ABCD;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    bool marker = false;
    uint8_t payloadType = 9;
    std::vector<uint8_t> payload;
    int64_t arrivalNs = 0;
    g722rtp::Endpoint source, destination;
};

inline g722rtp::Endpoint endpoint(const std::string &address, uint16_t port) {
    g722rtp::Endpoint e;
    EXPECT_TRUE(g722rtp::parse_ip(address, &e.address)) << address;
    e.port = port;
    return e;
}

// Cuts `bytes` into packets of `packetBytes` (the last may be shorter): sequence numbers and
// timestamps from the given starts, arrival every packet duration from arrivalNs.
inline std::vector<Packet> packetize(const std::vector<uint8_t> &bytes, size_t packetBytes,
                                     uint16_t firstSeq, uint32_t firstTs,
                                     int64_t arrivalNs = 1700000000000000000) {
    std::vector<Packet> packets;
    const auto source = endpoint("192.0.2.10", 40000), destination = endpoint("198.51.100.20", 50000);
    for (size_t at = 0, k = 0; at < bytes.size(); at += packetBytes, ++k) {
        Packet p;
        p.sequence = static_cast<uint16_t>(firstSeq + k);
        p.timestamp = static_cast<uint32_t>(firstTs + at);
        p.marker = k == 0;
        p.payload.assign(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(std::min(bytes.size(), at + packetBytes)));
        p.arrivalNs = arrivalNs + static_cast<int64_t>(at) * 125000;
        p.source = source;
        p.destination = destination;
        packets.push_back(std::move(p));
    }
    return packets;
}

// Writes the packets in order of arrival (stable) through libpcap.
inline void write_capture(const std::string &path, const std::vector<Packet> &packets,
                          int linkType = g722rtp::kLinkEthernet, std::vector<uint16_t> vlans = {},
                          bool nanosecond = true) {
    std::vector<const Packet *> order;
    for (const Packet &p : packets) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](const Packet *a, const Packet *b) { return a->arrivalNs < b->arrivalNs; });
    g722rtp::CaptureWriter writer(path, linkType, nanosecond);
    for (const Packet *p : order) {
        g722rtp::RtpPacket header;
        header.marker = p->marker;
        header.payloadType = p->payloadType;
        header.sequence = p->sequence;
        header.timestamp = p->timestamp;
        header.ssrc = p->ssrc;
        const std::vector<uint8_t> rtp = g722rtp::build_rtp(header, p->payload.data(), p->payload.size());
        g722rtp::FrameSpec spec;
        spec.linkType = linkType;
        spec.vlans = vlans;
        spec.source = p->source;
        spec.destination = p->destination;
        writer.write(p->arrivalNs, g722rtp::build_frame(spec, rtp.data(), rtp.size()));
    }
    writer.close();
}

// A pcapng file laid out block by block (libpcap writes none): little-endian, one section.
class PcapngFile {
public:
    PcapngFile() {
        u32(0x0A0D0D0A), u32(28), u32(0x1A2B3C4D), u16(1), u16(0), u32(0xFFFFFFFF), u32(0xFFFFFFFF), u32(28);
    }
    // An interface; tsresol as the option's byte (0x80 | n: 2^-n s, else 10^-n s), none when 0.
    void add_interface(int linkType, uint8_t tsresol = 0, int64_t tsoffset = 0) {
        const uint32_t length = 20 + (tsresol ? 8 : 0) + (tsoffset ? 12 : 0) + 4;
        u32(1), u32(length), u16(static_cast<uint16_t>(linkType)), u16(0), u32(0);
        if (tsresol) u16(9), u16(1), u32(tsresol);
        if (tsoffset) u16(14), u16(8), u32(static_cast<uint32_t>(tsoffset)), u32(static_cast<uint32_t>(static_cast<uint64_t>(tsoffset) >> 32));
        u32(0), u32(length);
    }
    // An enhanced packet block of `interface` at `units` of its resolution.
    void add_packet(uint32_t interface, uint64_t units, const std::vector<uint8_t> &frame,
                    size_t captured = SIZE_MAX) {
        captured = std::min(captured, frame.size());
        const uint32_t padded = static_cast<uint32_t>((captured + 3) / 4 * 4);
        u32(6), u32(32 + padded), u32(interface), u32(static_cast<uint32_t>(units >> 32)),
            u32(static_cast<uint32_t>(units)), u32(uint32_t(captured)), u32(uint32_t(frame.size()));
        bytes_.append(frame.begin(), frame.begin() + static_cast<long>(captured));
        bytes_.append(padded - captured, '\0');
        u32(32 + padded);
    }
    const std::string &bytes() const { return bytes_; }

private:
    void u32(uint32_t v) { bytes_.append(reinterpret_cast<const char *>(&v), 4); }
    void u16(uint16_t v) { bytes_.append(reinterpret_cast<const char *>(&v), 2); }
    std::string bytes_;
};

// The link-layer frame of one packet.
inline std::vector<uint8_t> frame_of(const Packet &p, int linkType = g722rtp::kLinkEthernet) {
    g722rtp::RtpPacket header;
    header.marker = p.marker;
    header.payloadType = p.payloadType;
    header.sequence = p.sequence;
    header.timestamp = p.timestamp;
    header.ssrc = p.ssrc;
    const std::vector<uint8_t> rtp = g722rtp::build_rtp(header, p.payload.data(), p.payload.size());
    g722rtp::FrameSpec spec;
    spec.linkType = linkType;
    spec.source = p.source;
    spec.destination = p.destination;
    return g722rtp::build_frame(spec, rtp.data(), rtp.size());
}

inline std::vector<uint8_t> encoded(size_t frames, unsigned seed = 1) {
    g722::Encoder encoder;
    return encoder.encode(rtptest::test_signal(frames * 160, seed));
}

// What a receiver should play: the bytes decoded frame by frame with the given frames
// concealed, a fresh decoder at each segment start, and zero samples for each silence
// (at decoder byte, bytes).
inline std::vector<int16_t> reference(const std::vector<uint8_t> &bytes, const std::set<size_t> &erased,
                               const std::vector<std::pair<size_t, size_t>> &silences = {},
                               const std::set<size_t> &segmentStarts = {}) {
    g722::Decoder decoder;
    std::vector<int16_t> pcm;
    for (size_t f = 0; f * 80 < bytes.size(); ++f) {
        if (segmentStarts.count(f * 80)) decoder.reset();
        std::vector<uint8_t> frame(80, 0);
        std::copy_n(bytes.begin() + long(f * 80), std::min<size_t>(80, bytes.size() - f * 80),
                    frame.begin());
        std::vector<int16_t> out = erased.count(f) ? decoder.conceal(1) : decoder.decode(frame);
        out.resize(2 * std::min<size_t>(80, bytes.size() - f * 80));
        pcm.insert(pcm.end(), out.begin(), out.end());
    }
    for (auto it = silences.rbegin(); it != silences.rend(); ++it)
        pcm.insert(pcm.begin() + long(2 * it->first), 2 * it->second, int16_t{0});
    return pcm;
}

// A case: the packets as they arrive, and what the receiver must make of them.
struct Scenario {
    std::vector<Packet> packets;
    std::vector<uint8_t> decoderBytes;                  // the bytes the decoder is given
    std::vector<std::pair<size_t, size_t>> silences;    // (at decoder byte, bytes)
    std::set<size_t> segmentStarts;                     // decoder bytes where a segment starts
};

inline Scenario plain_call(size_t frames, size_t packetBytes, uint16_t seq = 0, uint32_t ts = 0) {
    Scenario s;
    s.decoderBytes = encoded(frames);
    s.packets = rtptest::packetize(s.decoderBytes, packetBytes, seq, ts);
    return s;
}

inline void drop(Scenario &s, std::initializer_list<size_t> indices) {
    std::vector<size_t> sorted(indices);
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i : sorted) s.packets.erase(s.packets.begin() + long(i));
}

// Two talkspurts: `first` packets of 160 bytes, a pause of `pause` ticks, then the rest.
inline Scenario talkspurts(size_t first, size_t second, uint32_t pause) {
    Scenario s = plain_call(2 * (first + second), 160, 500, 9000);
    for (size_t k = first; k < s.packets.size(); ++k) {
        s.packets[k].timestamp += pause;
        s.packets[k].arrivalNs += int64_t{pause} * 125000;
    }
    s.packets[first].marker = true;
    s.silences = {{first * 160, pause}};
    return s;
}

// 10 s of 20 ms packets with 3 % of them lost, 10 reordered, and a 2 s pause in the middle.
struct AcceptanceCall {
    Scenario s;
    std::set<size_t> lostPackets, latePackets;
    std::set<size_t> lostFrames, lateFrames;  // frames of the decoder's bytes
};

inline AcceptanceCall acceptance_call() {
    AcceptanceCall call;
    call.s = talkspurts(250, 250, 16000);
    std::mt19937 rng(722);
    std::uniform_int_distribution<size_t> pick(1, 498);
    while (call.lostPackets.size() < 15) call.lostPackets.insert(pick(rng));
    while (call.latePackets.size() < 10) {
        const size_t k = pick(rng);
        // Each one overtaken by the next packet: not lost, and not the last before the pause.
        bool apart = !call.lostPackets.count(k) && !call.lostPackets.count(k + 1) && k != 249;
        for (size_t other : call.latePackets) apart = apart && (k > other + 3 || other > k + 3);
        if (apart) call.latePackets.insert(k);
    }
    for (size_t k = 0; k < call.s.packets.size(); ++k) {
        // 20 ms in the network, 0..3 ms of jitter; the chosen ones 50 ms more (reordered).
        call.s.packets[k].arrivalNs += 20000000 + static_cast<int64_t>(rng() % 3000000);
        if (call.latePackets.count(k)) call.s.packets[k].arrivalNs += 50000000;
    }
    for (size_t k : call.lostPackets) call.lostFrames.insert({2 * k, 2 * k + 1});
    for (size_t k : call.latePackets) call.lateFrames.insert({2 * k, 2 * k + 1});
    for (auto it = call.lostPackets.rbegin(); it != call.lostPackets.rend(); ++it)
        call.s.packets.erase(call.s.packets.begin() + long(*it));
    return call;
}

}  // namespace rtptest

#endif
