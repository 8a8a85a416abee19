// SPDX-License-Identifier: Apache-2.0
// The tool's call commands: `calls` (the calls of a capture, from its SIP signalling or by
// pairing reversed flows) and `decode CALL.pcap OUT --call N` (both directions of one call on
// one time axis, as a stereo file or two mono files). Each returns the exit status and throws
// CliError on failure.
#ifndef G722_CLI_CALL_COMMANDS_H
#define G722_CLI_CALL_COMMANDS_H

#include <cstddef>
#include <string>

#include "decode_command.h"
#include "pcap_commands.h"

namespace g722cli {

struct CallsOptions {
    std::string input;
    std::string json;   // file for the JSON list, "-" for stdout, empty for none
    int clockRate = 0;  // as in CaptureDecodeOptions
    bool quiet = false;
    OutputPolicy policy;
};

struct CallDecodeOptions {
    size_t call = 0;     // the call's number as `g722 calls` lists it; 0: not a call decode
    bool split = false;  // two mono files (OUT-caller, OUT-callee) instead of one stereo file
};

int run_calls(const CallsOptions &options);

// decode IN OUT --call N: left = what the caller received, right = what the callee received.
// The jitter buffer, --pt (for streams no description named) and --clock-rate come from
// capture; the stream selections of a single-stream decode are refused by the caller.
int run_decode_call(const DecodeOptions &decode, const CaptureDecodeOptions &capture,
                    const CallDecodeOptions &options);

// The two files of --split: call.wav -> call-caller.wav and call-callee.wav.
std::string split_output(const std::string &output, bool caller);

}  // namespace g722cli

#endif
