// SPDX-License-Identifier: Apache-2.0
#include "calls.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace g722calls {
namespace {

constexpr int64_t kSecond = 1000000000;
// A stream may start a little before the capture point saw the description that named its
// receiver (the two take different paths), and run a little past the BYE.
constexpr int64_t kEarlyMedia = 2 * kSecond;
constexpr int64_t kLateMedia = 5 * kSecond;
constexpr size_t kMaxEvents = 1024;    // per call; retransmissions are not events
constexpr size_t kMaxBindings = 256;   // per call

int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    return std::min(a1, b1) - std::max(a0, b0);
}

void add_stream(CallLeg &leg, const StreamSummary &s, bool g722) {
    if (leg.streams.empty()) {
        leg.firstNs = s.firstNs;
        leg.lastNs = s.lastNs;
    } else {
        leg.firstNs = std::min(leg.firstNs, s.firstNs);
        leg.lastNs = std::max(leg.lastNs, s.lastNs);
    }
    leg.streams.push_back({s.id, g722});
}

// A call of the streams given (toCallee may be null), without signalling.
Call unsignalled(const StreamSummary &toCallee, const StreamSummary *toCaller) {
    Call c;
    c.from = toCallee.source.text();
    c.to = toCallee.destination.text();
    c.startNs = toCallee.firstNs;
    c.endNs = toCallee.lastNs;
    add_stream(c.toCallee, toCallee, false);
    if (toCaller) {
        add_stream(c.toCaller, *toCaller, false);
        c.startNs = std::min(c.startNs, toCaller->firstNs);
        c.endNs = std::max(c.endNs, toCaller->lastNs);
    }
    return c;
}

}  // namespace

const char *event_name(EventKind kind) {
    switch (kind) {
    case EventKind::Invite: return "INVITE";
    case EventKind::Answer: return "answer";
    case EventKind::Failure: return "failure";
    case EventKind::ReInvite: return "re-INVITE";
    case EventKind::Ack: return "ACK";
    case EventKind::Bye: return "BYE";
    case EventKind::Cancel: return "CANCEL";
    }
    return "?";
}

void CallBuilder::add_sip(const SipPacket &packet) {
    ++counts_.packets;
    size_t at = 0;
    bool first = true;
    while (at < packet.size) {
        SipMessage message;
        size_t used = 0;
        SipStatus status =
            parse_sip(packet.data + at, packet.size - at, packet.tcp, &message, &used);
        if (status == SipStatus::KeepAlive) {
            ++counts_.keepAlives;
            break;
        }
        if (status == SipStatus::NotSip) {
            // The rest of a message begun in an earlier segment is not SIP on its own.
            if (first) ++counts_.notSip;
            else ++counts_.split;
            break;
        }
        if (status == SipStatus::Malformed) {
            // In a TCP segment after whole messages, a message cut at the segment's end.
            if (packet.tcp && !first) ++counts_.split;
            else ++counts_.malformed;
            break;
        }
        ++counts_.messages;
        add_message(packet.timeNs, packet.source, packet.destination, message);
        first = false;
        if (!packet.tcp || used == 0) break;
        at += used;
    }
}

void CallBuilder::add_media(Dialog &d, int64_t timeNs, Side sender, const SipMessage &m) {
    if (!m.sdp || m.body.empty()) return;
    Sdp sdp;
    if (!parse_sdp(m.body, &sdp)) {
        ++counts_.badSdp;
        return;
    }
    if (sdp.audio.empty() || d.call.media.size() >= kMaxBindings) return;
    const SdpAudio &audio = sdp.audio.front();
    // A retransmission, or a description that moves nothing, is not a new binding.
    for (auto it = d.call.media.rbegin(); it != d.call.media.rend(); ++it) {
        if (it->receiver != sender) continue;
        if (it->audio.receive == audio.receive && it->audio.disabled == audio.disabled &&
            it->audio.g722 == audio.g722 && it->audio.payloadTypes == audio.payloadTypes &&
            it->audio.direction == audio.direction && it->audio.ptimeMs == audio.ptimeMs)
            return;
        break;
    }
    d.call.media.push_back({timeNs, sender, audio});
}

