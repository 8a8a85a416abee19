// SPDX-License-Identifier: Apache-2.0
// Registers the call commands and options with the tool's command line, and dispatches to
// them. Included by main.cpp only.
#ifndef G722_CLI_CALL_CLI_H
#define G722_CLI_CALL_CLI_H

#include <CLI/CLI.hpp>

#include <string>

#include "call_commands.h"
#include "cli_error.h"
#include "pcap_cli.h"

namespace g722cli {

struct CallCli {
    CallsOptions calls;
    CallDecodeOptions decode;
    CLI::App *command = nullptr;
    CLI::Option *callOption = nullptr, *splitOption = nullptr;
};

inline void add_call_commands(CLI::App &app, CLI::App *decode, CallCli *c) {
    c->command = app.add_subcommand(
        "calls", "list the calls of a pcap or pcapng capture: from its SIP signalling, or by "
                 "pairing reversed RTP flows");
    c->command->add_option("CALL", c->calls.input, "capture file (pcap or pcapng)")
        ->required()
        ->type_name("");
    c->command->add_option("--json", c->calls.json,
                           "also write the list as JSON to this file (-: stdout)")
        ->type_name("FILE");
    c->command
        ->add_option("--clock-rate", c->calls.clockRate,
                     "the senders' RTP clock in Hz, 8000 or 16000 (default: found per stream)")
        ->check(CLI::IsMember({8000, 16000}).description(""))
        ->type_name("HZ");
    c->callOption =
        decode->add_option("--call", c->decode.call,
                           "decode call N, as g722 calls lists it, to one stereo WAV: left what "
                           "the caller received, right what the callee received (capture input only)")
            ->check(CLI::PositiveNumber.description(""))
            ->type_name("N");
    c->splitOption = decode->add_flag("--split", c->decode.split,
                                      "with --call: two mono files instead, OUT-caller.wav and "
                                      "OUT-callee.wav");
}

// Runs `decode --call` when asked for; -1 otherwise.
inline int run_call_decode(CallCli &c, CaptureCli &capture, const DecodeOptions &dec) {
    if (c.splitOption->count() > 0 && c.callOption->count() == 0)
        throw usage_error("--split applies with --call only");
    if (c.callOption->count() == 0) return -1;
    if (dec.input.empty()) throw usage_error("--call takes one capture and one OUT");
    if (!is_capture_input(dec.input, capture.decode.capture))
        throw usage_error("--call applies to a capture input (pcap or pcapng) only");
    if (!capture.decode.ssrc.empty() || !capture.decode.streams.empty() || !capture.decode.flow.empty())
        throw usage_error("--call chooses the streams itself: no --ssrc, --stream or --flow");
    if (dec.trimDelay) throw usage_error("--trim-delay applies to raw G.722 input only");
    return run_decode_call(dec, capture.decode, c.decode);
}

}  // namespace g722cli

#endif
