// SPDX-License-Identifier: Apache-2.0
// `g722 decode`: raw G.722 bytes in, audio out (resampled, through a simulated loss channel if
// asked); with -o DIR, several inputs. Capture inputs and --call are the capture and call
// commands'; they share this command's options.
#ifndef G722_CLI_DECODE_COMMAND_H
#define G722_CLI_DECODE_COMMAND_H

#include <cstdint>
#include <functional>
#include <string>

#include "batch.h"
#include "output_file.h"

namespace CLI {
class App;
}

namespace g722cli {

class HelpFormatter;

struct DecodeOptions {
    std::string input, output;
    int kbps = 64;
    int rate = 16000;
    std::string loss;  // loss model, empty for none
    uint64_t seed = 1;
    bool raw = false;  // output is headerless 16-bit little-endian PCM
    std::string format;  // output format by extension name for batch outputs ("" = wav)
    bool trimDelay = false;  // drop the codec's first kCodecDelay samples
    bool quiet = false;
    OutputPolicy policy;
};

// decode's command line: the options as given, read into `options` by read_decode_command.
struct DecodeCommand {
    CLI::App *app = nullptr;
    DecodeOptions options;
    FileArgs files;
    std::string mode = "64", rate = "16000", seed = "1";
};

void add_decode_command(CLI::App &app, HelpFormatter &help, DecodeCommand *command);
// Checks and completes the options (quiet: the tool's own -q); false for several inputs.
bool read_decode_command(DecodeCommand &command, bool quiet);

// Returns the exit status on success and throws CliError on failure; streams as run_encode.
int run_decode(const DecodeOptions &options);
// Each input to batch.outDir under its name with the output format's extension (see
// run_batch). captureJob, when set, decodes the inputs that isCapture says are captures
// (returning their summary line).
int run_decode_batch(const DecodeOptions &options, const BatchOptions &batch,
                     const std::function<bool(const std::string &)> &isCapture = {},
                     const std::function<std::string(const DecodeOptions &)> &captureJob = {});

}  // namespace g722cli

#endif
