// SPDX-License-Identifier: Apache-2.0
// g722: encode, decode and round-trip audio files through the G.722 codec, with simulated
// packet loss and quality reports.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "call_decode.h"
#include "calls_command.h"
#include "capture_decode.h"
#include "capture_encode.h"
#include "cli_error.h"
#include "codec.h"
#include "command_line.h"
#include "decode_command.h"
#include "demo_command.h"
#include "encode_command.h"
#include "help_format.h"
#include "roundtrip_command.h"
#include "streams_command.h"

#ifndef G722_PACKAGE_VERSION
#define G722_PACKAGE_VERSION "unknown"
#endif

namespace {

using namespace g722cli;

// Every failure is one line on stderr.
int fail(int status, std::string message) {
    for (char &c : message)
        if (c == '\n' || c == '\r') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    std::fprintf(stderr, "g722: %s\n", message.c_str());
    return status;
}

// ---- parsing ----

constexpr const char *kCommands[] = {"encode", "decode", "roundtrip", "demo", "streams", "calls"};

// The first word that is not an option; it must name a command.
int command_index(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!word.empty() && word[0] == '-') continue;
        return i;
    }
    return 0;
}

bool is_command(const std::string &word) {
    for (const char *command : kCommands)
        if (word == command) return true;
    return false;
}

// A usage error inside a command: name the option the command does not have, if that is what
// went wrong, and point at the command's help.
std::string command_usage_message(const CLI::App &sub, const CLI::App &top, int from, int argc,
                                  char **argv, const std::string &fallback) {
    const std::string name = sub.get_name();
    for (int i = from; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9')) continue;
        std::string option = word.substr(0, word.find('='));
        if (option[1] != '-') option = option.substr(0, 2);
        if (!sub.get_option_no_throw(option) && !top.get_option_no_throw(option))
            return name + " has no " + option + "; see g722 " + name + " --help";
    }
    return fallback + "; see g722 " + name + " --help";
}

// The tool's own options and help, before its commands.
void add_tool_options(CLI::App &app, HelpFormatter &help, bool *quiet) {
    app.set_version_flag("-V,--version",
                         std::string("g722 ") + G722_PACKAGE_VERSION +
                             " (package version, as pkg-config and CMake report it)\n"
                             "codec library version " + library_version() +
                             " (G722_GetVer() = " + std::to_string(G722_GetVer()) + ")");
    app.require_subcommand(1);
    app.add_flag("-q,--quiet", *quiet, "print no notes and no progress bar on stderr");
    app.footer(std::string("Run g722 COMMAND --help for the options and examples of each "
                           "command.\n\n"
                           "Examples:\n"
                           "  g722 encode speech.wav speech.g722\n"
                           "  g722 decode speech.g722 out.wav --loss burst:5:2\n"
                           "  g722 roundtrip speech.flac out.wav --loss random:3\n"
                           "  g722 demo --out /tmp/demo\n"
                           "  g722 streams call.pcap\n"
                           "  g722 decode call.pcap call.wav --jitter-buffer 60\n\n") +
               kExitCodes);
    help.set_usage(&app, "Usage: g722 [-q] COMMAND [OPTIONS] ...\n       g722 --help | --version");
}

// The commands of the tool, each registered by its own file (the capture and call forms of
// encode and decode add their options to those commands).
struct Commands {
    EncodeCommand encode;
    DecodeCommand decode;
    RoundtripCommand roundtrip;
    DemoCommand demo;
    StreamsCommand streams;
    CallsCommand calls;
    CaptureDecodeCommand captureDecode;
    CaptureEncodeCommand captureEncode;
    CallDecodeCommand callDecode;

    void add(CLI::App &app, HelpFormatter &help);
    // Runs the command the command line chose (quiet: the tool's own -q).
    int run(bool quiet);
    // The command the command line chose, or null.
    const CLI::App *chosen() const;
};

