// SPDX-License-Identifier: Apache-2.0
// g722plcbankdec against g722plcdec: each channel of the bank's interleaved output is what the
// single decoder gives that stream alone, with losses (GAP events), odd buffer sizes and
// streams of different lengths; bad caps and late pad requests are refused.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <string>

#include "gst_test_util.h"

using namespace gsttest;

namespace {

constexpr GstClockTime kByteTime = 125 * GST_USECOND;

// One stream's input: its code bytes cut into buffers, some replaced by GAP events.
struct Item {
    size_t offset, size;  // bytes (a gap: the bytes it replaces, none when size is 0)
    bool gap;
    GstClockTime gapDuration;  // of a gap: 0 means the bytes' own duration
    int repeat;                // a gap sent this many times (as rtpjitterbuffer and the depayloader do)
};

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<Item> items;
    const char *format = "time";  // of the source's segment: "bytes" as from filesrc
};

// A zero-size GAP-flagged buffer from the test's appsrc becomes a GAP event on the way out.
GstPadProbeReturn buffer_to_gap(GstPad *pad, GstPadProbeInfo *info, gpointer) {
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (gst_buffer_get_size(buffer) != 0 || !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP))
        return GST_PAD_PROBE_OK;
    gst_pad_push_event(pad, gst_event_new_gap(GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer)));
    return GST_PAD_PROBE_DROP;
}

void feed(GstElement *appsrc, const Stream &s) {
    GstPad *pad = gst_element_get_static_pad(appsrc, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, buffer_to_gap, nullptr, nullptr);
    gst_object_unref(pad);
    for (const Item &item : s.items) {
        const GstClockTime pts = item.offset * kByteTime;
        for (int r = 0; r < (item.gap ? item.repeat : 1); ++r) {
            GstBuffer *buffer;
            if (item.gap) {
                buffer = gst_buffer_new();
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_GAP);
                GST_BUFFER_DURATION(buffer) = item.gapDuration ? item.gapDuration : item.size * kByteTime;
            } else {
                buffer = buffer_of(s.bytes.data() + item.offset, item.size);
                GST_BUFFER_DURATION(buffer) = item.size * kByteTime;
            }
            GST_BUFFER_PTS(buffer) = pts;
            gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
        }
    }
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
}

const char *kCodeCaps = "audio/G722,rate=16000,channels=1";

// Plays a pipeline of appsrcs s0.. and an appsink "out" to EOS; the bytes it received.
std::vector<int16_t> play(const std::string &description, const std::vector<Stream> &streams) {
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return {};
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string name = std::string("s").append(std::to_string(i));
        GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), name.c_str());
        feed(src, streams[i]);
        gst_object_unref(src);
    }
    EXPECT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::vector<int16_t> out;
    while (GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        std::vector<int16_t> more = samples_of(gst_sample_get_buffer(sample));
        out.insert(out.end(), more.begin(), more.end());
        gst_sample_unref(sample);
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    EXPECT_EQ(msg, nullptr) << "pipeline error";
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return out;
}

std::string source(size_t i, const char *format = "time") {
    return "appsrc name=s" + std::to_string(i) + " format=" + format + " max-bytes=0 caps=" + kCodeCaps;
}

std::vector<int16_t> single_decode(const Stream &s, int kbps) {
    return play(source(0, s.format) + " ! g722plcdec mode=" + std::to_string(kbps) + " ! appsink name=out sync=false",
                {s});
}

std::vector<int16_t> bank_decode(const std::vector<Stream> &streams, int kbps) {
    std::string d = "g722plcbankdec name=bank mode=" + std::to_string(kbps) + " ! appsink name=out sync=false";
    for (size_t i = 0; i < streams.size(); ++i)
        d.append(" ").append(source(i, streams[i].format)).append(" ! bank.sink_").append(std::to_string(i));
    return play(d, streams);
}

// frames of speech from frame `from` on, cut into buffers of `blocksize` bytes; the buffers
// named in `lost` become gaps.
Stream stream(size_t from, size_t bytes, size_t blocksize, const std::set<size_t> &lost = {},
              GstClockTime gapDuration = 0, int repeat = 1, const char *format = "time") {
    static const std::vector<uint8_t> all = library_encode(speech_fixture());
    Stream s;
    s.format = format;
    s.bytes.assign(all.begin() + static_cast<long>(from * kFrameBytes),
                   all.begin() + static_cast<long>(from * kFrameBytes + bytes));
    for (size_t at = 0, n = 0; at < bytes; at += blocksize, ++n)
        s.items.push_back({at, std::min(blocksize, bytes - at), lost.count(n) > 0, gapDuration, repeat});
    return s;
}

}  // namespace

