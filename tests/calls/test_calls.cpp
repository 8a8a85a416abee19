// SPDX-License-Identifier: Apache-2.0
// SIP and SDP reading on hostile input, and calls assembled from dialogs and stream summaries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calls.h"
#include "fuzz/sip_harness.h"
#include "fuzz/sip_seeds.h"
#include "sip_fixture.h"

using namespace g722calls;
using g722rtp::Endpoint;

namespace {

constexpr int64_t kMs = 1000000;

Endpoint ep(const char *ip, uint16_t port) {
    Endpoint e;
    EXPECT_TRUE(g722rtp::parse_ip(ip, &e.address)) << ip;
    e.port = port;
    return e;
}

SipStatus parse(const std::string &text, bool stream, SipMessage *m, size_t *used = nullptr) {
    size_t consumed = 0;
    SipStatus s = parse_sip(reinterpret_cast<const uint8_t *>(text.data()), text.size(), stream,
                            m, &consumed);
    if (used) *used = consumed;
    return s;
}

std::vector<size_t> ids(const CallLeg &leg) {
    std::vector<size_t> out;
    for (const LegStream &s : leg.streams) out.push_back(s.id);
    return out;
}

}  // namespace

TEST(SipMessage, ReadsCompactFoldedAndBareLineEnds) {
    const std::string text =
        "INVITE sip:bob@example.org SIP/2.0\n"
        "v: SIP/2.0/UDP host;branch=z9\n"
        "f: Alice\n <sip:alice@example.com>;tag=77\n"
        "t: sip:bob@example.org\n"
        "i: call-1\n"
        "CSeq: 4711 INVITE\n"
        "X-Unknown: skipped\n"
        "c: Application/SDP; charset=utf-8\n"
        "l: 4\n\nbodyEXTRA";
    SipMessage m;
    ASSERT_EQ(parse(text, false, &m), SipStatus::Message);
    EXPECT_TRUE(m.request);
    EXPECT_EQ(m.method, "INVITE");
    EXPECT_EQ(m.callId, "call-1");
    EXPECT_EQ(m.from, "Alice <sip:alice@example.com>");
    EXPECT_EQ(m.fromTag, "77");
    EXPECT_EQ(m.to, "sip:bob@example.org");
    EXPECT_EQ(m.toTag, "");
    EXPECT_EQ(m.cseq, 4711u);
    EXPECT_TRUE(m.sdp);
    EXPECT_EQ(m.body, "body");  // a datagram's bytes past Content-Length are not the body

    ASSERT_EQ(parse("SIP/2.0 183 Session Progress\r\nFrom: <sip:a@x>;tag=1\r\nTo: <sip:b@y>\r\n"
                    "Call-ID: c\r\nCSeq: 2 INVITE\r\n\r\n",
                    false, &m),
              SipStatus::Message);
    EXPECT_FALSE(m.request);
    EXPECT_EQ(m.status, 183);
    EXPECT_EQ(m.method, "INVITE");  // from the CSeq
}

struct BadSipCase {
    const char *name;
    std::string text;
    SipStatus want;
};

