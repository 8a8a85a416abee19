// SPDX-License-Identifier: Apache-2.0
// Instances are independent: many threads, each with its own encoder and decoder, give exactly
// the output of a single-threaded run, and so do several instances stepped in turn on one thread.
// Meant to run under ThreadSanitizer as well (preset tsan), where any shared mutable data in the
// library shows up as a race.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "g722_api.h"

namespace {

constexpr int kFrames = 240;

// One run's inputs: the signal, which frames are lost and the decoding mode of every frame.
struct Scenario {
    std::vector<Word16> signal;
    std::vector<uint8_t> lost;
    std::vector<uint8_t> mode;
};

struct Result {
    std::vector<uint8_t> coded;
    std::vector<Word16> decoded;
    bool ok = true;
    bool operator==(const Result &) const = default;
};

// A voiced-like signal in integers only: two pulse trains of different period through a
// one-pole resonance, plus a little pseudo-random noise.
std::vector<Word16> make_signal(int period1, int period2, uint32_t seed) {
    std::vector<Word16> s(static_cast<size_t>(kFrames) * G722_FRAME_SAMPLES);
    int32_t y1 = 0, y2 = 0;
    uint32_t x = seed;
    for (size_t n = 0; n < s.size(); ++n) {
        const int32_t pulse = (n % static_cast<size_t>(period1) == 0 ? 12000 : 0) +
                              (n % static_cast<size_t>(period2) == 0 ? -7000 : 0);
        x = x * 1664525u + 1013904223u;
        const int32_t noise = static_cast<int32_t>(x >> 22) - 512;
        const int32_t y = pulse + noise + (y1 * 58) / 32 - (y2 * 28) / 32;
        y2 = y1;
        y1 = y < -32768 ? -32768 : (y > 32767 ? 32767 : y);
        s[n] = static_cast<Word16>(y1);
    }
    return s;
}

Scenario make_scenario(int index) {
    Scenario sc;
    sc.signal = make_signal(97 + 13 * index, 143 - 7 * index, 17u + static_cast<uint32_t>(index));
    sc.lost.assign(kFrames, 0);
    sc.mode.assign(kFrames, 0);
    // Single losses, bursts of 2, 3, 5 and 10, an erased first frame in one scenario.
    int at = 12 + 3 * index;
    for (int burst : {1, 2, 1, 3, 5, 1, 10, 2}) {
        for (int k = 0; k < burst && at < kFrames; ++k) sc.lost[static_cast<size_t>(at++)] = 1;
        at += 17 + index;
    }
    if (index == 1) sc.lost[0] = 1;
    for (int f = 0; f < kFrames; ++f) sc.mode[static_cast<size_t>(f)] = static_cast<uint8_t>((f / (7 + index)) % 3);
    return sc;
}

// One encoder and one decoder, each in its own buffer, stepped one frame at a time.
class Pipeline {
  public:
    explicit Pipeline(const Scenario &sc) : sc_(sc) {
        result_.ok = G722_Encoder_Init(&enc_) == G722_OK && G722_Decoder_Init(&dec_) == G722_OK;
    }
    void step(int frame) {
        const auto f = static_cast<size_t>(frame);
        unsigned char bytes[G722_FRAME_BYTES];
        Word16 samples[G722_FRAME_SAMPLES];
        Word16 bytesLen = G722_FRAME_BYTES, samplesLen = G722_FRAME_SAMPLES;
        result_.ok &= G722_Encoder_Proc(sc_.signal.data() + f * G722_FRAME_SAMPLES, G722_FRAME_SAMPLES,
                                        bytes, &bytesLen, &enc_) == G722_OK;
        dec_.mode = sc_.mode[f];
        dec_.frameErased = sc_.lost[f];
        result_.ok &= G722_Decoder_Proc(bytes, G722_FRAME_BYTES, samples, &samplesLen, &dec_) == G722_OK;
        result_.coded.insert(result_.coded.end(), bytes, bytes + G722_FRAME_BYTES);
        result_.decoded.insert(result_.decoded.end(), samples, samples + G722_FRAME_SAMPLES);
    }
    Result run() {
        for (int f = 0; f < kFrames; ++f) step(f);
        return result_;
    }
    const Result &result() const { return result_; }

