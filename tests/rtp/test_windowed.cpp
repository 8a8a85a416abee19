// SPDX-License-Identifier: Apache-2.0
// The windowed playout against the whole-stream one (plan_playout, decode_playout) as the
// oracle: on mangled captures, every stream the window serves gets the same report and the
// same samples in the same pieces, alone and side by side with the others through the bank,
// and the same packet timeline; the cases that need the whole stream are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <random>

#include <g722.hpp>

#include "capture.h"
#include "capture_page.h"
#include "playout.h"
#include "rtp_fixture.h"
#include "stream.h"
#include "windowed.h"

namespace {

using namespace g722rtp;
using namespace rtptest;

// What a sink was handed: the samples, and the size of each piece.
struct Pieces {
    std::vector<int16_t> samples;
    std::vector<size_t> sizes;
    WindowedPlayout::Sink sink() {
        return [this](const int16_t *pcm, size_t count) {
            samples.insert(samples.end(), pcm, pcm + count);
            sizes.push_back(count);
        };
    }
};

void expect_same_report(const StreamReport &a, const StreamReport &b) {
    EXPECT_TRUE(!(a.key < b.key) && !(b.key < a.key));
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.payloadType, b.payloadType);
    EXPECT_EQ(a.packets, b.packets);
    EXPECT_EQ(a.audioPackets, b.audioPackets);
    EXPECT_EQ(a.headerOnly, b.headerOnly);
    EXPECT_EQ(a.cutBytes, b.cutBytes);
    EXPECT_EQ(a.expected, b.expected);
    EXPECT_EQ(a.lost, b.lost);
    EXPECT_EQ(a.missing, b.missing);
    EXPECT_EQ(a.duplicates, b.duplicates);
    EXPECT_EQ(a.outOfSequence, b.outOfSequence);
    EXPECT_EQ(a.reordered, b.reordered);
    EXPECT_EQ(a.late, b.late);
    EXPECT_EQ(a.segments, b.segments);
    EXPECT_EQ(a.maxDeltaMs, b.maxDeltaMs);
    EXPECT_EQ(a.meanJitterMs, b.meanJitterMs);
    EXPECT_EQ(a.maxJitterMs, b.maxJitterMs);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.concealedFrames, b.concealedFrames);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.silenceSamples, b.silenceSamples);
    EXPECT_EQ(a.firstNs, b.firstNs);
    EXPECT_EQ(a.lastNs, b.lastNs);
    EXPECT_EQ(a.clock.rate, b.clock.rate);
    EXPECT_EQ(a.clock.how, b.clock.how);
    EXPECT_EQ(a.clock.votes8000, b.clock.votes8000);
    EXPECT_EQ(a.clock.votes16000, b.clock.votes16000);
    EXPECT_EQ(a.clock.arrivalRate, b.clock.arrivalRate);
    EXPECT_EQ(a.maxSkewMs, b.maxSkewMs);
    EXPECT_EQ(a.driftMs, b.driftMs);
    EXPECT_EQ(a.driftPpm, b.driftPpm);
    EXPECT_EQ(a.sequenceErrors, b.sequenceErrors);
}

// What may be done to a call on its way.
struct Mangling {
    size_t packetBytes = 160;
    int ticksPerByte = 1;  // 2: a sender with a 16 kHz clock
    uint16_t firstSeq = 0;
    uint32_t firstTs = 0;
    double loss = 0.0;
    int64_t jitterMs = 0;     // each packet delayed by up to this (reordering)
    double duplicates = 0.0;  // share of packets sent twice
    double pauses = 0.0;      // share of packets after which a talkspurt ends (silence)
    double otherTypes = 0.0;  // share of packets of payload type 101 in between
    double cut = 0.0;         // share of packets captured header only
    double empty = 0.0;       // share of packets with no payload
    double overlaps = 0.0;    // share of packets stamped a little early, over the one before
    bool outage = false;      // 1000 packets lost in a row
    bool jump = false;        // a new segment: sequence and timestamp jump
    bool restart = false;     // a new segment over the numbers of the last: the sender restarts
    bool veryLate = false;    // a packet 8 s late (far behind: put in its place)
    bool stray = false;       // a lone packet with a wild sequence number
    bool backwards = false;   // a packet whose timestamp goes back in sequence order
    bool lateEvent = false;   // an event packet in a pause arrives 8 s late
};

