// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus: make_seeds OUTDIR creates OUTDIR/decoder, OUTDIR/encoder,
// OUTDIR/loss_pattern and OUTDIR/sip, and checks that every decoder and encoder seed passes the harness.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "seeds.h"
#include "sip_seeds.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    int failures = 0;
    auto write = [&](const char *sub, const std::vector<g722fuzz::Seed> &seeds, auto check) {
        fs::create_directories(out / sub);
        for (const auto &seed : seeds) {
            const fs::path path = out / sub / seed.name;
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char *>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
            if (!file) {
                std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
                std::exit(1);
            }
            if (const std::string failure = check(seed.bytes); !failure.empty()) {
                std::fprintf(stderr, "make_seeds: seed %s fails: %s\n", path.c_str(), failure.c_str());
                ++failures;
            }
        }
    };
    auto none = [](const std::vector<uint8_t> &) { return std::string(); };
    write("decoder", g722fuzz::decoder_seeds(),
          [](const std::vector<uint8_t> &b) { return g722fuzz::run_decoder_case(b.data(), b.size()); });
    write("encoder", g722fuzz::encoder_seeds(),
          [](const std::vector<uint8_t> &b) { return g722fuzz::run_encoder_case(b.data(), b.size()); });
    write("loss_pattern", g722fuzz::loss_pattern_seeds(), none);
    write("sip", g722fuzz::sip_seeds(), none);
    return failures == 0 ? 0 : 1;
}