TEST(SipMessage, RefusesWhatIsCutOverBoundsOrIncomplete) {
    const std::string head = "BYE sip:b@y SIP/2.0\r\nFrom: <sip:a@x>;tag=1\r\nTo: <sip:b@y>;tag=2\r\n"
                             "Call-ID: c\r\nCSeq: 3 BYE\r\n";
    const BadSipCase cases[] = {
        {"cut in the headers", head.substr(0, head.size() - 9), SipStatus::Malformed},
        {"no empty line", head, SipStatus::Malformed},
        {"cut first line", "INVITE sip:b@y SIP/2", SipStatus::NotSip},
        {"cut status line", "SIP/2.0 20", SipStatus::Malformed},
        {"length past the body", head + "Content-Length: 10\r\n\r\nabc", SipStatus::Malformed},
        {"huge length", head + "Content-Length: 4294967296\r\n\r\n", SipStatus::Malformed},
        {"huge length fits nine", head + "Content-Length: 999999999\r\n\r\n", SipStatus::Malformed},
        {"signed length", head + "Content-Length: -1\r\n\r\n", SipStatus::Malformed},
        {"no Call-ID", "BYE sip:b@y SIP/2.0\r\nFrom: <sip:a@x>\r\nTo: <sip:b@y>\r\nCSeq: 3 BYE\r\n\r\n",
         SipStatus::Malformed},
        {"CSeq without method", "BYE sip:b@y SIP/2.0\r\nFrom: a\r\nTo: b\r\nCall-ID: c\r\nCSeq: 3\r\n\r\n",
         SipStatus::Malformed},
        {"header without colon", head + "Garbage\r\n\r\n", SipStatus::Malformed},
        {"continuation first", "BYE sip:b@y SIP/2.0\r\n folded\r\n\r\n", SipStatus::Malformed},
        {"status out of range", "SIP/2.0 700 No\r\n\r\n", SipStatus::Malformed},
        {"too many headers", head + [] {
             std::string h;
             for (int i = 0; i < 300; ++i) h += "X: y\r\n";
             return h;
         }() + "\r\n", SipStatus::Malformed},
        {"HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", SipStatus::NotSip},
        {"binary", std::string("\x80\x09\x00\x01 \x00\x00\x00", 8), SipStatus::NotSip},
        {"keep-alive", "\r\n\r\n", SipStatus::KeepAlive},
    };
    for (const auto &c : cases) {
        SipMessage m;
        EXPECT_EQ(parse(c.text, false, &m), c.want) << c.name;
    }
}

TEST(SipMessage, StreamNeedsLengthAndReadsOneMessageAtATime) {
    sipfixture::Dialog d;
    const std::string a = sipfixture::message(d, "ACK sip:bob@example.org SIP/2.0", 1, "ACK");
    const std::string b = sipfixture::message(d, "BYE sip:bob@example.org SIP/2.0", 2, "BYE");
    SipMessage m;
    size_t used = 0;
    ASSERT_EQ(parse(a + b, true, &m, &used), SipStatus::Message);
    EXPECT_EQ(m.method, "ACK");
    EXPECT_EQ(used, a.size());
    std::string noLength = a.substr(0, a.find("Content-Length")) + "\r\n";
    EXPECT_EQ(parse(noLength, true, &m), SipStatus::Malformed);
    EXPECT_EQ(parse(noLength, false, &m), SipStatus::Message);
}

struct SdpCase {
    const char *name;
    std::string text;
    const char *address;  // of the first audio stream
    int port;
    std::vector<uint8_t> g722;
    int ptime;
    Direction direction;
};

TEST(Sdp, ReadsAudioStreamsAndTheirG722Types) {
    const std::string head = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n";
    const SdpCase cases[] = {
        {"dynamic type", sipfixture::sdp("192.0.2.1", 4000, 96), "192.0.2.1", 4000, {96}, 20,
         Direction::SendRecv},
        {"static type", sipfixture::sdp("192.0.2.1", 4000, 9, 30), "192.0.2.1", 4000, {9}, 30,
         Direction::SendRecv},
        {"media c= over session c=, video skipped, LF only",
         "v=0\nc=IN IP4 192.0.2.9\nm=video 5000 RTP/AVP 96\na=rtpmap:96 H264/90000\na=recvonly\n"
         "m=audio 4002 RTP/AVP 0 97\nc=IN IP4 198.51.100.7/127\na=rtpmap:97 g722/8000/1\n",
         "198.51.100.7", 4002, {97}, 0, Direction::SendRecv},
        {"session direction, IPv6",
         head + "c=IN IP6 2001:db8::5\r\na=sendonly\r\nm=audio 4000 RTP/AVP 9\r\nz=ignored\r\n",
         "2001:db8::5", 4000, {9}, 0, Direction::SendOnly},
        {"9 mapped elsewhere, 16000 clock is not G.722",
         head + "c=IN IP4 192.0.2.1\r\nm=audio 4000 RTP/AVP 9 98\r\na=rtpmap:9 PCMA/8000\r\n"
                "a=rtpmap:98 G722/16000\r\na=inactive\r\na=rtpmap:bad\r\n",
         "192.0.2.1", 4000, {}, 0, Direction::Inactive},
        {"port 0", head + "c=IN IP4 192.0.2.1\r\nm=audio 0 RTP/AVP 9\r\n", "192.0.2.1", 0,
         {9}, 0, Direction::SendRecv},
    };
    for (const auto &c : cases) {
        Sdp sdp;
        ASSERT_TRUE(parse_sdp(c.text, &sdp)) << c.name;
        ASSERT_FALSE(sdp.audio.empty()) << c.name;
        const SdpAudio &a = sdp.audio.front();
        EXPECT_EQ(a.receive.address.text(), c.address) << c.name;
        EXPECT_EQ(a.receive.port, c.port) << c.name;
        EXPECT_EQ(a.disabled, c.port == 0) << c.name;
        EXPECT_EQ(a.g722, c.g722) << c.name;
        EXPECT_EQ(a.ptimeMs, c.ptime) << c.name;
        EXPECT_EQ(a.direction, c.direction) << c.name;
    }
}

