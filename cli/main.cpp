// g722: encode, decode and round-trip audio files through the G.722 codec, with simulated
// packet loss and quality reports.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cli_error.h"
#include "codec.h"
#include "commands.h"
#include "pcap_cli.h"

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

// A seed: a whole number that fits 64 bits, without sign (CLI11 would wrap "-1").
bool parse_seed(const std::string &text, uint64_t *seed) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *seed = value;
    return true;
}

constexpr const char *kCommands[] = {"encode", "decode", "roundtrip", "demo", "streams"};

// The first word that is not an option must name a command; CLI11 would only say that a
// command is required.
std::string unknown_command(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (!word.empty() && word[0] == '-') continue;
        for (const char *command : kCommands)
            if (word == command) return "";
        return word;
    }
    return "";
}

constexpr const char *kJsonHelp =
    "also write the report as JSON to this file (-: JSON on stdout, the text on stderr)";

constexpr const char *kReportHelp =
    "also write a self-contained HTML page: figures, waveforms with the lost frames shaded, "
    "spectrograms, per-frame segmental SNR, the worst bursts and the audio";

constexpr const char *kPlotsHelp =
    "also write the waveforms (waveform.svg) and spectrograms (spectrogram-*.png) to this folder";

constexpr const char *kLossHelp =
    "simulated frame loss: random:P (each frame lost with probability P %), burst:P:B "
    "(Gilbert-Elliott, P % on average in bursts of B frames on average), every:N (every N-th "
    "frame), pattern:FILE (0/1 text or a G.192 erasure pattern, repeated)";

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "G.722 wideband speech codec (16 kHz, 64/56/48 kbit/s) with packet-loss "
        "concealment: encode, decode and round-trip audio files.",
        "g722"};
    app.set_version_flag("--version", "g722 " + library_version());
    app.require_subcommand(1);
    app.fallthrough();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "print no notes and no progress bar on stderr");

    EncodeOptions enc;
    CLI::App *encode = app.add_subcommand("encode", "encode an audio file into raw G.722 bytes");
    encode
        ->add_option("IN", enc.input,
                     "input audio: any file libsndfile reads (any channels and rate)")
        ->required();
    encode->add_option("OUT", enc.output, "raw codec bytes, one per sample pair, 80 per 10 ms")
        ->required();
    encode->add_flag("--raw", enc.raw, "IN is headerless 16-bit little-endian PCM at 16 kHz");

    DecodeOptions dec;
    CLI::App *decode = app.add_subcommand("decode", "decode raw G.722 bytes into audio");
    decode->add_option("IN", dec.input, "raw codec bytes (a partial last frame is decoded too)")
        ->required();
    decode->add_option("OUT", dec.output, "output audio: .wav or .flac (16-bit mono)")->required();
    decode->add_option("--mode", dec.kbps, "decoding rate in kbit/s: 64, 56 or 48")
        ->check(CLI::IsMember({64, 56, 48}))
        ->default_val(64);
    decode->add_option("--rate", dec.rate, "output sample rate in Hz (resampled from 16000)")
        ->check(CLI::Range(1000, 384000))
        ->default_val(16000);
    decode->add_option("--loss", dec.loss, kLossHelp);
    std::string decodeSeed = "1", roundtripSeed = "1", demoSeed = "1";
    const char *seedHelp = "seed of the loss generator (a whole number)";
    decode->add_option("--seed", decodeSeed, seedHelp)->capture_default_str()->type_name("N");
    decode->add_flag("--raw", dec.raw, "OUT is headerless 16-bit little-endian PCM");

    RoundtripOptions rt;
    CLI::App *roundtrip = app.add_subcommand(
        "roundtrip", "encode, pass through the loss channel, decode, and report the quality");
    roundtrip->add_option("IN", rt.input, "input audio: any file libsndfile reads")->required();
    roundtrip->add_option("OUT", rt.output, "decoded audio at 16 kHz: .wav or .flac")->required();
    roundtrip->add_option("--mode", rt.kbps, "decoding rate in kbit/s: 64, 56 or 48")
        ->check(CLI::IsMember({64, 56, 48}))
        ->default_val(64);
    roundtrip->add_option("--loss", rt.loss, kLossHelp);
    roundtrip->add_option("--seed", roundtripSeed, seedHelp)->capture_default_str()->type_name("N");
    roundtrip->add_option("--json", rt.json, kJsonHelp);
    roundtrip->add_option("--report", rt.report, kReportHelp)->type_name("FILE.html");
    roundtrip->add_option("--plots", rt.plots, kPlotsHelp)->type_name("DIR");
    roundtrip->add_flag("--raw", rt.raw,
                        "IN and OUT are headerless 16-bit little-endian PCM at 16 kHz");

    DemoOptions demo;
    CLI::App *demoCmd = app.add_subcommand(
        "demo",
        "round-trip a generated speech-like signal at 5 % bursty loss and report; writes "
        "demo-in.wav, demo-out.wav and the page demo-report.html");
    demoCmd->add_option("--out", demo.outDir, "folder for demo-in.wav, demo-out.wav and the page")
        ->default_val(".");
    demoCmd->add_option("--seed", demoSeed, seedHelp)->capture_default_str()->type_name("N");
    demoCmd->add_option("--json", demo.json, kJsonHelp);
    demoCmd->add_option("--report", demo.report,
                        "the HTML quality page (default: demo-report.html in the --out folder)")
        ->type_name("FILE.html");
    demoCmd->add_option("--plots", demo.plots, kPlotsHelp)->type_name("DIR");

    CaptureCli capture;
    add_capture_commands(app, encode, decode, &capture);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::string word = unknown_command(argc, argv);
        if (!word.empty())
            return fail(kExitUsage, "unknown command '" + word +
                                        "' (expected encode, decode, roundtrip, demo or streams)");
        return fail(kExitUsage, std::string(e.what()) + " (see g722 --help)");
    }
    for (auto [text, seed] :
         {std::pair{&decodeSeed, &dec.seed}, {&roundtripSeed, &rt.seed}, {&demoSeed, &demo.seed}}) {
        if (!parse_seed(*text, seed))
            return fail(kExitUsage, "--seed: '" + *text +
                                        "' is not a whole number from 0 to 18446744073709551615");
    }

    try {
        enc.quiet = dec.quiet = rt.quiet = demo.quiet = quiet;
        if (int status = run_capture_commands(capture, encode, decode, enc, dec, quiet); status >= 0)
            return status;
        if (*encode) return run_encode(enc);
        if (*decode) return run_decode(dec);
        if (*roundtrip) return run_roundtrip(rt);
        if (*demoCmd) return run_demo(demo);
        return fail(kExitUsage, "no command given (see g722 --help)");
    } catch (const CliError &e) {
        return fail(e.status(), e.what());
    } catch (const std::exception &e) {
        return fail(kExitRuntime, e.what());
    }
}
