// SPDX-License-Identifier: Apache-2.0
// `g722 decode` of a pcap or pcapng capture: the streams chosen, played out through a simulated
// receiver (its jitter buffer) and decoded into one file, or one file per stream, with the
// stream reports and the page. Its options are added to decode's command line.
#ifndef G722_CLI_CAPTURE_DECODE_H
#define G722_CLI_CAPTURE_DECODE_H

#include <cstddef>
#include <string>
#include <vector>

#include "batch.h"
#include "decode_command.h"
#include "playout.h"

namespace CLI {
class App;
class Option;
}

namespace g722cli {

// Decoding a capture: the selection, the jitter buffer and the report. The input, output,
// --mode, --rate, --raw, --format and the output policy come from DecodeOptions; OUT "-" is
// standard output (the text report then on stderr).
struct CaptureDecodeOptions {
    std::string ssrc;          // empty: any
    std::vector<size_t> streams;  // stream numbers as `g722 streams` lists them; empty: any
    std::string flow;          // "SRC:PORT-DST:PORT"; empty: any
    int payloadType = -1;      // -1: 9
    std::string jitterBuffer;  // empty: none; "MS" or "adaptive"
    std::string json;
    bool all = false;          // every stream to a file of its own
    std::string report, plots;  // HTML page and folder of pictures (per stream with --all)
    bool capture = false;       // the input is a capture whatever its name (a pipe, -)
    int clockRate = 0;          // the senders' RTP clock, 8000 or 16000; 0: found per stream
};

// The capture options of decode's command line.
struct CaptureDecodeCommand {
    CaptureDecodeOptions options;
    std::vector<CLI::Option *> captureOnly;  // options that need a capture input
};

void add_capture_decode_options(CLI::App *decode, CaptureDecodeCommand *command);
// Decodes the capture when decode's single input is one (an exit status); -1 otherwise, after
// refusing the capture options.
int run_capture_decode_command(const CaptureDecodeCommand &command, const DecodeOptions &decode);
// decode -o DIR IN...: captures among the inputs are decoded as captures (every stream, or the
// chosen ones), one line each; the capture options need one capture at least.
int run_decode_batch_with_captures(const CaptureDecodeCommand &command, const DecodeOptions &decode,
                                   const BatchOptions &batch);

// The playout the options ask for: payload type, clock rate and jitter buffer.
g722rtp::PlayoutOptions playout_options(const CaptureDecodeOptions &options);

// Each returns the exit status and throws CliError on failure.
int run_decode_capture(const DecodeOptions &decode, const CaptureDecodeOptions &options);
// One capture of a batch (`decode -o DIR`): decode.output is its output, every chosen stream to
// a file of its own when there are several; quiet. Returns the batch's line for it.
std::string decode_capture_in_batch(const DecodeOptions &decode, const CaptureDecodeOptions &options);

}  // namespace g722cli

#endif
