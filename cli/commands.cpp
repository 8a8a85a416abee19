// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_io.h"
#include "cli_error.h"
#include "codec.h"
#include "demo_signal.h"
#include "input_kind.h"
#include "loss_model.h"
#include "output_file.h"
#include "page_outputs.h"
#include "progress.h"
#include "report.h"

namespace g722cli {
namespace {

// Notes on stderr: printed at once for a single file; for a batch, kept and printed under the
// file's summary line, and the partial-frame note counted instead (said once at the end).
class Notes {
public:
    Notes(bool quiet, bool batch) : quiet_(quiet), batch_(batch) {}
    void note(const std::string &text) {
        if (quiet_) return;
        if (batch_) kept_.push_back(text);
        else std::fprintf(stderr, "g722: %s\n", text.c_str());
    }
    void partial_frame(const std::string &text) {
        partialFrame_ = true;
        if (!batch_) note(text);
    }
    const std::vector<std::string> &kept() const { return kept_; }
    bool partial_frame_seen() const { return partialFrame_; }

private:
    bool quiet_, batch_;
    std::vector<std::string> kept_;
    bool partialFrame_ = false;
};

std::string shown(const std::string &path, bool input) {
    if (path != "-") return path;
    return input ? "standard input" : "standard output";
}

std::string seconds_text(size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(samples) / kCodecRate);
    return text;
}

void check_distinct(const std::string &input, const std::string &output, const char *what) {
    // As cat refuses `cat IN >> IN`: the run would read its own output back without end.
    if (output == "-" && stdout_is_input(input))
        throw usage_error(shown(input, true) + ": standard output is the input file");
    if (same_file(input, output))
        throw usage_error(output + ": " + what + " is the same file as the input");
}

// The loss channel of a command: the parsed loss model and, for pattern:FILE, the file's flags.
struct Loss {
    std::string text;
    g722loss::LossSpec lossSpec;
    std::vector<uint8_t> pattern;
    bool any() const { return lossSpec.kind != g722loss::LossKind::None; }
};

Loss parse_loss(const std::string &text) {
    Loss loss;
    loss.text = text;
    if (text.empty()) return loss;
    std::string error;
    if (!g722loss::parse_loss_spec(text, &loss.lossSpec, &error))
        throw usage_error("--loss '" + text + "': " + error);
    return loss;
}

void load_pattern(Loss *loss) {
    if (loss->lossSpec.kind != g722loss::LossKind::Pattern) return;
    const std::string &file = loss->lossSpec.patternFile;
    std::vector<uint8_t> bytes = read_bytes(file, "loss pattern", false);
    std::string error;
    if (!g722loss::parse_loss_pattern(bytes.data(), bytes.size(), &loss->pattern, &error))
        throw runtime_error(file + ": bad loss pattern: " + error);
}

void report_input(const std::string &path, const InputInfo &info, Notes &notes) {
    const std::string name = shown(path, true);
    if (info.claimedFrames > info.sourceFrames) {
        const char *unit = info.channels > 1 ? " sample frames" : " samples";
        notes.note("warning: " + name + " is truncated: its header announces " +
                   std::to_string(info.claimedFrames) + unit + ", the file holds " +
                   std::to_string(info.sourceFrames) + "; coded those " +
                   std::to_string(info.sourceFrames));
    }
    if (info.channels > 1)
        notes.note(name + ": downmixed " + std::to_string(info.channels) + " channels to mono");
    if (info.rate != kCodecRate)
        notes.note(name + ": resampled from " + std::to_string(info.rate) + " Hz to 16000 Hz");
    if (info.converted)
        notes.note(name + ": converted " + info.sampleFormat + " samples to 16-bit");
    if (info.clipped > 0)
        notes.note(name + ": clipped " + std::to_string(info.clipped) +
                   " samples beyond full scale");
    if (info.oddByte)
        notes.note(name + (info.trailingBytes == 1
                               ? std::string(": ignored a trailing odd byte")
                               : ": ignored " + std::to_string(info.trailingBytes) +
                                     " trailing bytes that make no whole sample frame"));
}

void report_padding(const std::string &path, size_t padding, Notes &notes) {
    if (padding > 0)
        notes.note(shown(path, true) + ": padded the last frame with " + std::to_string(padding) +
                   " samples of silence");
}

void report_loss(const Loss &loss, const BurstCounter &counter, Notes &notes) {
    if (!loss.any()) return;
    g722loss::BurstStats stats = counter.stats();
    const size_t frames = counter.frames();
    char text[160];
    std::snprintf(text, sizeof text, "%zu of %zu frames lost (%.2f %%) in %zu bursts", stats.lost,
                  frames,
                  frames == 0 ? 0.0
                              : 100.0 * static_cast<double>(stats.lost) /
                                    static_cast<double>(frames),
                  stats.bursts);
    notes.note("--loss " + loss.text + ": " + text);
}

// Writes the samples of a decoded stream that fall in [begin, end) of its sample index: the
// codec's delay trimmed off the front, and the output held to the input's length.
class OutputWindow {
public:
    using Sink = std::function<void(const int16_t *, size_t)>;
    OutputWindow(uint64_t begin, Sink sink) : begin_(begin), sink_(std::move(sink)) {}
    void set_end(uint64_t end) { end_ = end; }
    void add(const int16_t *samples, size_t count) {
        uint64_t from = std::max(at_, begin_), to = std::min(at_ + count, end_);
        if (to > from) sink_(samples + (from - at_), static_cast<size_t>(to - from));
        at_ += count;
    }
    uint64_t position() const { return at_; }

private:
    uint64_t begin_, at_ = 0, end_ = UINT64_MAX;
    Sink sink_;
};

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

// ---- encode ----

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

// ---- decode ----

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

// ---- round trip ----

using SampleSource = std::function<size_t(int16_t *, size_t)>;

// Encodes what the source gives, passes the frames through the loss channel, decodes with and
// without the losses, measures, and writes the decoded signal (the input's length; with trim,
// from the codec delay on) into sink. The report's figure fields are filled.
Report round_trip(const SampleSource &source, double seconds, int kbps, const Loss &loss,
                  uint64_t seed, bool trim, bool showProgress,
                  const std::function<void(const int16_t *, size_t)> &sink,
                  const FrameObserver &observer, size_t *padding) {
    const g722::Mode mode = g722::mode_for_kbps(kbps).value_or(g722::Mode::k64);
    RoundtripAnalysis analysis(measure_codec_delay(static_cast<int>(mode)));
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

// The JSON report, to a file through a temporary or, for "-", to stdout.
std::unique_ptr<OutputFile> prepare_json(const std::string &path, const Report &report,
                                         OutputPolicy policy) {
    if (path.empty() || path == "-") return nullptr;
    auto file = std::make_unique<OutputFile>(path, policy);
    std::string text = format_json(report);
    file->write_all(text.data(), text.size());
    return file;
}

void flush_stdout() {
    if (std::fflush(stdout) != 0 && errno == EPIPE) broken_pipe();
    if (std::ferror(stdout))
        throw runtime_error(std::string("standard output: write failed: ") + std::strerror(errno));
}

// The text report goes to stdout, or to stderr when stdout carries the JSON report or the
// audio.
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

// The observer of a round trip that also feeds the page's collector, frame by frame.
FrameObserver with_page(PageOutputs &pages, int kbps, const FrameObserver &observer) {
    if (!pages.begin(measure_codec_delay(mode_for_kbps(kbps)))) return observer;
    return [&pages, observer](const FrameView &frame) {
        pages.add_frame(frame);
        if (observer) observer(frame);
    };
}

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

// ---- batch ----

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

using BatchJob = std::function<std::string(const std::string &in, const std::string &out,
                                           Notes &notes)>;

int run_batch(const BatchOptions &batch, const std::string &extension, bool quiet,
              const BatchJob &job) {
    namespace fs = std::filesystem;
    if (batch.inputs.empty()) throw usage_error("no input files");
    std::error_code ec;
    fs::path folder(batch.outDir);
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) throw runtime_error(batch.outDir + ": cannot create the folder: " + ec.message());
    }
    // Each input's output name, and no two inputs onto one output.
    std::vector<std::string> outputs;
    std::map<std::string, std::string> taken;
    for (const std::string &input : batch.inputs) {
        if (input == "-") throw usage_error("-: standard input cannot be one of several inputs");
        std::string output = (folder / fs::path(input).stem()).string() + extension;
        auto [it, fresh] = taken.emplace(output, input);
        if (!fresh)
            throw usage_error(input + " and " + it->second + " would both be written to " +
                              output);
        outputs.push_back(output);
    }

