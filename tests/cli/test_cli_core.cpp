// SPDX-License-Identifier: Apache-2.0
// Unit tests of the command-line tool's core: loss models and patterns, the loss generators,
// the quality figures, sample conversion, audio input and the atomic output file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio_io.h"
#include "cli_error.h"
#include "codec.h"
#include "json.h"
#include "loss_model.h"
#include "metrics.h"
#include "output_file.h"
#include "quality_report.h"
#include "cli_test_util.h"

using namespace g722cli;
using namespace g722loss;
using namespace std::string_literals;
using clitest::ScratchDir;

namespace {

// ---- loss model parser ----

struct GoodSpec {
    const char *text;
    LossKind kind;
    double percent, meanBurst;
    uint64_t period;
    const char *file;
};
const GoodSpec kGoodSpecs[] = {
    {"random:0", LossKind::Random, 0, 0, 0, ""},
    {"random:5", LossKind::Random, 5, 0, 0, ""},
    {"random:12.5", LossKind::Random, 12.5, 0, 0, ""},
    {"random:100", LossKind::Random, 100, 0, 0, ""},
    {"random:.5", LossKind::Random, 0.5, 0, 0, ""},
    {"burst:5:2", LossKind::Burst, 5, 2, 0, ""},
    {"burst:0:1", LossKind::Burst, 0, 1, 0, ""},
    {"burst:50:1", LossKind::Burst, 50, 1, 0, ""},  // the largest loss with single-frame bursts
    {"burst:80:4", LossKind::Burst, 80, 4, 0, ""},  // 80 % needs a mean burst of at least 4
    {"burst:2.5:1.5", LossKind::Burst, 2.5, 1.5, 0, ""},
    {"every:1", LossKind::Every, 0, 0, 1, ""},
    {"every:10", LossKind::Every, 0, 0, 10, ""},
    {"pattern:loss.txt", LossKind::Pattern, 0, 0, 0, "loss.txt"},
    {"pattern:C:/dir/a:b.g192", LossKind::Pattern, 0, 0, 0, "C:/dir/a:b.g192"},
};

TEST(LossSpecParser, AcceptsEveryForm) {
    for (const auto &c : kGoodSpecs) {
        LossSpec lossSpec;
        std::string error;
        ASSERT_TRUE(parse_loss_spec(c.text, &lossSpec, &error)) << c.text << ": " << error;
        EXPECT_EQ(lossSpec.kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(lossSpec.percent, c.percent) << c.text;
        EXPECT_DOUBLE_EQ(lossSpec.meanBurst, c.meanBurst) << c.text;
        EXPECT_EQ(lossSpec.period, c.period) << c.text;
        EXPECT_EQ(lossSpec.patternFile, c.file) << c.text;
    }
}

struct BadSpec {
    const char *text;
    const char *message;  // part of the error
};
const BadSpec kBadSpecs[] = {
    {"", "empty loss model"},
    {"random", "random:P takes one value"},
    {"random:", "P must be a number from 0 to 100, got ''"},
    {"random:abc", "got 'abc'"},
    {"random:-1", "got '-1'"},
    {"random:100.01", "got '100.01'"},
    {"random:5:1", "random:P takes one value"},
    {"random:1e1", "got '1e1'"},
    {"random:nan", "got 'nan'"},
    {"random:inf", "got 'inf'"},
    {"random: 5", "got ' 5'"},
    {"random:5%", "got '5%'"},
    {"random:1.2.3", "got '1.2.3'"},
    {"random:.", "got '.'"},
    {"burst:5", "burst:P:B takes two values"},
    {"burst:5:0.5", "B must be a mean burst length of at least 1 frame, got '0.5'"},
    {"burst:5:x", "got 'x'"},
    {"burst:100:3", "the loss can be at most 75 %"},
    {"burst:50.1:1", "the loss can be at most 50 %"},
    {"burst:81:4", "the loss can be at most 80 %"},
    {"every:0", "N must be a whole number of frames, at least 1, got '0'"},
    {"every:2.5", "got '2.5'"},
    {"every:-3", "got '-3'"},
    {"every:", "got ''"},
    {"every:1234567890123456789", "got '1234567890123456789'"},
    {"every", "every:N takes one value"},
    {"pattern:", "pattern:FILE needs a file name"},
    {"pattern", "pattern:FILE needs a file name"},
    {"gilbert:5:2", "unknown loss model 'gilbert'"},
    {"Random:5", "unknown loss model 'Random'"},
    {":5", "unknown loss model ''"},
};

TEST(LossSpecParser, RejectsMalformedSpecsSayingWhy) {
    for (const auto &c : kBadSpecs) {
        LossSpec lossSpec;
        lossSpec.kind = LossKind::Every;  // must stay as it was
        std::string error;
        EXPECT_FALSE(parse_loss_spec(c.text, &lossSpec, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.text;
        EXPECT_EQ(lossSpec.kind, LossKind::Every) << c.text;
    }
}

TEST(LossSpecParser, ToleratesNullErrorAndRefusesNullResult) {
    LossSpec lossSpec;
    EXPECT_FALSE(parse_loss_spec("random:x", &lossSpec, nullptr));
    EXPECT_FALSE(parse_loss_spec("random:5", nullptr, nullptr));
}

// ---- pattern parser ----

std::string g192(const std::string &flags, bool bigEndian) {
    std::string out;
    for (char f : flags) {
        uint8_t low = f == '1' ? 0x20 : 0x21;
        if (bigEndian) {
            out += '\x6B';
            out += static_cast<char>(low);
        } else {
            out += static_cast<char>(low);
            out += '\x6B';
        }
    }
    return out;
}

struct GoodPattern {
    const char *name;
    std::string bytes;
    std::vector<uint8_t> flags;
};

TEST(LossPatternParser, ReadsTextAndBothG192ByteOrders) {
    const GoodPattern cases[] = {
        {"text", "0010", {0, 0, 1, 0}},
        {"text with whitespace", " 0 1\n1\t0\r\n\v\f1 ", {0, 1, 1, 0, 1}},
        {"single flag", "1", {1}},
        {"G.192 little-endian", g192("0110", false), {0, 1, 1, 0}},
        {"G.192 big-endian", g192("0110", true), {0, 1, 1, 0}},
        {"G.192 one erased word", g192("1", false), {1}},
        {"G.192 starting good, big-endian", g192("01", true), {0, 1}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> lost{9};
        std::string error;
        ASSERT_TRUE(parse_loss_pattern(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                       c.bytes.size(), &lost, &error))
            << c.name << ": " << error;
        EXPECT_EQ(lost, c.flags) << c.name;
    }
}

TEST(LossPatternParser, RejectsMalformedPatternsSayingWhere) {
    struct Case {
        std::string bytes;
        const char *message;
    };
    const Case cases[] = {
        {"", "empty pattern"},
        {" \n\t", "no frame flags"},
        {"0102", "unexpected character '2' at offset 3"},
        {"01 x", "unexpected character 'x' at offset 3"},
        {"\xEF\xBB\xBF" "01", "unexpected byte 0xEF at offset 0"},  // a text file with a BOM
        {"0\0" "1"s, "unexpected byte 0x00 at offset 1"},
        {"\x21\x6B\x20", "odd number of bytes (3)"},
        {"\x21\x6B\0\0"s, "G.192 word 1 is 0x0000"},
        {"\x21\x6B\x6B\x21", "G.192 word 1 is 0x216B"},  // byte order switched midway
        {"\x6B\x21\x21\x6B", "G.192 word 1 is 0x216B"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> lost{7};
        std::string error;
        EXPECT_FALSE(parse_loss_pattern(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                        c.bytes.size(), &lost, &error))
            << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.message << " -> " << error;
        EXPECT_EQ(lost, std::vector<uint8_t>{7}) << c.message;
    }
    std::vector<uint8_t> lost;
    EXPECT_FALSE(parse_loss_pattern(nullptr, 4, &lost, nullptr));
    EXPECT_FALSE(parse_loss_pattern(nullptr, 0, &lost, nullptr));
}

// ---- generators ----

TEST(LossGenerator, SplitMix64MatchesTheReferenceSequence) {
    SplitMix64 rng(0);
    EXPECT_EQ(rng.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(rng.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(rng.next(), 0x06C45D188009454FULL);
    SplitMix64 unit(12345);
    for (int i = 0; i < 100000; ++i) {
        double u = unit.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

LossSpec spec_of(const std::string &text) {
    LossSpec lossSpec;
    std::string error;
    EXPECT_TRUE(parse_loss_spec(text, &lossSpec, &error)) << text << ": " << error;
    return lossSpec;
}

double mean_burst(const BurstStats &s) {
    return s.bursts ? static_cast<double>(s.lost) / static_cast<double>(s.bursts) : 0.0;
}

// Long runs meet the model's loss rate and mean burst length. The runs are seeded, so the
// tolerances (several standard deviations) only leave room for a different seed.
struct Statistics {
    const char *lossSpec;
    double lossPercent, lossTolerance;
    double meanBurst, burstTolerance;
};
const Statistics kStatistics[] = {
    {"random:10", 10, 0.3, 1.0 / 0.9, 0.03},
    {"random:50", 50, 0.5, 2.0, 0.05},
    {"burst:5:2", 5, 0.4, 2.0, 0.08},
    {"burst:5:3", 5, 0.5, 3.0, 0.15},
    {"burst:20:4", 20, 1.0, 4.0, 0.15},
    {"burst:1:1", 1, 0.1, 1.0, 0.0},
    {"burst:50:1", 50, 0.0, 1.0, 0.0},  // enters and leaves the bad state every frame
    {"burst:0:5", 0, 0.0, 0.0, 0.0},
    {"random:0", 0, 0.0, 0.0, 0.0},
    {"random:100", 100, 0.0, 200000, 0.0},
};

TEST(LossGenerator, LongRunsMeetLossRateAndMeanBurst) {
    constexpr size_t kFrames = 200000;
    for (const auto &c : kStatistics) {
        std::vector<uint8_t> flags = loss_flags(spec_of(c.lossSpec), 2024, {}, kFrames);
        BurstStats s = burst_stats(flags);
        EXPECT_NEAR(100.0 * static_cast<double>(s.lost) / kFrames, c.lossPercent, c.lossTolerance)
            << c.lossSpec;
        EXPECT_NEAR(mean_burst(s), c.meanBurst, c.burstTolerance) << c.lossSpec;
    }
}

TEST(LossGenerator, BurstLengthsAreGeometric) {
    // With mean burst B, a burst continues with probability 1 - 1/B: for B = 2, half of all
    // bursts are single frames and a quarter are two frames long.
    std::vector<uint8_t> flags = loss_flags(spec_of("burst:10:2"), 7, {}, 400000);
    BurstStats s = burst_stats(flags);
    double bursts = static_cast<double>(s.bursts);
    EXPECT_NEAR(static_cast<double>(s.histogram[1]) / bursts, 0.5, 0.02);
    EXPECT_NEAR(static_cast<double>(s.histogram[2]) / bursts, 0.25, 0.02);
    EXPECT_NEAR(static_cast<double>(s.histogram[3]) / bursts, 0.125, 0.015);
}

TEST(LossGenerator, SameSeedSameLossesOtherSeedOtherLosses) {
    for (const char *text : {"random:10", "burst:5:2"}) {
        LossSpec lossSpec = spec_of(text);
        auto a = loss_flags(lossSpec, 99, {}, 5000);
        EXPECT_EQ(a, loss_flags(lossSpec, 99, {}, 5000)) << text;
        EXPECT_NE(a, loss_flags(lossSpec, 100, {}, 5000)) << text;
        // A longer run starts with the shorter one.
        auto longer = loss_flags(lossSpec, 99, {}, 6000);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), longer.begin())) << text;
    }
}

TEST(LossGenerator, EveryAndPatternAreExact) {
    std::vector<uint8_t> every3 = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    EXPECT_EQ(loss_flags(spec_of("every:3"), 1, {}, 10), every3);
    EXPECT_EQ(loss_flags(spec_of("every:1"), 1, {}, 4), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(loss_flags(spec_of("every:20"), 1, {}, 19), std::vector<uint8_t>(19, 0));
    // A pattern shorter than the stream repeats; a longer one is cut.
    LossSpec pattern = spec_of("pattern:x");
    EXPECT_EQ(loss_flags(pattern, 1, {0, 1, 1}, 8), (std::vector<uint8_t>{0, 1, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(loss_flags(pattern, 1, {1, 0, 0, 1, 1}, 3), (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(loss_flags(LossSpec{}, 1, {}, 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(BurstStatistics, CountsRunsOfLostFrames) {
    struct Case {
        std::vector<uint8_t> flags;
        size_t lost, bursts;
        std::map<size_t, size_t> histogram;
    };
    const Case cases[] = {
        {{}, 0, 0, {}},
        {{0, 0, 0}, 0, 0, {}},
        {{1, 1, 1}, 3, 1, {{3, 1}}},
        {{0, 1, 1, 0, 1, 1, 1, 0, 0, 1}, 6, 3, {{1, 1}, {2, 1}, {3, 1}}},
        {{1, 0, 1, 0, 1}, 3, 3, {{1, 3}}},
    };
    for (const auto &c : cases) {
        BurstStats s = burst_stats(c.flags);
        EXPECT_EQ(s.lost, c.lost);
        EXPECT_EQ(s.bursts, c.bursts);
        EXPECT_EQ(s.histogram, c.histogram);
    }
}

// ---- quality figures ----

std::vector<int16_t> sine(size_t n, double amplitude, double freq = 440.0) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        double phase = 2 * 3.14159265358979 * freq * static_cast<double>(i) / 16000.0;
        out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return out;
}

TEST(Quality, SnrAndSegmentalSnrOfKnownErrors) {
    const auto ref = sine(16000, 10000.0);
    auto offset = ref;
    for (auto &v : offset) v = static_cast<int16_t>(v + 100);  // error power 100^2
    std::vector<int16_t> zeros(ref.size(), 0), inverted(ref.size());
    for (size_t i = 0; i < ref.size(); ++i) inverted[i] = static_cast<int16_t>(-ref[i]);
    struct Case {
        const char *name;
        const std::vector<int16_t> &test;
        double snr, segSnr;
    };
    const double offsetDb = 10.0 * std::log10(10000.0 * 10000.0 / 2.0 / (100.0 * 100.0));  // 36.99
    const Case cases[] = {
        {"identical", ref, std::numeric_limits<double>::infinity(), kSegmentCeilDb},
        {"offset", offset, offsetDb, kSegmentCeilDb},  // each segment clamped to the ceiling
        {"silence", zeros, 0.0, 0.0},
        {"inverted", inverted, -6.0206, -6.0206},  // error twice the signal, above the floor
    };
    for (const auto &c : cases) {
        QualityMeter meter;
        meter.add(ref.data(), c.test.data(), ref.size());
        Quality q = meter.result();
        if (std::isinf(c.snr)) EXPECT_TRUE(std::isinf(q.snrDb) && q.snrDb > 0) << c.name;
        else EXPECT_NEAR(q.snrDb, c.snr, 0.02) << c.name;
        EXPECT_NEAR(q.segSnrDb, c.segSnr, 0.05) << c.name;
        EXPECT_EQ(q.segments, 100u) << c.name;
    }
}

TEST(Quality, SilentReferenceSegmentsAreSkipped) {
    // Half silence, half tone: only the tone's segments count, and silence alone gives n/a.
    auto ref = sine(3200, 8000.0);
    std::fill(ref.begin(), ref.begin() + 1600, int16_t(0));
    auto test = ref;
    for (size_t i = 0; i < test.size(); ++i)
        test[i] = static_cast<int16_t>(test[i] + (i % 2 ? 200 : -200));
    QualityMeter meter;
    meter.add(ref.data(), test.data(), ref.size());
    Quality q = meter.result();
    EXPECT_EQ(q.segments, 10u);
    EXPECT_NEAR(q.segSnrDb, 10.0 * std::log10(8000.0 * 8000.0 / 2.0 / 40000.0), 0.1);  // 29.03

    std::vector<int16_t> silent(800, 0), noise(800, 5);
    QualityMeter quiet;
    quiet.add(silent.data(), noise.data(), silent.size());
    EXPECT_TRUE(std::isnan(quiet.result().snrDb));
    EXPECT_TRUE(std::isnan(quiet.result().segSnrDb));
    EXPECT_EQ(quiet.result().segments, 0u);
}

TEST(Quality, MeasuresTheDelayOfAShiftedSignal) {
    SplitMix64 rng(3);
    std::vector<int16_t> ref(8000);
    for (auto &v : ref) v = static_cast<int16_t>(rng.next() % 20001) - 10000;
    for (int delay : {0, 1, 22, 23, 97, 160}) {
        std::vector<int16_t> out(ref.size() + static_cast<size_t>(delay), 0);
        for (size_t i = 0; i < ref.size(); ++i) out[i + static_cast<size_t>(delay)] = static_cast<int16_t>(ref[i] / 2);
        EXPECT_EQ(measure_delay(ref, out, 160), delay);
        Quality q = compare_aligned(ref, out, delay);
        EXPECT_NEAR(q.snrDb, 6.02, 0.05) << delay;  // out is ref at half amplitude
    }
    std::vector<int16_t> silence(4000, 0);
    EXPECT_EQ(measure_delay(silence, silence, 160), 0);
}

TEST(Quality, RoundTripFiguresUseTheLostFramesAndTheFrameAfterEachBurst) {
    // The lossy decode differs from the loss-free one by +200 in lost frames and by +50 in the
    // first good frame after a burst; the figures must see exactly those frames.
    const size_t frames = 10;
    auto lossFree = sine(frames * 160, 6000.0);
    std::vector<uint8_t> lost = {0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
    auto decoded = lossFree;
    for (size_t f = 0; f < frames; ++f) {
        int add = lost[f] ? 200 : (f > 0 && lost[f - 1] ? 50 : 0);
        for (size_t i = 0; i < 160; ++i)
            decoded[f * 160 + i] = static_cast<int16_t>(decoded[f * 160 + i] + add);
    }
    Report report;
    analyse_roundtrip(lossFree, lossFree, decoded, lost, 0, &report);
    EXPECT_EQ(report.frames, frames);
    EXPECT_EQ(report.bursts.lost, 4u);
    EXPECT_EQ(report.bursts.bursts, 3u);
    EXPECT_EQ(report.afterBurstFrames, 2u);  // the last burst ends the signal
    EXPECT_EQ(report.delay, 0);
    EXPECT_TRUE(std::isinf(report.lossFree.snrDb));
    const double signal = 6000.0 * 6000.0 / 2.0;
    EXPECT_NEAR(report.lostFrames.snrDb, 10.0 * std::log10(signal / (200.0 * 200.0)), 0.1);
    EXPECT_NEAR(report.afterBurst.snrDb, 10.0 * std::log10(signal / (50.0 * 50.0)), 0.1);
    EXPECT_EQ(report.lostFrames.segments, 4u);
}

TEST(Quality, TheCodecDelayIsMeasuredTheSameByImpulseAndCrossCorrelation) {
    // kCodecDelay is what --trim-delay removes and what the help states: it must be what the
    // codec does, at every mode.
    for (int kbps : {64, 56, 48}) {
        const g722::Mode mode = g722::mode_for_kbps(kbps).value();
        EXPECT_EQ(measure_codec_delay(mode), kCodecDelay) << kbps;
        std::vector<int16_t> impulse(3200, 0);
        impulse[1600] = 8000;
        std::vector<int16_t> out = decode_bytes(encode_samples(impulse, nullptr, false), mode, {}, false);
        size_t peak = 0;
        for (size_t i = 1500; i < 1800; ++i)
            if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
        EXPECT_EQ(static_cast<int>(peak) - 1600, kCodecDelay) << kbps;
    }
}

TEST(Quality, StreamedFiguresEqualTheWholeSignalFigures) {
    // Fed in blocks of any size, the aligned meter gives compare_aligned's figures exactly.
    auto ref = sine(5000, 3000.0);
    std::vector<int16_t> out(ref.size());
    g722loss::SplitMix64 rng(3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>((i >= 22 ? ref[i - 22] : 0) + static_cast<int>(rng.next() % 201) - 100);
    Quality whole = compare_aligned(ref, out, 22);
    for (size_t block : {1u, 7u, 160u, 333u}) {
        AlignedMeter meter(22);
        for (size_t at = 0; at < ref.size(); at += block) {
            size_t n = std::min(block, ref.size() - at);
            meter.add_reference(ref.data() + at, n);
            meter.add_output(out.data() + at, n);
        }
        Quality streamed = meter.result();
        EXPECT_EQ(streamed.snrDb, whole.snrDb) << block;
        EXPECT_EQ(streamed.segSnrDb, whole.segSnrDb) << block;
        EXPECT_EQ(streamed.segments, whole.segments) << block;
    }
}

TEST(Report, JsonEscapesNamesAndWritesNullForUndefinedFigures) {
    Report report;
    report.input = "a \"quoted\"\\name\n.wav";
    report.output = "out.wav";
    report.frames = 2;
    std::string json = format_json(report);
    EXPECT_NE(json.find(R"("input": "a \"quoted\"\\name\u000a.wav")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("decoded": {"snr_db": null, "segsnr_db": null})"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("model": null)"), std::string::npos) << json;
    EXPECT_EQ(json.find("nan"), std::string::npos) << json;
    EXPECT_EQ(json.find("inf"), std::string::npos) << json;
}

// The one JSON writer of the tool: every string valid UTF-8 JSON whatever its bytes, every
// number a JSON number or null.
TEST(Json, StringsStayValidUtf8AndNumbersAreNullWhenNotFinite) {
    struct StringCase {
        std::string text, want, wantScript;
    };
    const StringCase strings[] = {
        {"plain.wav", R"("plain.wav")", R"("plain.wav")"},
        {"a \"q\"\\b", R"("a \"q\"\\b")", R"("a \"q\"\\b")"},
        {"tab\there\n\x1f", R"("tab\u0009here\u000a\u001f")", R"("tab\u0009here\u000a\u001f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a\xff" "b", R"("a\ufffdb")", R"("a\ufffdb")"},                       // not UTF-8 at all
        {"\xc0\x80", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},                // overlong NUL
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},  // a surrogate
        {"end\xe2\x82", R"("end\ufffd\ufffd")", R"("end\ufffd\ufffd")"},       // cut short
        {"</script>&", R"("</script>&")", R"("\u003c/script\u003e\u0026")"},
    };
    for (const StringCase &c : strings) {
        EXPECT_EQ(g722cli::json_string(c.text), c.want) << c.text;
        EXPECT_EQ(g722cli::json_script_string(c.text), c.wantScript) << c.text;
        EXPECT_TRUE(g722cli::utf8_valid(c.want)) << c.text;
    }

    struct NumberCase {
        double value;
        int decimals;
        const char *want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const NumberCase numbers[] = {
        {0.0, 3, "0.000"},
        {-2.5, 2, "-2.50"},
        {1.0 / 3.0, 4, "0.3333"},
        {5.2083, 3, "5.208"},
        {1e20, 0, "100000000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), 3, "null"},
        {inf, 3, "null"},
        {-inf, 2, "null"},
    };
    for (const NumberCase &c : numbers)
        EXPECT_EQ(g722cli::json_number(c.value, c.decimals), c.want) << c.value;
    EXPECT_EQ(g722cli::json_number(1e300).size(), 301u + 4u);  // every digit, none cut off
}

// Arrays and objects as the reports lay them out on one line: ", " between items, names
// escaped as strings are, values as given, empty ones as [] and {}; and the reports' layout.
TEST(Json, ArraysAndObjectsOfWrittenValues) {
    using g722cli::JsonObject;
    EXPECT_EQ(g722cli::json_array({}), "[]");
    EXPECT_EQ(g722cli::json_array({"1", "3"}), "[1, 3]");
    EXPECT_EQ(JsonObject().text(), "{}");
    // Whole numbers as std::to_string writes them, whatever their type.
    EXPECT_EQ(JsonObject()
                  .add("lost", int64_t{-3})
                  .add("bytes", UINT64_MAX)
                  .add("pt", uint8_t{96})
                  .add("rate", 16000)
                  .text(),
              R"({"lost": -3, "bytes": 18446744073709551615, "pt": 96, "rate": 16000})");
    EXPECT_EQ(JsonObject()
                  .add("n", "2")
                  .add("truncated", g722cli::json_bool(false))
                  .add("bad \"name\"\xff", g722cli::json_bool(true))
                  .add("inner", JsonObject().add("a", "null").text())
                  .add("list", g722cli::json_array({g722cli::json_string("x")}))
                  .text(),
              R"({"n": 2, "truncated": false, "bad \"name\"\ufffd": true, "inner": {"a": null}, "list": ["x"]})");
    // A report as a whole: a field a line, its lists an item a line (an empty one on two).
    EXPECT_EQ(JsonObject(JsonObject::kDocument)
                  .add("input", g722cli::json_string("a.pcap"))
                  .add("streams", g722cli::json_rows({"{}", "{\"n\": 2}"}))
                  .add("calls", g722cli::json_rows({}))
                  .text(),
              "{\n  \"input\": \"a.pcap\",\n  \"streams\": [\n    {},\n    {\"n\": 2}\n  ],\n"
              "  \"calls\": [\n  ]\n}\n");
}

// ---- sample conversion and input ----

TEST(SampleConversion, RoundsAndCountsClippingBeyondFullScale) {
    struct Case {
        double value;
        int16_t want;
        bool clipped;
    };
    const Case cases[] = {
        {0.0, 0, false},
        {0.5, 16384, false},
        {-0.5, -16384, false},
        {0.4999 / 32768.0, 0, false},
        {0.5 / 32768.0, 1, false},            // halves round away from zero
        {-0.5 / 32768.0, -1, false},
        {-1.0, -32768, false},
        {32767.4 / 32768.0, 32767, false},
        {32767.9 / 32768.0, 32767, false},    // full-scale 24-bit: below full scale, not clipping
        {1.0, 32767, true},
        {1.5, 32767, true},
        {-32768.4 / 32768.0, -32768, false},
        {-32768.6 / 32768.0, -32768, true},
        {-2.0, -32768, true},
        {std::numeric_limits<double>::quiet_NaN(), 32767, true},
        {std::numeric_limits<double>::infinity(), 32767, true},
        {-std::numeric_limits<double>::infinity(), -32768, true},
    };
    for (const auto &c : cases) {
        size_t clipped = 0;
        EXPECT_EQ(to_pcm16(c.value, &clipped), c.want) << c.value;
        EXPECT_EQ(clipped, c.clipped ? 1u : 0u) << c.value;
    }
}

TEST(AudioInput, ConvertsDownmixesAndResamplesToCodecFormat) {
    ScratchDir dir;
    struct Case {
        const char *name;
        int rate, channels, format;
        size_t frames;
        size_t wantSamples;
        bool converted;
    };
    const Case cases[] = {
        {"pcm16.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1000, false},
        {"pcm24.wav", 16000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1000, 1000, true},
        {"float48.wav", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 16000, true},
        {"cd.flac", 44100, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 16000, false},
        {"odd.aiff", 22050, 3, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1001, 726, false},  // 726.35
        {"up.wav", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 333, 666, false},
    };
    for (const auto &c : cases) {
        // Channel c carries (c + 1) * 0.1 of a slow ramp, so the downmix is a known mean.
        std::vector<double> interleaved;
        for (size_t i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                interleaved.push_back((ch + 1) * 0.1 * std::sin(static_cast<double>(i) * 0.001));
        clitest::write_audio_file(dir / c.name, c.rate, c.channels, c.format, interleaved);
        InputInfo info;
        std::vector<int16_t> samples = read_audio(dir / c.name, false, &info, false);
        EXPECT_EQ(samples.size(), c.wantSamples) << c.name;
        EXPECT_EQ(info.channels, c.channels) << c.name;
        EXPECT_EQ(info.rate, c.rate) << c.name;
        EXPECT_EQ(info.converted, c.converted) << c.name;
        EXPECT_EQ(info.clipped, 0u) << c.name;
        if (c.rate == 16000 && c.channels == 2 && c.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_24)) {
            // Mean of 0.1 and 0.2 of the ramp, rounded from 24 to 16 bits: within one step.
            for (size_t i = 0; i < samples.size(); i += 97)
                EXPECT_NEAR(samples[i], 0.15 * std::sin(static_cast<double>(i) * 0.001) * 32768.0, 1.0) << i;
        }
    }
    // 16-bit mono at 16 kHz passes bit for bit.
    std::vector<double> exact = {0.0, 1.0 / 32768, -1.0, 32767.0 / 32768, -12345.0 / 32768};
    clitest::write_audio_file(dir / "exact.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, exact);
    InputInfo info;
    EXPECT_EQ(read_audio(dir / "exact.wav", false, &info, false),
              (std::vector<int16_t>{0, 1, -32768, 32767, -12345}));
}

TEST(AudioInput, RawInputIsLittleEndianAndIgnoresAnOddByte) {
    ScratchDir dir;
    clitest::write_file(dir / "in.raw", std::string("\x01\x00\xFF\xFF\x00\x80\x34\x12\x7F", 9));
    InputInfo info;
    EXPECT_EQ(read_audio(dir / "in.raw", true, &info, false),
              (std::vector<int16_t>{1, -1, -32768, 0x1234}));
    EXPECT_TRUE(info.oddByte);
    clitest::write_file(dir / "one.raw", "x");
    EXPECT_THROW(read_audio(dir / "one.raw", true, &info, false), CliError);
}

TEST(AudioOutput, StreamedResamplingEqualsWholeSignalResampling) {
    std::vector<int16_t> in = clitest::to_int16(clitest::voiced_signal(20000));
    for (int to : {48000, 44100, 8000}) {
        size_t clipped = 0;
        std::vector<int16_t> whole = resample(in, 16000, to, &clipped);
        Resampler16 streamed(16000, to);
        std::vector<int16_t> out;
        for (size_t at = 0; at < in.size(); at += 160)
            streamed.process(in.data() + at, std::min<size_t>(160, in.size() - at), &out);
        streamed.finish(&out);
        EXPECT_EQ(out, whole) << to;
    }
}

TEST(AudioOutput, ResamplingKeepsTheExactDuration) {
    for (auto [from, to, n] : {std::tuple{16000, 48000, 1000}, {16000, 44100, 16000}, {16000, 8000, 161},
                               {16000, 22050, 7}}) {
        std::vector<int16_t> in(static_cast<size_t>(n), 1000);
        size_t clipped = 0;
        auto out = resample(in, from, to, &clipped);
        EXPECT_EQ(out.size(), static_cast<size_t>(std::llround(static_cast<double>(n) * to / from))) << to;
        EXPECT_EQ(clipped, 0u);
    }
}

// ---- atomic output ----

std::vector<std::string> names_in(const ScratchDir &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFileTest, ReplacesOnlyOnCommitAndLeavesNoTemporary) {
    ScratchDir dir;
    const std::string target = dir / "out.bin";
    clitest::write_file(target, "old");
    {
        OutputFile file(target);
        file.write_all("new!", 4);
        EXPECT_EQ(clitest::read_file(target), "old");  // still the old file until commit
        EXPECT_EQ(names_in(dir).size(), 2u);
    }
    EXPECT_EQ(clitest::read_file(target), "old");  // abandoned: the temporary is gone
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.bin"});
    {
        OutputFile file(target);
        file.write_all("new!", 4);
        file.commit();
    }
    EXPECT_EQ(clitest::read_file(target), "new!");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.bin"});
    EXPECT_THROW(OutputFile(dir / "missing/out.bin"), CliError);
    EXPECT_THROW(OutputFile(dir.path().string()), CliError);
}

TEST(OutputFileTest, SameFileSeesThroughSpellingsAndLinks) {
    ScratchDir dir;
    clitest::write_file(dir / "a.wav", "x");
    std::filesystem::create_symlink(dir / "a.wav", dir / "link.wav");
    std::filesystem::create_directory(dir / "sub");
    EXPECT_TRUE(same_file(dir / "a.wav", dir / "a.wav"));
    EXPECT_TRUE(same_file(dir / "a.wav", dir / "sub/../a.wav"));
    EXPECT_TRUE(same_file(dir / "a.wav", dir / "link.wav"));
    EXPECT_TRUE(same_file(dir / "new.wav", dir / "sub/../new.wav"));  // neither exists yet
    EXPECT_FALSE(same_file(dir / "a.wav", dir / "b.wav"));
    EXPECT_FALSE(same_file(dir / "a.wav", dir / "sub/a.wav"));
}

}  // namespace