struct BadSdpCase {
    const char *name;
    std::string text;
};

TEST(Sdp, RefusesWhatIsNotADescriptionOrDoesNotParse) {
    const std::string head = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n";
    const BadSdpCase cases[] = {
        {"no v= first", "c=IN IP4 192.0.2.1\r\nm=audio 4000 RTP/AVP 9\r\n"},
        {"not a line", head + "c=IN IP4 192.0.2.1\r\ngarbage\r\n"},
        {"port too big", head + "c=IN IP4 192.0.2.1\r\nm=audio 70000 RTP/AVP 9\r\n"},
        {"type too big", head + "c=IN IP4 192.0.2.1\r\nm=audio 4000 RTP/AVP 128\r\n"},
        {"audio without address", head + "m=audio 4000 RTP/AVP 9\r\n"},
        {"second audio without address",
         head + "m=audio 4000 RTP/AVP 9\r\nc=IN IP4 192.0.2.1\r\nm=audio 4002 RTP/AVP 9\r\n"},
        {"host name", head + "c=IN IP4 pbx.example.com\r\nm=audio 4000 RTP/AVP 9\r\n"},
        {"IP4 with an IPv6 address", head + "c=IN IP4 2001:db8::1\r\nm=audio 4000 RTP/AVP 9\r\n"},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        Sdp sdp;
        EXPECT_FALSE(parse_sdp(c.text, &sdp)) << c.name;
        EXPECT_TRUE(sdp.audio.empty()) << c.name;
    }
}

// A call as captured: alice (10.0.0.1) calls bob (10.0.0.2) offering G.722 as dynamic type 96;
// at 10 s alice's re-INVITE moves her receive port from 4000 to 4002; bob hangs up at 30 s.
class CallCapture : public ::testing::Test {
protected:
    const Endpoint aliceSip = ep("10.0.0.1", 5060), bobSip = ep("10.0.0.2", 5060);
    sipfixture::Dialog d;
    CallBuilder builder;

    void send(int64_t ms, bool fromAlice, const std::string &text, bool tcp = false) {
        SipPacket p;
        p.timeNs = ms * kMs;
        p.source = fromAlice ? aliceSip : bobSip;
        p.destination = fromAlice ? bobSip : aliceSip;
        p.data = reinterpret_cast<const uint8_t *>(text.data());
        p.size = text.size();
        p.tcp = tcp;
        builder.add_sip(p);
    }

