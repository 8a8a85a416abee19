// SPDX-License-Identifier: Apache-2.0
#include "net_packet.h"

#include <algorithm>

#include <arpa/inet.h>

#include <cstring>

namespace g722rtp {
namespace {

constexpr uint16_t kEtherIpv4 = 0x0800, kEtherIpv6 = 0x86DD, kEtherVlan = 0x8100,
                   kEtherQinQ = 0x88A8, kEtherQinQOld = 0x9100;
constexpr uint8_t kProtoUdp = 17, kProtoTcp = 6;

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

NetStatus parse_udp(const uint8_t *data, size_t size, size_t ipPayload, UdpDatagram *out) {
    if (ipPayload > size + out->cutBytes || ipPayload < 8 || size < 8) return NetStatus::Truncated;
    const size_t length = be16(data + 4);
    if (length < 8 || length > ipPayload) return NetStatus::Truncated;
    out->source.port = be16(data);
    out->destination.port = be16(data + 2);
    out->payload = data + 8;
    out->wireSize = length - 8;
    out->size = std::min(out->wireSize, size - 8);
    return NetStatus::Udp;
}

// A TCP segment: the header whole in the captured bytes and within the IP payload.
NetStatus parse_tcp(const uint8_t *data, size_t size, size_t ipPayload, UdpDatagram *out) {
    if (ipPayload > size + out->cutBytes || ipPayload < 20 || size < 20) return NetStatus::Truncated;
    const size_t headerSize = 4u * (data[12] >> 4);
    if (headerSize < 20 || headerSize > ipPayload || headerSize > size) return NetStatus::Truncated;
    out->source.port = be16(data);
    out->destination.port = be16(data + 2);
    out->payload = data + headerSize;
    out->wireSize = ipPayload - headerSize;
    out->size = std::min(out->wireSize, size - headerSize);
    return NetStatus::Tcp;
}

NetStatus parse_transport(uint8_t protocol, const uint8_t *data, size_t size, size_t ipPayload,
                          UdpDatagram *out) {
    return protocol == kProtoTcp ? parse_tcp(data, size, ipPayload, out)
                                 : parse_udp(data, size, ipPayload, out);
}

bool wanted(uint8_t protocol, bool tcpToo) {
    return protocol == kProtoUdp || (tcpToo && protocol == kProtoTcp);
}

NetStatus parse_ipv4(const uint8_t *data, size_t size, UdpDatagram *out, bool tcpToo) {
    if (size < 20 || (data[0] >> 4) != 4) return size < 20 ? NetStatus::Truncated : NetStatus::NotUdp;
    const size_t headerSize = 4u * (data[0] & 0x0F);
    const size_t total = be16(data + 2);
    if (headerSize < 20 || headerSize > total || total > size + out->cutBytes || headerSize > size)
        return NetStatus::Truncated;
    if (!wanted(data[9], tcpToo)) return NetStatus::NotUdp;
    const uint16_t fragment = be16(data + 6);
    if ((fragment & 0x3FFF) != 0) return NetStatus::Fragment;  // more fragments, or an offset
    out->source.address = IpAddress{};
    out->destination.address = IpAddress{};
    std::memcpy(out->source.address.bytes, data + 12, 4);
    std::memcpy(out->destination.address.bytes, data + 16, 4);
    return parse_transport(data[9], data + headerSize, size - headerSize, total - headerSize, out);
}

NetStatus parse_ipv6(const uint8_t *data, size_t size, UdpDatagram *out, bool tcpToo) {
    if (size < 40) return NetStatus::Truncated;
    if ((data[0] >> 4) != 6) return NetStatus::NotUdp;
    size_t payload = be16(data + 4);
    if (40 + payload > size + out->cutBytes) return NetStatus::Truncated;
    out->source.address = IpAddress{};
    out->source.address.version = 6;
    out->destination.address = out->source.address;
    std::memcpy(out->source.address.bytes, data + 8, 16);
    std::memcpy(out->destination.address.bytes, data + 24, 16);
    uint8_t next = data[6];
    size_t at = 40;
    // Extension headers before UDP (or TCP): hop-by-hop, routing, fragment, destination options.
    for (;;) {
        if (wanted(next, tcpToo)) break;
        if (next == 44) {  // fragment header
            if (at + 8 > 40 + payload || at + 8 > size) return NetStatus::Truncated;
            const uint16_t offsetFlags = be16(data + at + 2);
            if ((offsetFlags & 0xFFF9) != 0) return NetStatus::Fragment;  // offset or more-fragments
            next = data[at];
            at += 8;
        } else if (next == 0 || next == 43 || next == 60) {
            if (at + 8 > 40 + payload || at + 8 > size) return NetStatus::Truncated;
            const size_t length = 8u * (data[at + 1] + 1u);
            next = data[at];
            at += length;
            if (at > 40 + payload || at > size) return NetStatus::Truncated;
        } else {
            return NetStatus::NotUdp;
        }
    }
    return parse_transport(next, data + at, size - at, 40 + payload - at, out);
}

NetStatus parse_ip(const uint8_t *data, size_t size, UdpDatagram *out, bool tcpToo) {
    if (size < 1) return NetStatus::Truncated;
    switch (data[0] >> 4) {
        case 4: return parse_ipv4(data, size, out, tcpToo);
        case 6: return parse_ipv6(data, size, out, tcpToo);
        default: return NetStatus::NotUdp;
    }
}

NetStatus parse_ethertype(uint16_t type, const uint8_t *data, size_t size, UdpDatagram *out,
                          bool tcpToo) {
    if (type == kEtherIpv4) return parse_ipv4(data, size, out, tcpToo);
    if (type == kEtherIpv6) return parse_ipv6(data, size, out, tcpToo);
    return NetStatus::NotUdp;
}

uint16_t checksum_add(uint32_t sum, const uint8_t *data, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2) sum += be16(data + i);
    if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

}  // namespace

bool IpAddress::operator==(const IpAddress &o) const {
    return version == o.version && std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
}
bool IpAddress::operator<(const IpAddress &o) const {
    if (version != o.version) return version < o.version;
    return std::memcmp(bytes, o.bytes, sizeof bytes) < 0;
}
std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(version == 6 ? AF_INET6 : AF_INET, bytes, buffer, sizeof buffer);
    return buffer;
}

