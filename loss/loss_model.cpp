// SPDX-License-Identifier: Apache-2.0
#include "loss_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace g722loss {
namespace {

constexpr const char *kSpecForms = "random:P, burst:P:B, every:N or pattern:FILE";

void set_error(std::string *error, std::string text) {
    if (error) *error = std::move(text);
}

// A plain decimal: digits with at most one point, at least one digit. No sign, exponent,
// "inf" or "nan", so that every accepted text means the same number everywhere.
bool parse_decimal(std::string_view text, double *value) {
    if (text.empty() || text.size() > 32) return false;
    int digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || points > 1) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

bool parse_count(std::string_view text, uint64_t *value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> split_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(text);
    out += '\'';
    return out;
}

bool parse_percent(std::string_view text, double *percent, std::string *error) {
    if (!parse_decimal(text, percent) || *percent > 100.0) {
        set_error(error, "P must be a number from 0 to 100, got " + quoted(text));
        return false;
    }
    return true;
}

bool is_text_byte(uint8_t c) {
    return c == '0' || c == '1' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
}

constexpr uint16_t kG192Good = 0x6B21;
constexpr uint16_t kG192Erased = 0x6B20;

std::string hex_word(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04X", value & 0xFFFFu);
    return buffer;
}

}  // namespace

bool parse_loss_spec(const std::string &text, LossSpec *out, std::string *error) {
    if (!out) {
        set_error(error, "no place for the result");
        return false;
    }
    if (text.empty()) {
        set_error(error, std::string("empty loss model (expected ") + kSpecForms + ")");
        return false;
    }
    std::string_view view(text);
    size_t colon = view.find(':');
    std::string_view kind = view.substr(0, colon);
    LossSpec lossSpec;

    if (kind == "pattern") {
        // The file name is everything after the first colon, colons included.
        if (colon == std::string_view::npos || colon + 1 == view.size()) {
            set_error(error, "pattern:FILE needs a file name");
            return false;
        }
        lossSpec.kind = LossKind::Pattern;
        lossSpec.patternFile = std::string(view.substr(colon + 1));
        *out = std::move(lossSpec);
        return true;
    }

    std::vector<std::string_view> values;
    if (colon != std::string_view::npos) values = split_colons(view.substr(colon + 1));

    if (kind == "random") {
        if (values.size() != 1) {
            set_error(error, "random:P takes one value, the loss in percent");
            return false;
        }
        if (!parse_percent(values[0], &lossSpec.percent, error)) return false;
        lossSpec.kind = LossKind::Random;
    } else if (kind == "burst") {
        if (values.size() != 2) {
            set_error(error,
                      "burst:P:B takes two values, the loss in percent and the mean burst length");
            return false;
        }
        if (!parse_percent(values[0], &lossSpec.percent, error)) return false;
        if (!parse_decimal(values[1], &lossSpec.meanBurst) || lossSpec.meanBurst < 1.0 ||
            lossSpec.meanBurst > 1e9) {
            set_error(error, "B must be a mean burst length of at least 1 frame, got " +
                                 quoted(values[1]));
            return false;
        }
        // The chain enters the bad state with probability q/((1-q)B), which must not exceed 1.
        double q = lossSpec.percent / 100.0;
        if (q >= 1.0 || q / (1.0 - q) > lossSpec.meanBurst * (1.0 + 1e-12)) {
            char limit[64];
            std::snprintf(limit, sizeof limit, "%.4g",
                          100.0 * lossSpec.meanBurst / (lossSpec.meanBurst + 1.0));
            set_error(error, "with a mean burst of " + std::string(values[1]) +
                                 " frames the loss can be at most " + limit + " %, got " +
                                 quoted(values[0]));
            return false;
        }
        lossSpec.kind = LossKind::Burst;
    } else if (kind == "every") {
        if (values.size() != 1) {
            set_error(error, "every:N takes one value, the period in frames");
            return false;
        }
        if (!parse_count(values[0], &lossSpec.period) || lossSpec.period == 0) {
            set_error(error,
                      "N must be a whole number of frames, at least 1, got " + quoted(values[0]));
            return false;
        }
        lossSpec.kind = LossKind::Every;
    } else {
        set_error(error, "unknown loss model " + quoted(kind) + " (expected " + kSpecForms + ")");
        return false;
    }
    *out = std::move(lossSpec);
    return true;
}

