// SPDX-License-Identifier: Apache-2.0
// SIP messages and session descriptions written for tests and fuzz seeds.
#ifndef G722_TESTS_CALLS_SIP_FIXTURE_H
#define G722_TESTS_CALLS_SIP_FIXTURE_H

#include <string>

namespace sipfixture {

// An offer or answer of one audio stream at addr:port carrying G.722 as payload type pt
// (dynamic types get their rtpmap line).
inline std::string sdp(const std::string &addr, int port, int pt = 96, int ptime = 20) {
    std::string s = "v=0\r\no=- 1 1 IN IP4 " + addr + "\r\ns=-\r\nc=IN IP4 " + addr +
                    "\r\nt=0 0\r\nm=audio " + std::to_string(port) + " RTP/AVP " +
                    std::to_string(pt) + " 101\r\n";
    if (pt != 9) s += "a=rtpmap:" + std::to_string(pt) + " G722/8000\r\n";
    s += "a=rtpmap:101 telephone-event/8000\r\na=ptime:" + std::to_string(ptime) +
         "\r\na=sendrecv\r\n";
    return s;
}

struct Dialog {
    std::string callId = "a84b4c76e66710@pc33.example.com";
    std::string from = "\"Alice\" <sip:alice@example.com>";
    std::string to = "<sip:bob@example.org>";
    std::string fromTag = "1928301774", toTag = "a6c85cf";
};

// A request or a response ("SIP/2.0 200 OK") of the dialog with the given CSeq and body;
// toTag and reversed (From and To swapped: a request of the callee) as needed.
inline std::string message(const Dialog &d, const std::string &startLine, int cseq,
                           const std::string &cseqMethod, const std::string &body = {},
                           bool toTag = true, bool reversed = false) {
    std::string from = d.from + ";tag=" + d.fromTag;
    std::string to = d.to + (toTag ? ";tag=" + d.toTag : std::string());
    if (reversed) std::swap(from, to);
    std::string m = startLine + "\r\nVia: SIP/2.0/UDP pc33.example.com;branch=z9hG4bK776asdhds\r\n"
                    "Max-Forwards: 70\r\nFrom: " + from + "\r\nTo: " + to +
                    "\r\nCall-ID: " + d.callId + "\r\nCSeq: " + std::to_string(cseq) + " " +
                    cseqMethod + "\r\nContact: <sip:alice@pc33.example.com>\r\n";
    if (!body.empty()) m += "Content-Type: application/sdp\r\n";
    m += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return m;
}

}  // namespace sipfixture

#endif
