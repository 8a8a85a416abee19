// SPDX-License-Identifier: Apache-2.0
#include "command_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "codec.h"
#include "output_file.h"

namespace g722cli {

void note(bool quiet, const std::string &text) {
    if (!quiet) std::fprintf(stderr, "g722: %s\n", text.c_str());
}

void Notes::note(const std::string &text) {
    if (quiet_) return;
    if (batch_) kept_.push_back(text);
    else std::fprintf(stderr, "g722: %s\n", text.c_str());
}

void Notes::partial_frame(const std::string &text) {
    partialFrame_ = true;
    if (!batch_) note(text);
}

std::string seconds_text(size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(samples) / kCodecRate);
    return text;
}

std::string printf_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void check_distinct(const std::string &input, const std::string &output, const char *what) {
    // As cat refuses `cat IN >> IN`: the run would read its own output back without end.
    if (output == "-" && stdout_is_input(input))
        throw usage_error(shown(input, true) + ": standard output is the input file");
    if (same_file(input, output))
        throw usage_error(output + ": " + what + " is the same file as the input");
}

void flush_stdout() {
    if (std::fflush(stdout) != 0 && errno == EPIPE) broken_pipe();
    if (std::ferror(stdout))
        throw runtime_error(std::string("standard output: write failed: ") + std::strerror(errno));
}

Loss parse_loss(const std::string &text) {
    Loss loss;
    loss.text = text;
    if (text.empty()) return loss;
    std::string error;
    if (!g722loss::parse_loss_spec(text, &loss.lossSpec, &error))
        throw usage_error("--loss '" + text + "': " + error);
    return loss;
}

void load_pattern(Loss *loss) {
    if (loss->lossSpec.kind != g722loss::LossKind::Pattern) return;
    const std::string &file = loss->lossSpec.patternFile;
    std::vector<uint8_t> bytes = read_bytes(file, "loss pattern", false);
    std::string error;
    if (!g722loss::parse_loss_pattern(bytes.data(), bytes.size(), &loss->pattern, &error))
        throw runtime_error(file + ": bad loss pattern: " + error);
}

void report_input(const std::string &path, const InputInfo &info, Notes &notes) {
    const std::string name = shown(path, true);
    if (info.claimedFrames > info.sourceFrames) {
        const char *unit = info.channels > 1 ? " sample frames" : " samples";
        notes.note("warning: " + name + " is truncated: its header announces " +
                   std::to_string(info.claimedFrames) + unit + ", the file holds " +
                   std::to_string(info.sourceFrames) + "; coded those " +
                   std::to_string(info.sourceFrames));
    }
    if (info.channels > 1)
        notes.note(name + ": downmixed " + std::to_string(info.channels) + " channels to mono");
    if (info.rate != kCodecRate)
        notes.note(name + ": resampled from " + std::to_string(info.rate) + " Hz to 16000 Hz");
    if (info.converted)
        notes.note(name + ": converted " + info.sampleFormat + " samples to 16-bit");
    if (info.clipped > 0)
        notes.note(name + ": clipped " + std::to_string(info.clipped) +
                   " samples beyond full scale");
    if (info.oddByte)
        notes.note(name + (info.trailingBytes == 1
                               ? std::string(": ignored a trailing odd byte")
                               : ": ignored " + std::to_string(info.trailingBytes) +
                                     " trailing bytes that make no whole sample frame"));
}

void report_padding(const std::string &path, size_t padding, Notes &notes) {
    if (padding > 0)
        notes.note(shown(path, true) + ": padded the last frame with " + std::to_string(padding) +
                   " samples of silence");
}

void report_loss(const Loss &loss, const BurstCounter &counter, Notes &notes) {
    if (!loss.any()) return;
    g722loss::BurstStats stats = counter.stats();
    const size_t frames = counter.frames();
    char text[160];
    std::snprintf(text, sizeof text, "%zu of %zu frames lost (%.2f %%) in %zu bursts", stats.lost,
                  frames,
                  frames == 0 ? 0.0
                              : 100.0 * static_cast<double>(stats.lost) /
                                    static_cast<double>(frames),
                  stats.bursts);
    notes.note("--loss " + loss.text + ": " + text);
}

void OutputWindow::add(const int16_t *samples, size_t count) {
    uint64_t from = std::max(at_, begin_), to = std::min(at_ + count, end_);
    if (to > from) sink_(samples + (from - at_), static_cast<size_t>(to - from));
    at_ += count;
}

}  // namespace g722cli