void CallBuilder::add_message(int64_t timeNs, const g722rtp::Endpoint &source,
                              const g722rtp::Endpoint &destination, const SipMessage &m) {
    (void)destination;
    auto found = dialogs_.find(m.callId);
    const bool invite = m.request && iequals(m.method, "INVITE");
    if (found == dialogs_.end()) {
        if (!invite) {
            ++counts_.noDialog;
            return;
        }
        Dialog d;
        d.call.signalled = true;
        d.call.callId = m.callId;
        d.call.from = m.from;
        d.call.to = m.to;
        d.call.startNs = timeNs;
        d.call.endNs = timeNs;
        d.callerTag = m.fromTag;
        d.callerSignal = source;
        d.inviteCseq = d.lastInvite[0] = m.cseq;
        d.call.events.push_back({timeNs, EventKind::Invite, Side::Caller, 0});
        found = dialogs_.emplace(m.callId, std::move(d)).first;
        order_.push_back(m.callId);
        add_media(found->second, timeNs, Side::Caller, m);
        return;
    }
    Dialog &d = found->second;
    Call &c = d.call;
    // Who sent it: a request comes from the side its From names; a response from the other.
    const bool fromCaller = d.callerTag.empty() || m.fromTag.empty()
                                ? (m.request ? source == d.callerSignal : !(source == d.callerSignal))
                                : m.fromTag == d.callerTag;
    const Side sender =
        m.request ? (fromCaller ? Side::Caller : Side::Callee) : (fromCaller ? Side::Callee : Side::Caller);
    if (!c.ended) c.endNs = std::max(c.endNs, timeNs);
    auto event = [&](EventKind kind, int status) {
        if (c.events.size() < kMaxEvents) c.events.push_back({timeNs, kind, sender, status});
    };

    const bool offerAnswer = invite || (m.request && (iequals(m.method, "ACK") ||
                                                      iequals(m.method, "UPDATE") ||
                                                      iequals(m.method, "PRACK"))) ||
                             (!m.request && m.status > 100 && m.status < 300 &&
                              (iequals(m.method, "INVITE") || iequals(m.method, "UPDATE") ||
                               iequals(m.method, "PRACK")));
    if (m.request) {
        if (invite) {
            // A retransmission repeats its CSeq; each side counts its own.
            uint32_t &last = d.lastInvite[sender == Side::Caller ? 0 : 1];
            const bool calleeFirst = sender == Side::Callee && !d.calleeInvited;
            if (calleeFirst || m.cseq > last) {
                last = m.cseq;
                d.calleeInvited = d.calleeInvited || sender == Side::Callee;
                event(EventKind::ReInvite, 0);
            }
        } else if (iequals(m.method, "ACK")) {
            if (c.events.empty() || c.events.back().kind != EventKind::Ack) event(EventKind::Ack, 0);
        } else if (iequals(m.method, "BYE") || iequals(m.method, "CANCEL")) {
            if (!c.ended) {
                c.ended = true;
                c.endNs = timeNs;
                event(iequals(m.method, "BYE") ? EventKind::Bye : EventKind::Cancel, 0);
            }
        }
    } else if (iequals(m.method, "INVITE") && sender == Side::Callee && m.cseq == d.inviteCseq &&
               m.status >= 200 && !d.final) {
        d.final = true;
        if (m.status < 300) {
            c.answerNs = timeNs;
            event(EventKind::Answer, m.status);
        } else {
            event(EventKind::Failure, m.status);
            if (!c.ended) {
                c.ended = true;
                c.endNs = timeNs;
            }
        }
    }
    if (offerAnswer) add_media(d, timeNs, sender, m);
}

