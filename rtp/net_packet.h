// SPDX-License-Identifier: Apache-2.0
// Link layer, IP and UDP: the UDP payload of one captured frame, for the link types that calls
// are captured on (Ethernet with VLAN tags, Linux cooked capture v1 and v2, raw IP, loopback),
// IPv4 and IPv6; and the same frames built for writing captures.
#ifndef G722_RTP_NET_PACKET_H
#define G722_RTP_NET_PACKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace g722rtp {

struct IpAddress {
    int version = 4;        // 4 or 6
    uint8_t bytes[16] = {}; // IPv4 in the first 4 bytes
    bool operator==(const IpAddress &o) const;
    bool operator<(const IpAddress &o) const;
    std::string text() const;  // dotted quad, or the RFC 5952 form
};

// Parses "192.0.2.1" or "2001:db8::1"; false when neither.
bool parse_ip(const std::string &text, IpAddress *out);

struct Endpoint {
    IpAddress address;
    uint16_t port = 0;
    bool operator==(const Endpoint &o) const { return address == o.address && port == o.port; }
    bool operator<(const Endpoint &o) const {
        return address < o.address || (address == o.address && port < o.port);
    }
    std::string text() const;  // 192.0.2.1:5004, [2001:db8::1]:5004
};

enum class NetStatus {
    Udp,          // *out holds the datagram
    Tcp,          // (only when asked for) *out holds the TCP segment's payload
    NotUdp,       // another protocol: not looked at further
    Truncated,    // a header or the UDP length runs past the captured bytes
    Fragment,     // part of a fragmented IP datagram (not reassembled)
    UnknownLink,  // a link type this reader does not know
};

struct UdpDatagram {
    Endpoint source, destination;
    const uint8_t *payload = nullptr;  // points into the frame
    size_t size = 0;       // bytes of the payload captured
    size_t wireSize = 0;   // bytes of the payload as the UDP header gives them (>= size)
    size_t cutBytes = 0;   // (parse_frame's own) bytes of the frame not captured
};
// A TCP segment comes in the same form: its ports, and its payload after the TCP header.

// Link types handled (the pcap LINKTYPE_ / DLT_ values).
constexpr int kLinkNull = 0, kLinkEthernet = 1, kLinkRaw = 101, kLinkRawAlt12 = 12,
              kLinkRawAlt14 = 14, kLinkLoop = 108, kLinkLinuxSll = 113, kLinkIpv4 = 228,
              kLinkIpv6 = 229, kLinkLinuxSll2 = 276;

// Whether parse_frame knows the link type.
bool link_type_known(int linkType);

// The UDP datagram inside one captured frame of the given link type. wireLength: the frame's
// length on the wire when the capture cut it short (a snapshot length); its IP and UDP headers
// must then be whole, and the datagram's captured part is given with its wire size.
// tcpToo: a TCP segment gives NetStatus::Tcp and its payload (not reassembled) instead of
// NotUdp; its header must be whole and its data offset at least 5 words.
NetStatus parse_frame(int linkType, const uint8_t *data, size_t size, UdpDatagram *out,
                      size_t wireLength = 0, bool tcpToo = false);

// How build_frame wraps a UDP payload.
struct FrameSpec {
    int linkType = kLinkEthernet;
    std::vector<uint16_t> vlans;  // Ethernet: 802.1Q tags, outermost first
    Endpoint source, destination;
    uint8_t hopLimit = 64;
    uint16_t ipId = 0;  // IPv4 identification
    bool tcp = false;   // a TCP segment (PSH, ACK) in place of a UDP datagram
    uint32_t tcpSequence = 0;
};

// A whole frame: link header, IPv4 or IPv6 header (by the source address), UDP (or TCP) header
// with its checksum, and the payload.
std::vector<uint8_t> build_frame(const FrameSpec &spec, const uint8_t *payload, size_t size);

}  // namespace g722rtp

#endif
