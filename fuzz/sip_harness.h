// SPDX-License-Identifier: Apache-2.0
// The checks of fuzz_sip, shared with the test that replays its seeds and kept reproducers in
// every build. The first byte of an input selects:
//   0: the rest is one UDP payload for the SIP reader (and its body for the SDP reader);
//   1: the rest is one TCP segment: messages read one after the other;
//   2: the rest is one session description;
//   3: the rest is a run of payloads, each a record of flags (bit 0: TCP, bit 1: from the
//      callee's address), a time step in ms and a 2-byte length, then that many bytes; the
//      calls they make are given streams to the addresses their descriptions named.
// Besides crashes it checks what callers rely on: a message read over TCP is read again the
// same from exactly the bytes it took; the G.722 types of a description are among its types;
// every stream lands in exactly one call, and a leg's streams are in arrival order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "calls.h"

namespace g722fuzz {
namespace sip_detail {

using namespace g722calls;

// The first failed check, or empty.
struct Failure {
    std::string what;
    void operator()(const char *text) {
        if (what.empty()) what = text;
    }
    bool failed() const { return !what.empty(); }
};

inline void check_sdp(const std::string &text, Failure &fail) {
    Sdp sdp;
    if (!parse_sdp(text, &sdp)) {
        if (!sdp.audio.empty()) fail("sdp: refused, yet audio left behind");
        return;
    }
    if (sdp.audio.size() > kMaxSdpMedia) fail("sdp: more audio streams than the bound");
    for (const SdpAudio &a : sdp.audio) {
        if (a.payloadTypes.size() > kMaxSdpFormats) fail("sdp: more formats than the bound");
        for (uint8_t pt : a.g722) {
            bool listed = false;
            for (uint8_t p : a.payloadTypes) listed = listed || p == pt;
            if (!listed || pt > 127) fail("sdp: a G.722 type the m= line does not list");
        }
        if (a.disabled != (a.receive.port == 0)) fail("sdp: disabled differs from port 0");
    }
}

inline void check_message(const uint8_t *data, size_t size, bool stream, Failure &fail) {
    size_t at = 0;
    for (int n = 0; n < 64 && at < size; ++n) {
        SipMessage m;
        size_t used = 0;
        const SipStatus status = parse_sip(data + at, size - at, stream, &m, &used);
        if (used > size - at) return fail("sip: consumed more than given");
        if (status != SipStatus::Message) return;
        if (m.callId.empty()) fail("sip: a message without Call-ID");
        if (m.body.size() > size - at) fail("sip: body larger than the bytes");
        if (!m.request && (m.status < 100 || m.status > 699)) fail("sip: status out of range");
        if (m.sdp) check_sdp(m.body, fail);
        if (!stream) return;
        SipMessage again;
        size_t usedAgain = 0;
        if (parse_sip(data + at, used, true, &again, &usedAgain) != SipStatus::Message ||
            usedAgain != used || again.callId != m.callId || again.body != m.body ||
            again.cseq != m.cseq || again.method != m.method)
            fail("sip: a message read again from its own bytes differs");
        if (used == 0) return fail("sip: a stream message that took no bytes");
        at += used;
    }
}

inline void check_calls(const uint8_t *data, size_t size, Failure &fail) {
    g722rtp::Endpoint caller, callee;
    g722rtp::parse_ip("10.0.0.1", &caller.address);
    g722rtp::parse_ip("10.0.0.2", &callee.address);
    caller.port = callee.port = 5060;
    CallBuilder builder;
    int64_t time = 0;
    size_t packets = 0;
    for (size_t at = 0; at + 4 <= size && packets < 200; ++packets) {
        const uint8_t flags = data[at];
        time += int64_t{data[at + 1]} * 1000000;
        const size_t length = std::min<size_t>(size_t{data[at + 2]} << 8 | data[at + 3], size - at - 4);
        SipPacket p;
        p.timeNs = time;
        p.tcp = flags & 1;
        p.source = flags & 2 ? callee : caller;
        p.destination = flags & 2 ? caller : callee;
        p.data = data + at + 4;
        p.size = length;
        builder.add_sip(p);
        at += 4 + length;
    }
    const SipCounts &n = builder.counts();
    if (n.packets != packets) fail("calls: packets miscounted");

    // Streams to every address a description named, and their reverse for the pairing.
    std::vector<StreamSummary> streams;
    for (const Call &c : builder.finish({})) {
        for (const MediaBinding &b : c.media) {
            if (streams.size() >= 256) break;
            StreamSummary s;
            s.id = streams.size();
            s.source = b.receiver == Side::Caller ? callee : caller;
            s.destination = b.audio.receive;
            s.payloadType = b.audio.payloadTypes.empty() ? -1 : b.audio.payloadTypes.front();
            s.firstNs = b.fromNs;
            s.lastNs = b.fromNs + 10 * int64_t{1000000000};
            streams.push_back(s);
            std::swap(s.source, s.destination);
            s.id = streams.size();
            s.firstNs += 1000000;
            streams.push_back(s);
        }
    }
    std::set<size_t> seen;
    for (const Call &c : builder.finish(streams)) {
        for (const CallLeg *leg : {&c.toCaller, &c.toCallee}) {
            int64_t last = INT64_MIN;
            for (const LegStream &s : leg->streams) {
                if (s.id >= streams.size()) return fail("calls: a stream that was not given");
                if (!seen.insert(s.id).second) return fail("calls: a stream in two legs");
                if (streams[s.id].firstNs < last) fail("calls: a leg's streams out of order");
                last = streams[s.id].firstNs;
            }
        }
        if (c.signalled && (c.events.empty() || c.events.front().kind != EventKind::Invite))
            fail("calls: a signalled call that does not start with its INVITE");
    }
    if (seen.size() != streams.size()) fail("calls: a stream in no call");
}

}  // namespace sip_detail


// Runs one input; returns the first failed check, or an empty string.
inline std::string run_sip_case(const uint8_t *data, size_t size) {
    if (size < 1) return {};
    sip_detail::Failure fail;
    switch (data[0] % 4) {
        case 0: sip_detail::check_message(data + 1, size - 1, false, fail); break;
        case 1: sip_detail::check_message(data + 1, size - 1, true, fail); break;
        case 2: sip_detail::check_sdp(std::string(reinterpret_cast<const char *>(data + 1), size - 1), fail); break;
        default: sip_detail::check_calls(data + 1, size - 1, fail); break;
    }
    return fail.what;
}

}  // namespace g722fuzz
