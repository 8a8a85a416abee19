// SPDX-License-Identifier: Apache-2.0
// Shared by the GStreamer element tests: the library's own encode and decode (the reference
// every pipeline output is compared with), the speech fixture, and GStreamer set-up.
#ifndef G722_TESTS_GST_TEST_UTIL_H
#define G722_TESTS_GST_TEST_UTIL_H

#include <g722.hpp>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gsttest {

constexpr size_t kFrameSamples = G722_FRAME_SAMPLES;
constexpr size_t kFrameBytes = G722_FRAME_BYTES;
constexpr GstClockTime kFrameTime = 10 * GST_MSECOND;

// The library's encoder through the frame driver: the last partial frame padded with silence.
inline std::vector<uint8_t> library_encode(const std::vector<int16_t> &samples) {
    return g722::Encoder().encode_stream(samples);
}

// One step of a reference decode: a good frame (bytes, mode) or a concealed one.
struct Step {
    bool lost;
    size_t offset;  // byte offset of the frame in the byte stream (good steps)
    size_t count;   // its bytes: 80, or fewer for a last partial frame
    int kbps;
};

// The library's decoder run frame by frame over a script of steps; a short last frame is
// padded and only its own samples kept, as the g722 tool does.
inline std::vector<int16_t> library_decode(const std::vector<uint8_t> &bytes, const std::vector<Step> &steps) {
    g722::Decoder decoder;
    std::vector<int16_t> out;
    for (const Step &s : steps) {
        const size_t count = s.lost ? kFrameBytes : s.count;
        const size_t at = out.size();
        out.resize(at + count * 2);
        decoder.decode_frame(s.lost ? nullptr : bytes.data() + s.offset, count, s.lost, out.data() + at,
                             count * 2, g722::mode_for_kbps(s.kbps).value());
    }
    return out;
}

// Good steps for the bytes [from, to) in frames of 80 (the last one may be short), at one mode.
inline std::vector<Step> good_bytes(size_t from, size_t to, int kbps = 64) {
    std::vector<Step> steps;
    for (size_t at = from; at < to; at += kFrameBytes)
        steps.push_back({false, at, std::min(kFrameBytes, to - at), kbps});
    return steps;
}

inline std::vector<Step> &append(std::vector<Step> &steps, const std::vector<Step> &more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

inline std::vector<Step> lost_frames(size_t count) { return std::vector<Step>(count, Step{true, 0, 0, 64}); }

// The library decode of a byte stream with the given frames erased.
inline std::vector<int16_t> library_decode_with_losses(const std::vector<uint8_t> &bytes,
                                                       const std::vector<bool> &lost) {
    std::vector<Step> steps;
    size_t frames = (bytes.size() + kFrameBytes - 1) / kFrameBytes;
    for (size_t f = 0; f < frames; ++f)
        steps.push_back({f < lost.size() && lost[f], f * kFrameBytes,
                         std::min(kFrameBytes, bytes.size() - f * kFrameBytes), 64});
    return library_decode(bytes, steps);
}

// 16-bit mono samples of a sound file (the speech fixture is 16 kHz mono).
inline std::vector<int16_t> read_samples(const std::string &path, int *rate = nullptr) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error("cannot open " + path);
    if (info.channels != 1) throw std::runtime_error(path + ": not mono");
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_count_t got = sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<size_t>(got));
    if (rate) *rate = info.samplerate;
    return samples;
}

inline std::vector<int16_t> speech_fixture() {
    int rate = 0;
    std::vector<int16_t> samples = read_samples(G722_GST_SPEECH, &rate);
    if (rate != 16000) throw std::runtime_error("speech fixture is not 16 kHz");
    return samples;
}

// Samples of a buffer list (S16LE, host little-endian as on every target of these tests).
inline std::vector<int16_t> samples_of(GstBuffer *buffer) {
    GstMapInfo map;
    std::vector<int16_t> out;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        out.resize(map.size / 2);
        std::memcpy(out.data(), map.data, out.size() * 2);
        gst_buffer_unmap(buffer, &map);
    }
    return out;
}

inline std::vector<uint8_t> bytes_of(GstBuffer *buffer) {
    GstMapInfo map;
    std::vector<uint8_t> out;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        out.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    return out;
}

inline GstBuffer *buffer_of(const void *data, size_t size) {
    return gst_buffer_new_memdup(data, size);
}

// Before gst_init(): the plugin from the build tree and only the system plugins the tests use
// (a plugin installed on the machine later cannot change what the tests see), in a registry
// of their own. The registry is scanned in-process: a sanitizer build's plugin can only be
// loaded by an instrumented process.
inline void use_test_plugins() {
    g_setenv("GST_PLUGIN_PATH_1_0", G722_GST_PLUGIN_BUILD_DIR, TRUE);
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", G722_GST_SYSTEM_PLUGINS, TRUE);
    g_setenv("GST_REGISTRY_1_0", G722_GST_REGISTRY, TRUE);
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    g_setenv("GST_TRACERS", "leaks", FALSE);  // checked by live_objects() at the end
}

// After the tests: the objects (buffers, events, caps, pads, elements) still alive that
// GStreamer's leaks tracer does not know to be meant to live on; printed, and counted.
inline int live_objects() {
    gst_task_cleanup_all();  // streaming threads let go of their tasks
    int count = 0;
    GList *tracers = gst_tracing_get_active_tracers();
    for (GList *t = tracers; t; t = t->next) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer") != 0) continue;
        GstStructure *live = nullptr;
        g_signal_emit_by_name(t->data, "get-live-objects", &live);
        const GValue *list = live ? gst_structure_get_value(live, "live-objects-list") : nullptr;
        for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
            const GstStructure *object = gst_value_get_structure(gst_value_list_get_value(list, i));
            gchar *text = gst_structure_to_string(object);
            std::fprintf(stderr, "still alive: %s\n", text);
            g_free(text);
            ++count;
        }
        if (live) gst_structure_free(live);
    }
    g_list_free_full(tracers, gst_object_unref);
    return count;
}

// The tests' main: GStreamer set up for them, and a failure when an object is left alive.
inline int run_tests(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // no registry needed
    use_test_plugins();
    gst_init(&argc, &argv);
    int result = RUN_ALL_TESTS();
    if (live_objects() > 0) result = 1;
    gst_deinit();
    return result;
}

}  // namespace gsttest

// GLib and GStreamer keep their type system, registry and caches until the process ends;
// leaked objects (buffers, events, caps, elements) are reported by GStreamer's leaks tracer.
extern "C" inline const char *__lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\nleak:libgstaudio-1.0.so\nleak:libgstrtp-1.0.so\n"
           "leak:libgstcheck-1.0.so\nleak:libgstapp-1.0.so\nleak:libgio-2.0.so\n";
}

#endif