    const size_t n = batch.inputs.size();
    struct Outcome {
        bool done = false, ok = false, partial = false;
        std::string line;
        std::vector<std::string> notes;
    };
    std::vector<Outcome> outcomes(n);
    std::mutex mutex;
    size_t printed = 0, failed = 0, partial = 0;
    auto print_ready = [&] {  // in input order, as soon as each is done
        while (printed < n && outcomes[printed].done) {
            Outcome &o = outcomes[printed];
            if (o.ok) std::fprintf(stdout, "%s\n", o.line.c_str());
            else std::fprintf(stderr, "g722: %s\n", o.line.c_str());
            std::fflush(stdout);
            for (const std::string &text : o.notes) std::fprintf(stderr, "g722:   %s\n", text.c_str());
            failed += o.ok ? 0 : 1;
            partial += o.partial ? 1 : 0;
            ++printed;
        }
    };
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < n;) {
            Outcome outcome;
            Notes notes(quiet, true);
            try {
                std::string summary = job(batch.inputs[i], outputs[i], notes);
                outcome.ok = true;
                outcome.line = batch.inputs[i] + " -> " + outputs[i] + ": " + summary;
            } catch (const CliError &e) {
                outcome.line = e.what();
            } catch (const std::exception &e) {
                outcome.line = batch.inputs[i] + ": " + e.what();
            }
            for (char &c : outcome.line)
                if (c == '\n' || c == '\r') c = ' ';
            outcome.notes = notes.kept();
            outcome.partial = notes.partial_frame_seen();
            outcome.done = true;
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(outcome);
            print_ready();
        }
    };
    const size_t threads = std::min(n, static_cast<size_t>(std::max(batch.jobs, 1)));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto &thread : pool) thread.join();
    if (partial > 0 && !quiet)
        std::fprintf(stderr,
                     "g722: %zu of %zu inputs end with a partial frame; each was decoded to "
                     "its own samples, nothing padded\n",
                     partial, n);
    if (failed > 0) std::fprintf(stderr, "g722: %zu of %zu inputs failed\n", failed, n);
    flush_stdout();
    return failed > 0 ? kExitRuntime : 0;
}

