// SPDX-License-Identifier: Apache-2.0
// g722: encode, decode and round-trip audio files through the G.722 codec, with simulated
// packet loss and quality reports.
#include <CLI/CLI.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "cli_error.h"
#include "codec.h"
#include "commands.h"
#include "pcap_cli.h"
#include "call_cli.h"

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

// ---- help text ----

// The terminal's width when stdout is one, else 80.
int help_width() {
    struct winsize ws {};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return std::max(40, static_cast<int>(ws.ws_col));
    return 80;
}

// Wraps one paragraph to `width` columns: the first line starts with `first`, the others with
// `indent` spaces.
std::string wrap(const std::string &text, size_t width, const std::string &first, size_t indent) {
    std::string out, line = first;
    bool empty = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = std::string(indent, ' ');
            empty = true;
        }
        if (!empty) line += ' ';
        line += word;
        empty = false;
    }
    return out + line + "\n";
}

// Wraps a block line by line; a line's continuation hangs under its text (after its leading
// spaces, and after a two-space gap that follows its first word, as in "  2  usage error").
std::string wrap_block(const std::string &block, size_t width) {
    std::string out;
    size_t at = 0;
    while (at <= block.size()) {
        size_t end = block.find('\n', at);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(at, end - at);
        at = end + 1;
        size_t lead = line.find_first_not_of(' ');
        if (lead == std::string::npos) {
            out += "\n";
            continue;
        }
        size_t hang = lead;
        size_t gap = line.find("  ", lead);
        if (gap != std::string::npos && lead > 0) hang = line.find_first_not_of(' ', gap);
        if (hang == std::string::npos) hang = lead;
        std::string head = line.substr(0, hang);
        out += wrap(line.substr(hang), width, head, hang);
    }
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n") out.pop_back();
    return out;
}

class Formatter : public CLI::Formatter {
public:
    explicit Formatter(int width) : width_(static_cast<size_t>(width)) { column_width(28); }

    void set_usage(const CLI::App *app, std::string usage) { usage_[app] = std::move(usage); }

    std::string make_option(const CLI::Option *opt, bool positional) const override {
        return layout("  " + make_option_name(opt, positional) + make_option_opts(opt),
                      make_option_desc(opt));
    }
    std::string make_subcommand(const CLI::App *sub) const override {
        return layout("  " + sub->get_display_name(), sub->get_description());
    }
    std::string make_description(const CLI::App *app) const override {
        std::string desc = app->get_description();
        return desc.empty() ? std::string() : wrap(desc, width_, "", 0) + "\n";
    }
    std::string make_usage(const CLI::App *app, std::string name) const override {
        auto it = usage_.find(app);
        if (it == usage_.end()) return CLI::Formatter::make_usage(app, name);
        return wrap_block(it->second, width_);
    }
    std::string make_footer(const CLI::App *app) const override {
        std::string footer = app->get_footer();
        return footer.empty() ? std::string() : wrap_block(footer, width_);
    }

private:
    // The name in the first column, the description wrapped beside it (or under it when the
    // name is wider than the column).
    std::string layout(const std::string &name, const std::string &desc) const {
        const size_t column = get_column_width();
        if (desc.empty()) return name + "\n";
        if (name.size() + 2 > column) return name + "\n" + wrap(desc, width_, std::string(column, ' '), column);
        return wrap(desc, width_, name + std::string(column - name.size(), ' '), column);
    }
    size_t width_;
    std::map<const CLI::App *, std::string> usage_;
};

