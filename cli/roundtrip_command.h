// SPDX-License-Identifier: Apache-2.0
// `g722 roundtrip`: audio through the encoder, a simulated loss channel and the decoder, with
// the quality report (text, JSON) and the HTML page; with -o DIR, several inputs. The demo is a
// round trip of a generated signal and uses the pieces declared here.
#ifndef G722_CLI_ROUNDTRIP_COMMAND_H
#define G722_CLI_ROUNDTRIP_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio_io.h"
#include "batch.h"
#include "command_support.h"
#include "output_file.h"
#include "quality_report.h"

namespace CLI {
class App;
}

namespace g722cli {

class HelpFormatter;
class PageOutputs;

struct RoundtripOptions {
    std::string input, output;
    int kbps = 64;
    std::string loss;
    uint64_t seed = 1;
    std::string json;  // file for the JSON report, "-" for stdout, empty for none
    std::string report, plots;  // HTML page and folder of pictures, empty for none
    bool raw = false;  // input and output are headerless 16-bit little-endian PCM
    RawFormat rawFormat;  // of raw input
    std::string format;   // output format by extension name for batch outputs ("" = wav)
    bool trimDelay = false;  // output lined up with the input, of the input's length
    bool quiet = false;
    OutputPolicy policy;
};

// roundtrip's command line: the options as given, read into `options` by
// read_roundtrip_command.
struct RoundtripCommand {
    CLI::App *app = nullptr;
    RoundtripOptions options;
    FileArgs files;
    std::string mode = "64", seed = "1", rawRate = "16000", rawChannels = "1";
};

void add_roundtrip_command(CLI::App &app, HelpFormatter &help, RoundtripCommand *command);
// Checks and completes the options (quiet: the tool's own -q); false for several inputs.
bool read_roundtrip_command(RoundtripCommand &command, bool quiet);

// Called with every frame of a round trip, in order (see FrameView in quality_report.h).
using FrameObserver = std::function<void(const FrameView &)>;

// Returns the exit status on success and throws CliError on failure; streams as run_encode.
int run_roundtrip(const RoundtripOptions &options, const FrameObserver &observer = {});
// Each input to batch.outDir under its name with the output format's extension, one line each
// with its SNR (see run_batch); --json, --report and --plots take one input.
int run_roundtrip_batch(const RoundtripOptions &options, const BatchOptions &batch);

using SampleSource = std::function<size_t(int16_t *, size_t)>;

// Encodes what the source gives, passes the frames through the loss channel, decodes with and
// without the losses, measures, and writes the decoded signal (the input's length; with trim,
// from the codec delay on) into sink. The report's figure fields are filled.
Report round_trip(const SampleSource &source, double seconds, int kbps, const Loss &loss,
                  uint64_t seed, bool trim, bool showProgress,
                  const std::function<void(const int16_t *, size_t)> &sink,
                  const FrameObserver &observer, size_t *padding);

// The JSON report, to a file through a temporary (null for none or for "-", stdout).
std::unique_ptr<OutputFile> prepare_json(const std::string &path, const Report &report,
                                         OutputPolicy policy);
// The text report goes to stdout, or to stderr when stdout carries the JSON report or the
// audio.
void print_reports(const Report &report, const std::string &json, bool audioOnStdout,
                   bool quiet);
// The observer of a round trip that also feeds the page's collector, frame by frame.
FrameObserver with_page(PageOutputs &pages, int kbps, const FrameObserver &observer);

}  // namespace g722cli

#endif