// Every channel equals the single decoder on its stream alone, sample for sample; after its
// stream ends a channel is silent while the others go on.
TEST(BankDecoder, EachChannelIsTheSingleDecoderOnItsStream) {
    struct Case {
        const char *name;
        std::vector<Stream> streams;
        int kbps;
    };
    const Case cases[] = {
        {"two streams, 20 ms packets, single and burst losses",
         {stream(0, 160 * 60, 160, {3, 10, 11, 12, 40}), stream(200, 160 * 60, 160, {0, 25})},
         64},
        {"three streams of different lengths, one ending in a partial frame, one with odd buffers",
         {stream(10, 80 * 90, 80, {5, 6, 30}), stream(50, 80 * 37 + 33, 77),
          stream(300, 160 * 55, 160, {1, 2, 3, 4, 5, 6, 7, 8})},
         56},
        {"four streams, each gap reported twice, gaps of 15 ms (rounding carried), 48 kbit/s",
         {stream(0, 160 * 40, 160, {2, 9}, 0, 2), stream(100, 160 * 40, 160, {4, 5, 20}, 15 * GST_MSECOND),
          stream(400, 160 * 40, 160), stream(600, 240 * 20, 240, {0, 19})},
         48},
        {"byte segments (a raw file from filesrc) with gaps",
         {stream(0, 160 * 30, 160, {3, 4}, 0, 1, "bytes"), stream(30, 160 * 30, 160, {10}, 0, 1, "bytes")},
         64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.streams.size();
        const std::vector<int16_t> bank = bank_decode(c.streams, c.kbps);
        ASSERT_EQ(bank.size() % (n * kFrameSamples), 0u);
        const size_t length = bank.size() / n;
        size_t longest = 0;
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("channel " + std::to_string(i));
            const std::vector<int16_t> alone = single_decode(c.streams[i], c.kbps);
            ASSERT_FALSE(alone.empty());
            ASSERT_LE(alone.size(), length);
            longest = std::max(longest, alone.size());
            std::vector<int16_t> channel(length);
            for (size_t t = 0; t < length; ++t) channel[t] = bank[t * n + i];
            EXPECT_TRUE(std::equal(alone.begin(), alone.end(), channel.begin()));
            EXPECT_TRUE(std::all_of(channel.begin() + static_cast<long>(alone.size()), channel.end(),
                                    [](int16_t v) { return v == 0; }));
        }
        // The output ends with the frame of the longest stream.
        EXPECT_EQ(length, (longest + kFrameSamples - 1) / kFrameSamples * kFrameSamples);
    }
}

// The output: S16LE, one interleaved channel per sink pad, whole 10 ms frames, sample-counted
// timestamps.
TEST(BankDecoder, OutputCapsAndTimestamps) {
    GError *error = nullptr;
    std::string d = "g722plcbankdec name=bank ! appsink name=out sync=false";
    for (int i = 0; i < 3; ++i)
        d.append(" audiotestsrc num-buffers=20 samplesperbuffer=160 ! audio/x-raw,rate=16000,channels=1 ! ")
            .append("g722plcenc ! bank.sink_")
            .append(std::to_string(i));
    GstElement *pipeline = gst_parse_launch(d.c_str(), &error);
    ASSERT_EQ(error, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstClockTime next = 0;
    while (GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstStructure *s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gint channels = 0, rate = 0;
        EXPECT_TRUE(gst_structure_get_int(s, "channels", &channels) && channels == 3);
        EXPECT_TRUE(gst_structure_get_int(s, "rate", &rate) && rate == 16000);
        EXPECT_STREQ(gst_structure_get_string(s, "format"), "S16LE");
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        const size_t frames = gst_buffer_get_size(buffer) / (3 * kFrameSamples * 2);
        EXPECT_EQ(gst_buffer_get_size(buffer), frames * 3 * kFrameSamples * 2);
        EXPECT_GE(frames, 1u);
        EXPECT_EQ(GST_BUFFER_PTS(buffer), next);
        EXPECT_EQ(GST_BUFFER_DURATION(buffer), frames * kFrameTime);
        next += frames * kFrameTime;
        gst_sample_unref(sample);
    }
    EXPECT_EQ(next, 20 * kFrameTime);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// Pads of the wrong caps are not linked; pads requested once the element runs are refused; a
// pad released while it runs leaves the output, which goes on with one channel fewer.
TEST(BankDecoder, RefusesBadCapsAndLatePads) {
    GstElement *bank = gst_element_factory_make("g722plcbankdec", nullptr);
    ASSERT_NE(bank, nullptr);
    gst_object_ref_sink(bank);
    GstElement *raw = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement *bin = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), raw, GST_ELEMENT(gst_object_ref(bank)), nullptr);
    EXPECT_FALSE(gst_element_link(raw, bank));
    GstPad *first = gst_element_request_pad_simple(bank, "sink_%u");
    ASSERT_NE(first, nullptr);
    gst_element_set_state(bin, GST_STATE_PAUSED);
    GstPad *late = gst_element_request_pad_simple(bank, "sink_%u");
    EXPECT_EQ(late, nullptr);
    if (late) gst_object_unref(late);
    gst_element_release_request_pad(bank, first);
    gst_object_unref(first);
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_object_unref(bin);
    gst_object_unref(bank);
}

