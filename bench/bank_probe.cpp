// SPDX-License-Identifier: Apache-2.0
// A fixed amount of bank work for instruction counting under callgrind:
//   bank_probe decode|encode|single-decode|single-encode CHANNELS FRAMES
//   bank_probe duplex CHANNELS FRAMES LOSS_PERCENT [MEAN_BURST]
// duplex: every channel encodes one frame and decodes one per step, its frames lost by the
// tool's loss models (random, or bursty with the mean burst given), a seed per channel.
// Instructions per channel-frame (pair) = the coding calls' count / (CHANNELS * FRAMES).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "bank_common.h"
#include "loss_model.h"

int main(int argc, char **argv) {
    const bool duplex = argc >= 5 && std::strcmp(argv[1], "duplex") == 0;
    if (argc != 4 && !(duplex && argc <= 6)) {
        std::fprintf(stderr,
                     "usage: bank_probe decode|encode|single-decode|single-encode CHANNELS FRAMES\n"
                     "       bank_probe duplex CHANNELS FRAMES LOSS_PERCENT [MEAN_BURST]\n");
        return 2;
    }
    const char *what = argv[1];
    const int n = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    bank_bench::Bank bank(n);
    std::vector<std::vector<uint8_t>> lost;
    if (duplex) {
        g722loss::LossSpec model;
        model.percent = std::atof(argv[4]);
        model.meanBurst = argc == 6 ? std::atof(argv[5]) : 0;
        model.kind = model.percent == 0 ? g722loss::LossKind::None
                    : argc == 6 ? g722loss::LossKind::Burst
                                : g722loss::LossKind::Random;
        for (int i = 0; i < n; ++i)
            lost.push_back(g722loss::loss_flags(model, 1000 + static_cast<uint64_t>(i), {}, static_cast<size_t>(frames)));
    }
    for (int f = 0; f < frames; ++f) {
        bank.set_frame(static_cast<size_t>(f % bank_bench::kFrames));
        if (duplex) {
            for (int i = 0; i < n; ++i)
                bank.dec[static_cast<size_t>(i)].param->frameErased = lost[static_cast<size_t>(i)][static_cast<size_t>(f)];
            G722_Bank_Encode(bank.enc.data(), n);
            G722_Bank_Decode(bank.dec.data(), n);
        } else if (std::strcmp(what, "decode") == 0) {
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
