// SPDX-License-Identifier: Apache-2.0
#include "roundtrip_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli_error.h"
#include "codec.h"
#include "command_line.h"
#include "help_format.h"
#include "page_outputs.h"
#include "progress.h"

namespace g722cli {
namespace {

Report roundtrip_one(const RoundtripOptions &o, Notes &notes, bool progressAllowed,
                     const FrameObserver &observer) {
    Loss loss = parse_loss(o.loss);
    OutFormat format = output_format(o.output, o.raw, o.format);
    check_distinct(o.input, o.output, "output");
    if (o.output == "-" && o.json == "-")
        throw usage_error("--json -: standard output already carries the audio (OUT is -)");
    if (!o.json.empty() && o.json != "-") {
        check_distinct(o.input, o.json, "--json file");
        if (same_file(o.output, o.json))
            throw usage_error(o.json + ": --json file is the same file as the output");
    }
    PageOutputs pages(o.report, o.plots, {o.input, o.output, o.json}, o.policy);
    AudioReader reader(o.input, o.raw, o.rawFormat, progressAllowed && !o.quiet);
    load_pattern(&loss);

    OutputFile out(o.output, o.policy);
    AudioWriter writer(out, kCodecRate, format);
    size_t padding = 0;
    Report report = round_trip(
        [&](int16_t *s, size_t n) { return reader.read(s, n); }, reader.seconds(), o.kbps, loss,
        o.seed, o.trimDelay, progressAllowed && progress_wanted(o.quiet, reader.seconds()),
        [&](const int16_t *s, size_t n) { writer.write(s, n); },
        with_page(pages, o.kbps, observer), &padding);
    writer.finish();
    report_input(o.input, reader.info(), notes);
    report.input = shown(o.input, true);
    report.output = shown(o.output, false);

    // All outputs are complete before any replaces what was there.
    std::unique_ptr<OutputFile> json = prepare_json(o.json, report, o.policy);
    pages.prepare(report, report.input + " through G.722 at " + std::to_string(o.kbps) +
                              " kbit/s");
    out.commit();
    if (json) json->commit();
    pages.commit();
    return report;
}

std::string batch_summary(const Report &r) {
    char text[200];
    std::snprintf(text, sizeof text, "%s, SNR %.2f dB", seconds_text(r.samples).c_str(),
                  r.decoded.snrDb);
    std::string out = text;
    if (!r.lossSpec.empty())
        out += ", " + std::to_string(r.bursts.lost) + " of " + std::to_string(r.frames) +
               " frames lost";
    return out;
}

}  // namespace

Report round_trip(const SampleSource &source, double seconds, int kbps, const Loss &loss,
                  uint64_t seed, bool trim, bool showProgress,
                  const std::function<void(const int16_t *, size_t)> &sink,
                  const FrameObserver &observer, size_t *padding) {
    const g722::Mode mode = g722::mode_for_kbps(kbps).value_or(g722::Mode::k64);
    RoundtripAnalysis analysis(measure_codec_delay(mode));
    g722loss::LossChannel channel(loss.lossSpec, seed, loss.pattern);
    g722::Encoder encoder;
    g722::Decoder lossFreeDecoder;
    std::unique_ptr<g722::Decoder> lossyDecoder;
    if (loss.any()) lossyDecoder = std::make_unique<g722::Decoder>();
    OutputWindow window(trim ? kCodecDelay : 0, sink);
    Progress progress("coding", static_cast<size_t>(seconds * 100.0 + 1.0), showProgress);

    int16_t input[kFrameSamples], lossFree[kFrameSamples], lossy[kFrameSamples];
    uint8_t code[kFrameBytes];
    uint64_t samples = 0;
    size_t last = kFrameSamples;
    for (size_t f = 0;; ++f) {
        size_t count = source(input, kFrameSamples);
        if (count == 0) break;
        samples += count;
        last = count;
        std::fill(input + count, input + kFrameSamples, int16_t(0));
        encoder.encode(input, kFrameSamples, code, kFrameBytes);
        const bool lost = channel.next_lost();
        lossFreeDecoder.decode_frame(code, kFrameBytes, false, lossFree, kFrameSamples, mode);
        const int16_t *decoded = lossFree;
        if (lossyDecoder) {
            lossyDecoder->decode_frame(code, kFrameBytes, lost, lossy, kFrameSamples, mode);
            decoded = lossy;
        }

        // The frame, with every signal of it: the place for per-frame observers.
        FrameView frame;
        frame.index = f;
        frame.count = count;
        frame.input = input;
        frame.lossFree = lossFree;
        frame.decoded = decoded;
        frame.lost = lost;
        analysis.add(frame);
        if (observer) observer(frame);

        window.set_end(samples + (trim ? kCodecDelay : 0));
        window.add(decoded, kFrameSamples);
        progress.update(f + 1);
        if (count < kFrameSamples) break;
    }
    if (samples == 0) throw runtime_error("empty input (no audio samples)");
    if (trim && kFrameSamples - last < static_cast<size_t>(kCodecDelay)) {
        // The delayed tail of the input lies in the next frame: code one of silence (never
        // lost) to bring it out.
        std::fill(std::begin(input), std::end(input), int16_t(0));
        encoder.encode(input, kFrameSamples, code, kFrameBytes);
        g722::Decoder &decoder = lossyDecoder ? *lossyDecoder : lossFreeDecoder;
        decoder.decode_frame(code, kFrameBytes, false, lossy, kFrameSamples, mode);
        window.add(lossy, kFrameSamples);
    }
    progress.complete();
    progress.finish();
    *padding = kFrameSamples - last;
    Report report;
    report.kbps = kbps;
    report.lossSpec = loss.any() ? loss.text : "";
    report.seed = seed;
    analysis.finish(&report);
    return report;
}

std::unique_ptr<OutputFile> prepare_json(const std::string &path, const Report &report,
                                         OutputPolicy policy) {
    if (path.empty() || path == "-") return nullptr;
    auto file = std::make_unique<OutputFile>(path, policy);
    std::string text = format_json(report);
    file->write_all(text.data(), text.size());
    return file;
}

void print_reports(const Report &report, const std::string &json, bool audioOnStdout,
                   bool quiet) {
    if (json == "-") {
        if (!quiet) std::fputs(format_text(report).c_str(), stderr);
        std::fputs(format_json(report).c_str(), stdout);
    } else if (audioOnStdout) {
        std::fputs(format_text(report).c_str(), stderr);
    } else {
        std::fputs(format_text(report).c_str(), stdout);
    }
    flush_stdout();
}

FrameObserver with_page(PageOutputs &pages, int kbps, const FrameObserver &observer) {
    if (!pages.begin(measure_codec_delay(g722::mode_for_kbps(kbps).value_or(g722::Mode::k64)))) return observer;
    return [&pages, observer](const FrameView &frame) {
        pages.add_frame(frame);
        if (observer) observer(frame);
    };
}

void add_roundtrip_command(CLI::App &app, HelpFormatter &help, RoundtripCommand *c) {
    RoundtripOptions &rt = c->options;
    CLI::App *roundtrip = c->app = app.add_subcommand(
        "roundtrip", "encode, pass through the loss channel, decode, and report the quality");
    add_files(roundtrip, &c->files,
              "IN: any audio libsndfile reads (- for stdin); OUT: the decoded audio at 16 kHz, " +
                  output_formats_help() + ", the text report then on stderr", "a.wav -> DIR/a.wav, or the --format extension");
    roundtrip->add_option("--mode", c->mode, "decoding rate in kbit/s: 64, 56 or 48")
        ->type_name("KBPS")
        ->capture_default_str();
    roundtrip->add_option("--loss", rt.loss, kLossHelp)->type_name("MODEL");
    roundtrip->add_option("--seed", c->seed, kSeedHelp)->capture_default_str()->type_name("N");
    roundtrip->add_option("--json", rt.json, kJsonHelp)->type_name("FILE");
    roundtrip->add_option("--report", rt.report, kReportHelp)->type_name("FILE.html");
    roundtrip->add_option("--plots", rt.plots, kPlotsHelp)->type_name("DIR");
    roundtrip->add_flag("--raw", rt.raw,
                        "IN and OUT are headerless 16-bit little-endian PCM (OUT at 16 kHz)");
    roundtrip->add_option("--raw-rate", c->rawRate, "sample rate of raw IN in Hz")
        ->type_name("HZ")
        ->capture_default_str();
    roundtrip->add_option("--raw-channels", c->rawChannels, "channels of raw IN (interleaved)")
        ->type_name("N")
        ->capture_default_str();
    roundtrip->add_option("--format", rt.format,
                          "the output format by extension for -o DIR and for OUT -, e.g. au or flac (wav)")
        ->type_name("EXT");
    roundtrip->add_flag("--trim-delay", rt.trimDelay,
                        trim_delay_help() + "; OUT keeps the input's length");
    add_policy(roundtrip, &rt.policy, &rt.quiet);
    help.set_usage(roundtrip, "Usage: g722 roundtrip [OPTIONS] IN OUT\n"
                              "       g722 roundtrip [OPTIONS] -o DIR IN...");
    roundtrip->footer(std::string("Examples:\n"
                                  "  g722 roundtrip speech.wav out.wav\n"
                                  "  g722 roundtrip speech.flac out.wav --loss random:3 --json r.json\n"
                                  "  g722 roundtrip speech.wav - --loss burst:5:2 | aplay\n"
                                  "  g722 roundtrip speech.wav out.wav --loss burst:5:2 --report r.html\n"
                                  "  g722 roundtrip -o out -j 4 --loss every:20 prompts/*.wav\n\n") +
                      kExitCodes);
}

bool read_roundtrip_command(RoundtripCommand &c, bool quiet) {
    RoundtripOptions &rt = c.options;
    rt.quiet = rt.quiet || quiet;
    rt.kbps = parse_kbps(c.mode);
    rt.seed = parse_seed(c.seed);
    rt.rawFormat = raw_format(c.rawRate, c.rawChannels, rt.raw, c.files);
    return single_files(*c.app, c.files, &rt.input, &rt.output);
}

int run_roundtrip(const RoundtripOptions &o, const FrameObserver &observer) {
    Notes notes(o.quiet, false);
    Report report = roundtrip_one(o, notes, true, observer);
    print_reports(report, o.json, o.output == "-", o.quiet);
    return 0;
}

int run_roundtrip_batch(const RoundtripOptions &options, const BatchOptions &batch) {
    parse_loss(options.loss);
    if (!options.json.empty())
        throw usage_error("--json takes one input; with -o DIR each input gets a summary line");
    if (!options.report.empty() || !options.plots.empty())
        throw usage_error(std::string(options.report.empty() ? "--plots" : "--report") +
                          " takes one input; with -o DIR each input gets a summary line");
    return run_batch(batch, batch_extension(options.format, options.raw), options.quiet,
                     [&](const std::string &in, const std::string &out, Notes &notes) {
                         RoundtripOptions o = options;
                         o.input = in;
                         o.output = out;
                         return batch_summary(roundtrip_one(o, notes, false, {}));
                     });
}

}  // namespace g722cli
