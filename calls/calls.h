// SPDX-License-Identifier: Apache-2.0
// Calls from a capture: the SIP dialogs (by Call-ID) with their offer/answer history, and the
// RTP streams their session descriptions named, as two legs per call; streams no signalling
// claimed are paired by reversed addresses. Works on plain records, so that any capture
// reader can feed it: the SIP payloads as they arrived, then a summary of each stream.
#ifndef G722_CALLS_CALLS_H
#define G722_CALLS_CALLS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net_packet.h"
#include "sdp.h"
#include "sip.h"

namespace g722calls {

// A captured payload that may hold SIP: a UDP datagram, or a TCP segment holding whole
// messages (a message split over segments is counted and skipped, not reassembled).
struct SipPacket {
    int64_t timeNs = 0;
    g722rtp::Endpoint source, destination;
    const uint8_t *data = nullptr;
    size_t size = 0;
    bool tcp = false;
};

// What a capture reader knows of one RTP stream.
struct StreamSummary {
    size_t id = 0;  // the reader's own number for the stream
    g722rtp::Endpoint source, destination;
    uint32_t ssrc = 0;
    int payloadType = -1;  // the main payload type, -1 when not known
    int64_t firstNs = 0, lastNs = 0;  // first and last arrival
};

enum class Side : uint8_t { Caller, Callee };

enum class EventKind : uint8_t {
    Invite,    // the first INVITE
    Answer,    // the first 2xx to it
    Failure,   // a final 3xx..6xx to it
    ReInvite,  // a later INVITE in the dialog (either side)
    Ack,
    Bye,
    Cancel,
};
const char *event_name(EventKind kind);

struct CallEvent {
    int64_t timeNs = 0;
    EventKind kind = EventKind::Invite;
    Side sender = Side::Caller;
    int status = 0;  // of a response
};

// Where one side wants to receive, from a time on (from its offer or answer).
struct MediaBinding {
    int64_t fromNs = 0;
    Side receiver = Side::Caller;
    SdpAudio audio;
};

struct LegStream {
    size_t id = 0;      // StreamSummary::id
    bool g722 = false;  // its payload type carries G.722 by the description that named it
};

// One direction of a call, named by who receives it.
struct CallLeg {
    std::vector<LegStream> streams;  // in order of first arrival; more than one after a move
    int64_t firstNs = 0, lastNs = 0;  // over its streams (both 0 when it has none)
    int ptimeMs = 0;                  // of the last description that named it
};

struct Call {
    bool signalled = false;  // false: paired (or left alone) by addresses only
    std::string callId;
    std::string from, to;  // the parties (display name and URI), or the endpoints unsignalled
    int64_t startNs = 0;   // the INVITE, or the first packet
    int64_t answerNs = -1; // the answer, -1 when none was seen
    int64_t endNs = 0;     // BYE, CANCEL, a failure, or the last message or packet
    bool ended = false;    // by BYE, CANCEL or a failure
    std::vector<CallEvent> events;
    std::vector<MediaBinding> media;  // the offer/answer history, in time order
    CallLeg toCaller, toCallee;       // callee to caller, caller to callee
    const CallLeg &leg(Side receiver) const { return receiver == Side::Caller ? toCaller : toCallee; }
};

struct SipCounts {
    size_t packets = 0;     // payloads given
    size_t messages = 0;    // SIP messages read
    size_t keepAlives = 0;  // CR/LF keep-alives
    size_t notSip = 0;      // payloads that are not SIP
    size_t malformed = 0;   // SIP messages refused (cut, over a bound, a bad header)
    size_t badSdp = 0;      // messages read whose session description was refused
    size_t split = 0;       // TCP: a message running past its segment, skipped
    size_t noDialog = 0;    // messages of a Call-ID with no INVITE seen
};

class CallBuilder {
public:
    // One payload; every message in it is read and added.
    void add_sip(const SipPacket &packet);
    // One message already read (from add_sip, or from another reader).
    void add_message(int64_t timeNs, const g722rtp::Endpoint &source,
                     const g722rtp::Endpoint &destination, const SipMessage &message);
    const SipCounts &counts() const { return counts_; }

    // The calls, in order of their start: the signalled ones with the streams their
    // descriptions named, then pairs by reversed addresses, then streams left alone as calls
    // of one leg. Each stream is in one call at most.
    std::vector<Call> finish(const std::vector<StreamSummary> &streams) const;

private:
    struct Dialog {
        Call call;
        std::string callerTag;
        g722rtp::Endpoint callerSignal;  // where the first INVITE came from
        uint32_t inviteCseq = 0;
        uint32_t lastInvite[2] = {};  // CSeq of each side's last INVITE (their own counters)
        bool calleeInvited = false;
        bool final = false;  // a final response to the first INVITE was seen
    };
    void add_media(Dialog &dialog, int64_t timeNs, Side sender, const SipMessage &message);
    std::map<std::string, Dialog> dialogs_;
    std::vector<std::string> order_;  // Call-IDs by first INVITE
    SipCounts counts_;
};

// Streams paired by reversed addresses overlapping in time, the rest alone: calls without
// signalling, in order of their start.
std::vector<Call> pair_streams(const std::vector<StreamSummary> &streams);

}  // namespace g722calls

#endif
