// SPDX-License-Identifier: Apache-2.0
#include "sip.h"

#include <algorithm>
#include <cctype>

namespace g722calls {
namespace {

bool is_token_char(unsigned char c) {
    return std::isalnum(c) || std::string_view("-.!%*_+`'~").find(static_cast<char>(c)) !=
                                  std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only, at most nine of them (no overflow); false otherwise.
bool parse_count(std::string_view s, uint32_t *out) {
    if (s.empty() || s.size() > 9) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *out = v;
    return true;
}

// The party of a From or To value and its tag: `"Alice" <sip:a@x>;tag=1` gives
// `"Alice" <sip:a@x>` and `1`. Parameters follow the closing '>', or the URI when there is
// none (where a ';' belongs to the header, not the URI).
void split_party(std::string_view value, std::string *party, std::string *tag) {
    size_t paramsAt = value.find('>');
    if (paramsAt == std::string_view::npos) {
        paramsAt = value.find(';');
        if (paramsAt == std::string_view::npos) paramsAt = value.size();
    } else {
        ++paramsAt;
    }
    *party = std::string(trim(value.substr(0, paramsAt)));
    tag->clear();
    std::string_view params = value.substr(paramsAt);
    while (!params.empty()) {
        size_t semi = params.find(';');
        if (semi == std::string_view::npos) break;
        params.remove_prefix(semi + 1);
        size_t end = params.find(';');
        std::string_view param = trim(params.substr(0, end));
        if (param.size() > 4 && iequals(param.substr(0, 4), "tag=")) {
            *tag = std::string(param.substr(4));
            return;
        }
    }
}

// Full names of the compact header forms used here.
std::string_view full_name(std::string_view name) {
    if (name.size() != 1) return name;
    switch (std::tolower(static_cast<unsigned char>(name[0]))) {
    case 'i': return "call-id";
    case 'f': return "from";
    case 't': return "to";
    case 'l': return "content-length";
    case 'c': return "content-type";
    default: return name;
    }
}

// The start line: "METHOD URI SIP/2.0" or "SIP/2.0 CODE reason".
SipStatus parse_start_line(std::string_view line, SipMessage *out) {
    constexpr std::string_view kVersion = "SIP/2.0";
    if (line.size() > kVersion.size() && iequals(line.substr(0, kVersion.size()), kVersion) &&
        line[kVersion.size()] == ' ') {
        std::string_view rest = line.substr(kVersion.size() + 1);
        uint32_t code = 0;
        if (rest.size() < 3 || !parse_count(rest.substr(0, 3), &code) || code < 100 ||
            code > 699 || (rest.size() > 3 && rest[3] != ' '))
            return SipStatus::Malformed;
        out->request = false;
        out->status = static_cast<int>(code);
        return SipStatus::Message;
    }
    size_t sp1 = line.find(' ');
    size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp1 == 0 || sp2 == sp1 ||
        !iequals(line.substr(sp2 + 1), kVersion))
        return SipStatus::NotSip;
    std::string_view method = line.substr(0, sp1);
    if (!std::all_of(method.begin(), method.end(),
                     [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
        return SipStatus::NotSip;
    if (trim(line.substr(sp1 + 1, sp2 - sp1 - 1)).empty()) return SipStatus::Malformed;
    out->request = true;
    out->method = std::string(method);
    return SipStatus::Message;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

SipStatus parse_sip(const uint8_t *data, size_t size, bool stream, SipMessage *out,
                    size_t *consumed) {
    *out = SipMessage{};
    *consumed = 0;
    if (data == nullptr || size == 0) return SipStatus::NotSip;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    if (text.find_first_not_of("\r\n") == std::string_view::npos) {
        *consumed = size;
        return SipStatus::KeepAlive;
    }
    // Leading CR/LF before a message are allowed (and are what keep-alives leave).
    const size_t lead = text.find_first_not_of("\r\n");
    size_t at = lead;

    // One line (without its CR LF or bare LF); false when no line end is in the bytes.
    auto next_line = [&](std::string_view *line) {
        size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) return false;
        size_t end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
        *line = text.substr(at, end - at);
        at = lf + 1;
        return true;
    };

    std::string_view line;
    if (!next_line(&line)) {
        // No whole first line: SIP only when it starts like a SIP line.
        SipMessage probe;
        return parse_start_line(text.substr(lead), &probe) == SipStatus::NotSip
                   ? SipStatus::NotSip
                   : SipStatus::Malformed;
    }
    SipStatus start = parse_start_line(line, out);
    if (start != SipStatus::Message) return start;
    if (size - lead > kMaxSipMessage) return SipStatus::Malformed;

    // Headers, each with its continuation lines folded in, up to the empty line.
    bool haveCseq = false, haveLength = false, haveFrom = false, haveTo = false;
    uint32_t contentLength = 0;
    size_t lines = 0;
    std::string header;
    bool ended = false;
    auto take_header = [&](std::string_view h) {
        size_t colon = h.find(':');
        if (colon == std::string_view::npos) return false;
        std::string_view name = full_name(trim(h.substr(0, colon)));
        std::string_view value = trim(h.substr(colon + 1));
        if (name.empty()) return false;
        if (iequals(name, "call-id")) {
            if (value.empty()) return false;
            out->callId = std::string(value);
        } else if (iequals(name, "from")) {
            split_party(value, &out->from, &out->fromTag);
            haveFrom = true;
        } else if (iequals(name, "to")) {
            split_party(value, &out->to, &out->toTag);
            haveTo = true;
        } else if (iequals(name, "cseq")) {
            size_t sp = value.find_first_of(" \t");
            if (sp == std::string_view::npos) return false;
            std::string_view method = trim(value.substr(sp + 1));
            if (!parse_count(value.substr(0, sp), &out->cseq) || method.empty()) return false;
            out->cseqMethod = std::string(method);
            haveCseq = true;
        } else if (iequals(name, "content-length")) {
            if (!parse_count(value, &contentLength)) return false;
            haveLength = true;
        } else if (iequals(name, "content-type")) {
            std::string_view type = trim(value.substr(0, value.find(';')));
            out->sdp = iequals(type, "application/sdp");
        }
        return true;
    };
    while (next_line(&line)) {
        if (++lines > kMaxSipHeaders) return SipStatus::Malformed;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (header.empty()) return SipStatus::Malformed;  // a continuation of nothing
            header += ' ';
            header += trim(line);
            continue;
        }
        if (!header.empty() && !take_header(header)) return SipStatus::Malformed;
        header.clear();
        if (line.empty()) {
            ended = true;
            break;
        }
        header = std::string(line);
    }
    if (!ended) return SipStatus::Malformed;  // cut inside the headers
    if (out->callId.empty() || !haveCseq || !haveFrom || !haveTo) return SipStatus::Malformed;
    if (!out->request) out->method = out->cseqMethod;

    // The body.
    const size_t rest = size - at;
    size_t bodySize = rest;
    if (haveLength) {
        if (contentLength > rest) return SipStatus::Malformed;  // says more than arrived
        bodySize = contentLength;
    } else if (stream) {
        return SipStatus::Malformed;  // a stream's messages cannot be delimited without it
    }
    out->body = std::string(text.substr(at, bodySize));
    *consumed = stream ? at + bodySize : size;
    return SipStatus::Message;
}

}  // namespace g722calls
