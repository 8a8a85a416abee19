// SPDX-License-Identifier: Apache-2.0
// `g722 streams`: the RTP streams of a pcap or pcapng capture, one line of figures each, as
// text and JSON.
#ifndef G722_CLI_STREAMS_COMMAND_H
#define G722_CLI_STREAMS_COMMAND_H

#include "capture_support.h"

namespace CLI {
class App;
}

namespace g722cli {

class HelpFormatter;

using StreamsOptions = CaptureListOptions;

// streams' command line.
struct StreamsCommand {
    CLI::App *app = nullptr;
    StreamsOptions options;
};

void add_streams_command(CLI::App &app, HelpFormatter &help, StreamsCommand *command);
// Completes the options (quiet: the tool's own -q).
void read_streams_command(StreamsCommand &command, bool quiet);

// Returns the exit status on success and throws CliError on failure.
int run_streams(const StreamsOptions &options);

}  // namespace g722cli

#endif