std::vector<Call> CallBuilder::finish(const std::vector<StreamSummary> &streams) const {
    std::vector<Call> calls;
    calls.reserve(order_.size());
    for (const std::string &id : order_) calls.push_back(dialogs_.at(id).call);
    for (Call &c : calls)
        std::stable_sort(c.media.begin(), c.media.end(),
                         [](const MediaBinding &a, const MediaBinding &b) { return a.fromNs < b.fromNs; });

    // Each stream goes to the binding whose receiver address it was sent to while the binding
    // held, with the payload type the description listed; the first call that fits takes it.
    std::vector<const StreamSummary *> order;
    for (const StreamSummary &s : streams) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(),
                     [](const StreamSummary *a, const StreamSummary *b) { return a->firstNs < b->firstNs; });
    // The bindings by receive address, in call order and then time order.
    std::multimap<g722rtp::Endpoint, std::pair<size_t, size_t>> byReceiver;
    for (size_t ci = 0; ci < calls.size(); ++ci)
        for (size_t i = 0; i < calls[ci].media.size(); ++i)
            if (!calls[ci].media[i].audio.disabled)
                byReceiver.emplace(calls[ci].media[i].audio.receive, std::make_pair(ci, i));
    std::vector<const StreamSummary *> left;
    for (const StreamSummary *s : order) {
        bool taken = false;
        auto [lo, hi] = byReceiver.equal_range(s->destination);
        for (auto it = lo; it != hi && !taken; ++it) {
            Call &c = calls[it->second.first];
            const size_t i = it->second.second;
            const MediaBinding &b = c.media[i];
            int64_t until = c.ended ? c.endNs + kLateMedia : INT64_MAX;
            for (size_t k = i + 1; k < c.media.size(); ++k)
                if (c.media[k].receiver == b.receiver) {
                    until = std::min(until, c.media[k].fromNs);
                    break;
                }
            if (overlap(s->firstNs, s->lastNs + 1, b.fromNs - kEarlyMedia, until) <= 0) continue;
            const auto &pts = b.audio.payloadTypes;
            if (s->payloadType >= 0 &&
                std::find(pts.begin(), pts.end(), s->payloadType) == pts.end())
                continue;
            const auto &g = b.audio.g722;
            const bool g722 = s->payloadType >= 0 &&
                              std::find(g.begin(), g.end(), s->payloadType) != g.end();
            CallLeg &leg = b.receiver == Side::Caller ? c.toCaller : c.toCallee;
            add_stream(leg, *s, g722);
            if (b.audio.ptimeMs) leg.ptimeMs = b.audio.ptimeMs;
            taken = true;
        }
        if (!taken) left.push_back(s);
    }

    std::vector<StreamSummary> rest;
    for (const StreamSummary *s : left) rest.push_back(*s);
    std::vector<Call> paired = pair_streams(rest);
    calls.insert(calls.end(), std::make_move_iterator(paired.begin()),
                 std::make_move_iterator(paired.end()));
    std::stable_sort(calls.begin(), calls.end(),
                     [](const Call &a, const Call &b) { return a.startNs < b.startNs; });
    return calls;
}

std::vector<Call> pair_streams(const std::vector<StreamSummary> &streams) {
    std::vector<size_t> order(streams.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return streams[a].firstNs < streams[b].firstNs; });
    std::vector<bool> used(streams.size(), false);
    // Streams by flow, each flow's in order of first arrival.
    std::map<std::pair<g722rtp::Endpoint, g722rtp::Endpoint>, std::vector<size_t>> byFlow;
    for (size_t i : order) byFlow[{streams[i].source, streams[i].destination}].push_back(i);
    std::vector<Call> calls;
    for (size_t i : order) {
        if (used[i]) continue;
        used[i] = true;
        const StreamSummary &a = streams[i];
        // The reverse flow's stream overlapping it longest; the earlier stream is the caller's.
        size_t best = streams.size();
        int64_t bestOverlap = 0;
        auto reverse = byFlow.find({a.destination, a.source});
        if (reverse != byFlow.end()) {
            for (size_t j : reverse->second) {
                const StreamSummary &b = streams[j];
                if (used[j]) continue;
                int64_t o = overlap(a.firstNs, a.lastNs + 1, b.firstNs, b.lastNs + 1);
                if (o > bestOverlap) {
                    bestOverlap = o;
                    best = j;
                }
            }
        }
        if (best < streams.size()) used[best] = true;
        calls.push_back(unsignalled(a, best < streams.size() ? &streams[best] : nullptr));
    }
    return calls;
}

}  // namespace g722calls
