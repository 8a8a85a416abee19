// SPDX-License-Identifier: Apache-2.0
// What must hold on every platform the library is built for: the parameter records' layout
// (exactly 8 and 12 bytes where pointers are 32-bit, as hosts store in paramSize) and the byte
// order of the test hashes, which must give the same value on little- and big-endian hosts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "g722_api.h"
#include "golden/signals.h"

namespace {

TEST(Platform, ParamRecordsHaveTheDocumentedLayout) {
    constexpr size_t p = sizeof(void *);
    EXPECT_EQ(offsetof(G722_Encoder_Param, state), 0u);
    EXPECT_EQ(offsetof(G722_Encoder_Param, stateSize), p);
    EXPECT_EQ(offsetof(G722_Encoder_Param, paramSize), p + 2);
    EXPECT_EQ(offsetof(G722_Decoder_Param, state), 0u);
    EXPECT_EQ(offsetof(G722_Decoder_Param, stateSize), p);
    EXPECT_EQ(offsetof(G722_Decoder_Param, paramSize), p + 2);
    EXPECT_EQ(offsetof(G722_Decoder_Param, mode), p + 4);
    EXPECT_EQ(offsetof(G722_Decoder_Param, frameErased), p + 5);
    if (p == 4) {
        EXPECT_EQ(sizeof(G722_Encoder_Param), size_t{G722_ENCODER_PARAM_SIZE});
        EXPECT_EQ(sizeof(G722_Decoder_Param), size_t{G722_DECODER_PARAM_SIZE});
    } else {
        // Wider pointers: the records grow, and hosts still store 8 and 12.
        EXPECT_GT(sizeof(G722_Encoder_Param), size_t{G722_ENCODER_PARAM_SIZE});
        EXPECT_GT(sizeof(G722_Decoder_Param), size_t{G722_DECODER_PARAM_SIZE});
    }
}

// The golden hashes take 16-bit values low byte first whatever the host's byte order.
TEST(Platform, HashesTakeWordsLowByteFirst) {
    const int16_t words[] = {0x1234, -2, 0x7F00};
    const unsigned char bytes[] = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x7F};
    g722_test::Hash a, b;
    a.words(words, 3);
    b.bytes(bytes, sizeof bytes);
    EXPECT_EQ(a.h, b.h);
}

}  // namespace
