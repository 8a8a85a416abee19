// SPDX-License-Identifier: Apache-2.0
// Per-frame cost of the codec's C calls (g722_api.h; the input is coded beforehand through
// g722.hpp): encoding, good-frame decoding in each mode, concealment of the first and of a
// later lost frame of a burst, the transition frame after a loss, and channel density: how
// many full-duplex channels (one encode and one decode per 10 ms, 5 % random loss) one core
// sustains, alone and with one thread per core.
//
//   cmake --build build --target bench_codec && build/bench/bench_codec
//
// Each iteration of the per-path cases is one 10 ms frame. The concealment and transition
// cases restore a primed decoder state with a copy of the used bytes before every frame (the
// state holds no pointers, so a byte copy is a valid instance); BM_StateCopy measures that
// copy alone. The density cases report channels_per_core (or channels, over all threads):
// channels times 10 ms of audio per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "g722.hpp"
#include "g722_api.h"
#include "state/layout.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPrimeFrames = 50;
constexpr size_t kDecoderUsedBytes = g722::layout::DECODER_STATE_USED_BYTES;

// A voiced-like signal: harmonics of a 140 Hz fundamental with a falling spectral envelope,
// slowly varying in pitch, so that the concealment finds a periodic history.
std::vector<Word16> voiced(int frames) {
    std::vector<Word16> x(static_cast<size_t>(frames) * G722_FRAME_SAMPLES);
    double phase = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double f0 = 140.0 * (1.0 + 0.03 * std::sin(2 * kPi * 3.0 * static_cast<double>(n) / 16000.0));
        phase += 2 * kPi * f0 / 16000.0;
        double v = 0;
        for (int h = 1; h <= 20; ++h) v += std::sin(h * phase) / h;
        x[n] = static_cast<Word16>(std::lround(4000.0 * v));
    }
    return x;
}

