// SPDX-License-Identifier: Apache-2.0
// GstHarness tests of g722plcdec and g722plcenc: every output is compared, sample for sample,
// with the library driven directly.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include "gst_test_util.h"

using namespace gsttest;

namespace {

constexpr GstClockTime kByteTime = 125 * GST_USECOND;

const std::vector<uint8_t> &speech_bytes() {
    static const std::vector<uint8_t> bytes = library_encode(speech_fixture());
    return bytes;
}

struct Output {
    std::vector<int16_t> samples;
    std::vector<GstClockTime> pts, duration;
};

// A harness around one decoder, fed with slices of a byte stream timestamped by byte offset.
class Dec {
public:
    explicit Dec(const char *caps = "audio/G722, rate=(int)16000, channels=(int)1") {
        h_ = gst_harness_new("g722plcdec");
        gst_harness_set_src_caps_str(h_, caps);
    }
    ~Dec() { gst_harness_teardown(h_); }
    Dec(const Dec &) = delete;
    Dec &operator=(const Dec &) = delete;

    GstFlowReturn push(const std::vector<uint8_t> &bytes, size_t from, size_t to, bool discont = false) {
        GstBuffer *buf = buffer_of(bytes.data() + from, to - from);
        GST_BUFFER_PTS(buf) = from * kByteTime;
        GST_BUFFER_DURATION(buf) = (to - from) * kByteTime;
        if (discont) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
        return gst_harness_push(h_, buf);
    }
    // Pushes [from, to) in slices of chunk bytes.
    void push_chunks(const std::vector<uint8_t> &bytes, size_t from, size_t to, size_t chunk) {
        for (size_t at = from; at < to; at += chunk)
            ASSERT_EQ(push(bytes, at, std::min(to, at + chunk)), GST_FLOW_OK);
    }
    void gap(GstClockTime start, GstClockTime duration) {
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_gap(start, duration)));
    }
    void eos() { ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_eos())); }
    void flush() {
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_start()));
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_stop(TRUE)));
        segment();
    }
    void segment(GstClockTime base = 0) {
        GstSegment seg;
        gst_segment_init(&seg, GST_FORMAT_TIME);
        seg.base = base;
        ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_segment(&seg)));
    }
    void set_mode(int kbps) { gst_util_set_object_arg(G_OBJECT(h_->element), "mode", std::to_string(kbps).c_str()); }
    guint64 stat(const char *name) {
        guint64 value = 0;
        g_object_get(h_->element, name, &value, NULL);
        return value;
    }
    // Everything output so far.
    Output pull() {
        while (GstBuffer *buf = gst_harness_try_pull(h_)) {
            std::vector<int16_t> s = samples_of(buf);
            out_.samples.insert(out_.samples.end(), s.begin(), s.end());
            out_.pts.push_back(GST_BUFFER_PTS(buf));
            out_.duration.push_back(GST_BUFFER_DURATION(buf));
            gst_buffer_unref(buf);
        }
        return out_;
    }
    GstHarness *harness() { return h_; }

private:
    GstHarness *h_;
    Output out_;
};

// Output pts run on without holes or overlaps.
void expect_contiguous(const Output &out, GstClockTime start) {
    GstClockTime next = start;
    for (size_t i = 0; i < out.pts.size(); ++i) {
        EXPECT_EQ(out.pts[i], next) << "buffer " << i;
        next = out.pts[i] + out.duration[i];
    }
    EXPECT_EQ(next - start, gst_util_uint64_scale(out.samples.size(), GST_SECOND, 16000));
}

}  // namespace

TEST(Decoder, OutputCaps) {
    Dec dec;
    const auto &bytes = speech_bytes();
    ASSERT_EQ(dec.push(bytes, 0, kFrameBytes), GST_FLOW_OK);
    GstCaps *caps = gst_pad_get_current_caps(dec.harness()->sinkpad);
    ASSERT_NE(caps, nullptr);
    GstCaps *want = gst_caps_from_string("audio/x-raw, format=S16LE, layout=interleaved, rate=16000, channels=1");
    EXPECT_TRUE(gst_caps_is_equal(caps, want)) << gst_caps_to_string(caps);
    gst_caps_unref(want);
    gst_caps_unref(caps);
}

