// SPDX-License-Identifier: Apache-2.0
// g722.hpp in a build without exceptions, as devices often have: the try_ forms return each
// status, a throwing form stops the program where it would throw, and the bank works alike.
#include <gtest/gtest.h>

#include <vector>

#include "g722.hpp"

#ifdef G722_HPP_EXCEPTIONS
#error "this file is meant to be built with exceptions off"
#endif

namespace {

TEST(CxxNoExceptions, TryFormsCodeAndRefuse) {
    std::vector<int16_t> pcm(330);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 7919) % 12000) - 6000;
    g722::Encoder encoder;
    uint8_t code[240];
    g722::Result r = encoder.try_encode_stream(pcm.data(), pcm.size(), code, sizeof code);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.count, 240u);

    g722::Decoder decoder;
    int16_t out[330];
    const uint8_t lost[3] = {0, 1, 0};
    r = decoder.try_decode_stream(code, 165, lost, 3, out, 330, g722::Mode::k56);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.count, 330u);
    // The same as the throwing form gives when nothing is wrong.
    std::vector<int16_t> again(330);
    g722::Decoder().decode_stream(code, 165, lost, 3, again.data(), again.size(), g722::Mode::k56);
    EXPECT_EQ(std::vector<int16_t>(out, out + 330), again);

    EXPECT_EQ(decoder.try_decode(code, 81, out, 330).status, G722_ERR_PARAM);
    EXPECT_EQ(decoder.try_conceal(3, nullptr, 480).status, G722_ERR_NULL);
    EXPECT_EQ(encoder.try_encode(pcm.data(), 161, code, 240).status, G722_ERR_PARAM);
    EXPECT_EQ(encoder.try_reset(), G722_OK);
    EXPECT_EQ(g722::mode_for_kbps(48), g722::Mode::k48);
}

TEST(CxxNoExceptionsDeathTest, ThrowingFormAbortsOnARefusedCall) {
    uint8_t code[81] = {};
    int16_t out[162];
    EXPECT_DEATH(g722::Decoder().decode(code, 81, out, 162), "");
}

#ifdef G722_HPP_BANK
TEST(CxxNoExceptions, Bank) {
    g722::Bank bank;
    const g722::Bank::Channel a = bank.add(), b = bank.add();
    uint8_t code[80] = {};
    int16_t pa[160], pb[100];
    g722::Bank::DecodeFrame frames[] = {{a, code, 80, pa}, {b, code, 50, pb}, {a, code, 80, pa}};
    EXPECT_EQ(bank.decode(frames, 3), 1);
    EXPECT_EQ(frames[2].status, G722_ERR_PARAM);
    int16_t want[160];
    g722::Decoder().try_decode(code, 80, want, 160);
    EXPECT_TRUE(std::equal(want, want + 160, pa));
    EXPECT_TRUE(std::equal(want, want + 100, pb));
}
#endif

}  // namespace