void Commands::add(CLI::App &app, HelpFormatter &help) {
    add_encode_command(app, help, &encode);
    add_decode_command(app, help, &decode);
    add_roundtrip_command(app, help, &roundtrip);
    add_demo_command(app, &demo);
    add_streams_command(app, help, &streams);
    add_capture_decode_options(decode.app, &captureDecode);
    add_capture_encode_options(encode.app, &captureEncode);
    add_calls_command(app, help, &calls);
    add_call_decode_options(decode.app, &callDecode);
}

int Commands::run(bool quiet) {
    // A capture input (by content) or output (.pcap) of decode and encode goes to their
    // capture forms; their options are refused elsewhere.
    if (*streams.app) {
        read_capture_list_command(streams, quiet);
        return run_streams(streams.options);
    }
    if (*calls.app) {
        read_capture_list_command(calls, quiet);
        return run_calls(calls.options);
    }
    if (*encode.app) {
        const bool single = read_encode_command(encode, quiet);
        if (int status = run_capture_encode_command(captureEncode, encode.options); status >= 0)
            return status;
        if (!single) return run_encode_batch(encode.options, batch_of(encode.files));
        return run_encode(encode.options);
    }
    if (*decode.app) {
        const bool single = read_decode_command(decode, quiet);
        if (int status = run_call_decode_command(callDecode, captureDecode.options, decode.options);
            status >= 0)
            return status;
        if (int status = run_capture_decode_command(captureDecode, decode.options); status >= 0)
            return status;
        if (!single)
            return run_decode_batch_with_captures(captureDecode, decode.options,
                                                  batch_of(decode.files));
        return run_decode(decode.options);
    }
    if (*roundtrip.app) {
        if (!read_roundtrip_command(roundtrip, quiet))
            return run_roundtrip_batch(roundtrip.options, batch_of(roundtrip.files));
        return run_roundtrip(roundtrip.options);
    }
    if (*demo.app) {
        read_demo_command(demo, quiet);
        return run_demo(demo.options);
    }
    return fail(kExitUsage, "no command given; see g722 --help");
}

const CLI::App *Commands::chosen() const {
    for (const CLI::App *sub : {encode.app, decode.app, roundtrip.app, demo.app, streams.app, calls.app})
        if (*sub) return sub;
    return nullptr;
}

// A parse error as one line: an unknown command, an option the command does not have, or
// CLI11's message, each pointing at the help to read.
int parse_failure(const CLI::App &app, const CLI::ParseError &e, int argc, char **argv) {
    int at = command_index(argc, argv);
    if (at > 0 && !is_command(argv[at]))
        return fail(kExitUsage, std::string("unknown command '") + argv[at] +
                                    "' (expected encode, decode, roundtrip, demo, "
                                    "streams or calls; see g722 --help)");
    if (at > 0) {
        CLI::App *sub = app.get_subcommand(argv[at]);
        return fail(kExitUsage,
                    command_usage_message(*sub, app, at + 1, argc, argv, e.what()));
    }
    return fail(kExitUsage, std::string(e.what()) + "; see g722 --help");
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread starts, so that every thread inherits the blocked interrupts.
    install_interrupt_cleanup();
    auto help = std::make_shared<HelpFormatter>(help_width());
    CLI::App app{
        "G.722 wideband speech codec (16 kHz, 64/56/48 kbit/s) with packet-loss "
        "concealment: encode, decode and round-trip audio files, RTP captures in and out.",
        "g722"};
    app.formatter(help);
    bool quiet = false;
    add_tool_options(app, *help, &quiet);
    Commands commands;
    commands.add(app, *help);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        return parse_failure(app, e, argc, argv);
    }

    try {
        return commands.run(quiet);
    } catch (const CliError &e) {
        std::string message = e.what();
        if (e.status() == kExitUsage && message.find("--help") == std::string::npos) {
            if (const CLI::App *sub = commands.chosen())
                message += "; see g722 " + sub->get_name() + " --help";
        }
        return fail(e.status(), message);
    } catch (const std::exception &e) {
        return fail(kExitRuntime, e.what());
    }
}