TEST(Decoder, RefusesBadCaps) {
    for (const char *caps : {"audio/G722, rate=(int)8000, channels=(int)1",
                             "audio/G722, rate=(int)16000, channels=(int)2",
                             "audio/x-raw, format=S16LE, layout=interleaved, rate=(int)16000, channels=(int)1"}) {
        Dec dec(caps);
        EXPECT_EQ(dec.push(speech_bytes(), 0, kFrameBytes), GST_FLOW_NOT_NEGOTIATED) << caps;
        EXPECT_TRUE(dec.pull().samples.empty()) << caps;
    }
}

// Buffers of any length; a trailing partial frame at EOS is decoded as the g722 tool does.
TEST(Decoder, AnyBufferSizesAndPartialLastFrame) {
    const auto &bytes = speech_bytes();
    struct Case { size_t chunk, total; };
    const Case cases[] = {
        {1, 4 * kFrameBytes + 1}, {7, 20 * kFrameBytes + 40}, {79, 30 * kFrameBytes + 79},
        {80, 30 * kFrameBytes},   {81, 30 * kFrameBytes + 3}, {160, 50 * kFrameBytes + 1},
        {333, 60 * kFrameBytes + 17}, {8000, bytes.size() - 21},
    };
    for (const Case &c : cases) {
        Dec dec;
        dec.push_chunks(bytes, 0, c.total, c.chunk);
        dec.eos();
        Output out = dec.pull();
        std::vector<int16_t> want = library_decode(bytes, good_bytes(0, c.total));
        ASSERT_EQ(out.samples.size(), 2 * c.total) << "chunk " << c.chunk;
        EXPECT_TRUE(out.samples == want) << "chunk " << c.chunk;
        expect_contiguous(out, 0);
        EXPECT_EQ(dec.stat("frames-decoded"), (c.total + kFrameBytes - 1) / kFrameBytes);
    }
}

// A gap beyond a minute: a minute concealed (silent from its 6th frame), the rest passed on as
// one GAP event, and the next buffer's output at its own time.
TEST(Decoder, AGapBeyondAMinuteConcealsAMinuteAndPassesOnTheRest) {
    const auto &bytes = speech_bytes();
    struct Case { GstClockTime gap; guint64 frames; GstClockTime passedOn; };
    const Case cases[] = {
        {60 * GST_SECOND, 6000, 0},
        {60 * GST_SECOND + 5 * GST_MSECOND, 6000, 10 * GST_MSECOND},  // 6001 frames by rounding
        {61 * GST_SECOND, 6000, GST_SECOND},
        {GstClockTime(1) << 62, 6000, 4611685958430000000u},  // 2^62 ns in whole frames, less a minute
        {G_MAXUINT64 - 1, 6000, 4611685958430000000u},        // held at 2^62 ns
    };
    for (const Case &c : cases) {
        Dec dec;
        const size_t cut = 20 * kFrameBytes;
        ASSERT_EQ(dec.push(bytes, 0, cut), GST_FLOW_OK);
        dec.gap(cut * kByteTime, c.gap);
        const GstClockTime resume = cut * kByteTime + std::min(c.gap, GstClockTime(1) << 62);
        GstBuffer *buf = buffer_of(bytes.data() + cut, 10 * kFrameBytes);
        GST_BUFFER_PTS(buf) = resume;
        GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
        ASSERT_EQ(gst_harness_push(dec.harness(), buf), GST_FLOW_OK);
        dec.eos();
        Output out = dec.pull();
        EXPECT_EQ(dec.stat("frames-concealed"), c.frames) << c.gap;
        EXPECT_EQ(out.samples.size(), (30 + c.frames) * kFrameSamples) << c.gap;
        GstClockTime passedOn = 0;
        while (GstEvent *event = gst_harness_try_pull_event(dec.harness())) {
            if (GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
                GstClockTime start, duration;
                gst_event_parse_gap(event, &start, &duration);
                EXPECT_EQ(start, resume - duration) << c.gap;
                passedOn += duration;
            }
            gst_event_unref(event);
        }
        EXPECT_EQ(passedOn, c.passedOn) << c.gap;
        // Beyond the timestamp tolerance (a frame) the output follows the input again.
        if (c.passedOn > kFrameTime) {
            EXPECT_EQ(out.pts.back() + out.duration.back(), resume + 10 * kFrameTime) << c.gap;
        }
    }
}

