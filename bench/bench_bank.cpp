// SPDX-License-Identifier: Apache-2.0
// The channel bank against the single-channel calls in the same run: per channel-frame time
// of bank encode and decode for 8 to 64 channels, and the full-duplex density (each channel
// encodes and decodes one frame per 10 ms) without loss, at 5 % and 20 % random loss and at
// 5 % bursty loss.
//
//   cmake --build build --target bench_bank && build/bench/bench_bank
#include <benchmark/benchmark.h>

#include "bank_common.h"
#include "loss_model.h"

namespace {

using bank_bench::Bank;
using bank_bench::kFrames;

void BM_BankDecode(benchmark::State &state) {
    Bank bank(static_cast<int>(state.range(0)));
    size_t f = 0;
    for (auto _ : state) {
        bank.set_frame(f);
        G722_Bank_Decode(bank.dec.data(), static_cast<int>(bank.dec.size()));
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BankDecode)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->ArgName("channels");

void BM_SingleDecode(benchmark::State &state) {
    Bank bank(static_cast<int>(state.range(0)));
    size_t f = 0;
    for (auto _ : state) {
        bank.set_frame(f);
        for (auto &j : bank.dec) G722_Decoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SingleDecode)->Arg(16)->ArgName("channels");

void BM_BankEncode(benchmark::State &state) {
    Bank bank(static_cast<int>(state.range(0)));
    size_t f = 0;
    for (auto _ : state) {
        bank.set_frame(f);
        G722_Bank_Encode(bank.enc.data(), static_cast<int>(bank.enc.size()));
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BankEncode)->Arg(8)->Arg(16)->Arg(32)->ArgName("channels");

void BM_SingleEncode(benchmark::State &state) {
    Bank bank(static_cast<int>(state.range(0)));
    size_t f = 0;
    for (auto _ : state) {
        bank.set_frame(f);
        for (auto &j : bank.enc) G722_Encoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SingleEncode)->Arg(16)->ArgName("channels");

// Full duplex: every channel encodes its frame and decodes its peer's. Frames are lost by
// the tool's loss models with a seed per channel: random (independent losses) at the given
// percentage, or bursty (Gilbert-Elliott, mean burst 3 frames) when burst is 1; the flags are
// drawn before timing and played in a loop. Reports channels per core: 10 ms over the time
// one channel's frame pair takes.
void BM_BankDensity(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    g722loss::LossSpec model;
    model.percent = static_cast<double>(state.range(1));
    model.kind = model.percent == 0 ? g722loss::LossKind::None
                : state.range(2) != 0 ? g722loss::LossKind::Burst
                                      : g722loss::LossKind::Random;
    model.meanBurst = 3;
    constexpr size_t kLossFrames = 2000;
    std::vector<std::vector<uint8_t>> lost;
    for (int i = 0; i < n; ++i) lost.push_back(g722loss::loss_flags(model, 1000 + static_cast<uint64_t>(i), {}, kLossFrames));
    Bank bank(n);
    size_t f = 0, l = 0;
    for (auto _ : state) {
        bank.set_frame(f);
        for (int i = 0; i < n; ++i) bank.dec[static_cast<size_t>(i)].param->frameErased = lost[static_cast<size_t>(i)][l];
        G722_Bank_Encode(bank.enc.data(), n);
        G722_Bank_Decode(bank.dec.data(), n);
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
        l = (l + 1) % kLossFrames;
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["channels_per_core"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n * 0.010, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BankDensity)
    ->Args({64, 0, 0})
    ->Args({64, 5, 0})
    ->Args({64, 20, 0})
    ->Args({64, 5, 1})
    ->ArgNames({"channels", "loss", "burst"});

}  // namespace

BENCHMARK_MAIN();
