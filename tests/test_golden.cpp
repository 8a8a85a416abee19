// SPDX-License-Identifier: Apache-2.0
// The whole codec pinned: long encoder and decoder runs over many signals, mode patterns and
// loss shapes, hashed sample by sample together with the final state words. The expected
// hashes were taken from the step-by-step implementation; no change may move one of them.
//
// To print the table afresh (only when an output is meant to change):
//   G722_GOLDEN_PRINT=1 build/tests/test_golden
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "golden/rows.h"

namespace {

using namespace g722_golden;

bool printing() { return std::getenv("G722_GOLDEN_PRINT") != nullptr; }

TEST(Golden, Encoder) {
    size_t frames = 0;
    for (const auto &row : kEncoderRows) {
        const auto &x = signals().at(row.signal);
        g722_test::EncoderBuffer enc;
        ASSERT_EQ(enc.init(), 0);
        Hash h;
        unsigned char out[80];
        for (size_t f = 0; f * 160 < x.size(); ++f) {
            ASSERT_EQ(enc.encode(&x[f * 160], out), 0);
            h.bytes(out, 80);
        }
        frames += x.size() / 160;
        const uint64_t st = state_hash(enc.bytes, kEncoderWords);
        if (printing()) {
            std::printf("    {\"%s\", 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},\n", row.signal, h.h, st);
            continue;
        }
        EXPECT_EQ(h.h, row.out) << row.signal << ": coded bytes";
        EXPECT_EQ(st, row.state) << row.signal << ": final state";
    }
    RecordProperty("frames", static_cast<int>(frames));
}

TEST(Golden, Decoder) {
    size_t frames = 0;
    for (const auto &row : kDecoderRows) {
        const auto bytes = coded(row.source);
        const Pattern &mode = modes().at(row.mode);
        const Pattern &loss = losses().at(row.loss);
        Rng modeRng(row.seed), lossRng(row.seed * 2654435761u);
        g722_test::DecoderBuffer dec;
        ASSERT_EQ(dec.init(), 0);
        Hash h;
        int16_t out[160];
        const int n = static_cast<int>(bytes.size() / 80);
        for (int f = 0; f < n; ++f) {
            const auto m = static_cast<unsigned char>(mode(f, modeRng));
            const auto lost = static_cast<unsigned char>(loss(f, lossRng));
            ASSERT_EQ(dec.decode(&bytes[static_cast<size_t>(f) * 80], out, m, lost), 0);
            h.words(out, 160);
        }
        frames += static_cast<size_t>(n);
        const uint64_t st = state_hash(dec.bytes, kDecoderWords);
        if (printing()) {
            std::printf("    {\"%s\", \"%s\", \"%s\", %u, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},\n",
                        row.source, row.mode, row.loss, row.seed, h.h, st);
            continue;
        }
        EXPECT_EQ(h.h, row.out) << row.source << " " << row.mode << " " << row.loss << ": output";
        EXPECT_EQ(st, row.state) << row.source << " " << row.mode << " " << row.loss << ": final state";
    }
    RecordProperty("frames", static_cast<int>(frames));
}

// The rows together must cover at least 100,000 frames.
TEST(Golden, CoversEnoughFrames) {
    size_t frames = 0;
    for (const auto &row : kEncoderRows) frames += signals().at(row.signal).size() / 160;
    for (const auto &row : kDecoderRows) frames += coded(row.source).size() / 80;
    EXPECT_GE(frames, 100000u);
}

}  // namespace