// A gap of any duration: whole concealed frames, then a cross-fade into the next good frame.
TEST(Decoder, GapsBecomeConcealedFrames) {
    const auto &bytes = speech_bytes();
    struct Case { GstClockTime gap; size_t frames; };
    const Case cases[] = {{10 * GST_MSECOND, 1}, {20 * GST_MSECOND, 2}, {25 * GST_MSECOND, 3}, {300 * GST_MSECOND, 30}};
    for (const Case &c : cases) {
        Dec dec;
        size_t cut = 50 * kFrameBytes;
        size_t resume = cut + static_cast<size_t>(c.gap / kByteTime);
        size_t end = resume + 40 * kFrameBytes;
        dec.push_chunks(bytes, 0, cut, kFrameBytes);
        dec.gap(cut * kByteTime, c.gap);
        ASSERT_EQ(dec.push(bytes, resume, resume + kFrameBytes, true), GST_FLOW_OK);
        dec.push_chunks(bytes, resume + kFrameBytes, end, kFrameBytes);
        dec.eos();
        Output out = dec.pull();

        std::vector<Step> steps = good_bytes(0, cut);
        append(steps, lost_frames(c.frames));
        append(steps, good_bytes(resume, end));
        std::vector<int16_t> want = library_decode(bytes, steps);
        ASSERT_EQ(out.samples.size(), want.size()) << c.gap;
        EXPECT_TRUE(out.samples == want) << c.gap;
        EXPECT_EQ(dec.stat("frames-concealed"), c.frames);
        EXPECT_EQ(dec.stat("frames-decoded"), 90u);
        EXPECT_EQ(dec.stat("bursts"), 1u);

        // The output runs on without holes: the concealment where the gap starts, the good
        // output right after it, off the input's timestamps by no more than the carried rest.
        expect_contiguous(out, 0);
        auto at = std::find(out.pts.begin(), out.pts.end(), cut * kByteTime + c.frames * kFrameTime);
        ASSERT_NE(at, out.pts.end()) << c.gap;
        GstClockTimeDiff offset = GST_CLOCK_DIFF(resume * kByteTime, *at);
        EXPECT_LE(std::abs(offset), static_cast<GstClockTimeDiff>(kFrameTime / 2)) << c.gap;
    }
}

// Rounding to the nearest frame, halves up, with the rest carried: durations stay exact over
// many gaps; a gap reported twice is concealed once.
TEST(Decoder, GapRoundingCarriesTheRest) {
    const auto &bytes = speech_bytes();
    struct Case {
        std::vector<int> gapsMs;
        std::vector<size_t> frames;  // concealed by each gap
    };
    const Case cases[] = {
        {{25, 25, 25, 25}, {3, 2, 3, 2}}, {{5, 5}, {1, 0}}, {{4, 4, 4}, {0, 1, 0}},
        {{14, 16}, {1, 2}},               {{15, 15}, {2, 1}}, {{1000}, {100}},
    };
    for (const Case &c : cases) {
        Dec dec;
        size_t at = 0;
        guint64 before = 0;
        for (size_t g = 0; g < c.gapsMs.size(); ++g) {
            dec.push_chunks(bytes, at, at + 10 * kFrameBytes, kFrameBytes);
            at += 10 * kFrameBytes;
            GstClockTime gap = static_cast<GstClockTime>(c.gapsMs[g]) * GST_MSECOND;
            dec.gap(at * kByteTime, gap);
            dec.gap(at * kByteTime, gap);  // the same loss reported again
            at += static_cast<size_t>(gap / kByteTime);
            EXPECT_EQ(dec.stat("frames-concealed") - before, c.frames[g]) << "gap " << g << " of " << c.gapsMs[g];
            before = dec.stat("frames-concealed");
            ASSERT_EQ(dec.push(bytes, at, at + kFrameBytes, true), GST_FLOW_OK);
            at += kFrameBytes;
        }
    }
}