    // The dialog, with hooks between its messages for hostile extras.
    void dialog(const std::string &reinviteSdp) {
        using sipfixture::message;
        const std::string invite = message(d, "INVITE sip:bob@example.org SIP/2.0", 1, "INVITE",
                                           sipfixture::sdp("10.0.0.1", 4000), false);
        send(0, true, invite);
        send(5, false, message(d, "SIP/2.0 100 Trying", 1, "INVITE", {}, false));
        send(500, true, invite);  // a retransmission: no re-INVITE
        send(600, false, message(d, "SIP/2.0 180 Ringing", 1, "INVITE"));
        send(900, false, message(d, "SIP/2.0 200 OK", 1, "INVITE", sipfixture::sdp("10.0.0.2", 6000)));
        send(910, true, message(d, "ACK sip:bob@example.org SIP/2.0", 1, "ACK"));
        send(1000, false, message(d, "SIP/2.0 200 OK", 1, "INVITE", sipfixture::sdp("10.0.0.2", 6000)));
        send(10000, true, message(d, "INVITE sip:bob@example.org SIP/2.0", 2, "INVITE", reinviteSdp));
        send(10050, false, message(d, "SIP/2.0 200 OK", 2, "INVITE", sipfixture::sdp("10.0.0.2", 6000)));
        send(10060, true, message(d, "ACK sip:bob@example.org SIP/2.0", 2, "ACK"));
        send(30000, false, message(d, "BYE sip:alice@pc33.example.com SIP/2.0", 1, "BYE", {}, true, true));
        send(30010, true, message(d, "SIP/2.0 200 OK", 1, "BYE", {}, true, true));
    }

    static StreamSummary stream(size_t id, Endpoint from, Endpoint to, int pt, int64_t firstMs,
                                int64_t lastMs) {
        StreamSummary s;
        s.id = id;
        s.source = from;
        s.destination = to;
        s.ssrc = static_cast<uint32_t>(0x1000 + id);
        s.payloadType = pt;
        s.firstNs = firstMs * kMs;
        s.lastNs = lastMs * kMs;
        return s;
    }

    std::vector<StreamSummary> media() const {
        const Endpoint a0 = ep("10.0.0.1", 4000), a2 = ep("10.0.0.1", 4002), b = ep("10.0.0.2", 6000);
        return {
            stream(1, a0, b, 96, 950, 30000),     // alice to bob, the whole call
            stream(2, b, a0, 96, 920, 10040),     // bob to alice, before the move
            stream(3, b, a2, 96, 10045, 29990),   // bob to alice, after it
            stream(4, b, a0, 8, 2000, 3000),      // a type the offer did not list
            stream(5, ep("192.0.2.1", 7000), ep("192.0.2.2", 7002), 9, 40000, 50000),
        };
    }
};

TEST_F(CallCapture, DialogWithMovedLegGivesOneCallOfTwoLegs) {
    dialog(sipfixture::sdp("10.0.0.1", 4002));
    std::vector<Call> calls = builder.finish(media());
    ASSERT_EQ(calls.size(), 3u);  // the call; stream 4 alone; stream 5 alone
    const Call &c = calls[0];
    EXPECT_TRUE(c.signalled);
    EXPECT_EQ(c.callId, d.callId);
    EXPECT_EQ(c.from, d.from);
    EXPECT_EQ(c.to, d.to);
    EXPECT_EQ(c.startNs, 0);
    EXPECT_EQ(c.answerNs, 900 * kMs);
    EXPECT_EQ(c.endNs, 30000 * kMs);
    EXPECT_TRUE(c.ended);
    std::vector<EventKind> kinds;
    for (const CallEvent &e : c.events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::Invite, EventKind::Answer, EventKind::Ack,
                                             EventKind::ReInvite, EventKind::Ack, EventKind::Bye}));
    EXPECT_EQ(c.events.back().sender, Side::Callee);
    EXPECT_EQ(ids(c.toCallee), (std::vector<size_t>{1}));
    EXPECT_EQ(ids(c.toCaller), (std::vector<size_t>{2, 3}));
    EXPECT_TRUE(c.toCallee.streams[0].g722);
    EXPECT_EQ(c.toCaller.firstNs, 920 * kMs);
    EXPECT_EQ(c.toCaller.lastNs, 29990 * kMs);
    EXPECT_EQ(c.toCaller.ptimeMs, 20);
    ASSERT_EQ(c.media.size(), 3u);  // offer, answer, the move (retransmissions add nothing)
    EXPECT_EQ(c.media[2].fromNs, 10000 * kMs);
    EXPECT_EQ(c.media[2].receiver, Side::Caller);

    EXPECT_FALSE(calls[1].signalled);
    EXPECT_EQ(ids(calls[1].toCallee), (std::vector<size_t>{4}));
    EXPECT_EQ(builder.counts().messages, 12u);
    EXPECT_EQ(builder.counts().malformed + builder.counts().badSdp, 0u);
}

