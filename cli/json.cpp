// SPDX-License-Identifier: Apache-2.0
#include "json.h"

#include <cmath>
#include <cstdio>

namespace g722cli {
namespace {

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is none (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF).
size_t utf8_sequence(const std::string &text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char c = byte(0);
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, low = 0xA0;
    else if (c == 0xED) n = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, low = 0x90;
    else if (c == 0xF4) n = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else return 0;
    if (at + n > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return n;
}

// The JSON string literal of text; script: <, > and & escaped too.
std::string escaped(const std::string &text, bool script) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8_sequence(text, at);
        if (n == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (n > 1) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        auto c = static_cast<unsigned char>(text[at++]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (script && (c == '<' || c == '>' || c == '&'))) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

bool utf8_valid(const std::string &text) {
    for (size_t at = 0, n; at < text.size(); at += n)
        if ((n = utf8_sequence(text, at)) == 0) return false;
    return true;
}

std::string json_string(const std::string &text) { return escaped(text, false); }

std::string json_script_string(const std::string &text) { return escaped(text, true); }

std::string json_number(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    // Sized to the value: 1e300 has 301 digits before the point, none of them cut off.
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_array(const std::vector<std::string> &values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out + "]";
}

JsonObject &JsonObject::add(const char *name, const std::string &value) {
    out_ += !any_ ? (layout_ == kLine ? "" : "\n  ") : (layout_ == kLine ? ", " : ",\n  ");
    out_ += json_string(name);
    out_ += ": ";
    out_ += value;
    any_ = true;
    return *this;
}

JsonObject &JsonObject::add_signed(const char *name, long long value) {
    return add(name, std::to_string(value));
}

JsonObject &JsonObject::add_unsigned(const char *name, unsigned long long value) {
    return add(name, std::to_string(value));
}

std::string json_rows(const std::vector<std::string> &items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n    " : "\n    ") + items[i];
    return out + "\n  ]";
}

}  // namespace g722cli