// The bytes of a partial frame that a gap cuts off are lost with it and counted in its time.
TEST(Decoder, PartialFrameCutOffByAGap) {
    const auto &bytes = speech_bytes();
    Dec dec;
    size_t cut = 20 * kFrameBytes + 40;                       // half a frame pending
    size_t resume = cut + static_cast<size_t>(10 * GST_MSECOND / kByteTime);
    size_t end = resume + 20 * kFrameBytes;
    dec.push_chunks(bytes, 0, cut, 100);
    dec.gap(cut * kByteTime, 10 * GST_MSECOND);               // 5 ms + 10 ms: 2 frames
    ASSERT_EQ(dec.push(bytes, resume, end, true), GST_FLOW_OK);
    dec.eos();
    std::vector<Step> steps = good_bytes(0, 20 * kFrameBytes);
    append(steps, lost_frames(2));
    append(steps, good_bytes(resume, end));
    EXPECT_TRUE(dec.pull().samples == library_decode(bytes, steps));
    EXPECT_EQ(dec.stat("frames-concealed"), 2u);
}

// A flush starts a new stream: fresh decoder; pending bytes and the carried gap time go.
TEST(Decoder, FlushResetsTheStream) {
    const auto &bytes = speech_bytes();
    Dec dec;
    dec.push_chunks(bytes, 0, 30 * kFrameBytes + 20, kFrameBytes);  // 20 bytes pending
    // 2.5 ms pending + 22.5 ms of gap = 25 ms: 3 frames, -5 ms carried
    dec.gap((30 * kFrameBytes + 20) * kByteTime, 22500 * GST_USECOND);
    size_t before = dec.pull().samples.size();
    dec.flush();
    size_t from = 40 * kFrameBytes;
    dec.push_chunks(bytes, from, from + 30 * kFrameBytes, kFrameBytes);
    dec.gap((from + 30 * kFrameBytes) * kByteTime, 5 * GST_MSECOND);  // 1 frame only when nothing is carried
    dec.eos();
    Output out = dec.pull();
    std::vector<int16_t> after(out.samples.begin() + static_cast<long>(before), out.samples.end());
    std::vector<Step> steps = good_bytes(from, from + 30 * kFrameBytes);
    append(steps, lost_frames(1));
    EXPECT_TRUE(after == library_decode(bytes, steps));
    // Statistics count on across the flush.
    EXPECT_EQ(dec.stat("frames-decoded"), 60u);
    EXPECT_EQ(dec.stat("frames-concealed"), 4u);
    EXPECT_EQ(dec.stat("bursts"), 2u);
}

// A new segment or a DISCONT buffer is no new stream: the decoder goes on, a cross-fade out of
// a concealment included. The bytes of a partial frame go on after a new segment and are
// dropped at a DISCONT.
TEST(Decoder, NewSegmentAndDiscontKeepTheDecoder) {
    const auto &bytes = speech_bytes();
    struct Case { bool gap, segment, discont; size_t pending; };
    const Case cases[] = {{false, true, false, 0},  {false, false, true, 0}, {true, true, true, 0},
                          {true, true, false, 0},   {false, true, false, 40}, {false, false, true, 40},
                          {false, true, true, 40}};
    for (const Case &c : cases) {
        Dec dec;
        size_t cut = 30 * kFrameBytes + c.pending;
        size_t resume = cut + (c.gap ? 2 * kFrameBytes : 0), end = resume + 30 * kFrameBytes;
        dec.push_chunks(bytes, 0, cut, kFrameBytes);
        if (c.gap) dec.gap(cut * kByteTime, 2 * kFrameTime);
        if (c.segment) dec.segment(GST_SECOND);
        ASSERT_EQ(dec.push(bytes, resume, resume + kFrameBytes, c.discont), GST_FLOW_OK);
        dec.push_chunks(bytes, resume + kFrameBytes, end, kFrameBytes);
        dec.eos();
        std::vector<Step> steps;
        if (c.discont) {
            steps = good_bytes(0, cut - c.pending);
            if (c.gap) append(steps, lost_frames(2));
            append(steps, good_bytes(resume, end));
        } else {
            steps = good_bytes(0, c.gap ? cut : end);
            if (c.gap) append(append(steps, lost_frames(2)), good_bytes(resume, end));
        }
        EXPECT_TRUE(dec.pull().samples == library_decode(bytes, steps))
            << "gap " << c.gap << " segment " << c.segment << " discont " << c.discont << " pending " << c.pending;
    }
}

