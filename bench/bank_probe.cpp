// SPDX-License-Identifier: Apache-2.0
// A fixed amount of bank work for instruction counting under callgrind:
//   bank_probe decode|encode|single-decode|single-encode CHANNELS FRAMES
// scripts/bank-instructions.sh divides the instructions of the coding calls by CHANNELS * FRAMES.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bank_common.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bank_probe decode|encode|single-decode|single-encode CHANNELS FRAMES\n");
        return 2;
    }
    const char *what = argv[1];
    const int n = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    bank_bench::Bank bank(n);
    for (int f = 0; f < frames; ++f) {
        bank.set_frame(static_cast<size_t>(f % bank_bench::kFrames));
        if (std::strcmp(what, "decode") == 0) {
            G722_Bank_Decode(bank.dec.data(), n);
        } else if (std::strcmp(what, "encode") == 0) {
            G722_Bank_Encode(bank.enc.data(), n);
        } else if (std::strcmp(what, "single-decode") == 0) {
            for (auto &j : bank.dec) G722_Decoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
        } else {
            for (auto &j : bank.enc) G722_Encoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
        }
    }
    std::printf("%d\n", bank.ch[0]->out[0]);
    return 0;
}
