// SPDX-License-Identifier: Apache-2.0
#include "rtp_packet.h"

namespace g722rtp {
namespace {

constexpr size_t kFixedHeader = 12;

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

const char *rtp_status_name(RtpStatus status) {
    switch (status) {
        case RtpStatus::Ok: return "ok";
        case RtpStatus::TooShort: return "shorter than an RTP header";
        case RtpStatus::BadVersion: return "not RTP version 2";
        case RtpStatus::CsrcPastEnd: return "CSRC list past the end";
        case RtpStatus::ExtensionPastEnd: return "header extension past the end";
        case RtpStatus::PaddingPastEnd: return "padding past the end";
        case RtpStatus::Rtcp: return "RTCP";
    }
    return "?";
}

RtpStatus parse_rtp(const uint8_t *data, size_t size, RtpPacket *out) {
    if (size < kFixedHeader) return RtpStatus::TooShort;
    if ((data[0] >> 6) != 2) return RtpStatus::BadVersion;
    // RTCP shares the port when multiplexed; its packet types read as marker + PT 64..95.
    if (data[1] >= 192 && data[1] <= 223) return RtpStatus::Rtcp;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const uint8_t csrcCount = data[0] & 0x0F;
    size_t header = kFixedHeader + 4u * csrcCount;
    if (header > size) return RtpStatus::CsrcPastEnd;
    if (extension) {
        if (header + 4 > size) return RtpStatus::ExtensionPastEnd;
        const size_t words = be16(data + header + 2);
        if (header + 4 + 4 * words > size) return RtpStatus::ExtensionPastEnd;
        header += 4 + 4 * words;
    }
    size_t payloadSize = size - header;
    if (padding) {
        const uint8_t count = data[size - 1];
        if (count == 0 || count > payloadSize) return RtpStatus::PaddingPastEnd;
        payloadSize -= count;
    }
    out->marker = (data[1] & 0x80) != 0;
    out->payloadType = data[1] & 0x7F;
    out->sequence = be16(data + 2);
    out->timestamp = be32(data + 4);
    out->ssrc = be32(data + 8);
    out->csrcCount = csrcCount;
    out->extension = extension;
    out->payload = data + header;
    out->payloadSize = payloadSize;
    return RtpStatus::Ok;
}

std::vector<uint8_t> build_rtp(const RtpPacket &h, const uint8_t *payload, size_t size) {
    std::vector<uint8_t> out(kFixedHeader + size);
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F));
    out[2] = static_cast<uint8_t>(h.sequence >> 8);
    out[3] = static_cast<uint8_t>(h.sequence);
    for (size_t i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(h.timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(h.ssrc >> (24 - 8 * i));
    }
    for (size_t i = 0; i < size; ++i) out[kFixedHeader + i] = payload[i];
    return out;
}

}  // namespace g722rtp