TEST_F(CallCapture, MalformedSipIsCountedAndSkipped) {
    using sipfixture::message;
    send(1, true, "INVITE sip:bob@example.org SIP/2.0\r\nFrom: <sip:alice@exa");  // cut line
    send(2, true, message(d, "INVITE sip:bob@example.org SIP/2.0", 1, "INVITE").substr(0, 120));
    std::string huge = message(d, "SIP/2.0 200 OK", 1, "INVITE", "v=0\r\n");
    huge.replace(huge.find("Content-Length: 5"), 17, "Content-Length: 99999999");
    send(3, false, huge);
    send(4, false, "\r\n\r\n");
    send(5, true, std::string("\x80\x60\x00\x01", 4));
    // A bad description in the re-INVITE: the message counts, the leg stays where it was.
    dialog("v=0\r\nc=IN IP4 10.0.0.1\r\nm=audio 99999 RTP/AVP 96\r\n");
    const SipCounts &n = builder.counts();
    EXPECT_EQ(n.malformed, 3u);
    EXPECT_EQ(n.keepAlives, 1u);
    EXPECT_EQ(n.notSip, 1u);
    EXPECT_EQ(n.badSdp, 1u);
    std::vector<Call> calls = builder.finish(media());
    const Call &c = calls[0];
    EXPECT_EQ(c.answerNs, 900 * kMs);
    EXPECT_EQ(c.media.size(), 2u);
    EXPECT_EQ(ids(c.toCaller), (std::vector<size_t>{2}));
    EXPECT_EQ(ids(c.toCallee), (std::vector<size_t>{1}));
}

TEST_F(CallCapture, TcpSegmentOfWholeMessagesAndASplitOne) {
    using sipfixture::message;
    const std::string invite = message(d, "INVITE sip:bob@example.org SIP/2.0", 1, "INVITE",
                                       sipfixture::sdp("10.0.0.1", 4000), false);
    const std::string cancel = message(d, "CANCEL sip:bob@example.org SIP/2.0", 1, "CANCEL", {}, false);
    send(0, true, invite + cancel + invite.substr(0, 200), true);
    send(1, true, invite.substr(200), true);  // the rest of the split one
    send(50, false, message(d, "SIP/2.0 487 Request Terminated", 1, "INVITE"));
    EXPECT_EQ(builder.counts().messages, 3u);
    EXPECT_EQ(builder.counts().split, 1u);
    EXPECT_EQ(builder.counts().notSip, 1u);
    std::vector<Call> calls = builder.finish({});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].ended);
    EXPECT_EQ(calls[0].answerNs, -1);
    EXPECT_EQ(calls[0].endNs, 0);  // at the CANCEL; the 487 after it moves nothing
    EXPECT_EQ(calls[0].events[1].kind, EventKind::Cancel);
    EXPECT_EQ(calls[0].events[2].kind, EventKind::Failure);
}