// The mode property takes effect at the next frame.
TEST(Decoder, ModeChangesBetweenFrames) {
    const auto &bytes = speech_bytes();
    Dec dec;
    std::vector<Step> steps;
    size_t at = 0;
    for (int kbps : {56, 64, 48, 56, 64}) {
        dec.set_mode(kbps);
        dec.push_chunks(bytes, at, at + 15 * kFrameBytes, kFrameBytes);
        append(steps, good_bytes(at, at + 15 * kFrameBytes, kbps));
        at += 15 * kFrameBytes;
        if (kbps == 48) {  // a concealed frame between modes
            dec.gap(at * kByteTime, kFrameTime);
            append(steps, lost_frames(1));
            at += kFrameBytes;
        }
    }
    dec.eos();
    EXPECT_TRUE(dec.pull().samples == library_decode(bytes, steps));
}

TEST(Decoder, StatisticsCountFramesAndBursts) {
    const auto &bytes = speech_bytes();
    Dec dec;
    dec.push_chunks(bytes, 0, 10 * kFrameBytes, kFrameBytes);
    dec.gap(10 * kFrameTime, 2 * kFrameTime);
    dec.gap(12 * kFrameTime, kFrameTime);  // adjacent: the same burst
    dec.push_chunks(bytes, 13 * kFrameBytes, 23 * kFrameBytes, kFrameBytes);
    dec.gap(23 * kFrameTime, kFrameTime);
    dec.push_chunks(bytes, 24 * kFrameBytes, 29 * kFrameBytes + 40, kFrameBytes);
    dec.eos();
    dec.pull();
    EXPECT_EQ(dec.stat("frames-decoded"), 26u);
    EXPECT_EQ(dec.stat("frames-concealed"), 4u);
    EXPECT_EQ(dec.stat("bursts"), 2u);
}

namespace {

class Enc {
public:
    explicit Enc(const char *caps = "audio/x-raw, format=S16LE, layout=interleaved, rate=(int)16000, channels=(int)1") {
        h_ = gst_harness_new("g722plcenc");
        gst_harness_set_src_caps_str(h_, caps);
    }
    ~Enc() { gst_harness_teardown(h_); }
    Enc(const Enc &) = delete;
    Enc &operator=(const Enc &) = delete;
    GstFlowReturn push(const std::vector<int16_t> &samples, size_t from, size_t to) {
        GstBuffer *buf = buffer_of(samples.data() + from, (to - from) * 2);
        GST_BUFFER_PTS(buf) = gst_util_uint64_scale(from, GST_SECOND, 16000);
        GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(to - from, GST_SECOND, 16000);
        return gst_harness_push(h_, buf);
    }
    void push_chunks(const std::vector<int16_t> &samples, size_t from, size_t to, size_t chunk) {
        for (size_t at = from; at < to; at += chunk)
            ASSERT_EQ(push(samples, at, std::min(to, at + chunk)), GST_FLOW_OK);
    }
    GstHarness *harness() { return h_; }

private:
    GstHarness *h_;
};

}  // namespace