bool parse_loss_pattern(const uint8_t *data, size_t size, std::vector<uint8_t> *lost,
                        std::string *error) {
    if (!lost || (!data && size != 0)) {
        set_error(error, "no pattern data");
        return false;
    }
    if (size == 0) {
        set_error(error, "empty pattern");
        return false;
    }

    bool text = true;
    for (size_t i = 0; i < size && text; ++i) text = is_text_byte(data[i]);

    std::vector<uint8_t> flags;
    if (text) {
        for (size_t i = 0; i < size; ++i)
            if (data[i] == '0' || data[i] == '1') flags.push_back(data[i] == '1');
        if (flags.empty()) {
            set_error(error, "pattern has no frame flags (only whitespace)");
            return false;
        }
        *lost = std::move(flags);
        return true;
    }

    // Binary G.192: the byte order is the one that makes the first word a flag word.
    auto word_le = [&](size_t i) { return static_cast<uint16_t>(data[i] | (data[i + 1] << 8)); };
    auto word_be = [&](size_t i) { return static_cast<uint16_t>((data[i] << 8) | data[i + 1]); };
    bool little = size >= 2 && (word_le(0) == kG192Good || word_le(0) == kG192Erased);
    bool big = size >= 2 && (word_be(0) == kG192Good || word_be(0) == kG192Erased);
    if (!little && !big) {
        size_t at = 0;
        while (is_text_byte(data[at])) ++at;
        char what[64];
        uint8_t c = data[at];
        if (c >= 0x21 && c < 0x7F)
            std::snprintf(what, sizeof what, "unexpected character '%c' at offset %zu", c, at);
        else
            std::snprintf(what, sizeof what, "unexpected byte 0x%02X at offset %zu", c, at);
        set_error(error, std::string(what) +
                             " (expected 0/1 text or G.192 words 0x6B21 good / 0x6B20 erased)");
        return false;
    }
    if (size % 2 != 0) {
        set_error(error, "G.192 pattern has an odd number of bytes (" + std::to_string(size) + ")");
        return false;
    }
    flags.reserve(size / 2);
    for (size_t i = 0; i < size; i += 2) {
        uint16_t word = little ? word_le(i) : word_be(i);
        if (word != kG192Good && word != kG192Erased) {
            set_error(error, "G.192 word " + std::to_string(i / 2) + " is " + hex_word(word) +
                                 " (expected 0x6B21 good or 0x6B20 erased)");
            return false;
        }
        flags.push_back(word == kG192Erased);
    }
    *lost = std::move(flags);
    return true;
}

LossChannel::LossChannel(const LossSpec &lossSpec, uint64_t seed, std::vector<uint8_t> pattern)
    : spec_(lossSpec), rng_(seed), pattern_(std::move(pattern)) {
    if (spec_.kind == LossKind::Burst) {
        double q = spec_.percent / 100.0;
        leaveBad_ = 1.0 / spec_.meanBurst;
        enterBad_ = q < 1.0 ? std::min(1.0, q / (1.0 - q) * leaveBad_) : 1.0;
    }
}

bool LossChannel::next_lost() {
    uint64_t frame = frame_++;
    switch (spec_.kind) {
        case LossKind::None: return false;
        case LossKind::Random: return rng_.uniform() * 100.0 < spec_.percent;
        case LossKind::Burst: {
            double u = rng_.uniform();
            if (frame == 0)
                bad_ = u * 100.0 < spec_.percent;
            else if (bad_)
                bad_ = u >= leaveBad_;
            else
                bad_ = u < enterBad_;
            return bad_;
        }
        case LossKind::Every: return spec_.period != 0 && (frame + 1) % spec_.period == 0;
        case LossKind::Pattern: return !pattern_.empty() && pattern_[frame % pattern_.size()] != 0;
    }
    return false;
}

std::vector<uint8_t> loss_flags(const LossSpec &lossSpec, uint64_t seed,
                                const std::vector<uint8_t> &pattern, size_t frames) {
    LossChannel channel(lossSpec, seed, pattern);
    std::vector<uint8_t> flags(frames);
    for (auto &flag : flags) flag = channel.next_lost() ? 1 : 0;
    return flags;
}

BurstStats burst_stats(const std::vector<uint8_t> &lost) {
    BurstStats stats;
    size_t run = 0;
    for (size_t i = 0; i <= lost.size(); ++i) {
        if (i < lost.size() && lost[i]) {
            ++run;
            ++stats.lost;
        } else if (run > 0) {
            ++stats.histogram[run];
            ++stats.bursts;
            run = 0;
        }
    }
    return stats;
}

}  // namespace g722loss
