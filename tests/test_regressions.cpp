// SPDX-License-Identifier: Apache-2.0
// Fuzz inputs replayed through the five functions with the fuzz targets' own checks: the kept
// reproducers under fuzz/regressions/ and the whole generated seed corpus. Runs in every build,
// so the ASan/UBSan suite checks them with the compiler's sanitizers too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/seeds.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Target {
    const char *dir;
    std::string (*run)(const uint8_t *, size_t);
};
constexpr Target kTargets[] = {
    {"decoder", g722fuzz::run_decoder_case},
    {"encoder", g722fuzz::run_encoder_case},
};

TEST(FuzzRegressions, KeptReproducersPass) {
    const fs::path root = fs::path(G722_SOURCE_DIR) / "fuzz" / "regressions";
    for (const Target &t : kTargets) {
        if (!fs::is_directory(root / t.dir)) continue;
        for (const auto &entry : fs::directory_iterator(root / t.dir)) {
            const auto bytes = read_file(entry.path());
            EXPECT_EQ(t.run(bytes.data(), bytes.size()), "") << entry.path();
        }
    }
}

TEST(FuzzSeeds, EverySeedPassesTheChecks) {
    for (const auto &seed : g722fuzz::decoder_seeds())
        EXPECT_EQ(g722fuzz::run_decoder_case(seed.bytes.data(), seed.bytes.size()), "") << "decoder/" << seed.name;
    for (const auto &seed : g722fuzz::encoder_seeds())
        EXPECT_EQ(g722fuzz::run_encoder_case(seed.bytes.data(), seed.bytes.size()), "") << "encoder/" << seed.name;
}

}  // namespace
