// SPDX-License-Identifier: Apache-2.0
#include "sdp.h"

#include <algorithm>
#include <string>

#include "sip.h"

namespace g722calls {
namespace {

bool parse_number(std::string_view s, uint32_t limit, uint32_t *out) {
    if (s.empty() || s.size() > 9) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > limit) return false;
    *out = v;
    return true;
}

// Space-separated fields (runs of spaces count as one).
std::vector<std::string_view> fields(std::string_view s, size_t most) {
    std::vector<std::string_view> out;
    while (!s.empty() && out.size() < most) {
        size_t start = s.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        s.remove_prefix(start);
        size_t end = s.find(' ');
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos) break;
        s.remove_prefix(end);
    }
    return out;
}

// "IN IP4 192.0.2.1" (with an optional /ttl/count), "IN IP6 2001:db8::1".
bool parse_connection(std::string_view value, g722rtp::IpAddress *out) {
    auto f = fields(value, 4);
    if (f.size() != 3 || f[0] != "IN") return false;
    std::string_view address = f[2].substr(0, f[2].find('/'));
    if (!(f[1] == "IP4" || f[1] == "IP6")) return false;
    if (!g722rtp::parse_ip(std::string(address), out)) return false;
    return out->version == (f[1] == "IP4" ? 4 : 6);
}

bool direction_of(std::string_view attribute, Direction *out) {
    if (attribute == "sendrecv") *out = Direction::SendRecv;
    else if (attribute == "sendonly") *out = Direction::SendOnly;
    else if (attribute == "recvonly") *out = Direction::RecvOnly;
    else if (attribute == "inactive") *out = Direction::Inactive;
    else return false;
    return true;
}

struct Media {
    bool audio = false;
    SdpAudio a;
    bool hasAddress = false;
    bool hasDirection = false;
};

}  // namespace

bool parse_sdp(std::string_view text, Sdp *out) {
    *out = Sdp{};
    g722rtp::IpAddress sessionAddress;
    bool sessionHasAddress = false;
    Direction sessionDirection = Direction::SendRecv;
    std::vector<Media> media;
    bool first = true;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;  // a trailing empty line is common; harmless
        if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z') return false;
        const char type = line[0];
        const std::string_view value = line.substr(2);
        if (first) {
            if (type != 'v' || value != "0") return false;
            first = false;
            continue;
        }
        Media *current = media.empty() ? nullptr : &media.back();
        if (type == 'm') {
            if (media.size() == kMaxSdpMedia) return false;
            auto f = fields(value, kMaxSdpFormats + 4);
            if (f.size() < 3) return false;
            Media m;
            m.audio = f[0] == "audio";
            std::string_view port = f[1].substr(0, f[1].find('/'));
            uint32_t number = 0;
            if (!parse_number(port, 65535, &number)) return false;
            m.a.receive.port = static_cast<uint16_t>(number);
            m.a.disabled = number == 0;
            // RTP profiles carry payload type numbers; other profiles' formats are not ours.
            const bool rtp = f[2].substr(0, 3) == "RTP";
            if (m.audio && rtp) {
                if (f.size() > kMaxSdpFormats + 3) return false;
                for (size_t i = 3; i < f.size(); ++i) {
                    if (!parse_number(f[i], 127, &number)) return false;
                    m.a.payloadTypes.push_back(static_cast<uint8_t>(number));
                    if (number == kG722StaticPayloadType)
                        m.a.g722.push_back(static_cast<uint8_t>(number));
                }
            } else {
                m.audio = false;
            }
            media.push_back(std::move(m));
        } else if (type == 'c') {
            g722rtp::IpAddress address;
            if (!parse_connection(value, &address)) return false;
            if (current) {
                current->a.receive.address = address;
                current->hasAddress = true;
            } else {
                sessionAddress = address;
                sessionHasAddress = true;
            }
        } else if (type == 'a') {
            std::string_view name = value.substr(0, value.find(':'));
            std::string_view arg =
                name.size() < value.size() ? value.substr(name.size() + 1) : std::string_view{};
            Direction d;
            if (direction_of(name, &d)) {
                if (current) {
                    current->a.direction = d;
                    current->hasDirection = true;
                } else {
                    sessionDirection = d;
                }
            } else if (current && current->audio && name == "rtpmap") {
                // "PT ENCODING/RATE[/CHANNELS]"; a dynamic PT maps to G.722 by name. The RTP
                // clock of G.722 is 8000 though it samples at 16 kHz.
                auto f = fields(arg, 3);
                uint32_t pt = 0;
                if (f.size() < 2 || !parse_number(f[0], 127, &pt)) continue;  // skipped
                std::string_view encoding = f[1];
                size_t slash = encoding.find('/');
                std::string_view codec = encoding.substr(0, slash);
                std::string_view rate = slash == std::string_view::npos
                                            ? std::string_view{}
                                            : encoding.substr(slash + 1);
                rate = rate.substr(0, rate.find('/'));
                auto &g = current->a.g722;
                const auto p = static_cast<uint8_t>(pt);
                const bool listed = std::find(current->a.payloadTypes.begin(),
                                              current->a.payloadTypes.end(),
                                              p) != current->a.payloadTypes.end();
                const bool isG722 = iequals(codec, "G722") && rate == "8000";
                auto it = std::find(g.begin(), g.end(), p);
                if (isG722 && listed && it == g.end()) g.push_back(p);
                if (!isG722 && it != g.end()) g.erase(it);  // PT 9 mapped to something else
            } else if (current && current->audio && name == "ptime") {
                uint32_t ms = 0;
                if (parse_number(arg, 1000, &ms)) current->a.ptimeMs = static_cast<int>(ms);
            }
        }
        // Other line types (o, s, t, b, k, i, u, e, p, z, r) are not needed here.
    }
    if (first) return false;
    for (Media &m : media) {
        if (!m.audio) continue;
        if (!m.hasAddress) {
            if (!sessionHasAddress) {
                out->audio.clear();
                return false;
            }
            m.a.receive.address = sessionAddress;
        }
        if (!m.hasDirection) m.a.direction = sessionDirection;
        out->audio.push_back(std::move(m.a));
    }
    return true;
}

}  // namespace g722calls
