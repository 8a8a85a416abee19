// SPDX-License-Identifier: Apache-2.0
// The report's collector and writers, and the tool's --report and --plots options.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "collector.h"
#include "net_packet.h"
#include "page.h"
#include "rtp_packet.h"
#include "spectrogram.h"

namespace {

namespace fs = std::filesystem;
using namespace g722report;

constexpr size_t N = kFrameSamples;

// Feeds frames of three signals: the input, the loss-free decode, and the concealed decode,
// which equals the loss-free decode but in the lost frames, where noise of the given level is
// added.
struct Feeder {
    Collector &c;
    std::mt19937 rng{7};
    void frames(size_t count, bool lost, int noise = 0, int level = 3000) {
        for (size_t f = 0; f < count; ++f) {
            int16_t in[N], lf[N], cc[N];
            for (size_t i = 0; i < N; ++i) {
                in[i] = static_cast<int16_t>(
                    static_cast<int>(rng() % static_cast<unsigned>(2 * level + 1)) - level);
                lf[i] = in[i];
                int e = noise
                            ? static_cast<int>(rng() % static_cast<unsigned>(2 * noise + 1)) - noise
                            : 0;
                cc[i] = static_cast<int16_t>(std::clamp(lf[i] + e, -32768, 32767));
            }
            c.add_frame(in, lf, cc, N, lost);
        }
    }
};

TEST(ReportCollector, BurstsSegmentalSnrAndTheMostAudibleBurstsFullSamples) {
    CollectorLimits limits;
    limits.audioSeconds = 1.0;  // 100 frames in full
    limits.detailBursts = 2;
    limits.contextFrames = 4;
    limits.maxBurstFrames = 8;
    Collector c(0, limits);
    Feeder feed{c};
    // Bursts at 50 (inside the audio span), then at 300, 400, 500, 600 with concealment errors
    // of rising, falling, rising size, in passages of the given level (over the burst and the
    // ten frames either side): the two most audible are at 400 and 600.
    feed.frames(50, false);
    feed.frames(2, true, 1000);
    feed.frames(238, false);
    const int noise[] = {300, 3000, 100, 6000}, level[] = {300, 3000, 200, 3000};
    for (int k = 0; k < 4; ++k) {
        feed.frames(10, false, 0, level[k]);
        feed.frames(k == 3 ? 20 : 3, true, noise[k], level[k]);  // the last is longer than maxBurstFrames
        feed.frames(10, false, 0, level[k]);
        feed.frames(77, false);
    }
    c.finish();

    ASSERT_EQ(c.bursts().size(), 5u);
    const size_t starts[] = {50, 300, 400, 500, 600}, lengths[] = {2, 3, 3, 3, 20};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c.bursts()[i].start, starts[i]);
        EXPECT_EQ(c.bursts()[i].length, lengths[i]);
    }
    EXPECT_LT(c.bursts()[2].meanSegSnr, c.bursts()[1].meanSegSnr);
    EXPECT_EQ(c.seg_snr()[10], 3500);  // identical frames: the ceiling
    EXPECT_LT(c.seg_snr()[400], 1000);
    size_t lost = 0;
    for (uint8_t flag : c.lost()) lost += flag;
    EXPECT_EQ(lost, 2u + 3 * 3 + 20);

    EXPECT_EQ(c.audio().frames(), 100u);
    EXPECT_EQ(c.audio().samples[0].size(), 100 * N);
    ASSERT_EQ(c.details().size(), 2u);
    EXPECT_EQ(c.details()[0].startFrame, 400u - 4);
    EXPECT_EQ(c.details()[0].frames(), 3u + 2 * 4);
    EXPECT_EQ(c.details()[1].startFrame, 600u - 4);
    EXPECT_EQ(c.details()[1].frames(), 4u + 8 + 4);  // cut at the longest span
    // The spans hold the very samples added: the concealed decode differs in lost frames only.
    const Span &s = c.details()[0];
    for (size_t i = 0; i < s.samples[0].size(); ++i) {
        size_t frame = s.startFrame + i / N;
        bool inBurst = frame >= 400 && frame < 403;
        EXPECT_EQ(s.samples[kLossFree][i], s.samples[kInput][i]);
        if (!inBurst) {
            EXPECT_EQ(s.samples[kConcealed][i], s.samples[kLossFree][i]);
        }
    }
}

