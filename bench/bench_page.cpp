// SPDX-License-Identifier: Apache-2.0
// The quality page's cost per hour of signal: the collector fed frame by frame as the tool
// feeds it, then the page written to a sink that keeps nothing. /0 is a capture's page (one
// signal, a packet every 20 ms), /1 a round trip's (three signals).
//
//   cmake --build build --target bench_page && build/bench/bench_page
//
// "per_hour_s" is the time an hour takes. "peak_MB_per_hour" is the growth per hour of the most
// the heap held at any moment of collecting and writing (counted by this program's operator
// new), taken between one minute and ten; "peak_fixed_MB" is the rest, what a page takes
// whatever its length (the embedded audio, the clips, the spectrogram overview); and
// "bytes_per_frame" the growth per 10 ms frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "collector.h"
#include "page.h"
#include "heap_counter.h"


namespace {

using namespace g722report;

constexpr size_t kMinute = 6000;  // frames

// The page of `frames` frames of a speech-like signal with 3 % of the frames lost in pairs;
// returns the heap's peak above where it started.
size_t page_peak(size_t frames, bool roundTrip) {
    const size_t base = heapNow.load();
    heapPeak.store(base);
    {
        CollectorLimits limits;
        limits.longestBursts = !roundTrip;
        limits.oneSignal = !roundTrip;
        Collector c(roundTrip ? 22 : 0, limits);
        if (!roundTrip) c.reserve(frames, frames / 2);
        uint32_t seed = 1;
        int16_t input[kFrameSamples], decoded[kFrameSamples], concealed[kFrameSamples];
        for (size_t f = 0; f < frames; ++f) {
            const bool lost = f % 66 < 2;
            const int level = 200 + static_cast<int>(f % 300) * 30;  // syllables of 3 s
            for (size_t i = 0; i < kFrameSamples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                input[i] = static_cast<int16_t>(static_cast<int>(seed >> 16) % (2 * level + 1) - level);
                decoded[i] = static_cast<int16_t>(input[i] / 2);
                concealed[i] = lost ? static_cast<int16_t>(input[i] / 4) : decoded[i];
            }
            if (roundTrip) {
                c.add_frame(input, decoded, concealed, kFrameSamples, lost);
            } else {
                c.add_frame(concealed, concealed, concealed, kFrameSamples, lost);
                if (f % 2 == 0) {
                    PacketEvent p;
                    p.timeSeconds = static_cast<double>(f) / 100.0;
                    p.jitterMs = static_cast<double>(seed % 3000) / 100.0;
                    p.delayMs = static_cast<double>(seed % 40000) / 1000.0;
                    p.kind = lost ? PacketEvent::kLost : PacketEvent::kOnTime;
                    c.add_packet(p);
                }
            }
        }
        c.finish();
        PageInfo info;
        info.title = "bench";
        info.capture = !roundTrip;
        size_t written = 0;
        render_page(c, info, [&](const char *, size_t size) { written += size; });
        benchmark::DoNotOptimize(written);
    }
    return heapPeak.load() - base;
}

void BM_Page(benchmark::State &state) {
    const bool roundTrip = state.range(0) != 0;
    size_t peak = 0;
    for (auto _ : state) peak = page_peak(kMinute, roundTrip);
    state.counters["per_hour_s"] = benchmark::Counter(
        1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const size_t peakLonger = page_peak(10 * kMinute, roundTrip);
    const double perFrame = (static_cast<double>(peakLonger) - static_cast<double>(peak)) /
                            static_cast<double>(9 * kMinute);
    state.counters["bytes_per_frame"] = perFrame;
    state.counters["peak_MB_per_hour"] = perFrame * 60 * kMinute / 1e6;
    state.counters["peak_fixed_MB"] =
        (static_cast<double>(peak) - perFrame * static_cast<double>(kMinute)) / 1e6;
}
BENCHMARK(BM_Page)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