  private:
    const Scenario &sc_;
    alignas(8) unsigned char encMem_[G722_ENCODER_STATE_BYTES]{};
    alignas(8) unsigned char decMem_[G722_DECODER_STATE_BYTES]{};
    G722_Encoder_Param enc_{encMem_, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    G722_Decoder_Param dec_{decMem_, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
    Result result_;
};

constexpr int kScenarios = 4;

const std::vector<Scenario> &scenarios() {
    static const std::vector<Scenario> all = [] {
        std::vector<Scenario> v;
        for (int i = 0; i < kScenarios; ++i) v.push_back(make_scenario(i));
        return v;
    }();
    return all;
}

std::vector<Result> single_threaded_references() {
    std::vector<Result> refs;
    for (const auto &sc : scenarios()) refs.push_back(Pipeline(sc).run());
    return refs;
}

TEST(Threads, ManyThreadsMatchSingleThreadedRun) {
    const auto refs = single_threaded_references();
    for (const auto &ref : refs) ASSERT_TRUE(ref.ok);

    constexpr int kThreads = 16, kRounds = 3;
    // Thread t runs every scenario kRounds times, starting at scenario t % kScenarios, so that
    // at any moment different threads work on different scenarios.
    std::vector<std::vector<Result>> got(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < kRounds * kScenarios; ++r)
                got[static_cast<size_t>(t)].push_back(
                    Pipeline(scenarios()[static_cast<size_t>((t + r) % kScenarios)]).run());
        });
    for (auto &th : threads) th.join();

    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds * kScenarios; ++r) {
            const auto &want = refs[static_cast<size_t>((t + r) % kScenarios)];
            const auto &have = got[static_cast<size_t>(t)][static_cast<size_t>(r)];
            EXPECT_TRUE(have.ok) << "thread " << t << " run " << r;
            EXPECT_TRUE(have.coded == want.coded) << "thread " << t << " run " << r << ": coded bytes differ";
            EXPECT_TRUE(have.decoded == want.decoded) << "thread " << t << " run " << r << ": decoded samples differ";
        }
}

// Instances stepped in turn on one thread: nothing of one may leak into another.
TEST(Threads, InterleavedInstancesOnOneThreadMatchSeparateRuns) {
    const auto refs = single_threaded_references();
    std::vector<std::unique_ptr<Pipeline>> pipes;
    for (const auto &sc : scenarios()) pipes.push_back(std::make_unique<Pipeline>(sc));
    for (int f = 0; f < kFrames; ++f)
        for (auto &p : pipes) p->step(f);
    for (size_t i = 0; i < pipes.size(); ++i) {
        EXPECT_TRUE(pipes[i]->result().ok) << "scenario " << i;
        EXPECT_TRUE(pipes[i]->result().coded == refs[i].coded) << "scenario " << i << ": coded bytes differ";
        EXPECT_TRUE(pipes[i]->result().decoded == refs[i].decoded) << "scenario " << i << ": decoded samples differ";
    }
}

// The scenarios must exercise what they claim: losses happen and the output is not silence.
TEST(Threads, ScenariosConcealAndDecodeSound) {
    for (size_t i = 0; i < scenarios().size(); ++i) {
        const auto &sc = scenarios()[i];
        int lost = 0;
        for (auto l : sc.lost) lost += l;
        EXPECT_GE(lost, 20) << "scenario " << i;
        const auto result = Pipeline(sc).run();
        int64_t energy = 0;
        for (auto v : result.decoded) energy += int64_t{v} * v;
        EXPECT_GT(energy / static_cast<int64_t>(result.decoded.size()), 10000) << "scenario " << i;
    }
}

}  // namespace