TEST(ReportCollector, InputIsDelayedToLineUpAndTheLastFrameMayBeShort) {
    Collector c(22);
    int16_t in[N] = {}, zero[N] = {};
    in[150] = 1000;  // lands at sample 172: frame 1, offset 12
    c.add_frame(in, zero, zero, N, false);
    c.add_frame(zero, zero, zero, N, false);
    c.add_frame(zero, zero, zero, 7, true);
    c.finish();
    EXPECT_EQ(c.frames(), 3u);
    EXPECT_EQ(c.samples(), 2 * N + 7);
    EXPECT_EQ(c.envelope(kInput)[0].max, 0);
    EXPECT_EQ(c.envelope(kInput)[1].max, 1000);
    EXPECT_EQ(c.audio().samples[kInput][172], 1000);
    EXPECT_EQ(c.audio().samples[kInput].size(), 2 * N + 7);
    EXPECT_EQ(c.seg_snr()[0], kNoSegSnr);  // silence has no segmental SNR
    ASSERT_EQ(c.bursts().size(), 1u);
    EXPECT_TRUE(std::isinf(c.bursts()[0].meanSegSnr));
    EXPECT_THROW(c.add_frame(zero, zero, zero, N, false), std::logic_error);

    Collector d(0);
    d.add_frame(zero, zero, zero, 7, false);  // only the last frame may be short
    EXPECT_THROW(d.add_frame(zero, zero, zero, N, false), std::invalid_argument);
    EXPECT_THROW(Collector(0).add_frame(zero, zero, zero, 0, false), std::invalid_argument);
}

// A capture's one signal is kept once; should three signals follow, the kept envelope stands
// for all three up to there.
TEST(ReportCollector, OneSignalKeptOnceUntilThreeFollow) {
    Collector c(0);
    int16_t x[N] = {}, y[N] = {}, z[N] = {};
    x[3] = 500, y[4] = 600, z[5] = -700;
    c.add_frame(x, x, x, N, false);
    c.add_frame(y, y, y, N, true);
    c.add_frame(x, y, z, N, false);
    c.finish();
    for (Signal s : {kInput, kLossFree, kConcealed}) {
        ASSERT_EQ(c.envelope(s).size(), 3u);
        EXPECT_EQ(c.envelope(s)[0].max, 500);
        EXPECT_EQ(c.envelope(s)[1].max, 600);
    }
    EXPECT_EQ(c.envelope(kInput)[2].max, 500);
    EXPECT_EQ(c.envelope(kLossFree)[2].max, 600);
    EXPECT_EQ(c.envelope(kConcealed)[2].min, -700);

    // Told so (a capture), it keeps no per-frame segmental SNR and refuses three signals; its
    // bursts still find their worst frame: the first that is not silent.
    CollectorLimits limits;
    limits.oneSignal = true;
    Collector one(0, limits);
    one.add_frame(z, z, z, N, false);
    one.add_frame(x, x, x, N, true);
    EXPECT_THROW(one.add_frame(x, y, z, N, false), std::invalid_argument);
    int16_t quiet[N] = {}, loud[N];
    for (size_t i = 0; i < N; ++i) loud[i] = static_cast<int16_t>(i % 2 ? 4000 : -4000);
    Collector two(0, limits);
    const std::pair<const int16_t *, bool> frames[] = {
        {loud, false}, {quiet, true}, {quiet, true}, {loud, true}, {loud, false}};
    for (auto [frame, lost] : frames) two.add_frame(frame, frame, frame, N, lost);
    two.finish();
    EXPECT_TRUE(two.seg_snr().empty());
    ASSERT_EQ(two.bursts().size(), 1u);
    EXPECT_EQ(two.bursts()[0].worstFrame, 3u);
    EXPECT_DOUBLE_EQ(two.bursts()[0].meanSegSnr, 35.0);
}

