// The tool's commands. Each returns the exit status on success and throws CliError on failure.
#ifndef G722_CLI_COMMANDS_H
#define G722_CLI_COMMANDS_H

#include <cstdint>
#include <string>

namespace g722cli {

struct EncodeOptions {
    std::string input, output;
    bool raw = false;  // input is headerless 16-bit little-endian PCM at 16 kHz
    bool quiet = false;
};

struct DecodeOptions {
    std::string input, output;
    int kbps = 64;
    int rate = 16000;
    std::string loss;  // loss model, empty for none
    uint64_t seed = 1;
    bool raw = false;  // output is headerless 16-bit little-endian PCM
    bool quiet = false;
};

struct RoundtripOptions {
    std::string input, output;
    int kbps = 64;
    std::string loss;
    uint64_t seed = 1;
    std::string json;  // file for the JSON report, "-" for stdout, empty for none
    std::string report, plots;  // HTML page and folder of pictures, empty for none
    bool raw = false;  // input and output are headerless 16-bit little-endian PCM at 16 kHz
    bool quiet = false;
};

struct DemoOptions {
    std::string outDir = ".";
    uint64_t seed = 1;
    std::string json;
    std::string report, plots;  // empty report: demo-report.html beside the WAVs
    bool quiet = false;
};

// The demo's loss: 5 % average loss in bursts of 2 frames on average.
constexpr const char *kDemoLoss = "burst:5:2";

int run_encode(const EncodeOptions &options);
int run_decode(const DecodeOptions &options);
int run_roundtrip(const RoundtripOptions &options);
int run_demo(const DemoOptions &options);

}  // namespace g722cli

#endif
