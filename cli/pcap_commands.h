// SPDX-License-Identifier: Apache-2.0
// The tool's capture commands: `streams`, `decode` of a pcap/pcapng capture and `encode` into
// a pcap of RTP packets. Each returns the exit status and throws CliError on failure.
#ifndef G722_CLI_PCAP_COMMANDS_H
#define G722_CLI_PCAP_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "decode_command.h"
#include "encode_command.h"

namespace g722cli {

struct StreamsOptions {
    std::string input;
    std::string json;  // file for the JSON list, "-" for stdout, empty for none
    int clockRate = 0;  // as in CaptureDecodeOptions
    bool quiet = false;
    OutputPolicy policy;
};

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

// Whether a decode input is a capture (by its content, its name .pcap/.pcapng, or as
// flagged) or an encode output is to be one (by its extension .pcap). An output named .pcapng
// is refused: libpcap writes pcap only.
bool is_capture_input(const std::string &path, bool flagged = false);
bool is_capture_output(const std::string &path);

int run_streams(const StreamsOptions &options);
int run_decode_capture(const DecodeOptions &decode, const CaptureDecodeOptions &options);
// One capture of a batch (`decode -o DIR`): decode.output is its output, every chosen stream to
// a file of its own when there are several; quiet. Returns the batch's line for it.
std::string decode_capture_in_batch(const DecodeOptions &decode, const CaptureDecodeOptions &options);
int run_encode_capture(const EncodeOptions &encode, const CaptureEncodeOptions &options);

}  // namespace g722cli

#endif
