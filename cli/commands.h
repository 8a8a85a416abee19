// SPDX-License-Identifier: Apache-2.0
// The tool's commands. Each returns the exit status on success and throws CliError on failure.
// Every command streams: the input is read, coded and written in blocks, so memory does not
// grow with its length. "-" names standard input or output.
#ifndef G722_CLI_COMMANDS_H
#define G722_CLI_COMMANDS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio_io.h"
#include "output_file.h"

namespace g722cli {

struct FrameView;

struct EncodeOptions {
    std::string input, output;
    bool raw = false;  // input is headerless 16-bit little-endian PCM (rawFormat)
    RawFormat rawFormat;
    bool quiet = false;
    OutputPolicy policy;
};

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

struct DemoOptions {
    std::string outDir = ".";
    uint64_t seed = 1;
    std::string json;
    std::string report, plots;  // empty report: demo-report.html beside the WAVs
    bool quiet = false;
    OutputPolicy policy;
};

// Several inputs in one call: outputs in outDir under derived names, `jobs` at a time.
struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outDir;
    int jobs = 1;
};

// The demo's loss: 5 % average loss in bursts of 2 frames on average.
constexpr const char *kDemoLoss = "burst:5:2";

// Called with every frame of a round trip, in order (see FrameView in report.h).
using FrameObserver = std::function<void(const FrameView &)>;

int run_encode(const EncodeOptions &options);
int run_decode(const DecodeOptions &options);
int run_roundtrip(const RoundtripOptions &options, const FrameObserver &observer = {});
int run_demo(const DemoOptions &options, const FrameObserver &observer = {});

// Each input to outDir, one summary line per input on stdout (an error line on stderr for a
// failed one); returns 1 when any failed, after doing all the others. The output names: the
// input's name with .g722 (encode) or the output format's extension (decode, roundtrip).
int run_encode_batch(const EncodeOptions &options, const BatchOptions &batch);
// captureJob, when set, decodes the inputs that isCapture says are captures (returning their
// summary line).
int run_decode_batch(const DecodeOptions &options, const BatchOptions &batch,
                     const std::function<bool(const std::string &)> &isCapture = {},
                     const std::function<std::string(const DecodeOptions &)> &captureJob = {});
int run_roundtrip_batch(const RoundtripOptions &options, const BatchOptions &batch);

}  // namespace g722cli

#endif
