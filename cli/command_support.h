// SPDX-License-Identifier: Apache-2.0
// What the tool's commands share: notes on stderr, how a path is named in a message, the
// checks that an output is not the input, the loss channel of --loss, and the output window
// that trims the codec delay and holds a decode to its input's length.
#ifndef G722_CLI_COMMAND_SUPPORT_H
#define G722_CLI_COMMAND_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio_io.h"
#include "cli_error.h"
#include "loss_model.h"
#include "quality_report.h"

namespace g722cli {

// One note on stderr, unless quiet.
void note(bool quiet, const std::string &text);

// Notes on stderr: printed at once for a single file; for a batch, kept and printed under the
// file's summary line, and the partial-frame note counted instead (said once at the end).
class Notes {
public:
    Notes(bool quiet, bool batch) : quiet_(quiet), batch_(batch) {}
    void note(const std::string &text);
    void partial_frame(const std::string &text);
    const std::vector<std::string> &kept() const { return kept_; }
    bool partial_frame_seen() const { return partialFrame_; }

private:
    bool quiet_, batch_;
    std::vector<std::string> kept_;
    bool partialFrame_ = false;
};

// "1.25 s": a duration in samples at 16 kHz.
std::string seconds_text(size_t samples);
// printf's text as a string, whatever its length.
std::string printf_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Throws a usage error when output is the input file (or "-" while stdout is the input).
void check_distinct(const std::string &input, const std::string &output, const char *what);

// Flushes stdout; a broken pipe ends the run as one, another failure throws.
void flush_stdout();

// The loss channel of a command: the parsed loss model and, for pattern:FILE, the file's flags.
struct Loss {
    std::string text;
    g722loss::LossSpec lossSpec;
    std::vector<uint8_t> pattern;
    bool any() const { return lossSpec.kind != g722loss::LossKind::None; }
};

// Parses --loss (a usage error when malformed); load_pattern then reads a pattern:FILE.
Loss parse_loss(const std::string &text);
void load_pattern(Loss *loss);

// The notes on what reading an input did to it (truncation, downmix, resampling, clipping ...),
// on the padding of its last frame, and on the frames a loss channel took.
void report_input(const std::string &path, const InputInfo &info, Notes &notes);
void report_padding(const std::string &path, size_t padding, Notes &notes);
void report_loss(const Loss &loss, const BurstCounter &counter, Notes &notes);

// Writes the samples of a decoded stream that fall in [begin, end) of its sample index: the
// codec's delay trimmed off the front, and the output held to the input's length.
class OutputWindow {
public:
    using Sink = std::function<void(const int16_t *, size_t)>;
    OutputWindow(uint64_t begin, Sink sink) : begin_(begin), sink_(std::move(sink)) {}
    void set_end(uint64_t end) { end_ = end; }
    void add(const int16_t *samples, size_t count);
    uint64_t position() const { return at_; }

private:
    uint64_t begin_, at_ = 0, end_ = UINT64_MAX;
    Sink sink_;
};

}  // namespace g722cli

#endif
