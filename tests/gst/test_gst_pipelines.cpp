// SPDX-License-Identifier: Apache-2.0
// End-to-end pipelines against the library: speech encoded by the library, payloaded by
// rtpg722pay, packets dropped by sequence number, through rtpjitterbuffer do-lost=true and
// rtpg722depay into g722plcdec; and file-to-file through both elements.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include <unistd.h>

#include "gst_test_util.h"

using namespace gsttest;

namespace {

// Runs a pipeline to EOS and returns what its appsink "out" received.
class Pipeline {
public:
    explicit Pipeline(const std::string &description) {
        GError *error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error) {
            ADD_FAILURE() << description << ": " << error->message;
            g_error_free(error);
            if (pipeline_) gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
    }
    ~Pipeline() {
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    GstElement *get(const char *name) { return gst_bin_get_by_name(GST_BIN(pipeline_), name); }
    GstElement *element() { return pipeline_; }
    // The appsink to collect from, when it is not the pipeline's element "out".
    void collect_from(GstElement *sink) { sink_ = GST_ELEMENT(gst_object_ref(sink)); }

    // Plays to EOS (false on an error or after a minute) and collects the appsink's bytes.
    bool run(std::vector<uint8_t> *out) {
        if (!pipeline_) return false;
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
        GstElement *sink = sink_ ? sink_ : get("out");
        sink_ = nullptr;
        GstBus *bus = gst_element_get_bus(pipeline_);
        GstMessage *msg = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
        if (msg && !ok) {
            GError *error = nullptr;
            gst_message_parse_error(msg, &error, nullptr);
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
        if (msg) gst_message_unref(msg);
        gst_object_unref(bus);
        while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
            std::vector<uint8_t> b = bytes_of(gst_sample_get_buffer(sample));
            out->insert(out->end(), b.begin(), b.end());
            gst_sample_unref(sample);
        }
        gst_object_unref(sink);
        return ok;
    }

private:
    GstElement *pipeline_ = nullptr;
    GstElement *sink_ = nullptr;
};

std::vector<int16_t> as_samples(const std::vector<uint8_t> &bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct DropProbe {
    std::set<guint> drop;  // packet indices counted from the first packet
    int first = -1;
    guint dropped = 0;
};

GstPadProbeReturn drop_by_seqnum(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *probe = static_cast<DropProbe *>(data);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
    guint seq = gst_rtp_buffer_get_seq(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    if (probe->first < 0) probe->first = static_cast<int>(seq);
    guint index = (seq - static_cast<guint>(probe->first)) & 0xffff;
    if (probe->drop.count(index)) {
        probe->dropped++;
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

// The decoder's output equals the library's decode of the same bytes with exactly the frames
// of the dropped packets erased, for packets of one, two and three frames.
TEST(Rtp, DroppedPacketsAreExactlyTheConcealedFrames) {
    const std::vector<uint8_t> bytes = library_encode(speech_fixture());
    const size_t frames = bytes.size() / kFrameBytes;
    struct Case { size_t framesPerPacket; std::set<guint> drop; };
    const Case cases[] = {
        {1, {5, 17, 18, 40, 41, 42, 43, 44, 100, 102, 104, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160}},
        {2, {3, 10, 11, 50, 70, 71, 72}},
        {3, {7, 20, 21, 33}},
    };
    for (const Case &c : cases) {
        std::string ptime = std::to_string(c.framesPerPacket * 10) + "000000";
        Pipeline p("appsrc name=in format=time caps=\"audio/G722,rate=(int)16000,channels=(int)1\" ! "
                   "rtpg722pay name=pay pt=9 min-ptime=" + ptime + " max-ptime=" + ptime +
                   " ! rtpjitterbuffer do-lost=true latency=100 ! rtpg722depay ! g722plcdec name=dec ! "
                   "appsink name=out sync=false wait-on-eos=false");
        GstElement *src = p.get("in");
        GstElement *pay = p.get("pay");
        GstPad *paySrc = gst_element_get_static_pad(pay, "src");
        DropProbe probe;
        probe.drop = c.drop;
        gst_pad_add_probe(paySrc, GST_PAD_PROBE_TYPE_BUFFER, drop_by_seqnum, &probe, nullptr);
        for (size_t f = 0; f < frames; ++f) {
            GstBuffer *buf = buffer_of(bytes.data() + f * kFrameBytes, kFrameBytes);
            GST_BUFFER_PTS(buf) = f * kFrameTime;
            GST_BUFFER_DURATION(buf) = kFrameTime;
            ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src), buf), GST_FLOW_OK);
        }
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        std::vector<uint8_t> out;
        ASSERT_TRUE(p.run(&out));

        std::vector<bool> lost(frames, false);
        for (guint packet : c.drop)
            for (size_t k = 0; k < c.framesPerPacket; ++k) lost[packet * c.framesPerPacket + k] = true;
        size_t lostFrames = 0, runs = 0;
        for (size_t f = 0; f < frames; ++f) {
            lostFrames += lost[f];
            runs += lost[f] && (f == 0 || !lost[f - 1]);
        }
        EXPECT_EQ(probe.dropped, c.drop.size());
        std::vector<int16_t> want = library_decode_with_losses(bytes, lost);
        std::vector<int16_t> got = as_samples(out);
        ASSERT_EQ(got.size(), want.size()) << c.framesPerPacket << " frames per packet";
        EXPECT_TRUE(got == want) << c.framesPerPacket << " frames per packet";

        GstElement *dec = p.get("dec");
        guint64 decoded = 0, concealed = 0, burstCount = 0;
        g_object_get(dec, "frames-decoded", &decoded, "frames-concealed", &concealed, "bursts", &burstCount, NULL);
        EXPECT_EQ(concealed, lostFrames);
        EXPECT_EQ(decoded, frames - lostFrames);
        EXPECT_EQ(burstCount, runs);
        gst_object_unref(dec);
        gst_object_unref(paySrc);
        gst_object_unref(pay);
        gst_object_unref(src);
    }
}

// WAV file through the encoder and decoder: the library's encode + decode (the last frame
// padded); a raw .g722 file with a partial last frame: the library's decode as the tool does.
TEST(File, ThroughBothElementsEqualsTheLibrary) {
    const std::vector<int16_t> speech = speech_fixture();
    const std::vector<uint8_t> bytes = library_encode(speech);
    {
        Pipeline p(std::string("filesrc location=") + G722_GST_SPEECH +
                   " ! wavparse ! g722plcenc ! g722plcdec ! appsink name=out sync=false wait-on-eos=false");
        std::vector<uint8_t> out;
        ASSERT_TRUE(p.run(&out));
        EXPECT_TRUE(as_samples(out) == library_decode(bytes, good_bytes(0, bytes.size())));
    }
    {
        Pipeline p(std::string("filesrc location=") + G722_GST_SPEECH +
                   " ! wavparse ! g722plcenc ! appsink name=out sync=false wait-on-eos=false");
        std::vector<uint8_t> out;
        ASSERT_TRUE(p.run(&out));
        EXPECT_TRUE(out == bytes);
    }
    std::string raw = ::testing::TempDir() + "g722_partial_" + std::to_string(getpid()) + ".g722";
    size_t size = bytes.size() - 33;
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(size));
    for (int kbps : {64, 56, 48}) {
        Pipeline p("filesrc location=" + raw + " blocksize=999 ! audio/G722,rate=16000,channels=1 ! g722plcdec mode=" +
                   std::to_string(kbps) + " ! appsink name=out sync=false wait-on-eos=false");
        std::vector<uint8_t> out;
        ASSERT_TRUE(p.run(&out));
        EXPECT_TRUE(as_samples(out) == library_decode(bytes, good_bytes(0, size, kbps))) << kbps;
    }
    std::remove(raw.c_str());
}

// The speech fixture's code bytes as a raw .g722 file, removed with the object.
class RawFile {
public:
    explicit RawFile(const std::vector<uint8_t> &bytes)
        : path_(::testing::TempDir() + "g722_speech_" + std::to_string(getpid()) + ".g722") {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    }
    ~RawFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Raw .g722 has no header: known by its extension, it plays through decodebin and playbin.
TEST(File, DecodebinAndPlaybinPlayARawG722File) {
    const std::vector<uint8_t> bytes = library_encode(speech_fixture());
    RawFile file(bytes);
    const std::vector<int16_t> want = library_decode(bytes, good_bytes(0, bytes.size()));
    const std::string sink = "appsink name=out sync=false wait-on-eos=false";
    const std::string pipelines[] = {
        "filesrc location=" + file.path() + " ! decodebin ! " + sink,
        "filesrc location=" + file.path() + " ! audio/G722,rate=16000,channels=1 ! decodebin ! " + sink,
        "playbin flags=audio uri=file://" + file.path(),  // no soft volume: the samples as decoded
    };
    for (const std::string &description : pipelines) {
        Pipeline p(description);
        if (description.rfind("playbin", 0) == 0) {
            GstElement *out = gst_parse_launch(sink.c_str(), nullptr);
            g_object_set(p.element(), "audio-sink", out, NULL);
            p.collect_from(out);
        }
        std::vector<uint8_t> out;
        ASSERT_TRUE(p.run(&out)) << description;
        EXPECT_TRUE(as_samples(out) == want) << description;
    }
}

// A flushing TIME seek on a raw file, in PAUSED and in PLAYING: the output starts at the frame
// of that time, timestamped from there, and equals a fresh decode from that frame (a seek is
// a flush: a new stream); duration and position answer in time.
TEST(File, ATimeSeekLandsOnTheFrameOfThatTime) {
    std::vector<int16_t> speech = speech_fixture();
    while (speech.size() < 8 * 16000) speech.insert(speech.end(), speech.begin(), speech.end());
    const std::vector<uint8_t> bytes = library_encode(speech);
    RawFile file(bytes);
    const GstClockTime length = bytes.size() * 125 * GST_USECOND;
    struct Case { GstClockTime to; size_t byte; };
    const Case cases[] = {{5 * GST_SECOND, 40000}, {5 * GST_SECOND + 4 * GST_MSECOND, 40000},
                          {1234567890, 9840}};
    for (bool playing : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(playing ? "PLAYING" : "PAUSED") + ", to " + std::to_string(c.to) + " ns");
            Pipeline p("filesrc location=" + file.path() +
                       " ! audio/G722,rate=16000,channels=1 ! g722plcdec ! appsink name=out sync=false max-buffers=2");
            GstElement *pipeline = p.element();
            GstElement *sink = p.get("out");
            ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
            ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
            if (playing) {
                ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
                GstSample *early = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
                ASSERT_NE(early, nullptr);
                gst_sample_unref(early);
            }
            gint64 duration = -1;
            EXPECT_TRUE(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration));
            EXPECT_EQ(duration, static_cast<gint64>(length));
            ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                                static_cast<gint64>(c.to)));
            if (!playing) {
                ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
                gint64 position = -1;
                EXPECT_TRUE(gst_element_query_position(pipeline, GST_FORMAT_TIME, &position));
                EXPECT_EQ(position, static_cast<gint64>(c.byte * 125 * GST_USECOND));
                ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
            }
            std::vector<int16_t> out;
            GstClockTime first = GST_CLOCK_TIME_NONE, next = GST_CLOCK_TIME_NONE;
            while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
                GstBuffer *buffer = gst_sample_get_buffer(sample);
                if (!GST_CLOCK_TIME_IS_VALID(first)) first = GST_BUFFER_PTS(buffer);
                else EXPECT_EQ(GST_BUFFER_PTS(buffer), next);
                next = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
                std::vector<int16_t> s = samples_of(buffer);
                out.insert(out.end(), s.begin(), s.end());
                gst_sample_unref(sample);
            }
            EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
            EXPECT_EQ(first, c.byte * 125 * GST_USECOND);
            EXPECT_EQ(next, length);
            EXPECT_TRUE(out == library_decode(bytes, good_bytes(c.byte, bytes.size())))
                << out.size() << " samples, want " << 2 * (bytes.size() - c.byte);
            gst_object_unref(sink);
        }
    }
}

int main(int argc, char **argv) { return gsttest::run_tests(argc, argv); }
