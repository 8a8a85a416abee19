// SPDX-License-Identifier: Apache-2.0
// `g722 encode`: audio in, raw G.722 bytes out (one byte per sample pair, 80 per 10 ms); with
// -o DIR, several inputs. The capture output (OUT.pcap) is the capture commands'.
#ifndef G722_CLI_ENCODE_COMMAND_H
#define G722_CLI_ENCODE_COMMAND_H

#include <string>

#include "audio_io.h"
#include "batch.h"
#include "output_file.h"

namespace CLI {
class App;
}

namespace g722cli {

class HelpFormatter;

struct EncodeOptions {
    std::string input, output;
    bool raw = false;  // input is headerless 16-bit little-endian PCM (rawFormat)
    RawFormat rawFormat;
    bool quiet = false;
    OutputPolicy policy;
};

// encode's command line: the options as given, read into `options` by read_encode_command.
struct EncodeCommand {
    CLI::App *app = nullptr;
    EncodeOptions options;
    FileArgs files;
    std::string rawRate = "16000", rawChannels = "1";
};

void add_encode_command(CLI::App &app, HelpFormatter &help, EncodeCommand *command);
// Checks and completes the options (quiet: the tool's own -q); false for several inputs.
bool read_encode_command(EncodeCommand &command, bool quiet);

// Each returns the exit status on success and throws CliError on failure; the input is read,
// coded and written in blocks, so memory does not grow with its length. "-" names standard
// input or output.
int run_encode(const EncodeOptions &options);
// Each input to batch.outDir under its name with .g722 (see run_batch).
int run_encode_batch(const EncodeOptions &options, const BatchOptions &batch);

}  // namespace g722cli

#endif
