// SPDX-License-Identifier: Apache-2.0
// `g722 decode CALL.pcap OUT --call N`: both directions of one call on one time axis, as a
// stereo file or two mono files, with the call's page. Its options are added to decode's
// command line.
#ifndef G722_CLI_CALL_DECODE_H
#define G722_CLI_CALL_DECODE_H

#include <cstddef>
#include <string>

#include "capture_decode.h"
#include "decode_command.h"

namespace CLI {
class App;
class Option;
}

namespace g722cli {

struct CallDecodeOptions {
    size_t call = 0;     // the call's number as `g722 calls` lists it; 0: not a call decode
    bool split = false;  // two mono files (OUT-caller, OUT-callee) instead of one stereo file
};

// The call options of decode's command line.
struct CallDecodeCommand {
    CallDecodeOptions options;
    CLI::Option *callOption = nullptr, *splitOption = nullptr;
};

void add_call_decode_options(CLI::App *decode, CallDecodeCommand *command);
// Decodes the call when decode's command line asks for one (an exit status); -1 otherwise.
// The stream selections of a single-stream decode are refused.
int run_call_decode_command(const CallDecodeCommand &command, const CaptureDecodeOptions &capture,
                            const DecodeOptions &decode);

// decode IN OUT --call N: left = what the caller received, right = what the callee received.
// The jitter buffer, --pt (for streams no description named) and --clock-rate come from
// capture.
int run_decode_call(const DecodeOptions &decode, const CaptureDecodeOptions &capture,
                    const CallDecodeOptions &options);

// The two files of --split: call.wav -> call-caller.wav and call-callee.wav.
std::string split_output(const std::string &output, bool caller);

}  // namespace g722cli

#endif