// Writes the mangled call as a pcapng (packets cut by the capture where asked).
void write_mangled(const std::string &path, const Mangling &m, unsigned seed, size_t packets = 600,
                   int streams = 1) {
    std::mt19937 rng(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    struct Out {
        Packet p;
        size_t captured = SIZE_MAX;
    };
    std::vector<Out> out;
    for (int st = 0; st < streams; ++st) {
        const std::vector<uint8_t> bytes = encoded(packets * m.packetBytes / 80 + 1, seed + st);
        std::vector<Packet> call = packetize(bytes, m.packetBytes, m.firstSeq, m.firstTs);
        int64_t extraTicks = 0;  // silence so far (sender's ticks)
        uint16_t seqShift = 0;
        for (size_t k = 0; k < call.size(); ++k) {
            Packet p = call[k];
            p.ssrc = 0x1000 + static_cast<uint32_t>(st);
            p.timestamp = static_cast<uint32_t>(m.firstTs + static_cast<uint64_t>(p.timestamp - m.firstTs) * m.ticksPerByte +
                                                static_cast<uint64_t>(extraTicks));
            p.sequence = static_cast<uint16_t>(p.sequence + seqShift);
            p.arrivalNs += extraTicks * 125000 / m.ticksPerByte + 20000000;
            if (k > 0 && chance(m.pauses)) {
                const int64_t pause = 8000 * m.ticksPerByte * (1 + static_cast<int64_t>(rng() % 3));
                extraTicks += pause;
                p.timestamp += static_cast<uint32_t>(pause);
                p.arrivalNs += pause * 125000 / m.ticksPerByte;
                p.marker = true;
            }
            if (m.jump && k == call.size() / 2) {
                seqShift = static_cast<uint16_t>(seqShift + 9000);
                p.sequence = static_cast<uint16_t>(p.sequence + 9000);
                extraTicks += 123456;
                p.timestamp += 123456;
            }
            if (m.restart && k == 2 * call.size() / 3) {
                seqShift = static_cast<uint16_t>(seqShift - 300);
                p.sequence = static_cast<uint16_t>(p.sequence - 300);
                extraTicks += 50000;
                p.timestamp += 50000;
            }
            if (m.outage && k == call.size() / 3) {
                seqShift = static_cast<uint16_t>(seqShift + 1000);
                p.sequence = static_cast<uint16_t>(p.sequence + 1000);
                const int64_t ticks = int64_t{1000} * static_cast<int64_t>(m.packetBytes) * m.ticksPerByte;
                extraTicks += ticks;
                p.timestamp += static_cast<uint32_t>(ticks);
                p.arrivalNs += ticks * 125000 / m.ticksPerByte;
            }
            if (m.lateEvent && k == 300) {  // without the event, the pause would be a loss
                const int64_t pause = 8000 * m.ticksPerByte;
                extraTicks += pause;
                p.timestamp += static_cast<uint32_t>(pause);
                p.arrivalNs += 1000000000;
                p.marker = true;
                Packet e = p;
                e.payloadType = 101;
                e.payload.assign(4, 0x55);
                e.arrivalNs += 8000000000;
                seqShift = static_cast<uint16_t>(seqShift + 1);
                p.sequence = static_cast<uint16_t>(p.sequence + 1);
                out.push_back({e});
            }
            if (chance(m.empty)) p.payload.clear();
            if (k > 0 && chance(m.overlaps)) p.timestamp -= static_cast<uint32_t>(1 + rng() % 40);
            if (chance(m.otherTypes)) {  // an event packet takes a sequence number
                Packet e = p;
                e.payloadType = 101;
                e.payload.assign(4, 0x55);
                e.marker = false;
                seqShift = static_cast<uint16_t>(seqShift + 1);
                p.sequence = static_cast<uint16_t>(p.sequence + 1);
                out.push_back({e});
            }
            p.arrivalNs += static_cast<int64_t>(rng() % static_cast<uint64_t>(m.jitterMs * 1000000 + 1));
            if (chance(m.loss)) continue;
            Out o{p};
            if (chance(m.cut)) o.captured = 54 + rng() % 20;
            if (m.veryLate && k == 300) o.p.arrivalNs += 8000000000;
            if (m.backwards && k == 200) {  // overtaken by the next ones, so it starts no segment
                o.p.timestamp -= static_cast<uint32_t>(3 * m.packetBytes * m.ticksPerByte);
                o.p.arrivalNs += 100000000;
            }
            out.push_back(o);
            if (chance(m.duplicates)) {
                Out d = o;
                d.p.arrivalNs += static_cast<int64_t>(rng() % 100000000);
                out.push_back(d);
            }
            if (m.stray && k == 100) {
                Out s = o;
                s.p.sequence = static_cast<uint16_t>(s.p.sequence + 30000);
                s.p.timestamp += 77777777;
                s.p.arrivalNs += 1000;
                out.push_back(s);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Out &a, const Out &b) { return a.p.arrivalNs < b.p.arrivalNs; });
    PcapngFile file;
    file.add_interface(kLinkEthernet, 9);
    for (const Out &o : out)
        file.add_packet(0, static_cast<uint64_t>(o.p.arrivalNs), frame_of(o.p), o.captured);
    std::ofstream(path, std::ios::binary) << file.bytes();
}

// Every stream of the capture both ways; returns how many the window served.
size_t compare(const std::string &path, PlayoutOptions options, const std::string &what) {
    SCOPED_TRACE(what);
    const Capture whole = read_capture(path, {}, true, true);
    const CaptureInput input(path);
    const Capture outline = outline_capture(input);
    EXPECT_EQ(outline.counts.records, whole.counts.records);
    EXPECT_EQ(outline.counts.rtp, whole.counts.rtp);
    EXPECT_EQ(outline.counts.otherUdp, whole.counts.otherUdp);
    EXPECT_EQ(outline.counts.headerOnly, whole.counts.headerOnly);
    EXPECT_EQ(outline.counts.cutBytes, whole.counts.cutBytes);
    EXPECT_EQ(outline.counts.bytes, whole.counts.bytes);
    EXPECT_EQ(outline.streams.size(), whole.streams.size());
    if (outline.streams.size() != whole.streams.size()) return 0;
    std::vector<PlayoutOptions> figures;
    for (size_t k = 0; k < whole.streams.size(); ++k) {
        EXPECT_EQ(outline.streams[k].packetCount, whole.streams[k].packets.size());
        EXPECT_EQ(outline.streams[k].payloadTypes, whole.streams[k].payloadTypes);
        PlayoutOptions f = options;
        f.figuresOnly = true;
        figures.push_back(f);
    }
    std::vector<size_t> windows;  // the window each stream needs
    const auto reports = windowed_reports(input, outline.streams, figures, &windows);
    size_t served = 0;
    std::vector<const Stream *> together;  // the streams served, decoded again side by side
    std::vector<Pieces> expectedTogether;
    std::vector<StreamReport> reportsTogether;
    std::vector<size_t> togetherWindows;
    for (size_t k = 0; k < whole.streams.size(); ++k) {
        const Playout playout = plan_playout(whole.streams[k], options);
        Pieces expected, got;
        decode_playout(playout, g722::Mode::k64, expected.sink());
        if (reports[k]) {
            together.push_back(&outline.streams[k]);
            togetherWindows.push_back(windows[k]);
            expectedTogether.push_back(expected);
            reportsTogether.push_back(playout.report);
        }
        StreamReport report;
        const bool windowed = windowed_decode(input, outline.streams[k], options, g722::Mode::k64, {}, got.sink(), &report);
        EXPECT_EQ(windowed, reports[k] != nullptr);
        if (!windowed) {
            EXPECT_TRUE(got.sizes.empty());
            continue;
        }
        ++served;
        expect_same_report(report, playout.report);
        expect_same_report(*reports[k], plan_playout(whole.streams[k], figures[k]).report);
        EXPECT_EQ(got.sizes, expected.sizes);
        EXPECT_TRUE(got.samples == expected.samples);
    }
    std::vector<Pieces> got(together.size());
    std::vector<WindowedPlayout::Sink> sinks;
    for (Pieces &p : got) sinks.push_back(p.sink());
    std::vector<StreamReport> reportsGot;
    windowed_decode_streams(input, together, std::vector<PlayoutOptions>(together.size(), options),
                            g722::Mode::k64, sinks, &reportsGot, {}, 0, &togetherWindows);
    EXPECT_EQ(reportsGot.size(), together.size());
    for (size_t k = 0; k < together.size() && k < reportsGot.size(); ++k) {
        expect_same_report(reportsGot[k], reportsTogether[k]);
        EXPECT_EQ(got[k].sizes, expectedTogether[k].sizes) << "side by side";
        EXPECT_TRUE(got[k].samples == expectedTogether[k].samples) << "side by side";
    }
    return served;
}

// Runs of ticks joined where one ends as the next begins, as plan_playout keeps them.
void join(std::vector<std::pair<int64_t, int64_t>> *runs, int64_t start, int64_t length) {
    if (!runs->empty() && runs->back().first + runs->back().second == start)
        runs->back().second += length;
    else
        runs->push_back({start, length});
}

// The packet timeline of every stream both ways; returns how many the window served (each
// also served without the timeline).
size_t compare_timeline(const std::string &path, PlayoutOptions options, const std::string &what) {
    SCOPED_TRACE(what + ", timeline");
    options.timeline = true;
    const Capture whole = read_capture(path, {}, true, true);
    const CaptureInput input(path);
    const Capture outline = outline_capture(input);
    size_t served = 0;
    for (size_t k = 0; k < whole.streams.size() && k < outline.streams.size(); ++k) {
        const Playout playout = plan_playout(whole.streams[k], options);
        Pieces expected, got;
        decode_playout(playout, g722::Mode::k64, expected.sink());
        std::vector<TimelineEvent> events;
        std::vector<std::pair<int64_t, int64_t>> silences, concealed;
        bool runBeforeSamples = true;   // each concealed run came before its samples
        WindowedTimeline timeline;
        timeline.event = [&](const TimelineEvent &e) { events.push_back(e); };
        timeline.silence = [&](int64_t start, int64_t length) { join(&silences, start, length); };
        timeline.concealed = [&](int64_t start, int64_t length) {
            runBeforeSamples = runBeforeSamples && got.samples.size() <= static_cast<size_t>(2 * start);
            join(&concealed, start, length);
        };
        StreamReport report;
        if (!windowed_decode(input, outline.streams[k], options, g722::Mode::k64, {}, got.sink(), &report, {},
                             &timeline))
            continue;
        ++served;
        PlayoutOptions plain = options;
        plain.timeline = false;
        Pieces again;
        EXPECT_TRUE(windowed_decode(input, outline.streams[k], plain, g722::Mode::k64, {}, again.sink(), nullptr));
        expect_same_report(report, playout.report);
        EXPECT_TRUE(got.samples == expected.samples);
        EXPECT_EQ(got.sizes, expected.sizes);
        EXPECT_TRUE(runBeforeSamples);
        EXPECT_EQ(events.size(), playout.events.size());
        for (size_t i = 0; i < events.size() && i < playout.events.size(); ++i) {
            const TimelineEvent &a = events[i], &b = playout.events[i];
            if (!(a.tick == b.tick && a.arrivalNs == b.arrivalNs && a.kind == b.kind &&
                  a.jitterMs == b.jitterMs && a.delayMs == b.delayMs)) {
                ADD_FAILURE() << "event " << i << ": tick " << a.tick << " against " << b.tick << ", kind "
                              << int{a.kind} << " against " << int{b.kind};
                break;
            }
        }
        EXPECT_EQ(silences, playout.silences);
        EXPECT_EQ(concealed, playout.concealed);
    }
    return served;
}

const JitterBufferSpec kJitterBuffers[] = {
    {JitterMode::None, 0}, {JitterMode::Fixed, 40}, {JitterMode::Fixed, 0}, {JitterMode::Adaptive, 0}};

// Calls mangled every way the window serves, against the whole stream: each is served.
TEST(Windowed, SameAsTheWholeStream) {
    Mangling base;
    struct Case {
        const char *name;
        Mangling m;
    };
    std::vector<Case> cases;
    auto with = [&](const char *name, auto change) {
        Mangling m = base;
        change(m);
        cases.push_back({name, m});
    };
    with("plain", [](Mangling &) {});
    with("loss and jitter", [](Mangling &m) { m.loss = 0.05, m.jitterMs = 60; });
    with("10 ms packets, deep reordering", [](Mangling &m) { m.packetBytes = 80, m.jitterMs = 300, m.loss = 0.02; });
    // Uniform delays of up to 4 s: packets far behind, some starting segments, some put in
    // their place within the window.
    with("4 s of jitter", [](Mangling &m) { m.packetBytes = 80, m.jitterMs = 4000; });
    with("60 ms packets", [](Mangling &m) { m.packetBytes = 480, m.jitterMs = 90, m.loss = 0.03; });
    with("odd lengths", [](Mangling &m) { m.packetBytes = 123, m.jitterMs = 30; });
    with("wraps", [](Mangling &m) { m.firstSeq = 65300, m.firstTs = 0xFFFF0000u, m.jitterMs = 50, m.loss = 0.02; });
    with("duplicates", [](Mangling &m) { m.duplicates = 0.1, m.jitterMs = 40; });
    with("talkspurts", [](Mangling &m) { m.pauses = 0.02, m.loss = 0.05, m.jitterMs = 20; });
    with("other payload types", [](Mangling &m) { m.otherTypes = 0.05, m.loss = 0.05, m.jitterMs = 40; });
    with("header only", [](Mangling &m) { m.cut = 0.1, m.loss = 0.02; });
    with("empty payloads", [](Mangling &m) { m.empty = 0.05, m.loss = 0.05, m.jitterMs = 30; });
    with("overlapping packets", [](Mangling &m) { m.overlaps = 0.1, m.loss = 0.03, m.jitterMs = 30; });
    with("an outage", [](Mangling &m) { m.outage = true, m.loss = 0.01, m.jitterMs = 30, m.pauses = 0.01; });
    with("segments", [](Mangling &m) { m.jump = true, m.loss = 0.02, m.jitterMs = 30; });
    with("restart", [](Mangling &m) { m.restart = true, m.loss = 0.02, m.jitterMs = 30; });
    with("stray", [](Mangling &m) { m.stray = true, m.jitterMs = 20; });
    with("16 kHz clock", [](Mangling &m) { m.ticksPerByte = 2, m.loss = 0.03, m.jitterMs = 40, m.pauses = 0.01; });
    with("everything", [](Mangling &m) {
        m.packetBytes = 240, m.ticksPerByte = 2, m.firstSeq = 65500, m.firstTs = 0xFFFFF000u, m.loss = 0.04,
        m.jitterMs = 80, m.duplicates = 0.05, m.pauses = 0.02, m.otherTypes = 0.03, m.cut = 0.03, m.jump = true,
        m.stray = true, m.empty = 0.02, m.overlaps = 0.03, m.outage = true, m.restart = true;
    });
    TempDir dir;
    unsigned seed = 1;
    for (const Case &c : cases) {
        for (int repeat = 0; repeat < 2; ++repeat, ++seed) {
            write_mangled(dir / "call.pcapng", c.m, seed);
            for (const JitterBufferSpec &jb : kJitterBuffers) {
                PlayoutOptions options;
                options.jitterBuffer = jb;
                const std::string what = std::string(c.name) + ", seed " + std::to_string(seed) + ", " +
                                         jitter_buffer_text(jb);
                EXPECT_EQ(compare(dir / "call.pcapng", options, what), 1u) << what;
                EXPECT_EQ(compare_timeline(dir / "call.pcapng", options, what), 1u) << what;
            }
        }
    }
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The capture's page fed through the window (its timeline as the stream is laid, the samples
// as decoded) is the page of the stream laid out whole, byte for byte: silences joined into
// gaps, concealed frames shaded, events in order, two streams one after the other on a track.
TEST(Windowed, ThePageAsLaidOutWhole) {
    struct Case {
        const char *name;
        Mangling m;
        JitterBufferSpec jb;
        int streams;
    };
    Mangling talk, late, clock16, segments;
    talk.pauses = 0.03, talk.loss = 0.05, talk.jitterMs = 20, talk.otherTypes = 0.03;
    late.loss = 0.03, late.jitterMs = 80, late.cut = 0.03;
    clock16.ticksPerByte = 2, clock16.loss = 0.03, clock16.jitterMs = 40, clock16.overlaps = 0.05;
    segments.jump = true, segments.restart = true, segments.loss = 0.02, segments.jitterMs = 30;
    const Case cases[] = {{"talkspurts", talk, {JitterMode::Fixed, 40}, 1},
                          {"late packets", late, {JitterMode::Fixed, 40}, 1},
                          {"16 kHz clock", clock16, {JitterMode::Adaptive, 0}, 1},
                          {"segments, two streams on a track", segments, {JitterMode::Fixed, 0}, 2}};
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "call.pcapng";
        write_mangled(path, c.m, 11, 600, c.streams);
        PlayoutOptions options;
        options.jitterBuffer = c.jb;
        options.timeline = true;
        const Capture whole = read_capture(path, {}, true, true);
        const CaptureInput input(path);
        const Capture outline = outline_capture(input);
        ASSERT_EQ(outline.streams.size(), static_cast<size_t>(c.streams));
        g722cli::CapturePage expected(dir / "whole.html", "", {}), got(dir / "windowed.html", "", {});
        for (size_t k = 0; k < outline.streams.size(); ++k) {
            Playout playout = plan_playout(whole.streams[k], options);
            expected.take_timeline(playout);
            decode_playout(playout, g722::Mode::k64,
                           [&](const int16_t *pcm, size_t count) { expected.add_samples(pcm, count); });
            WindowedTimeline timeline;
            timeline.event = [&](const TimelineEvent &e) { got.add_event(e); };
            timeline.silence = [&](int64_t start, int64_t length) { got.add_silence(start, length); };
            timeline.concealed = [&](int64_t start, int64_t length) { got.add_concealed(start, length); };
            StreamReport report;
            ASSERT_TRUE(windowed_decode(
                input, outline.streams[k], options, g722::Mode::k64,
                [&](const StreamReport &figures) { got.begin_stream(figures); },
                [&](const int16_t *pcm, size_t count) { got.add_samples(pcm, count); }, &report, {}, &timeline));
            got.end_stream(report);
        }
        for (g722cli::CapturePage *page : {&expected, &got}) {
            page->prepare("call.pcapng", "call.wav", "40 ms", 64, 16000);
            page->commit();
        }
        const std::string a = file_text(dir / "whole.html"), b = file_text(dir / "windowed.html");
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << a.size() << " against " << b.size() << " bytes";
    }
}

// More packets than sequence numbers in one segment: the numbers seen are let go as the
// highest moves on, and a number seen 65536 packets before is no duplicate.
TEST(Windowed, MorePacketsThanSequenceNumbers) {
    TempDir dir;
    Mangling m;
    m.packetBytes = 20, m.loss = 0.01, m.jitterMs = 20, m.duplicates = 0.001;
    write_mangled(dir / "long.pcapng", m, 3, 70000);
    EXPECT_EQ(compare(dir / "long.pcapng", {}, "70000 packets"), 1u);
}

// Several streams in one pass, a clock given, and the per-stream timeline bound.
TEST(Windowed, SeveralStreamsClockGivenAndTheBound) {
    TempDir dir;
    Mangling m;
    m.loss = 0.03, m.jitterMs = 40, m.otherTypes = 0.02;
    write_mangled(dir / "calls.pcapng", m, 99, 400, 3);
    PlayoutOptions options;
    EXPECT_EQ(compare(dir / "calls.pcapng", options, "three streams"), 3u);
    options.clockRate = 16000;
    EXPECT_EQ(compare(dir / "calls.pcapng", options, "clock given"), 3u);
    // A bound the stream passes, then one it does not: plan_playout throws, so the window
    // refuses and the caller takes the whole stream, which throws there.
    options = {};
    options.maxTicks = 400 * 160 + 10000;
    EXPECT_EQ(compare(dir / "calls.pcapng", options, "within the bound"), 3u);
    options.maxTicks = 20000;
    const CaptureInput input(dir / "calls.pcapng");
    const Capture outline = outline_capture(input);
    Pieces got;
    EXPECT_FALSE(windowed_decode(input, outline.streams[0], options, g722::Mode::k64, {}, got.sink(), nullptr));
    EXPECT_TRUE(got.sizes.empty());
    EXPECT_THROW(plan_playout(read_capture(dir / "calls.pcapng").streams[0], options), std::length_error);
}

// What needs the whole stream is refused: a packet far behind put in its place (the window is
// deeper than the reordering a packet may have and stay in sequence), of the payload type or
// another, and timestamps going back; with the packet timeline also a late packet that comes
// after its place has gone out.
TEST(Windowed, WhatNeedsTheWholeStreamIsRefused) {
    struct Case {
        const char *name;
        Mangling m;
    };
    Mangling veryLate, backwards, lateEvent;
    veryLate.veryLate = true;
    backwards.backwards = true;
    lateEvent.lateEvent = true;
    TempDir dir;
    for (const Case &c : {Case{"very late", veryLate}, Case{"backwards", backwards}, Case{"late event", lateEvent}}) {
        write_mangled(dir / "call.pcapng", c.m, 5, 1200);
        EXPECT_EQ(compare(dir / "call.pcapng", {}, c.name), 0u) << c.name;
        EXPECT_EQ(compare_timeline(dir / "call.pcapng", {}, c.name), 0u) << c.name;
    }
    // Under a jitter buffer the very late packet is late, not put in its place: the window
    // serves the stream, but not its packet timeline, where the packet's event would go out
    // after those of the ticks past it.
    write_mangled(dir / "call.pcapng", veryLate, 5, 1200);
    PlayoutOptions options;
    options.jitterBuffer = {JitterMode::Fixed, 40};
    EXPECT_EQ(compare(dir / "call.pcapng", options, "very late, 40 ms"), 1u);
    EXPECT_EQ(compare_timeline(dir / "call.pcapng", options, "very late, 40 ms"), 0u);
}

}  // namespace