// Packets are kept as the page prints them, so the page reads as printf would have printed
// each figure: those that do not fit the compact form (negative, not finite, too large) too.
TEST(ReportCollector, PacketsPrintAsTheirFiguresDo) {
    const double nan = std::nan("");
    const PacketEvent events[] = {
        {0.0, 0.0, PacketEvent::kOnTime, 0.0},
        {1.23456789, 10.0004, PacketEvent::kLate, 3.14159},
        {429496.7295, 4294967.295, PacketEvent::kOnTime, 0.0005},  // the largest compact figures
        {429496.7296, 4294967.296, PacketEvent::kLost, 4294967.296},  // one beyond: kept whole
        {-0.00001, nan, PacketEvent::kLost, 1e12},
        {3599.98, 17.48, PacketEvent::kOnTime, 108.5},
    };
    Collector c(0);
    for (const PacketEvent &e : events) c.add_packet(e);
    ASSERT_EQ(c.packet_count(), std::size(events));
    auto printed = [](double v, int decimals) {
        if (!std::isfinite(v)) return std::string("null");
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        return std::string(text);
    };
    for (size_t i = 0; i < std::size(events); ++i) {
        const PacketEvent &e = events[i];
        std::string row;
        c.append_packet_json(i, &row);
        EXPECT_EQ(row, "[" + printed(e.timeSeconds, 4) + "," + printed(e.jitterMs, 3) + "," +
                           std::to_string(static_cast<int>(e.kind)) + "," + printed(e.delayMs, 3) + "]")
            << i;
    }
    std::string row;
    c.append_packet_json(4, &row);
    EXPECT_EQ(row, "[-0.0000,null,2,1000000000000.000]");
}

TEST(ReportCollector, AnHourKeepsBoundedSpectrogramAndFullSamples) {
    // An hour is 360000 frames; the overview's merging works alike for fewer frames and a
    // smaller column limit, so the test uses 5000 frames and 64 columns.
    CollectorLimits limits;
    limits.overviewColumns = 64;
    limits.audioSeconds = 2.0;
    limits.detailBursts = 3;
    Collector c(0, limits);
    Feeder feed{c};
    for (int k = 0; k < 50; ++k) {
        feed.frames(97, false);
        feed.frames(3, true, 200 + 50 * k);
    }
    c.finish();
    const Overview &o = c.overview();
    EXPECT_LT(o.columns, 64u);
    EXPECT_GE(o.columns, 32u);
    EXPECT_EQ(o.hop & (o.hop - 1), 0u);
    EXPECT_EQ(o.columns, (5000 + o.hop - 1) / o.hop);
    EXPECT_EQ(o.bytes[0].size(), o.columns * kSpecBins);
    EXPECT_EQ(c.audio().frames(), 200u);
    EXPECT_EQ(c.details().size(), 3u);
    EXPECT_EQ(c.envelope(kConcealed).size(), 5000u);
}

TEST(ReportCollector, AnAudibleBurstRanksAboveAQuietOneWhateverItsSegmentalSnr) {
    // In a quiet passage any concealment error is large against the signal: the segmental SNR
    // sits at its floor. In speech a better concealment scores higher, yet the loss is heard.
    Collector c(0);
    Feeder feed{c};
    feed.frames(3000, false, 0, 100);
    feed.frames(4, true, 400, 100);  // quiet: segmental SNR at the floor
    feed.frames(200, false, 0, 100);
    feed.frames(50, false, 0, 8000);
    feed.frames(2, true, 3000, 8000);  // speech: a few dB of segmental SNR
    feed.frames(50, false, 0, 8000);
    feed.frames(100, false, 0, 100);
    c.finish();
    ASSERT_EQ(c.bursts().size(), 2u);
    const Burst &quiet = c.bursts()[0], &loud = c.bursts()[1];
    EXPECT_EQ(quiet.meanSegSnr, -10.0);
    EXPECT_GT(loud.meanSegSnr, 0.0);
    EXPECT_NEAR(loud.levelDb, 20 * std::log10(8000.0 / 32768 / std::sqrt(3.0)), 0.5);
    EXPECT_NEAR(quiet.levelDb, 20 * std::log10(100.0 / 32768 / std::sqrt(3.0)), 0.5);
    EXPECT_EQ(c.ranked(), (std::vector<size_t>{1, 0}));
    ASSERT_EQ(c.details().size(), 2u);
    EXPECT_EQ(c.detail_bursts(), (std::vector<size_t>{0, 1}));  // in time order
}

