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

// A list command (read_capture_list_command completes its options).
using StreamsOptions = CaptureListOptions;
using StreamsCommand = CaptureListCommand;

void add_streams_command(CLI::App &app, HelpFormatter &help, StreamsCommand *command);

// Returns the exit status on success and throws CliError on failure.
int run_streams(const StreamsOptions &options);

}  // namespace g722cli

#endif
