// SPDX-License-Identifier: Apache-2.0
// `g722 demo`: a generated speech-like signal round-tripped at 5 % bursty loss, with the
// reports and the page written beside the input and output WAVs.
#ifndef G722_CLI_DEMO_COMMAND_H
#define G722_CLI_DEMO_COMMAND_H

#include <string>

#include "roundtrip_command.h"

namespace CLI {
class App;
}

namespace g722cli {

class HelpFormatter;

struct DemoOptions {
    std::string outDir = ".";
    uint64_t seed = 1;
    std::string json;
    std::string report, plots;  // empty report: demo-report.html beside the WAVs
    bool quiet = false;
    OutputPolicy policy;
};

// The demo's loss: 5 % average loss in bursts of 2 frames on average.
constexpr const char *kDemoLoss = "burst:5:2";

// demo's command line: the options as given, read into `options` by read_demo_command.
struct DemoCommand {
    CLI::App *app = nullptr;
    DemoOptions options;
    std::string seed = "1";
};

void add_demo_command(CLI::App &app, DemoCommand *command);
// Checks and completes the options (quiet: the tool's own -q).
void read_demo_command(DemoCommand &command, bool quiet);

// Returns the exit status on success and throws CliError on failure.
int run_demo(const DemoOptions &options, const FrameObserver &observer = {});

}  // namespace g722cli

#endif