constexpr const char *kExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  an input could not be read or coded, or an output could not be written (with -o "
    "DIR: some input failed; all the others were still done)\n"
    "  2  usage error: bad or missing arguments; nothing was read or written";

constexpr const char *kJsonHelp =
    "also write the report as JSON to this file (-: JSON on stdout, the text report on stderr)";

constexpr const char *kReportHelp =
    "also write a self-contained HTML page: figures, waveforms with the lost frames shaded, "
    "spectrograms, per-frame segmental SNR, the worst bursts and the audio";

constexpr const char *kPlotsHelp =
    "also write the waveforms (waveform.svg) and spectrograms (spectrogram-*.png) to this folder";

constexpr const char *kLossHelp =
    "simulated frame loss: random:P (each frame lost with probability P %), burst:P:B "
    "(Gilbert-Elliott, P % on average in bursts of B frames on average), every:N (every N-th "
    "frame), pattern:FILE (0/1 text or a G.192 erasure pattern, repeated)";

// ---- option values ----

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

// A whole number from text, with a message naming the option when it is none or out of range.
long long parse_number(const std::string &option, const std::string &text, long long min,
                       long long max, const std::string &unit = "") {
    bool digits = !text.empty() && text.size() <= 18;
    for (size_t i = 0; i < text.size() && digits; ++i)
        digits = (text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-' && text.size() > 1);
    if (!digits)
        throw usage_error(option + ": '" + text + "' is not a number" +
                          (unit.empty() ? std::string() : " (" + unit + ")"));
    long long value = std::stoll(text);
    if (value < min || value > max)
        throw usage_error(option + ": " + text + " is out of range (" + std::to_string(min) +
                          " to " + std::to_string(max) + (unit.empty() ? "" : " " + unit) + ")");
    return value;
}

int parse_kbps(const std::string &text) {
    int kbps = static_cast<int>(parse_number("--mode", text, 0, 1000, "kbit/s"));
    if (!g722::mode_for_kbps(kbps))
        throw usage_error("--mode: " + text + " is not one of 64, 56 or 48 (kbit/s)");
    return kbps;
}

// A seed: a whole number that fits 64 bits, without sign (CLI11 would wrap "-1").
uint64_t parse_seed(const std::string &text) {
    bool ok = !text.empty() && text.size() <= 20;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    errno = 0;
    unsigned long long value = ok ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!ok || errno == ERANGE)
        throw usage_error("--seed: '" + text +
                          "' is not a whole number from 0 to 18446744073709551615");
    return value;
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

struct Files {
    std::vector<std::string> names;
    std::string outDir;
    std::string jobs = "1";
};

void add_files(CLI::App *sub, Files *files, const std::string &what, const char *naming) {
    sub->add_option("FILES", files->names, what)->type_name("");
    sub->add_option("-o,--output-dir", files->outDir,
                    std::string("several inputs: every FILE is an input, each written to DIR "
                                "under its own name (") + naming + ")")
        ->type_name("DIR");
    sub->add_option("-j,--jobs", files->jobs, "with -o DIR: code N inputs at a time")
        ->type_name("N")
        ->capture_default_str();
}

void add_policy(CLI::App *sub, OutputPolicy *policy, bool *quiet) {
    sub->add_flag("-f,--force", policy->force, "replace an output file even if it is read-only");
    sub->add_flag("-n,--no-clobber", policy->noClobber,
                  "never replace an existing output file (fail instead)");
    sub->add_flag("-q,--quiet", *quiet, "print no notes and no progress bar on stderr");
}

// IN and OUT of a single run, or the inputs of a batch.
bool single_files(const CLI::App &sub, const Files &files, std::string *in, std::string *out) {
    const std::string name = sub.get_name();
    if (!files.outDir.empty()) {
        if (files.names.empty())
            throw usage_error(name + " -o DIR needs at least one input; see g722 " + name + " --help");
        return false;
    }
    if (files.jobs != "1")
        throw usage_error("-j applies to several inputs with -o DIR; see g722 " + name + " --help");
    if (files.names.size() != 2)
        throw usage_error(name + (files.names.size() < 2 ? " needs IN and OUT" : " takes one IN and one OUT") +
                          " (several inputs: -o DIR IN...); see g722 " + name + " --help");
    *in = files.names[0];
    *out = files.names[1];
    return true;
}

// --raw-rate and --raw-channels describe raw input: --raw, or a .raw/.pcm IN.
RawFormat raw_format(const std::string &rate, const std::string &channels, bool raw,
                     const Files &files) {
    RawFormat format;
    format.rate = static_cast<int>(parse_number("--raw-rate", rate, kMinAudioRate, kMaxAudioRate, "Hz"));
    format.channels = static_cast<int>(parse_number("--raw-channels", channels, 1, 64));
    bool rawNamed = !files.names.empty() && is_raw_path(files.names.front());
    if ((format.rate != kCodecRate || format.channels != 1) && !raw && !rawNamed)
        throw usage_error(std::string(format.rate != kCodecRate ? "--raw-rate" : "--raw-channels") +
                          " describes raw input: add --raw");
    return format;
}

BatchOptions batch_of(const Files &files) {
    BatchOptions batch;
    batch.inputs = files.names;
    batch.outDir = files.outDir;
    batch.jobs = static_cast<int>(parse_number("--jobs", files.jobs, 1, 256));
    return batch;
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread starts, so that every thread inherits the blocked interrupts.
    install_interrupt_cleanup();
    const int width = help_width();
    auto formatter = std::make_shared<Formatter>(width);
    CLI::App app{
        "G.722 wideband speech codec (16 kHz, 64/56/48 kbit/s) with packet-loss "
        "concealment: encode, decode and round-trip audio files, RTP captures in and out.",
        "g722"};
    app.formatter(formatter);
    app.set_version_flag("-V,--version",
                         std::string("g722 ") + G722_PACKAGE_VERSION +
                             " (package version, as pkg-config and CMake report it)\n"
                             "codec library version " + library_version() +
                             " (G722_GetVer() = " + std::to_string(G722_GetVer()) + ")");
    app.require_subcommand(1);
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print no notes and no progress bar on stderr");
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
    formatter->set_usage(&app, "Usage: g722 [-q] COMMAND [OPTIONS] ...\n       g722 --help | --version");

    const std::string trimHelp = "remove the codec's fixed delay of " +
                                 std::to_string(kCodecDelay) +
                                 " samples (1.375 ms) at the start, so that the output lines up "
                                 "with the input sample for sample";
    const std::string formatsHelp = "by OUT's extension: " + output_extensions() +
                                    " (16-bit where the format has it); - is WAV on stdout";

    // encode
    EncodeOptions enc;
    Files encFiles;
    std::string encRawRate = "16000", encRawChannels = "1";
    CLI::App *encode = app.add_subcommand("encode", "encode audio into raw G.722 bytes");
    add_files(encode, &encFiles,
              "IN: any audio libsndfile reads, any channels and rate (- for stdin); OUT: raw "
              "codec bytes, one per sample pair, 80 per 10 ms (- for stdout)", "a.wav -> DIR/a.g722");
    encode->add_flag("--raw", enc.raw,
                     "IN is headerless 16-bit little-endian PCM (also for a .raw or .pcm IN)");
    encode->add_option("--raw-rate", encRawRate, "sample rate of raw IN in Hz")
        ->type_name("HZ")
        ->capture_default_str();
    encode->add_option("--raw-channels", encRawChannels, "channels of raw IN (interleaved)")
        ->type_name("N")
        ->capture_default_str();
    add_policy(encode, &enc.policy, &enc.quiet);
    formatter->set_usage(encode, "Usage: g722 encode [OPTIONS] IN OUT\n"
                                 "       g722 encode [OPTIONS] IN OUT.pcap\n"
                                 "       g722 encode [OPTIONS] -o DIR IN...");
    encode->footer(std::string("Examples:\n"
                               "  g722 encode speech.wav speech.g722\n"
                               "  g722 encode --raw --raw-rate 8000 call.pcm call.g722\n"
                               "  sox in.mp3 -t wav - | g722 encode - - > out.g722\n"
                               "  g722 encode speech.wav speech.pcap --ptime 20 --loss random:3\n"
                               "  g722 encode -o coded -j 4 prompts/*.wav\n\n") +
                   kExitCodes);

    // decode
    DecodeOptions dec;
    Files decFiles;
    std::string decMode = "64", decRate = "16000", decSeed = "1";
    CLI::App *decode = app.add_subcommand("decode", "decode raw G.722 bytes into audio");
    add_files(decode, &decFiles,
              "IN: raw codec bytes (- for stdin; a partial last frame is decoded to its own "
              "samples), or an RTP capture file (pcap or pcapng); OUT: audio, " + formatsHelp, "a.g722 -> DIR/a.wav, or the --format extension");
    decode->add_option("--mode", decMode, "decoding rate in kbit/s: 64, 56 or 48")
        ->type_name("KBPS")
        ->capture_default_str();
    decode->add_option("--rate", decRate, "output sample rate in Hz (resampled from 16000)")
        ->type_name("HZ")
        ->capture_default_str();
    decode->add_option("--loss", dec.loss, kLossHelp)->type_name("MODEL");
    const char *seedHelp = "seed of the loss generator (a whole number)";
    decode->add_option("--seed", decSeed, seedHelp)->capture_default_str()->type_name("N");
    decode->add_flag("--raw", dec.raw, "OUT is headerless 16-bit little-endian PCM");
    decode->add_option("--format", dec.format, "the output format by extension for -o DIR and for OUT -, e.g. au or flac (wav)")
        ->type_name("EXT");
    decode->add_flag("--trim-delay", dec.trimDelay, trimHelp);
    add_policy(decode, &dec.policy, &dec.quiet);
    formatter->set_usage(decode, "Usage: g722 decode [OPTIONS] IN OUT\n"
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

    // roundtrip
    RoundtripOptions rt;
    Files rtFiles;
    std::string rtMode = "64", rtSeed = "1", rtRawRate = "16000", rtRawChannels = "1";
    CLI::App *roundtrip = app.add_subcommand(
        "roundtrip", "encode, pass through the loss channel, decode, and report the quality");
    add_files(roundtrip, &rtFiles,
              "IN: any audio libsndfile reads (- for stdin); OUT: the decoded audio at 16 kHz, " +
                  formatsHelp + ", the text report then on stderr", "a.wav -> DIR/a.wav, or the --format extension");
    roundtrip->add_option("--mode", rtMode, "decoding rate in kbit/s: 64, 56 or 48")
        ->type_name("KBPS")
        ->capture_default_str();
    roundtrip->add_option("--loss", rt.loss, kLossHelp)->type_name("MODEL");
    roundtrip->add_option("--seed", rtSeed, seedHelp)->capture_default_str()->type_name("N");
    roundtrip->add_option("--json", rt.json, kJsonHelp)->type_name("FILE");
    roundtrip->add_option("--report", rt.report, kReportHelp)->type_name("FILE.html");
    roundtrip->add_option("--plots", rt.plots, kPlotsHelp)->type_name("DIR");
    roundtrip->add_flag("--raw", rt.raw,
                        "IN and OUT are headerless 16-bit little-endian PCM (OUT at 16 kHz)");
    roundtrip->add_option("--raw-rate", rtRawRate, "sample rate of raw IN in Hz")
        ->type_name("HZ")
        ->capture_default_str();
    roundtrip->add_option("--raw-channels", rtRawChannels, "channels of raw IN (interleaved)")
        ->type_name("N")
        ->capture_default_str();
    roundtrip->add_option("--format", rt.format,
                          "the output format by extension for -o DIR and for OUT -, e.g. au or flac (wav)")
        ->type_name("EXT");
    roundtrip->add_flag("--trim-delay", rt.trimDelay,
                        trimHelp + "; OUT keeps the input's length");
    add_policy(roundtrip, &rt.policy, &rt.quiet);
    formatter->set_usage(roundtrip, "Usage: g722 roundtrip [OPTIONS] IN OUT\n"
                                    "       g722 roundtrip [OPTIONS] -o DIR IN...");
    roundtrip->footer(std::string("Examples:\n"
                                  "  g722 roundtrip speech.wav out.wav\n"
                                  "  g722 roundtrip speech.flac out.wav --loss random:3 --json r.json\n"
                                  "  g722 roundtrip speech.wav - --loss burst:5:2 | aplay\n"
                                  "  g722 roundtrip speech.wav out.wav --loss burst:5:2 --report r.html\n"
                                  "  g722 roundtrip -o out -j 4 --loss every:20 prompts/*.wav\n\n") +
                      kExitCodes);

    // demo
    DemoOptions demo;
    std::string demoSeed = "1";
    CLI::App *demoCmd = app.add_subcommand(
        "demo",
        "round-trip a generated speech-like signal at 5 % bursty loss and report; writes "
        "demo-in.wav, demo-out.wav and the page demo-report.html");
    demoCmd->add_option("--out", demo.outDir, "folder for demo-in.wav, demo-out.wav and the page")
        ->type_name("DIR")
        ->default_val(".");
    demoCmd->add_option("--seed", demoSeed, seedHelp)->capture_default_str()->type_name("N");
    demoCmd->add_option("--json", demo.json, kJsonHelp)->type_name("FILE");
    demoCmd->add_option("--report", demo.report,
                        "the HTML quality page (default: demo-report.html in the --out folder)")
        ->type_name("FILE.html");
    demoCmd->add_option("--plots", demo.plots, kPlotsHelp)->type_name("DIR");
    add_policy(demoCmd, &demo.policy, &demo.quiet);
    demoCmd->footer(std::string("Examples:\n"
                                "  g722 demo\n"
                                "  g722 demo --out /tmp/demo --seed 2 --json -\n"
                                "  g722 demo --report /tmp/page.html --plots /tmp/figures\n\n") +
                    kExitCodes);

    // streams, and the capture forms of encode and decode
    CaptureCli capture;
    add_capture_commands(app, encode, decode, &capture);
    CLI::App *streams = capture.streamsCommand;
    add_policy(streams, &capture.streams.policy, &capture.streams.quiet);
    formatter->set_usage(streams, "Usage: g722 streams [OPTIONS] CALL");
    streams->footer(std::string("Examples:\n"
                                "  g722 streams call.pcap\n"
                                "  g722 streams call.pcapng --json streams.json\n\n") +
                    kExitCodes);
    CallCli calls;
    add_call_commands(app, decode, &calls);
    add_policy(calls.command, &calls.calls.policy, &calls.calls.quiet);
    formatter->set_usage(calls.command, "Usage: g722 calls [OPTIONS] CALL");
    calls.command->footer(std::string("Examples:\n"
                                      "  g722 calls call.pcap\n"
                                      "  g722 calls call.pcap --json calls.json\n"
                                      "  g722 decode call.pcap both.wav --call 1\n\n") +
                          kExitCodes);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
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

    try {
        enc.quiet = enc.quiet || quiet;
        dec.quiet = dec.quiet || quiet;
        rt.quiet = rt.quiet || quiet;
        demo.quiet = demo.quiet || quiet;
        // A capture command, or a capture input (by content) or output (.pcap) of decode and
        // encode, goes to the capture commands; their options are refused elsewhere.
        auto captured = [&] { return run_capture_commands(capture, encode, decode, enc, dec, quiet); };
        if (*streams) return captured();
        if (*calls.command) {
            calls.calls.quiet = calls.calls.quiet || quiet;
            return run_calls(calls.calls);
        }
        if (*encode) {
            enc.rawFormat = raw_format(encRawRate, encRawChannels, enc.raw, encFiles);
            bool single = single_files(*encode, encFiles, &enc.input, &enc.output);
            if (int status = captured(); status >= 0) return status;
            if (!single) return run_encode_batch(enc, batch_of(encFiles));
            return run_encode(enc);
        }
        if (*decode) {
            dec.kbps = parse_kbps(decMode);
            dec.rate = static_cast<int>(parse_number("--rate", decRate, kMinAudioRate, kMaxAudioRate, "Hz"));
            dec.seed = parse_seed(decSeed);
            bool single = single_files(*decode, decFiles, &dec.input, &dec.output);
            if (int status = run_call_decode(calls, capture, dec); status >= 0) return status;
            if (int status = captured(); status >= 0) return status;
            if (!single) return run_decode_batch_with_captures(capture, dec, batch_of(decFiles));
            return run_decode(dec);
        }
        if (*roundtrip) {
            rt.kbps = parse_kbps(rtMode);
            rt.seed = parse_seed(rtSeed);
            rt.rawFormat = raw_format(rtRawRate, rtRawChannels, rt.raw, rtFiles);
            if (!single_files(*roundtrip, rtFiles, &rt.input, &rt.output))
                return run_roundtrip_batch(rt, batch_of(rtFiles));
            return run_roundtrip(rt);
        }
        if (*demoCmd) {
            demo.seed = parse_seed(demoSeed);
            return run_demo(demo);
        }
        return fail(kExitUsage, "no command given; see g722 --help");
    } catch (const CliError &e) {
        std::string message = e.what();
        if (e.status() == kExitUsage && message.find("--help") == std::string::npos) {
            for (CLI::App *sub : {encode, decode, roundtrip, demoCmd, streams, calls.command})
                if (*sub) message += "; see g722 " + sub->get_name() + " --help";
        }
        return fail(e.status(), message);
    } catch (const std::exception &e) {
        return fail(kExitRuntime, e.what());
    }
}