bool parse_ip(const std::string &text, IpAddress *out) {
    IpAddress a;
    if (inet_pton(AF_INET, text.c_str(), a.bytes) == 1) {
        *out = a;
        return true;
    }
    a.version = 6;
    if (inet_pton(AF_INET6, text.c_str(), a.bytes) == 1) {
        *out = a;
        return true;
    }
    return false;
}

std::string Endpoint::text() const {
    std::string host = address.text();
    if (address.version == 6) host = "[" + host + "]";
    return host + ":" + std::to_string(port);
}

bool link_type_known(int linkType) {
    switch (linkType) {
        case kLinkNull: case kLinkEthernet: case kLinkRaw: case kLinkRawAlt12: case kLinkRawAlt14:
        case kLinkLoop: case kLinkLinuxSll: case kLinkIpv4: case kLinkIpv6: case kLinkLinuxSll2:
            return true;
        default: return false;
    }
}

NetStatus parse_frame(int linkType, const uint8_t *data, size_t size, UdpDatagram *out,
                      size_t wireLength, bool tcpToo) {
    out->cutBytes = wireLength > size ? wireLength - size : 0;
    switch (linkType) {
        case kLinkEthernet: {
            if (size < 14) return NetStatus::Truncated;
            size_t at = 12;
            uint16_t type = be16(data + at);
            // Any number of 802.1Q / 802.1ad tags.
            while (type == kEtherVlan || type == kEtherQinQ || type == kEtherQinQOld) {
                if (at + 6 > size) return NetStatus::Truncated;
                at += 4;
                type = be16(data + at);
            }
            at += 2;
            return parse_ethertype(type, data + at, size - at, out, tcpToo);
        }
        case kLinkLinuxSll:  // 16-byte header, protocol last
            if (size < 16) return NetStatus::Truncated;
            return parse_ethertype(be16(data + 14), data + 16, size - 16, out, tcpToo);
        case kLinkLinuxSll2:  // 20-byte header, protocol first
            if (size < 20) return NetStatus::Truncated;
            return parse_ethertype(be16(data), data + 20, size - 20, out, tcpToo);
        case kLinkRaw:
        case kLinkRawAlt12:
        case kLinkRawAlt14:
            return parse_ip(data, size, out, tcpToo);
        case kLinkIpv4: return parse_ipv4(data, size, out, tcpToo);
        case kLinkIpv6: return parse_ipv6(data, size, out, tcpToo);
        case kLinkNull:
        case kLinkLoop: {
            // A 4-byte address family: host order of the capturing machine for NULL, network
            // order for LOOP. AF_INET is 2 everywhere; AF_INET6 differs (10, 24, 28, 30), so the
            // IP version nibble decides.
            if (size < 4) return NetStatus::Truncated;
            return parse_ip(data + 4, size - 4, out, tcpToo);
        }
        default: return NetStatus::UnknownLink;
    }
}

