#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio_io.h"
#include "cli_error.h"
#include "codec.h"
#include "demo_signal.h"
#include "loss_model.h"
#include "output_file.h"
#include "page_outputs.h"
#include "progress.h"
#include "report.h"

namespace g722cli {
namespace {

void note(bool quiet, const std::string &text) {
    if (!quiet) std::fprintf(stderr, "g722: %s\n", text.c_str());
}

double seconds_of(size_t samples) { return static_cast<double>(samples) / kCodecRate; }

void check_distinct(const std::string &input, const std::string &output, const char *what) {
    if (same_file(input, output))
        throw usage_error(output + ": " + what + " is the same file as the input");
}

// The loss channel of a command: the parsed loss model and, for pattern:FILE, the file's flags.
struct Loss {
    std::string text;
    LossSpec lossSpec;
    std::vector<uint8_t> pattern;
    bool any() const { return lossSpec.kind != LossKind::None; }
};

Loss parse_loss(const std::string &text) {
    Loss loss;
    loss.text = text;
    if (text.empty()) return loss;
    std::string error;
    if (!parse_loss_spec(text, &loss.lossSpec, &error))
        throw usage_error("--loss '" + text + "': " + error);
    return loss;
}

void load_pattern(Loss *loss) {
    if (loss->lossSpec.kind != LossKind::Pattern) return;
    const std::string &file = loss->lossSpec.patternFile;
    std::vector<uint8_t> bytes = read_bytes(file, "loss pattern", false);
    std::string error;
    if (!parse_loss_pattern(bytes.data(), bytes.size(), &loss->pattern, &error))
        throw runtime_error(file + ": bad loss pattern: " + error);
}

void report_input(const std::string &path, const InputInfo &info, bool quiet) {
    if (info.channels > 1)
        note(quiet, path + ": downmixed " + std::to_string(info.channels) + " channels to mono");
    if (info.rate != kCodecRate)
        note(quiet, path + ": resampled from " + std::to_string(info.rate) + " Hz to 16000 Hz");
    if (info.converted)
        note(quiet, path + ": converted " + info.sampleFormat + " samples to 16-bit");
    if (info.clipped > 0)
        note(quiet,
             path + ": clipped " + std::to_string(info.clipped) + " samples beyond full scale");
    if (info.oddByte) note(quiet, path + ": ignored a trailing odd byte");
}

void report_padding(const std::string &path, size_t padding, bool quiet) {
    if (padding > 0)
        note(quiet, path + ": padded the last frame with " + std::to_string(padding) +
                        " samples of silence");
}

void report_loss(const Loss &loss, const std::vector<uint8_t> &flags, bool quiet) {
    if (!loss.any()) return;
    BurstStats stats = burst_stats(flags);
    char text[160];
    std::snprintf(text, sizeof text, "%zu of %zu frames lost (%.2f %%) in %zu bursts", stats.lost,
                  flags.size(),
                  flags.empty()
                      ? 0.0
                      : 100.0 * static_cast<double>(stats.lost) / static_cast<double>(flags.size()),
                  stats.bursts);
    note(quiet, "--loss " + loss.text + ": " + text);
}

// Encodes, passes the frames through the loss channel, decodes with and without the losses,
// and measures. The decoded signal (same length as the input) goes to *decoded; the signals
// also go, frame by frame, to the page's collector when a page or pictures are wanted.
Report round_trip(const std::vector<int16_t> &input, int kbps, const Loss &loss, uint64_t seed,
                  bool quiet, std::vector<int16_t> *decoded, PageOutputs *pages) {
    bool progress = progress_wanted(quiet, seconds_of(input.size()));
    size_t padding = 0;
    std::vector<uint8_t> bytes = encode_samples(input, &padding, progress);
    const int mode = mode_for_kbps(kbps);
    std::vector<uint8_t> flags =
        loss_flags(loss.lossSpec, seed, loss.pattern, frame_count(bytes.size()));
    std::vector<int16_t> lossFree = decode_bytes(bytes, mode, {}, progress);
    lossFree.resize(input.size());
    if (loss.any()) {
        *decoded = decode_bytes(bytes, mode, flags, progress);
        decoded->resize(input.size());
    } else {
        *decoded = lossFree;
    }
    const int delay = measure_codec_delay(mode);
    if (pages && pages->begin(delay)) pages->add_signals(input, lossFree, *decoded, flags);
    Report report;
    report.kbps = kbps;
    report.lossSpec = loss.any() ? loss.text : "";
    report.seed = seed;
    analyse_roundtrip(input, lossFree, *decoded, flags, delay, &report);
    return report;
}

// The JSON report, to a file through a temporary or, for "-", to stdout.
std::unique_ptr<OutputFile> prepare_json(const std::string &path, const Report &report) {
    if (path.empty() || path == "-") return nullptr;
    auto file = std::make_unique<OutputFile>(path);
    std::string text = format_json(report);
    file->write_all(text.data(), text.size());
    return file;
}

// The text report goes to stdout, or to stderr when stdout carries the JSON report.
void print_reports(const Report &report, const std::string &json, bool quiet) {
    if (json == "-") {
        if (!quiet) std::fputs(format_text(report).c_str(), stderr);
        std::fputs(format_json(report).c_str(), stdout);
    } else {
        std::fputs(format_text(report).c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw runtime_error(std::string("standard output: write failed: ") + std::strerror(errno));
}

}  // namespace

int run_encode(const EncodeOptions &o) {
    check_distinct(o.input, o.output, "output");
    InputInfo info;
    std::vector<int16_t> samples = read_audio(o.input, o.raw, &info, !o.quiet);
    report_input(o.input, info, o.quiet);
    size_t padding = 0;
    std::vector<uint8_t> bytes =
        encode_samples(samples, &padding, progress_wanted(o.quiet, seconds_of(samples.size())));
    report_padding(o.input, padding, o.quiet);
    OutputFile out(o.output);
    out.write_all(bytes.data(), bytes.size());
    out.commit();
    return 0;
}

int run_decode(const DecodeOptions &o) {
    Loss loss = parse_loss(o.loss);
    OutFormat format = output_format(o.output, o.raw);
    check_distinct(o.input, o.output, "output");
    std::vector<uint8_t> bytes = read_bytes(o.input, "input", false);
    load_pattern(&loss);

    const size_t frames = frame_count(bytes.size());
    std::vector<uint8_t> flags = loss_flags(loss.lossSpec, o.seed, loss.pattern, frames);
    bool progress = progress_wanted(o.quiet, seconds_of(bytes.size() * 2));
    std::vector<int16_t> samples = decode_bytes(bytes, mode_for_kbps(o.kbps), flags, progress);
    if (size_t partial = bytes.size() % kFrameBytes)
        note(o.quiet, o.input + ": the last frame is partial (" + std::to_string(partial) +
                          " of 80 bytes), decoded with padding");
    report_loss(loss, flags, o.quiet);
    if (o.rate != kCodecRate) {
        size_t clipped = 0;
        samples = resample(samples, kCodecRate, o.rate, &clipped);
        note(o.quiet, o.output + ": resampled from 16000 Hz to " + std::to_string(o.rate) + " Hz");
        if (clipped > 0)
            note(o.quiet, o.output + ": clipped " + std::to_string(clipped) +
                              " samples beyond full scale after resampling");
    }
    OutputFile out(o.output);
    write_audio(out, samples, o.rate, format);
    out.commit();
    return 0;
}

int run_roundtrip(const RoundtripOptions &o) {
    Loss loss = parse_loss(o.loss);
    OutFormat format = output_format(o.output, o.raw);
    check_distinct(o.input, o.output, "output");
    if (!o.json.empty() && o.json != "-") {
        check_distinct(o.input, o.json, "--json file");
        if (same_file(o.output, o.json))
            throw usage_error(o.json + ": --json file is the same file as the output");
    }
    PageOutputs pages(o.report, o.plots, {o.input, o.output, o.json});
    InputInfo info;
    std::vector<int16_t> input = read_audio(o.input, o.raw, &info, !o.quiet);
    report_input(o.input, info, o.quiet);
    load_pattern(&loss);

    std::vector<int16_t> decoded;
    Report report = round_trip(input, o.kbps, loss, o.seed, o.quiet, &decoded, &pages);
    report.input = o.input;
    report.output = o.output;

    // All outputs are complete before any replaces what was there.
    OutputFile out(o.output);
    write_audio(out, decoded, kCodecRate, format);
    std::unique_ptr<OutputFile> json = prepare_json(o.json, report);
    pages.prepare(report, o.input + " through G.722 at " + std::to_string(o.kbps) + " kbit/s");
    out.commit();
    if (json) json->commit();
    pages.commit();
    print_reports(report, o.json, o.quiet);
    return 0;
}

int run_demo(const DemoOptions &o) {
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
    PageOutputs pages(pagePath, o.plots, {inPath, outPath, o.json});

    std::vector<int16_t> input = make_demo_signal();
    std::vector<int16_t> decoded;
    Report report = round_trip(input, 64, loss, o.seed, o.quiet, &decoded, &pages);
    report.input = inPath;
    report.output = outPath;

    OutputFile in(inPath), out(outPath);
    write_audio(in, input, kCodecRate, OutFormat::Wav);
    write_audio(out, decoded, kCodecRate, OutFormat::Wav);
    std::unique_ptr<OutputFile> json = prepare_json(o.json, report);
    pages.prepare(report, "Demo: a speech-like signal through G.722 at 64 kbit/s, " +
                              std::string(kDemoLoss) + " loss");
    in.commit();
    out.commit();
    if (json) json->commit();
    pages.commit();
    print_reports(report, o.json, o.quiet);
    if (o.json != "-" || !o.quiet)
        std::fprintf(o.json == "-" ? stderr : stdout, "page         %s (open it in a browser)\n",
                     pagePath.c_str());
    if (!o.plots.empty())
        std::fprintf(o.json == "-" ? stderr : stdout, "plots        %s\n", o.plots.c_str());
    return 0;
}

}  // namespace g722cli
