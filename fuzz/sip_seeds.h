// SPDX-License-Identifier: Apache-2.0
// Seeds of fuzz_sip (its input format is in fuzz_sip.cpp): whole messages, a TCP segment of
// two, descriptions, and a dialog with a re-INVITE as a run of payloads.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "seeds.h"
#include "tests/calls/sip_fixture.h"

namespace g722fuzz {

inline std::vector<Seed> sip_seeds() {
    using sipfixture::message;
    const sipfixture::Dialog d;
    const std::string invite = message(d, "INVITE sip:bob@example.org SIP/2.0", 1, "INVITE",
                                       sipfixture::sdp("10.0.0.1", 4000), false);
    const std::string ok = message(d, "SIP/2.0 200 OK", 1, "INVITE", sipfixture::sdp("10.0.0.2", 6000, 9));
    const std::string ack = message(d, "ACK sip:bob@example.org SIP/2.0", 1, "ACK");
    const std::string reinvite = message(d, "INVITE sip:bob@example.org SIP/2.0", 2, "INVITE",
                                         sipfixture::sdp("10.0.0.1", 4002, 97, 30));
    const std::string ok2 = message(d, "SIP/2.0 200 OK", 2, "INVITE", sipfixture::sdp("10.0.0.2", 6000, 9));
    const std::string bye = message(d, "BYE sip:alice@pc33.example.com SIP/2.0", 1, "BYE", {}, true, true);
    const std::string cancel = message(d, "CANCEL sip:bob@example.org SIP/2.0", 1, "CANCEL", {}, false);

    auto bytes = [](int selector, const std::string &text) {
        std::vector<uint8_t> out(1 + text.size());
        out[0] = static_cast<uint8_t>(selector);
        std::copy(text.begin(), text.end(), out.begin() + 1);
        return out;
    };
    std::vector<Seed> out;
    out.push_back({"invite", bytes(0, invite)});
    out.push_back({"answer", bytes(0, ok)});
    out.push_back({"tcp_two", bytes(1, ack + bye)});
    out.push_back({"sdp_dynamic", bytes(2, sipfixture::sdp("192.0.2.1", 4000, 96))});
    out.push_back({"sdp_two_media", bytes(2, "v=0\r\nc=IN IP6 2001:db8::1\r\nm=video 5000 RTP/AVP 96\r\n"
                                             "a=recvonly\r\nm=audio 4000 RTP/AVP 9 0\r\na=ptime:20\r\n")});
    // A dialog: (flags, ms step, length) then the payload, for each message.
    struct Step { int flags, ms; const std::string *text; };
    const Step steps[] = {{0, 0, &invite}, {2, 200, &ok}, {0, 10, &ack}, {0, 250, &reinvite},
                          {2, 20, &ok2}, {0, 10, &ack}, {3, 250, &bye}};
    std::vector<uint8_t> dialog{3};
    for (const Step &s : steps) {
        dialog.push_back(static_cast<uint8_t>(s.flags));
        dialog.push_back(static_cast<uint8_t>(s.ms));
        dialog.push_back(static_cast<uint8_t>(s.text->size() >> 8));
        dialog.push_back(static_cast<uint8_t>(s.text->size()));
        dialog.insert(dialog.end(), s.text->begin(), s.text->end());
    }
    out.push_back({"dialog_reinvite", dialog});
    std::vector<uint8_t> cancelled{3, 0, 0, static_cast<uint8_t>(invite.size() >> 8),
                                   static_cast<uint8_t>(invite.size())};
    cancelled.insert(cancelled.end(), invite.begin(), invite.end());
    cancelled.insert(cancelled.end(), {0, 100, static_cast<uint8_t>(cancel.size() >> 8),
                                       static_cast<uint8_t>(cancel.size())});
    cancelled.insert(cancelled.end(), cancel.begin(), cancel.end());
    out.push_back({"dialog_cancel", cancelled});
    return out;
}

}  // namespace g722fuzz
