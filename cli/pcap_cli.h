// SPDX-License-Identifier: Apache-2.0
// Registers the capture commands and options with the tool's command line, and dispatches to
// them. Included by main.cpp only.
#ifndef G722_CLI_PCAP_CLI_H
#define G722_CLI_PCAP_CLI_H

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_error.h"
#include "pcap_commands.h"

namespace g722cli {

struct CaptureCli {
    StreamsOptions streams;
    CaptureDecodeOptions decode;
    CaptureEncodeOptions encode;
    std::string encodeSeed = "1";
    CLI::App *streamsCommand = nullptr;
    std::vector<CLI::Option *> decodeOnly, encodeOnly;  // options that need a capture
};

inline void add_capture_commands(CLI::App &app, CLI::App *encode, CLI::App *decode,
                                 CaptureCli *c) {
    c->streamsCommand = app.add_subcommand(
        "streams", "list the RTP streams of a pcap or pcapng capture");
    c->streamsCommand->add_option("CALL", c->streams.input, "capture file (pcap or pcapng)")
        ->required()
        ->type_name("");
    c->streamsCommand->add_option("--json", c->streams.json,
                                  "also write the list as JSON to this file (-: stdout)")
        ->type_name("FILE");
    c->streamsCommand
        ->add_option("--clock-rate", c->streams.clockRate,
                     "the senders' RTP clock in Hz, 8000 or 16000 (default: found per stream)")
        ->check(CLI::IsMember({8000, 16000}).description(""))
        ->type_name("HZ");

    decode->description(decode->get_description() +
                        " (or an RTP capture, pcap or pcapng, recognised by content)");
    encode->description(encode->get_description() + " (or, for OUT.pcap, into RTP packets)");
    const char *captureNote = " (capture input only)";
    decode->add_flag("--capture", c->decode.capture,
                     "IN is a pcap or pcapng capture whatever its name (a pipe, -)");
    c->decodeOnly = {
        decode->add_option("--ssrc", c->decode.ssrc,
                           std::string("decode the stream with this SSRC (hex 0x... or decimal)") +
                               captureNote)
            ->type_name("X"),
        decode->add_option("--stream", c->decode.streams,
                           std::string("decode the streams with these numbers, as g722 streams "
                                       "lists them (1,3 or repeated)") + captureNote)
            ->delimiter(',')
            ->check(CLI::PositiveNumber.description(""))
            ->type_name("N"),
        decode->add_option("--flow", c->decode.flow,
                           std::string("decode the streams of this flow: SRC:PORT-DST:PORT "
                                       "([IPv6]:PORT)") + captureNote)
            ->type_name("FLOW"),
        decode->add_option("--pt", c->decode.payloadType,
                           std::string("RTP payload type of the G.722 stream, 0 to 127 (default 9)") + captureNote)
            ->check(CLI::Range(0, 127).description(""))
            ->type_name("N"),
        decode->add_option("--jitter-buffer", c->decode.jitterBuffer,
                           std::string("simulate a receiver's jitter buffer: fixed delay in ms, "
                                       "or adaptive; late packets count as lost") + captureNote)
            ->type_name("MS|adaptive"),
        decode->add_option("--json", c->decode.json,
                           std::string("also write the stream report as JSON to this file "
                                       "(-: JSON on stdout, the text report on stderr)") + captureNote)
            ->type_name("FILE"),
        decode->add_option("--clock-rate", c->decode.clockRate,
                           std::string("the sender's RTP clock in Hz, 8000 (as RFC 3551 has it) "
                                       "or 16000 (default: found per stream)") + captureNote)
            ->check(CLI::IsMember({8000, 16000}).description(""))
            ->type_name("HZ"),
        decode->add_flag("--all", c->decode.all,
                         std::string("decode every stream to a file of its own, OUT's name "
                                     "followed by the SSRC") + captureNote),
        decode->add_option("--report", c->decode.report,
                           std::string("the HTML quality page: packet timeline and decoded signal "
                                       "(with --all one per stream, named as the WAVs)") +
                               captureNote)
            ->type_name("FILE.html"),
        decode->add_option("--plots", c->decode.plots,
                           std::string("write the waveform (SVG) and spectrogram (PNG) into this "
                                       "folder (with --all one per stream, named as the WAVs)") +
                               captureNote)
            ->type_name("DIR"),
    };
    c->encodeOnly = {
        encode->add_option("--ptime", c->encode.ptimeMs,
                           "packet duration in ms, 1 to 200 (any, not only whole frames; default 20)")
            ->check(CLI::Range(1, 200).description(""))
            ->type_name("MS"),
        encode->add_option("--pt", c->encode.payloadType, "RTP payload type, 0 to 127 (default 9)")
            ->check(CLI::Range(0, 127).description(""))
            ->type_name("N"),
        encode->add_option("--ssrc", c->encode.ssrc, "SSRC (hex 0x... or decimal; default from --seed)")
            ->type_name("X"),
        encode->add_option("--loss", c->encode.loss,
                           "packets left out, by the loss models of decode --loss, per packet")
            ->type_name("MODEL"),
        encode->add_option("--jitter", c->encode.jitterMs,
                           "arrival times delayed by 0..MS ms at random (reordering when more "
                           "than --ptime)")
            ->check(CLI::Range(0.0, 10000.0).description(""))
            ->type_name("MS"),
        encode->add_option("--seed", c->encodeSeed, "seed of the loss, jitter, SSRC, sequence and "
                                                    "timestamp generators (a whole number)")
            ->capture_default_str()
            ->type_name("N"),
    };
    for (CLI::Option *option : c->encodeOnly) option->description(option->get_description() + " (.pcap output only)");
}

// Runs a capture command when the command line asks for one; -1 otherwise.
inline int run_capture_commands(CaptureCli &c, CLI::App *encode, CLI::App *decode,
                                const EncodeOptions &enc, const DecodeOptions &dec, bool quiet) {
    auto given = [](const std::vector<CLI::Option *> &options) -> std::string {
        for (CLI::Option *option : options)
            if (option->count() > 0) return option->get_name();
        return "";
    };
    if (*c.streamsCommand) {
        c.streams.quiet = c.streams.quiet || quiet;
        return run_streams(c.streams);
    }
    if (*encode) {
        if (is_capture_output(enc.output)) {
            const std::string &text = c.encodeSeed;
            bool digits = !text.empty() && text.size() <= 20;
            for (char ch : text) digits = digits && ch >= '0' && ch <= '9';
            errno = 0;
            if (digits) c.encode.seed = std::strtoull(text.c_str(), nullptr, 10);
            if (!digits || errno == ERANGE)
                throw usage_error("--seed: '" + text +
                                  "' is not a whole number from 0 to 18446744073709551615");
            return run_encode_capture(enc, c.encode);
        }
        std::string option = given(c.encodeOnly);
        if (!option.empty())
            throw usage_error(option + " applies to a capture output (OUT.pcap) only");
    }
    if (*decode) {
        if (dec.input.empty()) return -1;  // several inputs: run_decode_batch_with_captures
        if (is_capture_input(dec.input, c.decode.capture)) {
            if (dec.trimDelay)
                throw usage_error("--trim-delay applies to raw G.722 input only");
            return run_decode_capture(dec, c.decode);
        }
        std::string option = given(c.decodeOnly);
        if (!option.empty())
            throw usage_error(option + " applies to a capture input (pcap or pcapng) only");
    }
    return -1;
}

// decode -o DIR IN...: captures among the inputs are decoded as captures (every stream, or the
// chosen ones), one line each; the capture options need one capture at least.
inline int run_decode_batch_with_captures(CaptureCli &c, const DecodeOptions &dec,
                                          const BatchOptions &batch) {
    bool anyCapture = false;
    for (const std::string &input : batch.inputs)
        anyCapture = anyCapture || (input != "-" && is_capture_input(input, c.decode.capture));
    if (!anyCapture) {
        for (CLI::Option *option : c.decodeOnly)
            if (option->count() > 0)
                throw usage_error(option->get_name() + " applies to a capture input (pcap or pcapng) only");
    } else if (dec.trimDelay) {
        throw usage_error("--trim-delay applies to raw G.722 input only");
    }
    const CaptureDecodeOptions options = c.decode;
    return run_decode_batch(
        dec, batch,
        [&](const std::string &input) { return is_capture_input(input, options.capture); },
        [&](const DecodeOptions &one) { return decode_capture_in_batch(one, options); });
}

}  // namespace g722cli

#endif