struct Encoder {
    alignas(8) unsigned char state[G722_ENCODER_STATE_BYTES];
    G722_Encoder_Param param{state, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    Encoder() { G722_Encoder_Init(&param); }
    void encode(const Word16 *in, unsigned char *out) {
        Word16 n = G722_FRAME_BYTES;
        G722_Encoder_Proc(in, G722_FRAME_SAMPLES, out, &n, &param);
    }
};

struct Decoder {
    alignas(8) unsigned char state[G722_DECODER_STATE_BYTES];
    G722_Decoder_Param param{state, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    Decoder() { G722_Decoder_Init(&param); }
    void decode(const unsigned char *in, Word16 *out, unsigned char erased) {
        param.frameErased = erased;
        Word16 n = G722_FRAME_SAMPLES;
        G722_Decoder_Proc(in, G722_FRAME_BYTES, out, &n, &param);
    }
};

// The coded voiced signal, frame after frame.
std::vector<unsigned char> coded(int frames) { return g722::Encoder().encode(voiced(frames)); }

void BM_Encode(benchmark::State &state) {
    const std::vector<Word16> x = voiced(kPrimeFrames);
    Encoder enc;
    unsigned char out[G722_FRAME_BYTES];
    size_t f = 0;
    for (auto _ : state) {
        enc.encode(&x[f * G722_FRAME_SAMPLES], out);
        benchmark::DoNotOptimize(out);
        f = (f + 1) % kPrimeFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Encode);

void BM_DecodeGood(benchmark::State &state) {
    const std::vector<unsigned char> bytes = coded(kPrimeFrames);
    Decoder dec;
    dec.param.mode = static_cast<unsigned char>(state.range(0));
    Word16 out[G722_FRAME_SAMPLES];
    size_t f = 0;
    for (auto _ : state) {
        dec.decode(&bytes[f * G722_FRAME_BYTES], out, 0);
        benchmark::DoNotOptimize(out);
        f = (f + 1) % kPrimeFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeGood)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode");

// A decoder that has decoded kPrimeFrames of the voiced signal, then `lost` lost frames.
void prime(Decoder &dec, int lost) {
    const std::vector<unsigned char> bytes = coded(kPrimeFrames);
    Word16 out[G722_FRAME_SAMPLES];
    for (size_t f = 0; f < kPrimeFrames; ++f) dec.decode(&bytes[f * G722_FRAME_BYTES], out, 0);
    for (int f = 0; f < lost; ++f) dec.decode(bytes.data(), out, 1);
}

void conceal_from(benchmark::State &state, int lostBefore) {
    Decoder primed, dec;
    prime(primed, lostBefore);
    const unsigned char unused[G722_FRAME_BYTES] = {};
    Word16 out[G722_FRAME_SAMPLES];
    for (auto _ : state) {
        std::memcpy(dec.state, primed.state, kDecoderUsedBytes);
        dec.decode(unused, out, 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConcealFirstLost(benchmark::State &state) { conceal_from(state, 0); }
BENCHMARK(BM_ConcealFirstLost);

void BM_ConcealLaterLost(benchmark::State &state) { conceal_from(state, 1); }
BENCHMARK(BM_ConcealLaterLost);

// The first good frame after a single lost frame.
void BM_Transition(benchmark::State &state) {
    const std::vector<unsigned char> bytes = coded(kPrimeFrames + 1);
    Decoder primed, dec;
    prime(primed, 1);
    Word16 out[G722_FRAME_SAMPLES];
    const unsigned char *next = &bytes[kPrimeFrames * G722_FRAME_BYTES];
    for (auto _ : state) {
        std::memcpy(dec.state, primed.state, kDecoderUsedBytes);
        dec.decode(next, out, 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Transition);

// ---- channel density ------------------------------------------------------------------

constexpr int kDensityFrames = 200;  // 2 s of audio per channel, played in a loop

// One full-duplex channel: its own encoder and decoder, a far-end stream to decode and a
// loss pattern (5 % of frames, independently at random, fixed per channel).
struct Channel {
    Encoder enc;
    Decoder dec;
    size_t frame = 0;
    std::vector<uint8_t> lost;
    explicit Channel(uint32_t seed) : lost(kDensityFrames) {
        uint32_t x = seed * 2654435761u + 1;
        for (auto &l : lost) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            l = (x % 100) < 5;
        }
        frame = seed % kDensityFrames;
    }
    // One 10 ms step: encode the near-end frame, decode (or conceal) the far-end frame.
    void step(const std::vector<Word16> &pcm, const std::vector<unsigned char> &bytes) {
        unsigned char coded[G722_FRAME_BYTES];
        Word16 out[G722_FRAME_SAMPLES];
        enc.encode(&pcm[frame * G722_FRAME_SAMPLES], coded);
        dec.decode(&bytes[frame * G722_FRAME_BYTES], out, lost[frame]);
        benchmark::DoNotOptimize(coded);
        benchmark::DoNotOptimize(out);
        frame = (frame + 1) % kDensityFrames;
    }
};

const std::vector<Word16> &density_pcm() {
    static const std::vector<Word16> pcm = voiced(kDensityFrames);
    return pcm;
}
const std::vector<unsigned char> &density_bytes() {
    static const std::vector<unsigned char> bytes = coded(kDensityFrames);
    return bytes;
}

// N channels stepped in turn on one thread; each iteration is 10 ms of audio for all of them.
void run_channels(benchmark::State &state, int channels, uint32_t seedBase) {
    const auto &pcm = density_pcm();
    const auto &bytes = density_bytes();
    std::vector<std::unique_ptr<Channel>> all;
    for (int c = 0; c < channels; ++c) all.push_back(std::make_unique<Channel>(seedBase + static_cast<uint32_t>(c)));
    for (auto _ : state)
        for (auto &ch : all) ch->step(pcm, bytes);
    state.SetItemsProcessed(state.iterations() * channels);
}

void BM_ChannelDensity(benchmark::State &state) {
    const int channels = static_cast<int>(state.range(0));
    run_channels(state, channels, 1);
    // 10 ms of audio per channel and iteration, per second of processing: channels one core carries.
    state.counters["channels_per_core"] =
        benchmark::Counter(0.010 * static_cast<double>(channels) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChannelDensity)->Arg(100)->Arg(1000)->ArgName("channels")->UseRealTime();

// The same with one thread per core, each thread with its own channels: "channels" is the
// total over all threads (per second of wall time), "per_thread" the mean per thread; their
// ratio to the one-thread run shows the scaling.
void BM_ChannelDensityThreads(benchmark::State &state) {
    const int channels = 100;
    run_channels(state, channels, 1000u * static_cast<uint32_t>(state.thread_index() + 1));
    state.counters["channels"] =
        benchmark::Counter(0.010 * channels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["per_thread"] = benchmark::Counter(0.010 * channels * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}
void thread_counts(benchmark::internal::Benchmark *b) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int t = 1; t < cores; t *= 2) b->Threads(t);
    b->Threads(cores > 0 ? cores : 1);
}
BENCHMARK(BM_ChannelDensityThreads)->Apply(thread_counts)->UseRealTime();

void BM_StateCopy(benchmark::State &state) {
    Decoder primed, dec;
    for (auto _ : state) {
        std::memcpy(dec.state, primed.state, kDecoderUsedBytes);
        benchmark::DoNotOptimize(dec.state);
    }
}
BENCHMARK(BM_StateCopy);

}  // namespace

BENCHMARK_MAIN();
