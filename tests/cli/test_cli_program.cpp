// SPDX-License-Identifier: Apache-2.0
// End-to-end tests of the g722 program on small generated files, run as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "cli_test_util.h"
#include "loss_model.h"

extern char **environ;

namespace {

using clitest::Audio;
using clitest::ScratchDir;
using clitest::read_file;
using clitest::write_file;

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the program with its stdout and stderr caught in files, in folder cwd when given.
Result run_g722(const ScratchDir &dir, const std::vector<std::string> &args,
                const std::string &cwd = "", const std::string &stdoutTo = "") {
    const std::string outPath = dir.path().string() + "/../" + dir.path().filename().string() + ".stdout";
    const std::string errPath = dir.path().string() + "/../" + dir.path().filename().string() + ".stderr";
    std::vector<std::string> argv_strings = {G722_CLI_PROGRAM};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutTo.empty() ? outPath.c_str() : stdoutTo.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    Result result;
    int rc = posix_spawn(&pid, G722_CLI_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << G722_CLI_PROGRAM;
    if (rc != 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(outPath);
    result.err = read_file(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

// Runs the program with stderr on a pseudo-terminal; returns what the terminal showed.
std::string run_on_terminal(const std::vector<std::string> &args) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        std::vector<std::string> strings = {G722_CLI_PROGRAM};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(G722_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return shown;
}

size_t lines(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A number in the JSON report, found by the text just before it (e.g. "\"frames_lost\": ").
double json_number(const std::string &json, const std::string &before) {
    size_t at = json.find(before);
    EXPECT_NE(at, std::string::npos) << before << " not in " << json;
    if (at == std::string::npos) return std::nan("");
    return std::strtod(json.c_str() + at + before.size(), nullptr);
}

std::string json_histogram(const std::string &json) {
    std::smatch m;
    std::regex re("\"burst_histogram\": \\{([^}]*)\\}");
    return std::regex_search(json, m, re) ? m[1].str() : "missing";
}

std::string histogram_text(const g722loss::BurstStats &stats) {
    std::string out;
    for (auto [length, count] : stats.histogram) {
        if (!out.empty()) out += ", ";
        out += '"';
        out += std::to_string(length);
        out += "\": ";
        out += std::to_string(count);
    }
    return out;
}

void write_pcm16_wav(const std::string &path, const std::vector<double> &samples, int rate = 16000) {
    clitest::write_audio_file(path, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
}

std::string random_bytes(size_t n, uint64_t seed) {
    g722loss::SplitMix64 rng(seed);
    std::string out(n, '\0');
    for (auto &c : out) c = static_cast<char>(rng.next() & 0xFF);
    return out;
}

// ---- commands and options ----

TEST(CliProgram, VersionAndHelpForEveryCommand) {
    ScratchDir dir;
    Result version = run_g722(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("g722 ", 0), 0u) << version.out;
    Result help = run_g722(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *command : {"encode", "decode", "roundtrip", "demo"}) {
        EXPECT_TRUE(contains(help.out, command)) << command;
        Result r = run_g722(dir, {command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(contains(r.out, std::string("Usage: g722 ") + command)) << r.out;
    }
    EXPECT_TRUE(contains(run_g722(dir, {"decode", "--help"}).out, "burst:P:B"));
}

TEST(CliProgram, StereoFloat48kEncodesAndDecodesToTheRightDurationAndLevel) {
    ScratchDir dir;
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> stereo;
    for (int i = 0; i < 48000; ++i) {
        double s = std::sin(2 * kPi * 440.0 * i / 48000.0);
        stereo.push_back(0.5 * s);
        stereo.push_back(0.3 * s);
    }
    clitest::write_audio_file(dir / "in.wav", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, stereo);
    const double level = 0.4 / std::sqrt(2.0);  // the channels' mean, as RMS

    Result enc = run_g722(dir, {"encode", dir / "in.wav", dir / "in.g722"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(read_file(dir / "in.g722").size(), 8000u);  // 1 s: 100 frames of 80 bytes
    EXPECT_TRUE(contains(enc.err, "downmixed 2 channels to mono")) << enc.err;
    EXPECT_TRUE(contains(enc.err, "resampled from 48000 Hz to 16000 Hz")) << enc.err;
    EXPECT_TRUE(contains(enc.err, "converted 32-bit float samples to 16-bit")) << enc.err;
    EXPECT_FALSE(contains(enc.err, "clipped")) << enc.err;
    EXPECT_FALSE(contains(enc.err, "padded")) << enc.err;

    struct Case {
        const char *name;
        std::vector<std::string> extra;
        int rate, major;
    };
    const Case cases[] = {
        {"out.wav", {}, 16000, SF_FORMAT_WAV},
        {"out48.wav", {"--rate", "48000"}, 48000, SF_FORMAT_WAV},
        {"out.flac", {}, 16000, SF_FORMAT_FLAC},
        {"out441.flac", {"--rate", "44100"}, 44100, SF_FORMAT_FLAC},
    };
    std::vector<double> at16k;
    for (const auto &c : cases) {
        std::vector<std::string> args = {"decode", dir / "in.g722", dir / c.name};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result dec = run_g722(dir, args);
        ASSERT_EQ(dec.status, 0) << c.name << ": " << dec.err;
        Audio out = clitest::read_audio_file(dir / c.name);
        EXPECT_EQ(out.rate, c.rate) << c.name;
        EXPECT_EQ(out.channels, 1) << c.name;
        EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
        EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << c.name;
        EXPECT_EQ(out.frames(), static_cast<size_t>(c.rate)) << c.name;  // 1 s
        size_t tenth = static_cast<size_t>(c.rate / 10);
        double db = 20 * std::log10(clitest::rms(out.samples, tenth, out.frames() - tenth) / level);
        EXPECT_NEAR(db, 0.0, 0.5) << c.name;
        if (c.rate == 16000) {
            if (at16k.empty()) at16k = out.samples;
            else EXPECT_EQ(out.samples, at16k) << c.name << ": FLAC and WAV hold the same samples";
        }
    }

    // --raw writes the same samples without a header, little-endian.
    ASSERT_EQ(run_g722(dir, {"decode", "--raw", dir / "in.g722", dir / "out.pcm"}).status, 0);
    std::string raw = read_file(dir / "out.pcm");
    ASSERT_EQ(raw.size(), 32000u);
    std::vector<int16_t> wav = clitest::to_int16(at16k);
    for (size_t i = 0; i < wav.size(); ++i) {
        auto v = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        ASSERT_EQ(v, wav[i]) << i;
    }
}

TEST(CliProgram, ClippedInputSamplesAreCountedAndReported) {
    ScratchDir dir;
    std::vector<double> samples(1600, 0.25);
    for (size_t i = 100; i < 107; ++i) samples[i] = i % 2 ? 1.5 : -1.5;
    clitest::write_audio_file(dir / "hot.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
    Result r = run_g722(dir, {"encode", dir / "hot.wav", dir / "hot.g722"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "hot.wav: clipped 7 samples beyond full scale")) << r.err;
    EXPECT_FALSE(contains(r.err, "resampled")) << r.err;
    Result quiet = run_g722(dir, {"encode", "--quiet", dir / "hot.wav", dir / "hot2.g722"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_file(dir / "hot.g722"), read_file(dir / "hot2.g722"));
}

TEST(CliProgram, PartialTrailingFrameInEachDirection) {
    ScratchDir dir;
    std::vector<double> signal = clitest::voiced_signal(1000);
    write_pcm16_wav(dir / "1000.wav", signal);
    write_pcm16_wav(dir / "960.wav", std::vector<double>(signal.begin(), signal.begin() + 960));

    // Encoding: 1000 samples are 6 whole frames and 40 samples, padded with 120 of silence.
    Result enc = run_g722(dir, {"encode", dir / "1000.wav", dir / "1000.g722"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(contains(enc.err, "padded the last frame with 120 samples of silence")) << enc.err;
    Result whole = run_g722(dir, {"encode", dir / "960.wav", dir / "960.g722"});
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
    std::string bytes1000 = read_file(dir / "1000.g722"), bytes960 = read_file(dir / "960.g722");
    ASSERT_EQ(bytes1000.size(), 560u);
    ASSERT_EQ(bytes960.size(), 480u);
    EXPECT_EQ(bytes1000.substr(0, 480), bytes960);

    // Raw input: an odd trailing byte is dropped, the rest padded to a whole frame.
    write_file(dir / "odd.raw", random_bytes(1001, 5));
    Result raw = run_g722(dir, {"encode", "--raw", dir / "odd.raw", dir / "odd.g722"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(contains(raw.err, "ignored a trailing odd byte")) << raw.err;
    EXPECT_TRUE(contains(raw.err, "padded the last frame with 140 samples")) << raw.err;
    EXPECT_EQ(read_file(dir / "odd.g722").size(), 320u);

    // Decoding: 2 samples per byte, and a cut file decodes to the start of the whole decode.
    const std::string stream = random_bytes(1600, 9);
    write_file(dir / "whole.g722", stream);
    write_file(dir / "cut.g722", stream.substr(0, 1000));
    ASSERT_EQ(run_g722(dir, {"decode", dir / "whole.g722", dir / "whole.wav"}).status, 0);
    Result cut = run_g722(dir, {"decode", dir / "cut.g722", dir / "cut.wav"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_TRUE(contains(cut.err, "cut.g722: the last frame is partial (40 of 80 bytes)")) << cut.err;
    Audio wholeOut = clitest::read_audio_file(dir / "whole.wav");
    Audio cutOut = clitest::read_audio_file(dir / "cut.wav");
    ASSERT_EQ(cutOut.frames(), 2000u);
    EXPECT_TRUE(std::equal(cutOut.samples.begin(), cutOut.samples.end(), wholeOut.samples.begin()));
    write_file(dir / "one.g722", "\x42");
    ASSERT_EQ(run_g722(dir, {"decode", "--raw", dir / "one.g722", dir / "one.pcm"}).status, 0);
    EXPECT_EQ(read_file(dir / "one.pcm").size(), 4u);
}

TEST(CliProgram, LowerModesDecodeTheSameStreamWithLowerQuality) {
    ScratchDir dir;
    write_pcm16_wav(dir / "voice.wav", clitest::voiced_signal(16000));
    ASSERT_EQ(run_g722(dir, {"encode", dir / "voice.wav", dir / "voice.g722"}).status, 0);
    double previousSnr = 1e9;
    std::string previous;
    for (const char *mode : {"64", "56", "48"}) {
        Result dec = run_g722(dir, {"decode", "--mode", mode, dir / "voice.g722", dir / "out.wav"});
        ASSERT_EQ(dec.status, 0) << mode << ": " << dec.err;
        EXPECT_EQ(clitest::read_audio_file(dir / "out.wav").frames(), 16000u) << mode;
        std::string samples = read_file(dir / "out.wav");
        EXPECT_NE(samples, previous) << mode;
        previous = samples;

        Result rt = run_g722(dir, {"roundtrip", "--mode", mode, "--json", "-", dir / "voice.wav",
                                   dir / "rt.wav"});
        ASSERT_EQ(rt.status, 0) << rt.err;
        EXPECT_EQ(rt.out.front(), '{') << "only JSON on stdout";
        EXPECT_TRUE(contains(rt.err, std::string("mode         ") + mode + " kbit/s")) << rt.err;
        EXPECT_EQ(read_file(dir / "rt.wav"), samples) << mode << ": roundtrip and decode agree";
        double snr = json_number(rt.out, "\"decoded\": {\"snr_db\": ");
        EXPECT_GT(snr, 10.0) << mode;
        EXPECT_LT(snr, previousSnr) << mode;
        previousSnr = snr;
    }
}

// ---- loss ----

TEST(CliProgram, EachLossSpecLosesTheFramesOfItsModel) {
    ScratchDir dir;
    write_pcm16_wav(dir / "voice.wav", clitest::voiced_signal(32000));  // 200 frames
    write_file(dir / "p.txt", "0 0 1\n1 0 0 1\n");                       // 7 flags, repeated
    struct Case {
        std::string lossSpec;
        std::string seed;
        size_t lost;  // expected frames lost; 0: as the model computes it
        std::string histogram;
    };
    const Case cases[] = {
        {"every:4", "1", 50, "\"1\": 50"},
        {"every:1", "1", 200, "\"200\": 1"},
        {"every:300", "1", 0, ""},
        {"pattern:" + (dir / "p.txt"), "1", 86, "\"1\": 28, \"2\": 29"},  // 28 cycles and 0011
        {"random:20", "5", 0, ""},
        {"random:20", "6", 0, ""},
        {"burst:10:3", "5", 0, ""},
        {"random:0", "5", 0, ""},
    };
    for (const auto &c : cases) {
        Result r = run_g722(dir, {"roundtrip", "--loss", c.lossSpec, "--seed", c.seed, "--json",
                                  dir / "r.json", dir / "voice.wav", dir / "out.wav"});
        ASSERT_EQ(r.status, 0) << c.lossSpec << ": " << r.err;
        std::string json = read_file(dir / "r.json");
        std::string histogram = c.histogram;
        size_t lost = c.lost;
        if (c.lossSpec.rfind("random", 0) == 0 || c.lossSpec.rfind("burst", 0) == 0) {
            g722loss::LossSpec lossSpec;
            ASSERT_TRUE(g722loss::parse_loss_spec(c.lossSpec, &lossSpec, nullptr));
            g722loss::BurstStats stats = g722loss::burst_stats(
                g722loss::loss_flags(lossSpec, std::stoull(c.seed), {}, 200));
            lost = stats.lost;
            histogram = histogram_text(stats);
        }
        EXPECT_EQ(json_number(json, "\"frames\": "), 200) << c.lossSpec;
        EXPECT_EQ(json_number(json, "\"frames_lost\": "), static_cast<double>(lost)) << c.lossSpec;
        EXPECT_EQ(json_histogram(json), histogram) << c.lossSpec;
        EXPECT_EQ(json_number(json, "\"lost_frames\": {\"frames\": "), static_cast<double>(lost)) << c.lossSpec;
        EXPECT_TRUE(contains(r.out, c.lossSpec)) << r.out;
        EXPECT_TRUE(contains(r.out, std::to_string(lost) + " of 200 frames lost")) << r.out;
    }
}

TEST(CliProgram, LossyDecodeMatchesTheLossFreeDecodeUpToTheFirstLoss) {
    ScratchDir dir;
    write_pcm16_wav(dir / "voice.wav", clitest::voiced_signal(16000));
    ASSERT_EQ(run_g722(dir, {"encode", dir / "voice.wav", dir / "v.g722"}).status, 0);
    ASSERT_EQ(run_g722(dir, {"decode", dir / "v.g722", dir / "clean.wav"}).status, 0);
    Result lossy = run_g722(dir, {"decode", "--loss", "every:10", dir / "v.g722", dir / "lossy.wav"});
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    EXPECT_TRUE(contains(lossy.err, "--loss every:10: 10 of 100 frames lost (10.00 %) in 10 bursts"))
        << lossy.err;
    auto clean = clitest::to_int16(clitest::read_audio_file(dir / "clean.wav").samples);
    auto lost = clitest::to_int16(clitest::read_audio_file(dir / "lossy.wav").samples);
    ASSERT_EQ(lost.size(), clean.size());
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 9 * 160, lost.begin()));
    EXPECT_FALSE(std::equal(clean.begin() + 9 * 160, clean.begin() + 10 * 160, lost.begin() + 9 * 160));
}

TEST(CliProgram, BurstStatisticsOverALongRun) {
    // 20000 frames (200 s) of arbitrary codes: the reported loss and mean burst meet the model.
    ScratchDir dir;
    write_file(dir / "long.g722", random_bytes(20000 * 80, 77));
    for (auto [lossSpec, percent, burst] : {std::tuple{"burst:5:3", 5.0, 3.0}, {"burst:15:1.5", 15.0, 1.5},
                                        {"random:8", 8.0, 1.0 / 0.92}}) {
        Result r = run_g722(dir, {"decode", "--loss", lossSpec, "--seed", "11", dir / "long.g722",
                                  dir / "long.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"((\d+) of 20000 frames lost \(([0-9.]+) %\) in (\d+) bursts)")))
            << r.err;
        double lost = std::stod(m[1].str()), bursts = std::stod(m[3].str());
        EXPECT_NEAR(100.0 * lost / 20000.0, percent, 0.15 * percent) << lossSpec;
        EXPECT_NEAR(std::stod(m[2].str()), 100.0 * lost / 20000.0, 0.006) << lossSpec;
        EXPECT_NEAR(lost / bursts, burst, 0.12 * burst) << lossSpec;
    }
}

TEST(CliProgram, SameSeedGivesIdenticalOutput) {
    ScratchDir dir;
    write_file(dir / "in.g722", random_bytes(300 * 80, 3));
    auto decode = [&](const std::vector<std::string> &extra, const std::string &name) {
        std::vector<std::string> args = {"decode", dir / "in.g722", dir / name};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(run_g722(dir, args).status, 0) << name;
        return read_file(dir / name);
    };
    for (const char *lossSpec : {"random:10", "burst:10:2"}) {
        std::string first = decode({"--loss", lossSpec, "--seed", "42"}, "a.wav");
        EXPECT_EQ(decode({"--loss", lossSpec, "--seed", "42"}, "b.wav"), first) << lossSpec;
        EXPECT_NE(decode({"--loss", lossSpec, "--seed", "43"}, "c.wav"), first) << lossSpec;
        EXPECT_NE(decode({}, "d.wav"), first) << lossSpec;
    }
    // The default seed is fixed too.
    EXPECT_EQ(decode({"--loss", "random:10"}, "e.wav"), decode({"--loss", "random:10", "--seed", "1"}, "f.wav"));
}

TEST(CliProgram, TextAndG192PatternFilesGiveTheSameLosses) {
    ScratchDir dir;
    write_file(dir / "in.g722", random_bytes(50 * 80, 4));
    const std::string flags = "0011010001";
    std::string text, little, big;
    for (char f : flags) {
        text += f;
        text += (text.size() % 8 == 0) ? "\n" : " ";
        little += std::string(f == '1' ? "\x20\x6B" : "\x21\x6B", 2);
        big += std::string(f == '1' ? "\x6B\x20" : "\x6B\x21", 2);
    }
    write_file(dir / "p.txt", text);
    write_file(dir / "p.le.g192", little);
    write_file(dir / "p.be.g192", big);
    std::string reference;
    for (const char *name : {"p.txt", "p.le.g192", "p.be.g192"}) {
        Result r = run_g722(dir, {"decode", "--loss", "pattern:" + (dir / name), dir / "in.g722",
                                  dir / "out.wav"});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "20 of 50 frames lost (40.00 %) in 15 bursts")) << r.err;
        std::string out = read_file(dir / "out.wav");
        if (reference.empty()) reference = out;
        else EXPECT_EQ(out, reference) << name;
    }
}

// ---- failures ----

TEST(CliProgram, ErrorsNameTheFileAndTheProblemAndLeaveOutputsUntouched) {
    ScratchDir dir;
    write_pcm16_wav(dir / "tone.wav", clitest::voiced_signal(1600));
    write_file(dir / "in.g722", random_bytes(800, 1));
    write_file(dir / "same.wav", random_bytes(800, 2));
    write_file(dir / "text.txt", "this is not audio\n");
    write_file(dir / "empty.wav", "");
    write_file(dir / "empty.g722", "");
    write_file(dir / "bad.txt", "0 1 x 1");
    write_file(dir / "blank.txt", " \n ");
    write_file(dir / "a-file", "x");
    clitest::write_audio_file(dir / "noframes.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {});
    std::filesystem::create_directory(dir / "folder");
    const std::string t = dir / "tone.wav", g = dir / "in.g722";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // part of the one-line error
        std::string output;   // an existing file the run must not touch ("" for none)
    };
    const std::string out = dir / "out.wav", outg = dir / "out.g722";
    const Case cases[] = {
        // usage: exit 2
        {{}, 2, "A subcommand is required", ""},
        {{"transcode", t, out}, 2, "unknown command 'transcode'", out},
        {{"--quiet", "transcode"}, 2, "unknown command 'transcode'", ""},
        {{"encode", t}, 2, "encode needs IN and OUT", ""},
        {{"encode", t, outg, "--bogus"}, 2, "--bogus", outg},
        {{"decode", g, out, "--mode", "32"}, 2, "--mode", out},
        {{"decode", g, out, "--rate", "0"}, 2, "--rate", out},
        {{"decode", g, out, "--seed", "-1"}, 2, "--seed", out},
        {{"decode", g, out, "--seed", "x"}, 2, "--seed: 'x' is not a whole number", out},
        {{"roundtrip", t, out, "--seed", "18446744073709551616"}, 2, "--seed", out},
        {{"demo", "--out", dir / "d", "--seed", "1.5"}, 2, "--seed", ""},
        {{"decode", g, out, "--loss", "random:abc"}, 2, "--loss 'random:abc': P must be a number from 0 to 100", out},
        {{"decode", g, out, "--loss", "burst:90:2"}, 2, "--loss 'burst:90:2': with a mean burst of 2 frames the loss can be at most 66.67 %", out},
        {{"decode", g, out, "--loss", "drop:5"}, 2, "unknown loss model 'drop'", out},
        {{"decode", g, out, "--loss", "every:0"}, 2, "every:0", out},
        {{"decode", g, dir / "out.mp4"}, 2, "out.mp4: unsupported output format '.mp4'", dir / "out.mp4"},
        {{"decode", g, dir / "noext"}, 2, "noext: unsupported output format", dir / "noext"},
        {{"decode", dir / "same.wav", dir / "same.wav"}, 2, "same.wav: output is the same file as the input", ""},
        {{"decode", dir / "same.wav", dir / "folder/../same.wav"}, 2, "is the same file as the input", ""},
        {{"encode", t, t}, 2, "tone.wav: output is the same file as the input", ""},
        {{"roundtrip", t, out, "--json", t}, 2, "tone.wav: --json file is the same file as the input", out},
        {{"roundtrip", t, out, "--json", out}, 2, "--json file is the same file as the output", out},
        {{"roundtrip", t, dir / "o.xyz"}, 2, "o.xyz: unsupported output format", dir / "o.xyz"},
        // runtime: exit 1
        {{"encode", dir / "missing.wav", outg}, 1, "missing.wav: cannot open: No such file or directory", outg},
        {{"encode", dir / "folder", outg}, 1, "folder: cannot read: is a directory", outg},
        {{"encode", dir / "text.txt", outg}, 1, "text.txt: unsupported or unrecognised audio format", outg},
        {{"encode", dir / "empty.wav", outg}, 1, "empty.wav: empty input", outg},
        {{"encode", dir / "noframes.wav", outg}, 1, "noframes.wav: empty input (no audio samples)", outg},
        {{"encode", "--raw", dir / "empty.g722", outg}, 1, "empty.g722: empty input", outg},
        {{"decode", dir / "missing.g722", out}, 1, "missing.g722: cannot open", out},
        {{"decode", dir / "empty.g722", out}, 1, "empty.g722: empty input (0 bytes)", out},
        {{"decode", g, out, "--loss", "pattern:" + (dir / "nope.txt")}, 1, "nope.txt: cannot open", out},
        {{"decode", g, out, "--loss", "pattern:" + (dir / "bad.txt")}, 1, "bad.txt: bad loss pattern: unexpected character 'x' at offset 4", out},
        {{"decode", g, out, "--loss", "pattern:" + (dir / "blank.txt")}, 1, "blank.txt: bad loss pattern: pattern has no frame flags", out},
        {{"decode", g, out, "--loss", "pattern:" + (dir / "empty.g722")}, 1, "empty.g722: empty loss pattern", out},
        {{"roundtrip", dir / "text.txt", out}, 1, "text.txt: unsupported", out},
        {{"encode", t, dir / "nodir/out.g722"}, 1, "nodir/out.g722: cannot create the file", ""},
        {{"encode", t, dir / "folder"}, 1, "folder: is a directory", ""},
        {{"roundtrip", t, out, "--json", dir / "nodir/r.json"}, 1, "r.json: cannot create the file", out},
        {{"demo", "--out", dir / "a-file"}, 1, "a-file: cannot create the folder", ""},
    };
    for (const auto &c : cases) {
        std::string label;
        for (const auto &a : c.args) label += " " + a;
        if (!c.output.empty()) write_file(c.output, "precious");
        std::string before = read_file(dir / "same.wav") + read_file(t);
        auto entries = [&] {
            std::vector<std::string> names;
            for (const auto &e : std::filesystem::directory_iterator(dir.path()))
                names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        auto namesBefore = entries();

        Result r = run_g722(dir, c.args);
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "g722: ")) << label;
        EXPECT_TRUE(contains(r.err, c.message)) << label << "\n" << r.err;
        EXPECT_EQ(lines(r.err), 1u) << label << "\n" << r.err;
        EXPECT_EQ(r.out, "") << label;
        if (!c.output.empty()) {
            EXPECT_TRUE(read_file(c.output) == "precious") << label;
        }
        EXPECT_TRUE(read_file(dir / "same.wav") + read_file(t) == before) << label;
        EXPECT_EQ(entries(), namesBefore) << label << ": no temporary file may remain";
        if (!c.output.empty()) std::filesystem::remove(c.output);
    }
}

// ---- terminal and reports ----

TEST(CliProgram, ProgressBarOnlyOnATerminalAndOnlyForLongInputs) {
    ScratchDir dir;
    write_pcm16_wav(dir / "long.wav", clitest::voiced_signal(16000 * 8));
    write_pcm16_wav(dir / "short.wav", clitest::voiced_signal(16000 * 2));

    std::string shown = run_on_terminal({"encode", dir / "long.wav", dir / "a.g722"});
    EXPECT_TRUE(contains(shown, "encoding")) << shown;
    EXPECT_TRUE(contains(shown, "100%")) << shown;
    EXPECT_TRUE(contains(shown, "\r")) << shown;
    EXPECT_EQ(read_file(dir / "a.g722").size(), 800u * 80u);

    EXPECT_EQ(run_on_terminal({"encode", "--quiet", dir / "long.wav", dir / "b.g722"}), "");
    EXPECT_FALSE(contains(run_on_terminal({"encode", dir / "short.wav", dir / "c.g722"}), "%"));
    Result piped = run_g722(dir, {"roundtrip", dir / "long.wav", dir / "d.wav"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");  // nothing to note, and no bar into a file
}

TEST(CliProgram, RoundtripReportsQualityAndTheCostOfConcealment) {
    ScratchDir dir;
    write_pcm16_wav(dir / "voice.wav", clitest::voiced_signal(16000 * 4));
    Result r = run_g722(dir, {"roundtrip", "--loss", "burst:8:2", "--seed", "3", "--json",
                              dir / "r.json", dir / "voice.wav", dir / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(dir / "r.json");

    // The text report names each figure.
    for (const char *line : {"input        ", "duration     4.00 s (64000 samples at 16 kHz), 400 frames",
                             "burst:8:2, seed 3: ", "bursts       length: count  1: ", "codec delay  ",
                             "decoded vs input", "loss-free vs input", "lost frames", "frame after a burst"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;

    double delay = json_number(json, "\"delay_samples\": ");
    EXPECT_GE(delay, 16);
    EXPECT_LE(delay, 30);
    double clean = json_number(json, "\"loss_free\": {\"snr_db\": ");
    double decoded = json_number(json, "\"decoded\": {\"snr_db\": ");
    EXPECT_GT(clean, 20.0);
    EXPECT_LT(decoded, clean);
    double lost = json_number(json, "\"frames_lost\": ");
    double bursts = json_number(json, "\"bursts\": ");
    EXPECT_GT(lost, 0);
    EXPECT_EQ(json_number(json, "\"lost_frames\": {\"frames\": "), lost);
    double after = json_number(json, "\"after_burst\": {\"frames\": ");
    EXPECT_GE(after, bursts - 1);
    EXPECT_LE(after, bursts);
    EXPECT_EQ(json_number(json, "\"samples\": "), 64000);
    EXPECT_EQ(clitest::read_audio_file(dir / "out.wav").frames(), 64000u);

    // The round trip's output is what encode and decode make with the same loss and seed.
    ASSERT_EQ(run_g722(dir, {"encode", dir / "voice.wav", dir / "v.g722"}).status, 0);
    ASSERT_EQ(run_g722(dir, {"decode", "--loss", "burst:8:2", "--seed", "3", dir / "v.g722",
                             dir / "dec.wav"}).status, 0);
    EXPECT_EQ(read_file(dir / "dec.wav"), read_file(dir / "out.wav"));

    // Without loss, decoded and loss-free are the same figures and no concealment rows appear.
    Result none = run_g722(dir, {"roundtrip", "--json", "-", dir / "voice.wav", dir / "o2.wav"});
    ASSERT_EQ(none.status, 0);
    EXPECT_TRUE(contains(none.err, "loss         none")) << none.err;
    EXPECT_FALSE(contains(none.err, "lost frames")) << none.err;
    EXPECT_EQ(json_number(none.out, "\"decoded\": {\"snr_db\": "), clean);
    EXPECT_TRUE(contains(none.out, "\"model\": null")) << none.out;

    // Headerless PCM in and out.
    write_file(dir / "in.raw", random_bytes(3210, 8));
    Result raw = run_g722(dir, {"roundtrip", "--raw", "--quiet", dir / "in.raw", dir / "out.raw"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.err, "");
    EXPECT_TRUE(contains(raw.out, "duration     0.10 s (1605 samples at 16 kHz), 11 frames")) << raw.out;
    EXPECT_EQ(read_file(dir / "out.raw").size(), 3210u);
}

TEST(CliProgram, DemoWritesItsFilesAndReport) {
    ScratchDir dir;
    Result r = run_g722(dir, {"demo"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    Audio in = clitest::read_audio_file(dir / "demo-in.wav");
    Audio out = clitest::read_audio_file(dir / "demo-out.wav");
    EXPECT_EQ(in.rate, 16000);
    EXPECT_EQ(in.channels, 1);
    EXPECT_GT(in.frames(), 16000u * 3);
    EXPECT_EQ(out.frames(), in.frames());
    EXPECT_GT(clitest::rms(in.samples, 0, in.frames()), 0.02);
    for (const char *line : {"input        demo-in.wav", "output       demo-out.wav", "burst:5:2, seed 1",
                             "frames lost", "lost frames", "decoded vs input"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;

    // A report that cannot be written is a failure.
    Result full = run_g722(dir, {"demo", "--out", dir / "full"}, "", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(contains(full.err, "standard output: write failed")) << full.err;

    // Elsewhere with --out, the same files; the JSON report on stdout.
    Result again = run_g722(dir, {"demo", "--out", dir / "sub", "--json", "-"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir / "sub/demo-in.wav"), read_file(dir / "demo-in.wav"));
    EXPECT_EQ(read_file(dir / "sub/demo-out.wav"), read_file(dir / "demo-out.wav"));
    EXPECT_GT(json_number(again.out, "\"frames_lost\": "), 0);
    Result seeded = run_g722(dir, {"demo", "--out", dir / "s2", "--seed", "2"});
    ASSERT_EQ(seeded.status, 0);
    EXPECT_NE(read_file(dir / "s2/demo-out.wav"), read_file(dir / "demo-out.wav"));
}

}  // namespace
