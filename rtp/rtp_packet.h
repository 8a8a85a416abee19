// SPDX-License-Identifier: Apache-2.0
// RTP version 2 packets (fixed header, CSRC list, header extension, padding), parsed with every
// length checked against the packet, and built for the capture writer.
#ifndef G722_RTP_RTP_PACKET_H
#define G722_RTP_RTP_PACKET_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace g722rtp {

constexpr uint8_t kPayloadTypeG722 = 9;  // the static payload type of G.722
constexpr int kClockRate = 8000;         // RTP clock of G.722: one tick per code byte

// What parse_rtp found. Everything but Ok means the datagram is not used as audio.
enum class RtpStatus {
    Ok,
    TooShort,          // fewer than the 12 bytes of the fixed header
    BadVersion,        // version field not 2
    CsrcPastEnd,       // the CSRC list runs past the end of the datagram
    ExtensionPastEnd,  // the header extension (its 4-byte header or its words) runs past the end
    PaddingPastEnd,    // the padding count is zero or covers more than the payload
    Rtcp,              // an RTCP packet (packet types 192..223) on the same port
};

const char *rtp_status_name(RtpStatus status);

struct RtpPacket {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t csrcCount = 0;
    bool extension = false;
    const uint8_t *payload = nullptr;  // points into the parsed datagram
    size_t payloadSize = 0;            // without the padding
};

// Parses one UDP payload. On Ok, *out describes the packet; its payload points into data.
RtpStatus parse_rtp(const uint8_t *data, size_t size, RtpPacket *out);

// A plain RTP packet: fixed header (no CSRC, no extension, no padding) and the payload.
std::vector<uint8_t> build_rtp(const RtpPacket &header, const uint8_t *payload, size_t size);

}  // namespace g722rtp

#endif