// A pad released while the element runs: its channel leaves the output, the others go on to
// EOS, each still the single decoder on its stream.
TEST(BankDecoder, PadReleasedWhileRunning) {
    const std::vector<Stream> streams = {stream(0, 160 * 50, 160, {4}), stream(100, 160 * 50, 160),
                                         stream(200, 160 * 50, 160, {30})};
    GError *error = nullptr;
    std::string d = "g722plcbankdec name=bank ! appsink name=out sync=false max-buffers=1";
    for (size_t i = 0; i < streams.size(); ++i)
        d.append(" ").append(source(i)).append(" ! bank.sink_").append(std::to_string(i));
    GstElement *pipeline = gst_parse_launch(d.c_str(), &error);
    ASSERT_EQ(error, nullptr);
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string name = std::string("s").append(std::to_string(i));
        GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), name.c_str());
        feed(src, streams[i]);
        gst_object_unref(src);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstElement *bank = gst_bin_get_by_name(GST_BIN(pipeline), "bank");
    std::vector<std::vector<int16_t>> channels(3);
    size_t frames = 0;
    const size_t releaseAt = 20;
    bool twoSeen = false, released = false;
    while (GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        gint n = 0;
        gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "channels", &n);
        const std::vector<int16_t> pcm = samples_of(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
        // Three channels up to the release (and the frames already on their way), then two.
        EXPECT_EQ(n, !released || (n == 3 && !twoSeen) ? 3 : 2);
        if (n != 2 && n != 3) break;
        twoSeen |= n == 2;
        const size_t got = pcm.size() / static_cast<size_t>(n) / kFrameSamples;
        EXPECT_EQ(pcm.size(), got * kFrameSamples * static_cast<size_t>(n));
        const size_t streamOf[2][3] = {{0, 2, 0}, {0, 1, 2}};
        for (size_t t = 0; t < got * kFrameSamples; ++t)
            for (size_t c = 0; c < static_cast<size_t>(n); ++c)
                channels[streamOf[n - 2][c]].push_back(pcm[t * static_cast<size_t>(n) + c]);
        frames += got;
        if (!released && frames >= releaseAt) {
            released = true;
            // Stream 1 stops (what its source sends from now on goes nowhere), and its pad goes;
            // the release wakes the source if it waits in the pad.
            GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "s1");
            GstPad *srcpad = gst_element_get_static_pad(src, "src");
            gst_pad_add_probe(srcpad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM,
                              [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_DROP; },
                              nullptr, nullptr);
            gst_object_unref(srcpad);
            GstPad *pad = gst_element_get_static_pad(bank, "sink_1");
            gst_element_release_request_pad(bank, pad);
            gst_object_unref(pad);
            gst_element_set_locked_state(src, TRUE);
            gst_element_set_state(src, GST_STATE_NULL);
            gst_object_unref(src);
        }
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    EXPECT_EQ(msg, nullptr) << "pipeline error";
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_object_unref(bank);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_EQ(frames, 100u);  // 50 packets of two frames
    for (size_t i : {0u, 2u}) {
        SCOPED_TRACE("channel " + std::to_string(i));
        EXPECT_EQ(channels[i], single_decode(streams[i], 64));
    }
    const std::vector<int16_t> one = single_decode(streams[1], 64);
    EXPECT_GE(channels[1].size(), releaseAt * kFrameSamples);
    EXPECT_TRUE(std::equal(channels[1].begin(), channels[1].end(), one.begin()));
}

int main(int argc, char **argv) { return run_tests(argc, argv); }
