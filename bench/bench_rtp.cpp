// SPDX-License-Identifier: Apache-2.0
// Cost of turning a capture into what the receiver heard, per second of call: reading the pcap,
// laying the stream on its byte timeline (under the adaptive jitter buffer), and decoding it. The capture is one minute of 20 ms packets with 3 % of them lost and up to
// 30 ms of arrival jitter, written once to a temporary file.
//
//   cmake --build build --target bench_rtp && build/bench/bench_rtp
//
// The counter "per_hour_s" is the time one hour of such a capture takes; "held_MB_per_hour" (of
// BM_WholeStreamed) the memory the capture's packets and the laid-out stream hold at the peak
// for an hour, the decoded samples streamed out as the tool does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <g722.hpp>

#include "capture.h"
#include "net_packet.h"
#include "playout.h"
#include "rtp_packet.h"
#include "stream.h"

namespace {

constexpr int kSeconds = 60;

const std::string &capture_path() {
    static const std::string path = [] {
        char name[] = "/tmp/bench_rtp-XXXXXX";
        const int fd = mkstemp(name);
        std::vector<int16_t> pcm(static_cast<size_t>(kSeconds) * 16000);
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
        for (size_t k = 0; k * 160 < bytes.size(); ++k) {
            noise = noise * 1664525u + 1013904223u;
            if (noise % 100 < 3) continue;  // 3 % lost
            g722rtp::RtpPacket h;
            h.payloadType = 9, h.sequence = static_cast<uint16_t>(k), h.ssrc = 1;
            h.timestamp = static_cast<uint32_t>(k * 160);
            const auto rtp = g722rtp::build_rtp(h, bytes.data() + k * 160, 160);
            records.push_back({int64_t(k) * 20000000 + int64_t(noise >> 8) % 30000000,
                               g722rtp::build_frame(addressing, rtp.data(), rtp.size())});
        }
        std::stable_sort(records.begin(), records.end(),
                         [](const Record &a, const Record &b) { return a.time < b.time; });
        g722rtp::CaptureWriter writer(fd, g722rtp::kLinkEthernet);
        for (const Record &r : records) writer.write(r.time, r.frame);
        writer.close();
        close(fd);
        std::atexit([] { unlink(capture_path().c_str()); });
        return std::string(name);
    }();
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

size_t held_bytes(const g722rtp::Capture &capture, const g722rtp::Playout &playout) {
    size_t bytes = 0;
    for (const g722rtp::Stream &s : capture.streams) {
        bytes += s.packets.capacity() * sizeof(g722rtp::Arrival);
        for (const g722rtp::Arrival &a : s.packets) bytes += a.payload.capacity();
    }
    for (const g722rtp::PlayoutSegment &seg : playout.segments)
        bytes += seg.bytes.capacity() + seg.runs.capacity() * sizeof(g722rtp::PlayoutRun) +
                 seg.erased.capacity() + seg.silences.capacity() * sizeof(seg.silences[0]);
    return bytes;
}

// As the tool decodes a capture file: the payloads left in it, read back as decoded.
void BM_WholeStreamed(benchmark::State &state) {
    size_t held = 0;
    for (auto _ : state) {
        const g722rtp::Capture capture = g722rtp::read_capture(capture_path(), {}, true, true);
        const g722rtp::Playout playout = g722rtp::plan_playout(capture.streams[0], {});
        int64_t sum = 0;
        g722rtp::decode_playout(playout, g722::Mode::k64, [&](const int16_t *pcm, size_t count) {
            sum += count ? pcm[0] : 0;
        });
        benchmark::DoNotOptimize(sum);
        held = held_bytes(capture, playout);
    }
    per_hour(state);
    state.counters["held_MB_per_hour"] = static_cast<double>(held) * (3600.0 / kSeconds) / 1e6;
}
BENCHMARK(BM_WholeStreamed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
