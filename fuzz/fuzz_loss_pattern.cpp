// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the command-line tool's loss model and loss-pattern parsers, and the loss
// channel driven by every loss model they accept. The first byte selects: even, the rest is the
// contents of a pattern file; odd, the rest is a loss model.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loss/loss_model.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_loss_pattern: %s\n", what);
    std::abort();
}

bool plain_text(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c != '0' && c != '1' && c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// The flags a pattern must give when its meaning is unambiguous; empty when it is not.
std::vector<uint8_t> expected_flags(const uint8_t *data, size_t size) {
    std::vector<uint8_t> flags;
    if (plain_text(data, size)) {
        for (size_t i = 0; i < size; ++i)
            if (data[i] == '0' || data[i] == '1') flags.push_back(data[i] == '1');
        return flags;
    }
    if (size < 2 || size % 2) return {};
    for (bool little : {true, false}) {
        flags.clear();
        bool all = true;
        for (size_t i = 0; i + 1 < size && all; i += 2) {
            const auto word = static_cast<unsigned>(little ? (data[i] | data[i + 1] << 8) : (data[i] << 8 | data[i + 1]));
            all = word == 0x6B20 || word == 0x6B21;
            flags.push_back(word == 0x6B20);
        }
        if (all) return flags;
    }
    return {};
}

void check_pattern(const uint8_t *data, size_t size) {
    std::vector<uint8_t> lost;
    std::string error;
    const bool ok = g722loss::parse_loss_pattern(data, size, &lost, &error);
    std::vector<uint8_t> again;
    if (g722loss::parse_loss_pattern(data, size, &again, nullptr) != ok) fail("pattern: result not repeatable");
    const auto want = expected_flags(data, size);
    if (!want.empty() && !ok) fail("pattern: a well-formed pattern was rejected");
    if (!ok) {
        if (error.empty()) fail("pattern: rejected without a message");
        return;
    }
    if (lost.empty()) fail("pattern: accepted with no frames");
    if (lost != again) fail("pattern: flags not repeatable");
    for (uint8_t flag : lost)
        if (flag > 1) fail("pattern: flag neither 0 nor 1");
    if (!want.empty() && lost != want) fail("pattern: flags differ from the pattern");
}

void check_spec(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    g722loss::LossSpec lossSpec;
    std::string error;
    const bool ok = g722loss::parse_loss_spec(text, &lossSpec, &error);
    g722loss::LossSpec again;
    if (g722loss::parse_loss_spec(text, &again, nullptr) != ok) fail("loss model: result not repeatable");
    if (!ok) {
        if (error.empty()) fail("loss model: rejected without a message");
        return;
    }
    using g722loss::LossKind;
    const std::vector<uint8_t> pattern{1, 0, 0, 1, 1};
    constexpr size_t kFrames = 257;
    switch (lossSpec.kind) {
    case LossKind::Random:
    case LossKind::Burst:
        if (!(lossSpec.percent >= 0.0 && lossSpec.percent <= 100.0)) fail("loss model: percent out of range");
        if (lossSpec.kind == LossKind::Burst && !(lossSpec.meanBurst >= 1.0)) fail("loss model: mean burst below 1");
        break;
    case LossKind::Every:
        if (lossSpec.period == 0) fail("loss model: period 0 accepted");
        break;
    case LossKind::Pattern:
        if (lossSpec.patternFile.empty()) fail("loss model: pattern without a file");
        break;
    case LossKind::None: fail("loss model: accepted without a kind");
    }
    const auto lost = g722loss::loss_flags(lossSpec, 12345, pattern, kFrames);
    if (lost.size() != kFrames) fail("channel: wrong number of flags");
    if (lost != g722loss::loss_flags(lossSpec, 12345, pattern, kFrames)) fail("channel: same seed, other losses");
    size_t count = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        if (lost[i] > 1) fail("channel: flag neither 0 nor 1");
        count += lost[i];
        if (lossSpec.kind == LossKind::Every && lost[i] != ((i + 1) % lossSpec.period == 0))
            fail("channel: every:N lost the wrong frames");
        if (lossSpec.kind == LossKind::Pattern && lost[i] != pattern[i % pattern.size()])
            fail("channel: pattern not repeated");
    }
    if (lossSpec.kind == LossKind::Random || lossSpec.kind == LossKind::Burst) {
        if (lossSpec.percent == 0.0 && count != 0) fail("channel: frames lost at 0 %");
        if (lossSpec.percent == 100.0 && count != kFrames) fail("channel: frames kept at 100 %");
    }
    // The burst statistics of these flags add up: every lost frame in exactly one burst.
    const auto stats = g722loss::burst_stats(lost);
    size_t inBursts = 0, bursts = 0;
    for (const auto &[length, number] : stats.histogram) {
        if (length == 0 || number == 0) fail("bursts: empty histogram entry");
        inBursts += length * number;
        bursts += number;
    }
    if (stats.lost != count || inBursts != count || stats.bursts != bursts) fail("bursts: counts do not add up");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        check_pattern(data + 1, size - 1);
    else
        check_spec(data + 1, size - 1);
    return 0;
}
