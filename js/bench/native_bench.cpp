// SPDX-License-Identifier: Apache-2.0
// The native side of the WebAssembly throughput comparison: encodes and decodes a 16 kHz
// signal (16-bit little-endian PCM on stdin) through the library, one channel, frame by
// frame, and prints the best of ROUNDS runs as microseconds per second of audio, as JSON.
//   native_bench ROUNDS < signal.raw
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "g722_api.h"

namespace {

template <class F>
double best_us(int rounds, F &&run) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<unsigned char> raw;
    unsigned char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, stdin)) > 0;) raw.insert(raw.end(), block, block + n);
    const size_t frames = raw.size() / 320;
    if (frames == 0 || rounds < 1) {
        std::fprintf(stderr, "usage: native_bench ROUNDS < signal.raw (at least one 10 ms frame)\n");
        return 2;
    }
    std::vector<Word16> pcm(frames * 160);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<Word16>(raw[2 * i] | (raw[2 * i + 1] << 8));
    std::vector<unsigned char> coded(frames * 80);
    std::vector<Word16> out(frames * 160);
    alignas(8) static unsigned char encState[G722_ENCODER_STATE_BYTES];
    alignas(8) static unsigned char decState[G722_DECODER_STATE_BYTES];

    const double enc = best_us(rounds, [&] {
        G722_Encoder_Param p{encState, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        G722_Encoder_Init(&p);
        for (size_t f = 0; f < frames; ++f) {
            Word16 n = 80;
            G722_Encoder_Proc(&pcm[f * 160], 160, &coded[f * 80], &n, &p);
        }
    });
    const double dec = best_us(rounds, [&] {
        G722_Decoder_Param p{decState, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
        G722_Decoder_Init(&p);
        for (size_t f = 0; f < frames; ++f) {
            Word16 n = 160;
            G722_Decoder_Proc(&coded[f * 80], 80, &out[f * 160], &n, &p);
        }
    });
    // 5 % of the frames concealed, one in every 20.
    const double conceal = best_us(rounds, [&] {
        G722_Decoder_Param p{decState, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
        G722_Decoder_Init(&p);
        for (size_t f = 0; f < frames; ++f) {
            Word16 n = 160;
            p.frameErased = f % 20 == 19;
            G722_Decoder_Proc(&coded[f * 80], 80, &out[f * 160], &n, &p);
        }
    });
    unsigned long sum = 0;
    for (Word16 v : out) sum += static_cast<unsigned short>(v);
    const double seconds = static_cast<double>(frames) / 100.0;
    std::printf("{\"seconds\": %.2f, \"encode_us_per_s\": %.2f, \"decode_us_per_s\": %.2f, "
                "\"decode_loss5_us_per_s\": %.2f, \"checksum\": %lu}\n",
                seconds, enc / seconds, dec / seconds, conceal / seconds, sum);
    return 0;
}