TEST(ReportCollector, AnHourOfCaptureKeepsClipsAroundTheMostAudibleBurstsAnywhere) {
    // The decoded signal of an hour's capture, given alone (as a capture does): quiet but for
    // speech around 45:00. Twenty 3-frame bursts and one of 5 frames in the quiet, one of 2
    // frames in the speech.
    Collector c(0);
    uint32_t seed = 1;
    auto frames = [&](size_t count, bool lost, int level) {
        for (size_t f = 0; f < count; ++f) {
            int16_t x[N];
            for (size_t i = 0; i < N; ++i) {
                seed = seed * 1664525u + 1013904223u;
                x[i] = static_cast<int16_t>(static_cast<int>(seed >> 16) % (2 * level + 1) - level);
            }
            c.add_frame(x, x, x, N, lost);
        }
    };
    constexpr size_t kHour = 360000, kLoud = 270000;  // 45:00
    size_t at = 0;
    auto until = [&](size_t frame, int level) { frames(frame - at, false, level); at = frame; };
    for (size_t k = 0; k < 21; ++k) {
        const size_t start = 6000 + k * 12000, length = k == 7 ? 5 : 3;  // from 1:00 on
        until(start, 10);
        frames(length, true, 10);
        at += length;
    }
    until(kLoud - 300, 10);
    until(kLoud, 8000);
    frames(2, true, 8000);
    at += 2;
    until(kLoud + 300, 8000);
    until(kHour, 10);
    c.finish();

    ASSERT_EQ(c.bursts().size(), 22u);
    const size_t loud = 21, five = 7;
    ASSERT_EQ(c.ranked().size(), 22u);
    // Below the quiet floor the bursts tie on level: the longer first, then the earlier.
    std::vector<size_t> want = {loud, five};
    for (size_t k = 0; k < 21; ++k)
        if (k != five) want.push_back(k);
    EXPECT_EQ(c.ranked(), want);
    EXPECT_EQ(c.bursts()[0].levelDb, kQuietDb);

    // Clips of a few seconds, none in the first 30 s, the loudest one among them; bounded.
    const CollectorLimits limits;
    ASSERT_EQ(c.details().size(), limits.detailBursts);
    bool loudKept = false;
    for (size_t i = 0; i < c.details().size(); ++i) {
        const Span &s = c.details()[i];
        const Burst &b = c.bursts()[c.detail_bursts()[i]];
        EXPECT_GT(s.startFrame, c.audio_frames_limit());
        EXPECT_EQ(s.startFrame, b.start - limits.contextFrames);
        EXPECT_EQ(s.frames(), b.length + 2 * limits.contextFrames);
        EXPECT_GE(s.frames() * N, 2u * kSampleRate);
        loudKept = loudKept || c.detail_bursts()[i] == loud;
    }
    EXPECT_TRUE(loudKept);
    // The loud one, the five-frame one and the earliest fourteen of 3 frames, in time order.
    std::vector<size_t> kept;
    for (size_t k = 0; k < 15; ++k) kept.push_back(k);
    kept.push_back(loud);
    EXPECT_EQ(c.detail_bursts(), kept);

    PageInfo info;
    info.title = "an hour";
    info.capture = true;
    const std::string page = render_page(c, info);
    EXPECT_NE(page.find("\"ranked\":[21,7,0,1,"), std::string::npos);
    EXPECT_NE(page.find("{\"start\":" + std::to_string(kLoud - limits.contextFrames) +
                        ",\"frames\":202,\"burst\":21,"),
              std::string::npos);
}

TEST(ReportSpectrum, ASinePeaksInItsBand) {
    SpectrumAnalyser a;
    std::vector<int16_t> sine(N);
    float power[kSpecBins];
    for (int f = 0; f < 5; ++f) {
        for (size_t i = 0; i < N; ++i)
            sine[i] = static_cast<int16_t>(std::lround(
                16000.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(f * N + i) / 16000.0)));
        a.add(sine.data(), N, power);
    }
    size_t peak = static_cast<size_t>(std::max_element(power, power + kSpecBins) - power);
    EXPECT_EQ(peak, 1000u * kSpecBins / 8000);
    EXPECT_GT(power_byte(power[peak]), 200);  // about 6 dB below full scale
    EXPECT_EQ(power_byte(0.0f), 0);
}

