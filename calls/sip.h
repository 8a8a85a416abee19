// SPDX-License-Identifier: Apache-2.0
// SIP messages from captured payloads: the start line, the headers a call needs (Call-ID,
// From, To, CSeq, Content-Type, Content-Length) and the body. Input is untrusted: every length
// is checked against the bytes at hand; headers this reader does not need are skipped.
#ifndef G722_CALLS_SIP_H
#define G722_CALLS_SIP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace g722calls {

// Bounds on what one message may hold; larger messages are refused, not cut.
constexpr size_t kMaxSipMessage = 65535;  // bytes, the largest UDP payload
constexpr size_t kMaxSipHeaders = 256;    // header lines (continuations included)

struct SipMessage {
    bool request = false;
    std::string method;  // a request's method; for a response, the method of its CSeq
    int status = 0;      // a response's status code (100..699)
    std::string callId;
    std::string from, to;        // the party (display name and URI), without parameters
    std::string fromTag, toTag;  // the tag parameters, empty when absent
    uint32_t cseq = 0;
    std::string cseqMethod;
    bool sdp = false;  // the body is application/sdp
    std::string body;
};

enum class SipStatus {
    Message,    // *out holds one message; *consumed says how many bytes it took
    KeepAlive,  // only CR/LF bytes (a keep-alive): nothing to read
    NotSip,     // the first line is neither a SIP request nor a SIP response
    Malformed,  // SIP, but cut short, over a bound, or missing a header a call needs
};

// Reads one message from the start of data. Over UDP (stream = false) a datagram holds one
// message: the body runs to Content-Length, or to the end without one. Over TCP (stream =
// true) Content-Length is required and the message must be whole in the bytes given; the
// bytes after it may hold the next message.
SipStatus parse_sip(const uint8_t *data, size_t size, bool stream, SipMessage *out,
                    size_t *consumed);

// Case-insensitive ASCII comparison.
bool iequals(std::string_view a, std::string_view b);

}  // namespace g722calls

#endif
