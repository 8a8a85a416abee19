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
#include <string>
#include <vector>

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

}  // namespace rtptest

#endif