TEST(ReportPage, Base64WavAndPictures) {
    EXPECT_EQ(base64("", 0), "");
    EXPECT_EQ(base64("f", 1), "Zg==");
    EXPECT_EQ(base64("fo", 2), "Zm8=");
    EXPECT_EQ(base64("foobar", 6), "Zm9vYmFy");
    std::vector<uint8_t> wav = wav_bytes({1, -2});
    ASSERT_EQ(wav.size(), 48u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(wav[40], 4);  // data bytes
    EXPECT_EQ(wav[44], 1);
    EXPECT_EQ(wav[46], 0xfe);

    Collector c(0);
    Feeder feed{c};
    feed.frames(30, false);
    feed.frames(2, true, 500);
    feed.frames(10, false);
    c.finish();
    PageInfo info;
    info.title = "a </script> <b>title</b>";
    info.figures = {{"input", "x & y"}};
    std::string page = render_page(c, info);
    // Text from outside stays text: no markup and no early end of the data script.
    EXPECT_EQ(page.find("<b>title"), std::string::npos);
    EXPECT_NE(page.find("a &lt;/script&gt; &lt;b&gt;title&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("x &amp; y"), std::string::npos);
    EXPECT_EQ(page.find("</script> <b>"), std::string::npos);
    EXPECT_NE(page.find("\"bursts\":[[30,2,"), std::string::npos);
    // Nothing is fetched: no src or href but inline data.
    for (const char *attr : {" src=\"", " href=\""})
        for (size_t at = page.find(attr); at != std::string::npos; at = page.find(attr, at + 1))
            EXPECT_EQ(page.compare(at + std::strlen(attr), 5, "data:"), 0) << page.substr(at, 60);

    std::vector<uint8_t> png = spectrogram_png(c, 1);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    std::string svg = waveform_svg(c);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    // The outline reaches the end of the signal (42 frames: x = 16 + 1600).
    size_t polygon = svg.find("<polygon");
    ASSERT_NE(polygon, std::string::npos);
    EXPECT_NE(svg.find(" 1616.0,", polygon), std::string::npos);
}

// ---- the tool ----

struct ToolRun {
    int status = -1;
    std::string err, out;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the tool in dir; fileLimit > 0 caps the size of every file it writes (a full disk),
// addressLimit > 0 its address space.
ToolRun run(const fs::path &dir, std::vector<std::string> args, rlim_t fileLimit = 0,
            rlim_t addressLimit = 0) {
    ToolRun r;
    std::string outPath = (dir / ".stdout").string(), errPath = (dir / ".stderr").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        if (fileLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (addressLimit > 0) {
            rlimit limit{addressLimit, addressLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char *> argv;
        std::string program = G722_CLI_PROGRAM;
        argv.push_back(program.data());
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

std::vector<std::string> files_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = (fs::temp_directory_path() / "g722report-XXXXXX").string();
        if (!mkdtemp(base.data())) FAIL() << "mkdtemp";
        dir = base;
        // One second of the demo's input, as raw samples.
        ToolRun demo = run(dir, {"-q", "demo", "--out", "d"});
        ASSERT_EQ(demo.status, 0) << demo.err;
        std::string wav = slurp((dir / "d/demo-in.wav").string());
        std::ofstream(dir / "in.raw", std::ios::binary) << wav.substr(44, 32000);
        fs::remove_all(dir / "d");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ReportProgram, BadPagePathsFailWithOneLineAndLeaveNoFile) {
    struct Case {
        std::vector<std::string> args;
        rlim_t fileLimit;
        int status;
        const char *message;
    } cases[] = {
        {{"--report", "missing/r.html"},
         0,
         1,
         "missing/r.html: cannot create the report: no folder missing"},
        // The output (32 KB) fits under the limit, the page does not: nothing is put in place.
        {{"--report", "r.html"}, 100000, 1, "r.html: write failed: File too large"},
        {{"--report", "out.raw"}, 0, 2, "out.raw: --report file is the same file as out.raw; see g722 roundtrip --help"},
        {{"--report", "-"}, 0, 2, "--report -: the page goes to a file of its own, not to standard output; see g722 roundtrip --help"},
        {{"--plots", "in.raw"}, 0, 1, "in.raw: --plots needs a folder"},
        // The folder made for the pictures goes again when the page cannot be written.
        {{"--plots", "figs", "--report", "r.html"},
         100000,
         1,
         "r.html: write failed: File too large"},
        {{"--plots", "figs/sub"},
         0,
         1,
         "figs/sub: cannot create the folder: No such file or directory"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"roundtrip", "--raw",  "in.raw",
                                         "out.raw",   "--loss", "random:5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = run(dir, args, c.fileLimit);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, std::string("g722: ") + c.message + "\n");
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"in.raw"});
    }
}

// The page is an output like the others: a device is written in place, a link through to its
// target, and the output policy holds, checked before any work.
TEST_F(ReportProgram, ThePageFollowsTheOutputRules) {
    const std::vector<std::string> base = {"-q", "roundtrip", "--raw", "in.raw", "out.raw",
                                           "--loss", "random:5"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return run(dir, args);
    };
    ToolRun dev = with({"--report", "/dev/null"});
    EXPECT_EQ(dev.status, 0) << dev.err;
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::exists(dir / "out.raw"));

    fs::create_directory(dir / "pages");
    fs::create_symlink("pages/page.html", dir / "link.html");
    ToolRun link = with({"--report", "link.html"});
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
    EXPECT_EQ(slurp((dir / "pages/page.html").string()).rfind("<!DOCTYPE html>", 0), 0u);

    std::ofstream(dir / "kept.html") << "kept";
    fs::remove(dir / "out.raw");
    ToolRun kept = with({"-n", "--report", "kept.html"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, "g722: kept.html: exists; not replaced (--no-clobber)\n");
    EXPECT_EQ(slurp((dir / "kept.html").string()), "kept");
    EXPECT_FALSE(fs::exists(dir / "out.raw"));
}

TEST_F(ReportProgram, RoundtripAndDemoWriteThePageAndThePictures) {
    ToolRun r = run(dir, {"-q", "roundtrip", "--raw", "in.raw", "out.raw", "--loss", "every:7",
                          "--report", "r.html", "--plots", "figs"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = slurp((dir / "r.html").string());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<td>every:7, seed 1: 14 of 100 frames lost (14.00 %) in 14 bursts</td>"),
              std::string::npos);
    EXPECT_NE(page.find("\"bursts\":[[6,1,"), std::string::npos);
    EXPECT_EQ(files_in(dir / "figs"),
              (std::vector<std::string>{"spectrogram-concealed.png", "spectrogram-input.png",
                                        "waveform.svg"}));

    ToolRun demo = run(dir, {"demo", "--out", "demo"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("page         demo/demo-report.html (open it in a browser)\n"),
              std::string::npos);
    EXPECT_EQ(files_in(dir / "demo"),
              (std::vector<std::string>{"demo-in.wav", "demo-out.wav", "demo-report.html"}));
    ToolRun elsewhere = run(dir, {"-q", "demo", "--out", "demo2", "--report", "d.html"});
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_TRUE(fs::exists(dir / "d.html"));
    EXPECT_FALSE(fs::exists(dir / "demo2/demo-report.html"));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define G722_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define G722_TEST_SANITIZED 1
#endif
#endif

// The page of 15 minutes (90000 frames), of a capture's decode and of a round trip, in a 64 MB
// address space: the page keeps a few bytes per frame, never the signal (29 MB of samples at
// 16 kHz, which the capture's page once copied whole) nor a whole copy of itself while it is
// written.
TEST_F(ReportProgram, AQuarterHourPageInBoundedMemory) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    const std::string second = slurp((dir / "in.raw").string());
    {
        std::ofstream out(dir / "long.raw", std::ios::binary);
        for (int k = 0; k < 900; ++k) out << second;
    }
    ToolRun e = run(dir, {"-q", "encode", "--raw", "long.raw", "long.pcap", "--loss", "burst:3:2",
                          "--seed", "7"});
    ASSERT_EQ(e.status, 0) << e.err;
    constexpr rlim_t kLimit = 64u << 20;
    ToolRun d = run(dir, {"-q", "decode", "long.pcap", "long.wav", "--report", "capture.html"}, 0,
                    kLimit);
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string capture = slurp((dir / "capture.html").string());
    EXPECT_NE(capture.find("\"frames\":90000,\"samples\":14400000,"), std::string::npos);
    // Every packet on the timeline: 45000 sent in 20 ms packets, the lost ones too.
    const size_t events = capture.find("\"events\":[[");
    ASSERT_NE(events, std::string::npos);
    const size_t end = capture.find("]],\"gaps\"", events);
    size_t rows = 0;
    for (size_t at = capture.find("],[", events); at < end; at = capture.find("],[", at + 1)) ++rows;
    EXPECT_EQ(rows + 1, 45000u);
    EXPECT_EQ(capture.substr(capture.size() - 8), "</html>\n");

    ToolRun r = run(dir, {"-q", "roundtrip", "--raw", "long.raw", "long-out.raw", "--loss",
                          "burst:5:2", "--report", "roundtrip.html"},
                    0, kLimit);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = slurp((dir / "roundtrip.html").string());
    EXPECT_NE(page.find("\"frames\":90000,\"samples\":14400000,"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// The page of a capture of 600000 packets (10 minutes of 1 ms packets) in a 48 MB address
// space: the stream is laid as it is read, its packet timeline handed to the page as it goes,
// so memory grows only by the page's 13 bytes a packet (once 80 MB and more, the timeline and
// the packets held whole); and the same capture decoded as a call.
TEST_F(ReportProgram, APageOfManyPacketsInBoundedMemory) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    const std::string second = slurp((dir / "in.raw").string());
    {
        std::ofstream out(dir / "long.raw", std::ios::binary);
        for (int k = 0; k < 600; ++k) out << second;
    }
    ToolRun e = run(dir, {"-q", "encode", "--raw", "long.raw", "long.pcap", "--ptime", "1", "--loss",
                          "burst:3:2", "--seed", "7"});
    ASSERT_EQ(e.status, 0) << e.err;
    ToolRun d = run(dir, {"-q", "decode", "long.pcap", "long.wav", "--report", "capture.html"}, 0,
                    rlim_t{48} << 20);
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string capture = slurp((dir / "capture.html").string());
    EXPECT_NE(capture.find("\"frames\":60000,\"samples\":9600000,"), std::string::npos);
    EXPECT_EQ(capture.substr(capture.size() - 8), "</html>\n");
    // The capture as a call (no signalling: one leg), its stream through the window too: 24 MB
    // (once 40 MB, the call's packets held whole).
    ToolRun c = run(dir, {"-q", "decode", "long.pcap", "call.wav", "--call", "1"}, 0, rlim_t{24} << 20);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(fs::file_size(dir / "call.wav"), fs::file_size(dir / "long.wav") * 2 - 44);
}

// decode --all --report of 100 streams of 10 s each, in the same 64 MB: each page is written
// once its stream is decoded and its figures let go, not all of them held together (about a
// megabyte each, for the embedded audio and the spectrogram).
TEST_F(ReportProgram, PagesOfAHundredStreamsInBoundedMemory) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    constexpr uint32_t kStreams = 100, kPackets = 500;  // 10 s of 20 ms packets each
    const std::vector<uint8_t> payload(160, 0x55);
    {
        g722rtp::CaptureWriter writer((dir / "many.pcap").string(), g722rtp::kLinkEthernet);
        g722rtp::FrameSpec spec;
        g722rtp::parse_ip("192.0.2.1", &spec.source.address);
        g722rtp::parse_ip("192.0.2.2", &spec.destination.address);
        for (uint32_t k = 0; k < kPackets; ++k)
            for (uint32_t n = 0; n < kStreams; ++n) {
                if (k % 50 == 25 + n % 20) continue;  // a packet in 50 lost
                spec.source.port = static_cast<uint16_t>(20000 + 2 * n);
                spec.destination.port = static_cast<uint16_t>(30000 + 2 * n);
                g722rtp::RtpPacket h;
                h.payloadType = 9, h.sequence = static_cast<uint16_t>(k), h.timestamp = 160 * k,
                h.ssrc = 0x10000 + n;
                const std::vector<uint8_t> rtp = g722rtp::build_rtp(h, payload.data(), payload.size());
                writer.write(1700000000000000000 + int64_t{k} * 20000000 + int64_t{n} * 10000,
                             g722rtp::build_frame(spec, rtp.data(), rtp.size()));
            }
        writer.close();
    }
    fs::create_directory(dir / "out");
    ToolRun d = run(dir, {"-q", "decode", "many.pcap", "out/m.wav", "--all", "--report", "out/p.html"},
                    0, 64u << 20);
    ASSERT_EQ(d.status, 0) << d.err;
    size_t pages = 0;
    for (const auto &e : fs::directory_iterator(dir / "out")) {
        if (e.path().extension() != ".html") continue;
        ++pages;
        const std::string page = slurp(e.path().string());
        EXPECT_NE(page.find("\"frames\":1000,\"samples\":160000,"), std::string::npos) << e.path();
        EXPECT_EQ(page.substr(page.size() - 8), "</html>\n") << e.path();
    }
    EXPECT_EQ(pages, kStreams);
}

}  // namespace