std::string batch_extension(const std::string &format, bool raw) {
    if (raw) return ".raw";
    std::string ext = format.empty() ? std::string("wav") : format;
    if (ext.front() == '.') ext.erase(0, 1);
    output_format("x." + ext, false);  // throws for a format nothing writes
    return "." + ext;
}

}  // namespace

int run_encode(const EncodeOptions &o) {
    Notes notes(o.quiet, false);
    encode_one(o, notes, true);
    return 0;
}

int run_decode(const DecodeOptions &o) {
    Notes notes(o.quiet, false);
    decode_one(o, notes, true);
    return 0;
}

int run_roundtrip(const RoundtripOptions &o, const FrameObserver &observer) {
    Notes notes(o.quiet, false);
    Report report = roundtrip_one(o, notes, true, observer);
    print_reports(report, o.json, o.output == "-", o.quiet);
    return 0;
}

int run_demo(const DemoOptions &o, const FrameObserver &observer) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = o.outDir.empty() ? fs::path(".") : fs::path(o.outDir);
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) throw runtime_error(o.outDir + ": cannot create the folder: " + ec.message());
    }
    auto in_folder = [&](const char *name) {
        return o.outDir.empty() || o.outDir == "." ? std::string(name) : (folder / name).string();
    };
    const std::string inPath = in_folder("demo-in.wav");
    const std::string outPath = in_folder("demo-out.wav");
    const std::string pagePath = o.report.empty() ? in_folder("demo-report.html") : o.report;
    Loss loss = parse_loss(kDemoLoss);
    PageOutputs pages(pagePath, o.plots, {inPath, outPath, o.json}, o.policy);

    const std::vector<int16_t> input = make_demo_signal();
    OutputFile in(inPath, o.policy), out(outPath, o.policy);
    const OutFormat wav = output_format("x.wav", false);
    write_audio(in, input, kCodecRate, wav);
    AudioWriter writer(out, kCodecRate, wav);
    size_t at = 0, padding = 0;
    Report report = round_trip(
        [&](int16_t *s, size_t n) {
            n = std::min(n, input.size() - at);
            std::copy_n(input.begin() + static_cast<long>(at), n, s);
            at += n;
            return n;
        },
        static_cast<double>(input.size()) / kCodecRate, 64, loss, o.seed, false,
        progress_wanted(o.quiet, static_cast<double>(input.size()) / kCodecRate),
        [&](const int16_t *s, size_t n) { writer.write(s, n); }, with_page(pages, 64, observer),
        &padding);
    writer.finish();
    report.input = inPath;
    report.output = outPath;

    std::unique_ptr<OutputFile> json = prepare_json(o.json, report, o.policy);
    pages.prepare(report, "Demo: a speech-like signal through G.722 at 64 kbit/s, " +
                              std::string(kDemoLoss) + " loss");
    in.commit();
    out.commit();
    if (json) json->commit();
    pages.commit();
    print_reports(report, o.json, false, o.quiet);
    // Where the page is: on stdout with the text report, or on stderr when stdout has the JSON.
    if (o.json != "-" || !o.quiet)
        std::fprintf(o.json == "-" ? stderr : stdout, "page         %s (open it in a browser)\n",
                     pagePath.c_str());
    if (!o.plots.empty())
        std::fprintf(o.json == "-" ? stderr : stdout, "plots        %s\n", o.plots.c_str());
    flush_stdout();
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