std::vector<uint8_t> build_frame(const FrameSpec &spec, const uint8_t *payload, size_t size) {
    const bool v6 = spec.source.address.version == 6;
    std::vector<uint8_t> frame;
    const uint16_t etherType = v6 ? kEtherIpv6 : kEtherIpv4;
    switch (spec.linkType) {
        case kLinkEthernet: {
            const uint8_t macs[12] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};
            frame.assign(macs, macs + 12);
            for (uint16_t vlan : spec.vlans) {
                put16(frame, kEtherVlan);
                put16(frame, vlan & 0x0FFF);
            }
            put16(frame, etherType);
            break;
        }
        case kLinkLinuxSll:
            put16(frame, 0);  // packet type: to us
            put16(frame, 1);  // ARPHRD_ETHER
            put16(frame, 6);
            for (int i = 0; i < 8; ++i) frame.push_back(i < 6 ? 0x02 : 0);
            put16(frame, etherType);
            break;
        case kLinkLinuxSll2:
            put16(frame, etherType);
            put16(frame, 0);                                   // reserved
            for (int i = 0; i < 4; ++i) frame.push_back(i == 3 ? 1 : 0);  // interface index 1
            put16(frame, 1);                                   // ARPHRD_ETHER
            frame.push_back(0);                                // packet type: to us
            frame.push_back(6);                                // address length
            for (int i = 0; i < 8; ++i) frame.push_back(i < 6 ? 0x02 : 0);
            break;
        case kLinkNull: {
            const uint32_t family = v6 ? 10 : 2;  // as Linux writes it, little-endian host
            for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(family >> (8 * i)));
            break;
        }
        case kLinkLoop: {
            const uint32_t family = v6 ? 24 : 2;
            for (int i = 3; i >= 0; --i) frame.push_back(static_cast<uint8_t>(family >> (8 * i)));
            break;
        }
        default: break;  // raw IP: no link header
    }
    const uint8_t protocol = spec.tcp ? kProtoTcp : kProtoUdp;
    const size_t udpLength = (spec.tcp ? 20 : 8) + size;
    std::vector<uint8_t> udp;
    put16(udp, spec.source.port);
    put16(udp, spec.destination.port);
    if (spec.tcp) {
        put16(udp, static_cast<uint16_t>(spec.tcpSequence >> 16));
        put16(udp, static_cast<uint16_t>(spec.tcpSequence));
        put16(udp, 0);
        put16(udp, 1);        // acknowledgement number
        put16(udp, 0x5018);   // data offset 5 words; PSH, ACK
        put16(udp, 0xFFFF);   // window
        put16(udp, 0);        // checksum, below
        put16(udp, 0);        // urgent pointer
    } else {
        put16(udp, static_cast<uint16_t>(udpLength));
        put16(udp, 0);
    }
    udp.insert(udp.end(), payload, payload + size);
    // The checksum over the pseudo-header, the transport header and the payload.
    const size_t addressBytes = v6 ? 16 : 4;
    uint32_t sum = protocol + static_cast<uint32_t>(udpLength);
    sum += checksum_add(0, spec.source.address.bytes, addressBytes);
    sum += checksum_add(0, spec.destination.address.bytes, addressBytes);
    uint16_t check = static_cast<uint16_t>(~checksum_add(sum, udp.data(), udp.size()));
    if (check == 0 && !spec.tcp) check = 0xFFFF;
    const size_t checkAt = spec.tcp ? 16 : 6;
    udp[checkAt] = static_cast<uint8_t>(check >> 8);
    udp[checkAt + 1] = static_cast<uint8_t>(check);

    if (v6) {
        frame.push_back(0x60);
        frame.push_back(0);
        put16(frame, 0);
        put16(frame, static_cast<uint16_t>(udpLength));
        frame.push_back(protocol);
        frame.push_back(spec.hopLimit);
        frame.insert(frame.end(), spec.source.address.bytes, spec.source.address.bytes + 16);
        frame.insert(frame.end(), spec.destination.address.bytes,
                     spec.destination.address.bytes + 16);
    } else {
        const size_t start = frame.size();
        frame.push_back(0x45);
        frame.push_back(0);
        put16(frame, static_cast<uint16_t>(20 + udpLength));
        put16(frame, spec.ipId);
        put16(frame, 0x4000);  // don't fragment
        frame.push_back(spec.hopLimit);
        frame.push_back(protocol);
        put16(frame, 0);
        frame.insert(frame.end(), spec.source.address.bytes, spec.source.address.bytes + 4);
        frame.insert(frame.end(), spec.destination.address.bytes,
                     spec.destination.address.bytes + 4);
        const uint16_t headerCheck = static_cast<uint16_t>(~checksum_add(0, &frame[start], 20));
        frame[start + 10] = static_cast<uint8_t>(headerCheck >> 8);
        frame[start + 11] = static_cast<uint8_t>(headerCheck);
    }
    frame.insert(frame.end(), udp.begin(), udp.end());
    return frame;
}

}  // namespace g722rtp
