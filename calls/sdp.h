// SPDX-License-Identifier: Apache-2.0
// Session descriptions: where each audio stream wants to receive (c= and m=audio), which
// payload types carry G.722 (static 9, or dynamic through a=rtpmap), a=ptime and the direction
// attributes. Lines of other types and attributes of no use here are skipped.
#ifndef G722_CALLS_SDP_H
#define G722_CALLS_SDP_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "net_packet.h"

namespace g722calls {

constexpr size_t kMaxSdpMedia = 16;     // m= lines read, of any kind
constexpr size_t kMaxSdpFormats = 64;   // payload types on one m= line
constexpr int kG722StaticPayloadType = 9;

enum class Direction : uint8_t { SendRecv, SendOnly, RecvOnly, Inactive };

struct SdpAudio {
    g722rtp::Endpoint receive;           // c= address (media or session level), m= port
    bool disabled = false;               // port 0: the stream is refused or removed
    std::vector<uint8_t> payloadTypes;   // the m= line's formats, in its order
    std::vector<uint8_t> g722;           // those that carry G.722 at 8000 (RTP clock)
    int ptimeMs = 0;                     // a=ptime, 0 when absent
    Direction direction = Direction::SendRecv;
};

struct Sdp {
    std::vector<SdpAudio> audio;  // the m=audio lines, in order
};

// False when the text is not a session description (no v= first, a line that is not
// "x=...", an m= or c= line that does not parse, an audio stream without an address); *out
// is then left empty.
bool parse_sdp(std::string_view text, Sdp *out);

}  // namespace g722calls

#endif
