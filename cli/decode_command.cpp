// SPDX-License-Identifier: Apache-2.0
#include "decode_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio_io.h"
#include "cli_error.h"
#include "codec.h"
#include "command_line.h"
#include "command_support.h"
#include "help_format.h"
#include "input_kind.h"
#include "progress.h"

namespace g722cli {
namespace {

// Streams decoded 16 kHz samples into the writer, resampled to `rate`.
class RateSink {
public:
    RateSink(AudioWriter &writer, int rate) : writer_(writer) {
        if (rate != kCodecRate) resampler_ = std::make_unique<Resampler16>(kCodecRate, rate);
    }
    void add(const int16_t *samples, size_t count) {
        if (!resampler_) {
            writer_.write(samples, count);
            return;
        }
        out_.clear();
        resampler_->process(samples, count, &out_);
        writer_.write(out_.data(), out_.size());
    }
    size_t finish() {
        if (!resampler_) return 0;
        out_.clear();
        resampler_->finish(&out_);
        writer_.write(out_.data(), out_.size());
        return resampler_->clipped();
    }

private:
    AudioWriter &writer_;
    std::unique_ptr<Resampler16> resampler_;
    std::vector<int16_t> out_;
};

std::string decode_one(const DecodeOptions &o, Notes &notes, bool progressAllowed) {
    Loss loss = parse_loss(o.loss);
    OutFormat format = output_format(o.output, o.raw, o.format);
    check_distinct(o.input, o.output, "output");
    ByteReader in(o.input);
    uint8_t code[kFrameBytes];
    size_t count = in.read(code, kFrameBytes);
    if (count == 0) throw runtime_error(shown(o.input, true) + ": empty input (0 bytes)");
    // Hook for other kinds of input: check_decode_input refuses what is not raw G.722.
    check_decode_input(o.input, sniff_input(code, count));
    load_pattern(&loss);

    OutputFile out(o.output, o.policy);
    AudioWriter writer(out, o.rate, format);
    RateSink sink(writer, o.rate);
    OutputWindow window(o.trimDelay ? kCodecDelay : 0,
                        [&](const int16_t *s, size_t n) { sink.add(s, n); });
    g722::Decoder decoder;
    const g722::Mode mode = g722::mode_for_kbps(o.kbps).value_or(g722::Mode::k64);
    g722loss::LossChannel channel(loss.lossSpec, o.seed, loss.pattern);
    BurstCounter bursts;
    const double seconds = in.size() > 0 ? static_cast<double>(in.size()) / 8000.0 : 0.0;
    Progress progress("decoding", static_cast<size_t>(std::max<int64_t>(in.size(), 0)) / kFrameBytes + 1,
                      progressAllowed && progress_wanted(o.quiet, seconds));

    int16_t pcm[kFrameSamples];
    size_t frames = 0, partial = 0;
    while (count > 0) {
        // A short last frame is decoded from zero padding; only its own samples are kept.
        if (count < kFrameBytes) partial = count;
        bool lost = channel.next_lost();
        bursts.add(lost);
        window.add(pcm, decoder.decode_frame(code, count, lost, pcm, kFrameSamples, mode));
        progress.update(++frames);
        if (count < kFrameBytes) break;
        count = in.read(code, kFrameBytes);
    }
    size_t clipped = sink.finish();
    writer.finish();
    progress.complete();
    progress.finish();
    const uint64_t samples = window.position();
    if (partial > 0)
        notes.partial_frame(shown(o.input, true) + ": the last frame is partial (" +
                            std::to_string(partial) + " of 80 bytes); decoded to its " +
                            std::to_string(partial * 2) + " samples, nothing padded");
    report_loss(loss, bursts, notes);
    if (o.rate != kCodecRate) {
        notes.note(shown(o.output, false) + ": resampled from 16000 Hz to " +
                   std::to_string(o.rate) + " Hz");
        if (clipped > 0)
            notes.note(shown(o.output, false) + ": clipped " + std::to_string(clipped) +
                       " samples beyond full scale after resampling");
    }
    out.commit();
    return seconds_text(static_cast<size_t>(samples)) + ", " + std::to_string(frames) + " frames";
}

}  // namespace

void add_decode_command(CLI::App &app, HelpFormatter &help, DecodeCommand *c) {
    DecodeOptions &dec = c->options;
    CLI::App *decode = c->app = app.add_subcommand("decode", "decode raw G.722 bytes into audio");
    add_files(decode, &c->files,
              "IN: raw codec bytes (- for stdin; a partial last frame is decoded to its own "
              "samples), or an RTP capture file (pcap or pcapng); OUT: audio, " + output_formats_help(), "a.g722 -> DIR/a.wav, or the --format extension");
    decode->add_option("--mode", c->mode, "decoding rate in kbit/s: 64, 56 or 48")
        ->type_name("KBPS")
        ->capture_default_str();
    decode->add_option("--rate", c->rate, "output sample rate in Hz (resampled from 16000)")
        ->type_name("HZ")
        ->capture_default_str();
    decode->add_option("--loss", dec.loss, kLossHelp)->type_name("MODEL");
    decode->add_option("--seed", c->seed, kSeedHelp)->capture_default_str()->type_name("N");
    decode->add_flag("--raw", dec.raw, "OUT is headerless 16-bit little-endian PCM");
    decode->add_option("--format", dec.format, "the output format by extension for -o DIR and for OUT -, e.g. au or flac (wav)")
        ->type_name("EXT");
    decode->add_flag("--trim-delay", dec.trimDelay, trim_delay_help());
    add_policy(decode, &dec.policy, &dec.quiet);
    help.set_usage(decode, "Usage: g722 decode [OPTIONS] IN OUT\n"
                           "       g722 decode [OPTIONS] CALL.pcap OUT\n"
                           "       g722 decode [OPTIONS] -o DIR IN...");
    decode->footer(std::string("Examples:\n"
                               "  g722 decode speech.g722 out.wav\n"
                               "  g722 decode speech.g722 out.flac --mode 56 --rate 48000\n"
                               "  g722 decode speech.g722 out.wav --loss burst:5:2 --seed 7\n"
                               "  g722 decode - - < speech.g722 | aplay\n"
                               "  g722 decode call.pcap call.wav --ssrc 0x1234abcd --json r.json\n"
                               "  g722 decode -o wav --format flac prompts/*.g722\n\n") +
                   kExitCodes);
}

bool read_decode_command(DecodeCommand &c, bool quiet) {
    DecodeOptions &dec = c.options;
    dec.quiet = dec.quiet || quiet;
    dec.kbps = parse_kbps(c.mode);
    dec.rate = static_cast<int>(parse_number("--rate", c.rate, kMinAudioRate, kMaxAudioRate, "Hz"));
    dec.seed = parse_seed(c.seed);
    return single_files(*c.app, c.files, &dec.input, &dec.output);
}

int run_decode(const DecodeOptions &o) {
    Notes notes(o.quiet, false);
    decode_one(o, notes, true);
    return 0;
}

int run_decode_batch(const DecodeOptions &options, const BatchOptions &batch,
                     const std::function<bool(const std::string &)> &isCapture,
                     const std::function<std::string(const DecodeOptions &)> &captureJob) {
    parse_loss(options.loss);
    return run_batch(batch, batch_extension(options.format, options.raw), options.quiet,
                     [&](const std::string &in, const std::string &out, Notes &notes) {
                         DecodeOptions o = options;
                         o.input = in;
                         o.output = out;
                         if (captureJob && isCapture(in)) return captureJob(o);
                         return decode_one(o, notes, false);
                     });
}

}  // namespace g722cli
