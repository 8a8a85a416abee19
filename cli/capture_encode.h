// SPDX-License-Identifier: Apache-2.0
// `g722 encode IN OUT.pcap`: the audio coded into RTP packets of any duration, some left out or
// delayed as asked, written as a pcap capture. Its options are added to encode's command line.
#ifndef G722_CLI_CAPTURE_ENCODE_H
#define G722_CLI_CAPTURE_ENCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "encode_command.h"

namespace CLI {
class App;
class Option;
}

namespace g722cli {

// Encoding into a capture: the input, output, --raw (with its rate and channels) and the output
// policy come from EncodeOptions.
struct CaptureEncodeOptions {
    int ptimeMs = 20;
    int payloadType = 9;
    std::string ssrc;  // empty: drawn from the seed
    std::string loss;  // packets left out, as --loss of decode
    double jitterMs = 0.0;
    uint64_t seed = 1;
};

// The capture options of encode's command line, as given.
struct CaptureEncodeCommand {
    CaptureEncodeOptions options;
    std::string seed = "1";
    std::vector<CLI::Option *> captureOnly;  // options that need a capture output
};

void add_capture_encode_options(CLI::App *encode, CaptureEncodeCommand *command);
// Encodes into a capture when encode's output is one (an exit status); -1 otherwise, after
// refusing the capture options.
int run_capture_encode_command(const CaptureEncodeCommand &command, const EncodeOptions &encode);

// Returns the exit status and throws CliError on failure.
int run_encode_capture(const EncodeOptions &encode, const CaptureEncodeOptions &options);

}  // namespace g722cli

#endif
