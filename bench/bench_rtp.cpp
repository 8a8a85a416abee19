// SPDX-License-Identifier: Apache-2.0
// Cost of turning a capture into what the receiver heard, per second of call: reading the pcap,
// laying the stream on its byte timeline (under the adaptive jitter buffer), and decoding it. The capture is one minute of 20 ms packets with 3 % of them lost and up to
// 30 ms of arrival jitter, written once to a temporary file.
//
//   cmake --build build --target bench_rtp && build/bench/bench_rtp
//
// The counter "per_hour_s" is the time one hour of such a capture takes; of BM_WholeStreamed,
// "held_MB_per_hour" is the memory the capture's packets and the laid-out stream hold once laid
// out, and "peak_MB_per_hour" the most the heap held above where it started at any moment of
// reading, laying out and decoding (counted by this program's operator new), for an hour, the
// decoded samples streamed out as the tool does; BM_WindowedStreamed the same through the
// windowed playout (its peak does not grow with the call).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <g722.hpp>

#include "capture.h"
#include "net_packet.h"
#include "playout.h"
#include "rtp_packet.h"
#include "stream.h"
#include "windowed.h"
#include "heap_counter.h"


namespace {

constexpr int kSeconds = 60;

// A capture of `seconds` of such a call in packets of ptimeMs, written to a temporary file
// removed at exit.
std::string write_capture(int seconds, int ptimeMs = 20) {
    char name[] = "/tmp/bench_rtp-XXXXXX";
    const int fd = mkstemp(name);
    std::vector<int16_t> pcm(static_cast<size_t>(seconds) * 16000);
    for (size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = static_cast<int16_t>(std::lround(6000.0 * std::sin(0.07 * double(n)) *
                                                  std::sin(0.0003 * double(n))));
    const std::vector<uint8_t> bytes = g722::Encoder().encode(pcm);
    struct Record {
        int64_t time;
        std::vector<uint8_t> frame;
    };
    std::vector<Record> records;
    g722rtp::FrameSpec addressing;
    g722rtp::parse_ip("192.0.2.1", &addressing.source.address);
    g722rtp::parse_ip("192.0.2.2", &addressing.destination.address);
    addressing.source.port = addressing.destination.port = 40000;
    uint32_t noise = 1;
    const size_t packetBytes = static_cast<size_t>(ptimeMs) * 8;
    for (size_t k = 0; k * packetBytes < bytes.size(); ++k) {
        noise = noise * 1664525u + 1013904223u;
        if (noise % 100 < 3) continue;  // 3 % lost
        g722rtp::RtpPacket h;
        h.payloadType = 9, h.sequence = static_cast<uint16_t>(k), h.ssrc = 1;
        h.timestamp = static_cast<uint32_t>(k * packetBytes);
        const auto rtp = g722rtp::build_rtp(h, bytes.data() + k * packetBytes, packetBytes);
        records.push_back({int64_t(k) * ptimeMs * 1000000 + int64_t(noise >> 8) % 30000000,
                           g722rtp::build_frame(addressing, rtp.data(), rtp.size())});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record &a, const Record &b) { return a.time < b.time; });
    g722rtp::CaptureWriter writer(fd, g722rtp::kLinkEthernet);
    for (const Record &r : records) writer.write(r.time, r.frame);
    writer.close();
    close(fd);
    static std::vector<std::string> written;
    if (written.empty()) std::atexit([] {
        for (const std::string &path : written) unlink(path.c_str());
    });
    written.push_back(name);
    return name;
}

const std::string &capture_path() {
    static const std::string path = write_capture(kSeconds);
    return path;
}

void per_hour(benchmark::State &state) {
    state.counters["per_hour_s"] = benchmark::Counter(
        kSeconds / 3600.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadCapture(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(g722rtp::read_capture(capture_path()));
    per_hour(state);
}
BENCHMARK(BM_ReadCapture)->Unit(benchmark::kMillisecond);

void BM_Timeline(benchmark::State &state) {
    const g722rtp::Capture capture = g722rtp::read_capture(capture_path());
    g722rtp::PlayoutOptions options;
    options.jitterBuffer.mode = g722rtp::JitterMode::Adaptive;
    for (auto _ : state) benchmark::DoNotOptimize(g722rtp::plan_playout(capture.streams[0], options));
    per_hour(state);
}
BENCHMARK(BM_Timeline)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State &state) {
    const g722rtp::Capture capture = g722rtp::read_capture(capture_path());
    const g722rtp::Playout playout = g722rtp::plan_playout(capture.streams[0], {});
    for (auto _ : state) benchmark::DoNotOptimize(g722rtp::decode_playout(playout));
    per_hour(state);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Whole(benchmark::State &state) {
    for (auto _ : state) {
        const g722rtp::Capture capture = g722rtp::read_capture(capture_path());
        benchmark::DoNotOptimize(
            g722rtp::decode_playout(g722rtp::plan_playout(capture.streams[0], {})));
    }
    per_hour(state);
}
BENCHMARK(BM_Whole)->Unit(benchmark::kMillisecond);

#ifdef G722_HPP_BANK
// 64 streams of the capture decoded one after the other (arg 0) or side by side through the
// channel bank (arg 1), as decode --all does; per_hour_s per hour of one stream.
void BM_ManyStreams(benchmark::State &state) {
    constexpr size_t kStreams = 64;
    const g722rtp::Capture capture = g722rtp::read_capture(capture_path(), {}, true, true);
    const g722rtp::Playout playout = g722rtp::plan_playout(capture.streams[0], {});
    const std::vector<const g722rtp::Playout *> each(kStreams, &playout);
    std::vector<int64_t> sums(kStreams);
    std::vector<std::function<void(const int16_t *, size_t)>> sinks;
    for (size_t k = 0; k < kStreams; ++k)
        sinks.emplace_back([&sums, k](const int16_t *pcm, size_t count) { sums[k] += count ? pcm[0] : 0; });
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (size_t k = 0; k < kStreams; ++k) g722rtp::decode_playout(playout, g722::Mode::k64, sinks[k]);
        } else {
            g722rtp::decode_playouts(each, g722::Mode::k64, sinks);
        }
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["per_hour_s"] = benchmark::Counter(
        kStreams * kSeconds / 3600.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManyStreams)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

size_t held_bytes(const g722rtp::Capture &capture, const g722rtp::Playout &playout) {
    size_t bytes = 0;
    for (const g722rtp::Stream &s : capture.streams) {
        bytes += s.packets.capacity() * sizeof(g722rtp::Arrival);
        for (const g722rtp::Arrival &a : s.packets) bytes += a.payload.size();
    }
    for (const g722rtp::PlayoutSegment &seg : playout.segments)
        bytes += seg.bytes.capacity() + seg.runs.capacity() * sizeof(g722rtp::PlayoutRun) +
                 seg.erased.capacity() + seg.silences.capacity() * sizeof(seg.silences[0]) +
                 seg.order.capacity() * sizeof(seg.order[0]);
    return bytes;
}

// As the tool decodes a capture file: the payloads left in it, read back as decoded. Returns
// the bytes held once laid out, and in *peak the most the heap held above where it started.
size_t decode_streamed(const std::string &path, size_t *peak) {
    const size_t start = heapNow.load();
    heapPeak.store(start);
    const g722rtp::Capture capture = g722rtp::read_capture(path, {}, true, true);
    const g722rtp::Playout playout = g722rtp::plan_playout(capture.streams[0], {});
    int64_t sum = 0;
    g722rtp::decode_playout(playout, g722::Mode::k64, [&](const int16_t *pcm, size_t count) {
        sum += count ? pcm[0] : 0;
    });
    benchmark::DoNotOptimize(sum);
    *peak = heapPeak.load() - start;
    return held_bytes(capture, playout);
}

// As the tool decodes a stream the window serves: the capture outlined, a pass for the
// figures, a pass decoding as the file is read.
void decode_windowed(const std::string &path, size_t *peak) {
    const size_t start = heapNow.load();
    heapPeak.store(start);
    const g722rtp::CaptureInput input(path);
    const g722rtp::Capture outline = g722rtp::outline_capture(input);
    int64_t sum = 0;
    if (!g722rtp::windowed_decode(input, outline.streams[0], {}, g722::Mode::k64, {},
                                  [&](const int16_t *pcm, size_t count) { sum += count ? pcm[0] : 0; },
                                  nullptr))
        std::abort();  // the benchmark's capture is one the window serves
    benchmark::DoNotOptimize(sum);
    *peak = heapPeak.load() - start;
}

// The captures of BM_WholeStreamed and BM_WindowedStreamed: the minute's and one ten times as
// long, of 20 ms or 10 ms packets.
const std::string &streamed_capture(int ptimeMs, bool longer) {
    static const std::string shorter10 = write_capture(kSeconds, 10);
    static const std::string longer20 = write_capture(10 * kSeconds);
    static const std::string longer10 = write_capture(10 * kSeconds, 10);
    capture_path();
    if (ptimeMs == 20) return longer ? longer20 : capture_path();
    return longer ? longer10 : shorter10;
}

// The peak's growth per hour, from the peaks of the two captures (the dedicated slots and
// buffers a stream has whatever its length are the rest: "peak_fixed_MB").
void peak_counters(benchmark::State &state, const std::string &prefix, size_t peak, size_t peakLonger) {
    const double perSecond = (static_cast<double>(peakLonger) - static_cast<double>(peak)) / (9.0 * kSeconds);
    state.counters[prefix + "peak_MB_per_hour"] = perSecond * 3600.0 / 1e6;
    state.counters[prefix + "peak_fixed_MB"] = (static_cast<double>(peak) - perSecond * kSeconds) / 1e6;
}

// The argument is the packets' length in ms (the minute's capture, 20 ms, or one of 10 ms).
// "windowed_peak_MB_per_hour": the same stream through the windowed playout.
void BM_WholeStreamed(benchmark::State &state) {
    const int ptimeMs = static_cast<int>(state.range(0));
    streamed_capture(ptimeMs, true);  // both written before the timing
    size_t held = 0, peak = 0;
    for (auto _ : state) held = decode_streamed(streamed_capture(ptimeMs, false), &peak);
    per_hour(state);
    size_t peakLonger = 0;
    decode_streamed(streamed_capture(ptimeMs, true), &peakLonger);
    state.counters["held_MB_per_hour"] = static_cast<double>(held) * (3600.0 / kSeconds) / 1e6;
    peak_counters(state, "", peak, peakLonger);
    size_t windowed = 0, windowedLonger = 0;
    decode_windowed(streamed_capture(ptimeMs, false), &windowed);
    decode_windowed(streamed_capture(ptimeMs, true), &windowedLonger);
    peak_counters(state, "windowed_", windowed, windowedLonger);
}
BENCHMARK(BM_WholeStreamed)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond);

// The windowed playout's time (three passes over the file) and memory.
void BM_WindowedStreamed(benchmark::State &state) {
    const int ptimeMs = static_cast<int>(state.range(0));
    streamed_capture(ptimeMs, true);
    size_t peak = 0, peakLonger = 0;
    for (auto _ : state) decode_windowed(streamed_capture(ptimeMs, false), &peak);
    per_hour(state);
    decode_windowed(streamed_capture(ptimeMs, true), &peakLonger);
    peak_counters(state, "", peak, peakLonger);
}
BENCHMARK(BM_WindowedStreamed)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