TEST_F(CallCapture, CalleesReInviteWithoutTagsMovesTheCalleesLeg) {
    // No tags at all: who sent what is told by the signalling addresses.
    using sipfixture::message;
    d.fromTag = d.toTag = "";
    send(0, true, message(d, "INVITE sip:bob@example.org SIP/2.0", 1, "INVITE", sipfixture::sdp("10.0.0.1", 4000)));
    send(900, false, message(d, "SIP/2.0 200 OK", 1, "INVITE", sipfixture::sdp("10.0.0.2", 6000)));
    send(910, true, message(d, "ACK sip:bob@example.org SIP/2.0", 1, "ACK"));
    // Bob's own first INVITE in the dialog, numbered by his own counter (lower than alice's).
    send(5000, false, message(d, "INVITE sip:alice@pc33.example.com SIP/2.0", 1, "INVITE",
                              sipfixture::sdp("10.0.0.2", 6002), true, true));
    send(5040, true, message(d, "SIP/2.0 200 OK", 1, "INVITE", sipfixture::sdp("10.0.0.1", 4000), true, true));
    send(20000, true, message(d, "BYE sip:bob@example.org SIP/2.0", 2, "BYE"));
    const Endpoint a = ep("10.0.0.1", 4000), b0 = ep("10.0.0.2", 6000), b2 = ep("10.0.0.2", 6002);
    std::vector<Call> calls = builder.finish({stream(1, a, b0, 96, 950, 5030), stream(2, a, b2, 96, 5045, 20000),
                                              stream(3, b0, a, 96, 920, 20000)});
    ASSERT_EQ(calls.size(), 1u);
    const Call &c = calls[0];
    EXPECT_EQ(c.answerNs, 900 * kMs);  // the 200 to bob's INVITE is no answer of the call
    EXPECT_EQ(c.events[3].kind, EventKind::ReInvite);
    EXPECT_EQ(c.events[3].sender, Side::Callee);
    EXPECT_EQ(c.events.back().kind, EventKind::Bye);
    EXPECT_EQ(c.events.back().sender, Side::Caller);
    EXPECT_EQ(ids(c.toCallee), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(ids(c.toCaller), (std::vector<size_t>{3}));
}

TEST(StreamPairing, ReversedAddressesOverlappingInTime) {
    auto s = [](size_t id, const char *from, uint16_t fp, const char *to, uint16_t tp, int64_t t0,
                int64_t t1) {
        StreamSummary r;
        r.id = id;
        r.source = ep(from, fp);
        r.destination = ep(to, tp);
        r.payloadType = 9;
        r.firstNs = t0 * kMs;
        r.lastNs = t1 * kMs;
        return r;
    };
    const std::vector<StreamSummary> streams = {
        s(1, "192.0.2.2", 6000, "192.0.2.1", 4000, 1200, 9000),  // answers stream 2
        s(2, "192.0.2.1", 4000, "192.0.2.2", 6000, 1000, 9000),
        s(3, "192.0.2.1", 4000, "192.0.2.2", 6000, 20000, 25000),  // same ports, later: alone
        s(4, "192.0.2.2", 6000, "192.0.2.1", 4002, 1200, 9000),    // another port: alone
        s(5, "2001:db8::2", 7000, "2001:db8::1", 7000, 3000, 4000),
        s(6, "2001:db8::1", 7000, "2001:db8::2", 7000, 3500, 5000),
    };
    std::vector<Call> calls = pair_streams(streams);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(ids(calls[0].toCallee), (std::vector<size_t>{2}));  // the earlier one calls
    EXPECT_EQ(ids(calls[0].toCaller), (std::vector<size_t>{1}));
    EXPECT_EQ(calls[0].from, "192.0.2.1:4000");
    EXPECT_EQ(calls[0].startNs, 1000 * kMs);
    EXPECT_EQ(calls[0].endNs, 9000 * kMs);
    EXPECT_EQ(ids(calls[1].toCallee), (std::vector<size_t>{4}));
    EXPECT_TRUE(calls[1].toCaller.streams.empty());
    EXPECT_EQ(ids(calls[2].toCallee), (std::vector<size_t>{5}));
    EXPECT_EQ(ids(calls[2].toCaller), (std::vector<size_t>{6}));
    EXPECT_EQ(ids(calls[3].toCallee), (std::vector<size_t>{3}));
    for (const Call &c : calls) EXPECT_FALSE(c.signalled);
}

// The fuzz target's checks on its seeds and on every reproducer it found, in every build (and
// so under the sanitizers of the sanitizer builds).
TEST(FuzzSip, SeedsAndKeptReproducersPass) {
    for (const auto &seed : g722fuzz::sip_seeds())
        EXPECT_EQ(g722fuzz::run_sip_case(seed.bytes.data(), seed.bytes.size()), "") << seed.name;
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(G722_SOURCE_DIR) / "fuzz" / "regressions" / "sip";
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(g722fuzz::run_sip_case(bytes.data(), bytes.size()), "") << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0u);
}