// 80-byte buffers, one per 10 ms, with the library's bytes; the last partial frame padded.
TEST(Encoder, FramesTimestampsAndPadding) {
    std::vector<int16_t> speech = speech_fixture();
    for (size_t chunk : {1u, 100u, 160u, 161u, 1000u}) {
        size_t total = 40 * kFrameSamples + (chunk == 160 ? 0 : 57);
        Enc enc;
        enc.push_chunks(speech, 0, total, chunk);
        ASSERT_TRUE(gst_harness_push_event(enc.harness(), gst_event_new_eos()));
        std::vector<int16_t> input(speech.begin(), speech.begin() + static_cast<long>(total));
        std::vector<uint8_t> want = library_encode(input), got;
        size_t n = 0;
        while (GstBuffer *buf = gst_harness_try_pull(enc.harness())) {
            EXPECT_EQ(gst_buffer_get_size(buf), kFrameBytes) << "chunk " << chunk;
            EXPECT_EQ(GST_BUFFER_PTS(buf), n * kFrameTime) << "chunk " << chunk << " buffer " << n;
            EXPECT_EQ(GST_BUFFER_DURATION(buf), kFrameTime) << "chunk " << chunk << " buffer " << n;
            std::vector<uint8_t> b = bytes_of(buf);
            got.insert(got.end(), b.begin(), b.end());
            gst_buffer_unref(buf);
            ++n;
        }
        EXPECT_EQ(n, (total + kFrameSamples - 1) / kFrameSamples) << "chunk " << chunk;
        EXPECT_TRUE(got == want) << "chunk " << chunk;
    }
}

TEST(Encoder, OutputCaps) {
    Enc enc;
    std::vector<int16_t> speech = speech_fixture();
    ASSERT_EQ(enc.push(speech, 0, kFrameSamples), GST_FLOW_OK);
    GstCaps *caps = gst_pad_get_current_caps(enc.harness()->sinkpad);
    ASSERT_NE(caps, nullptr);
    GstCaps *want = gst_caps_from_string("audio/G722, rate=16000, channels=1");
    EXPECT_TRUE(gst_caps_is_equal(caps, want)) << gst_caps_to_string(caps);
    gst_caps_unref(want);
    gst_caps_unref(caps);
}

TEST(Encoder, RefusesBadCaps) {
    std::vector<int16_t> speech = speech_fixture();
    for (const char *caps : {"audio/x-raw, format=S16LE, layout=interleaved, rate=(int)8000, channels=(int)1",
                             "audio/x-raw, format=S16LE, layout=interleaved, rate=(int)16000, channels=(int)2",
                             "audio/x-raw, format=F32LE, layout=interleaved, rate=(int)16000, channels=(int)1"}) {
        Enc enc(caps);
        EXPECT_EQ(enc.push(speech, 0, kFrameSamples), GST_FLOW_NOT_NEGOTIATED) << caps;
    }
}

// A flush starts a new stream with a fresh encoder.
TEST(Encoder, FlushResetsTheEncoder) {
    std::vector<int16_t> speech = speech_fixture();
    Enc enc;
    enc.push_chunks(speech, 0, 20 * kFrameSamples + 30, kFrameSamples);
    ASSERT_TRUE(gst_harness_push_event(enc.harness(), gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(enc.harness(), gst_event_new_flush_stop(TRUE)));
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    ASSERT_TRUE(gst_harness_push_event(enc.harness(), gst_event_new_segment(&seg)));
    while (GstBuffer *buf = gst_harness_try_pull(enc.harness())) gst_buffer_unref(buf);
    size_t from = 30 * kFrameSamples;
    enc.push_chunks(speech, from, from + 20 * kFrameSamples, kFrameSamples);
    std::vector<uint8_t> got;
    while (GstBuffer *buf = gst_harness_try_pull(enc.harness())) {
        std::vector<uint8_t> b = bytes_of(buf);
        got.insert(got.end(), b.begin(), b.end());
        gst_buffer_unref(buf);
    }
    std::vector<int16_t> input(speech.begin() + static_cast<long>(from),
                               speech.begin() + static_cast<long>(from + 20 * kFrameSamples));
    EXPECT_TRUE(got == library_encode(input));
}

int main(int argc, char **argv) { return gsttest::run_tests(argc, argv); }
