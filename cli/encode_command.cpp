// SPDX-License-Identifier: Apache-2.0
#include "encode_command.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "codec.h"
#include "command_line.h"
#include "command_support.h"
#include "help_format.h"
#include "progress.h"

namespace g722cli {
namespace {

std::string encode_one(const EncodeOptions &o, Notes &notes, bool progressAllowed) {
    check_distinct(o.input, o.output, "output");
    AudioReader reader(o.input, o.raw, o.rawFormat, progressAllowed && !o.quiet);
    OutputFile out(o.output, o.policy);
    g722::Encoder encoder;
    const size_t expected = static_cast<size_t>(reader.seconds() * 100.0 + 1.0);
    Progress progress("encoding", expected,
                      progressAllowed && progress_wanted(o.quiet, reader.seconds()));

    constexpr size_t kBlockFrames = 64;
    std::vector<uint8_t> bytes(kBlockFrames * kFrameBytes);
    size_t used = 0, frames = 0, padding = 0;
    uint64_t samples = 0;
    int16_t pcm[kFrameSamples];
    for (;;) {
        size_t count = reader.read(pcm, kFrameSamples);
        if (count == 0) break;
        samples += count;
        if (count < kFrameSamples) padding = kFrameSamples - count;
        used += encoder.encode_frame(pcm, count, bytes.data() + used, bytes.size() - used);
        if (used == bytes.size()) {
            out.write_all(bytes.data(), used);
            used = 0;
        }
        progress.update(++frames);
        if (count < kFrameSamples) break;
    }
    out.write_all(bytes.data(), used);
    progress.complete();
    progress.finish();
    report_input(o.input, reader.info(), notes);
    report_padding(o.input, padding, notes);
    out.commit();
    return seconds_text(static_cast<size_t>(samples)) + ", " + std::to_string(frames) + " frames";
}

}  // namespace

void add_encode_command(CLI::App &app, HelpFormatter &help, EncodeCommand *c) {
    EncodeOptions &enc = c->options;
    CLI::App *encode = c->app = app.add_subcommand("encode", "encode audio into raw G.722 bytes");
    add_files(encode, &c->files,
              "IN: any audio libsndfile reads, any channels and rate (- for stdin); OUT: raw "
              "codec bytes, one per sample pair, 80 per 10 ms (- for stdout)", "a.wav -> DIR/a.g722");
    encode->add_flag("--raw", enc.raw,
                     "IN is headerless 16-bit little-endian PCM (also for a .raw or .pcm IN)");
    encode->add_option("--raw-rate", c->rawRate, "sample rate of raw IN in Hz")
        ->type_name("HZ")
        ->capture_default_str();
    encode->add_option("--raw-channels", c->rawChannels, "channels of raw IN (interleaved)")
        ->type_name("N")
        ->capture_default_str();
    add_policy(encode, &enc.policy, &enc.quiet);
    help.set_usage(encode, "Usage: g722 encode [OPTIONS] IN OUT\n"
                           "       g722 encode [OPTIONS] IN OUT.pcap\n"
                           "       g722 encode [OPTIONS] -o DIR IN...");
    encode->footer(std::string("Examples:\n"
                               "  g722 encode speech.wav speech.g722\n"
                               "  g722 encode --raw --raw-rate 8000 call.pcm call.g722\n"
                               "  sox in.mp3 -t wav - | g722 encode - - > out.g722\n"
                               "  g722 encode speech.wav speech.pcap --ptime 20 --loss random:3\n"
                               "  g722 encode -o coded -j 4 prompts/*.wav\n\n") +
                   kExitCodes);
}

bool read_encode_command(EncodeCommand &c, bool quiet) {
    EncodeOptions &enc = c.options;
    enc.quiet = enc.quiet || quiet;
    enc.rawFormat = raw_format(c.rawRate, c.rawChannels, enc.raw, c.files);
    return single_files(*c.app, c.files, &enc.input, &enc.output);
}

int run_encode(const EncodeOptions &o) {
    Notes notes(o.quiet, false);
    encode_one(o, notes, true);
    return 0;
}

int run_encode_batch(const EncodeOptions &options, const BatchOptions &batch) {
    return run_batch(batch, ".g722", options.quiet,
                     [&](const std::string &in, const std::string &out, Notes &notes) {
                         EncodeOptions o = options;
                         o.input = in;
                         o.output = out;
                         return encode_one(o, notes, false);
                     });
}

}  // namespace g722cli
