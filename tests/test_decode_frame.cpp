// SPDX-License-Identifier: Apache-2.0
// Good-frame decoding: histories, the DC-filter counter, the transition frame after a
// concealed frame and the DC-removal filter. Concealment is not run: the fields it leaves
// behind (goodCount, lowCarry, hpfCount) are set by hand.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "codec_buffers.h"
#include "decoder/decode_frame.h"
#include "sbadpcm/band.h"
#include "sbadpcm/qmf.h"

using namespace g722;

namespace {

using Bytes = std::array<unsigned char, 80>;
using Samples = std::array<Word16, 160>;

Bytes random_bytes(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b{};
    for (unsigned char &v : b) v = static_cast<unsigned char>(rng());
    return b;
}

// What the band decoders alone make of a frame, from a copy of the decoder's band states.
struct BandRun {
    std::array<Word16, 80> rl{}, rh{};
    BandState low{}, high{};
};
BandRun run_bands(const DecoderState &st, const Bytes &in, Word16 mode) {
    BandRun run;
    run.low = st.lowBand;
    run.high = st.highBand;
    for (int k = 0; k < 80; ++k) {
        lowband_decode(0, mode, static_cast<Word16>(in[k] & 63), &run.rl[k], &run.low);
        highband_decode(0, static_cast<Word16>(in[k] >> 6), &run.rh[k], &run.high);
    }
    return run;
}

std::array<Word16, 80> dc_filtered(std::array<Word16, 80> x, Word16 mem0, Word16 mem1) {
    Word16 mem[2] = {mem0, mem1};
    for (Word16 &v : x) v = hb_dc_filter(mem, v);
    return x;
}

// A decoder that has decoded a few frames, so that every history and line is non-trivial.
struct Primed {
    g722_test::DecoderBuffer dec;
    Samples out{};
    Primed() {
        EXPECT_EQ(dec.init(), G722_OK);
        for (unsigned f = 0; f < 4; ++f) {
            Bytes b = random_bytes(100 + f);
            EXPECT_EQ(dec.decode(b.data(), out.data()), G722_OK);
        }
    }
    DecoderState &st() { return *dec.state(); }
    ConcealState &cs() { return dec.state()->conceal; }
    std::array<Word16, 80> low_frame() {
        std::array<Word16, 80> v{};
        std::copy(cs().lowHist + 217, cs().lowHist + 297, v.begin());
        return v;
    }
    std::array<Word16, 80> high_frame() {
        std::array<Word16, 80> v{};
        std::copy(cs().highHist + 80, cs().highHist + 160, v.begin());
        return v;
    }
    // Makes the next good frame a transition frame, as a concealed frame would.
    void after_loss(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> v(-9000, 9000);
        for (Word16 &c : cs().lowCarry) c = static_cast<Word16>(v(rng));
        cs().goodCount = 0;
        cs().hpfCount = 0;
        cs().prevLost = 1;
    }
};

// The per-pair synthesis on a copy of the line, for comparison with the decoder's output.
Samples synthesise(QmfDelay *line, const std::array<Word16, 80> &low, const std::array<Word16, 80> &high) {
    Samples y{};
    for (int k = 0; k < 80; ++k) qmf_synthesis(low[k], high[k], &y[2 * k], &y[2 * k + 1], line);
    return y;
}

bool same_lines(const QmfDelay &a, const QmfDelay &b) {
    return std::equal(a.w + 2, a.w + 24, b.w + 2);
}

TEST(DecodeFrame, FirstFrameAfterInitIsPlainAndUnfiltered) {
    g722_test::DecoderBuffer dec;
    ASSERT_EQ(dec.init(), G722_OK);
    DecoderState &st = *dec.state();
    const Bytes in = random_bytes(1);
    const BandRun want = run_bands(st, in, 0);
    QmfDelay line = st.synthesisDelay;
    const Samples wantOut = synthesise(&line, want.rl, want.rh);

    Samples out{};
    EXPECT_EQ(decode_frame(in.data(), out.data(), 0, 80, &st), 160);
    EXPECT_EQ(st.conceal.hpfCount, 32080);
    EXPECT_EQ(st.conceal.goodCount, 80);
    EXPECT_EQ(st.conceal.hpfMem[0], 0);
    EXPECT_EQ(st.conceal.hpfMem[1], 0);
    EXPECT_TRUE(std::equal(want.rl.begin(), want.rl.end(), st.conceal.lowHist + 217));
    EXPECT_TRUE(std::equal(want.rh.begin(), want.rh.end(), st.conceal.highHist + 80));
    EXPECT_EQ(out, wantOut);
    EXPECT_TRUE(same_lines(st.synthesisDelay, line));
    EXPECT_EQ(std::memcmp(&st.lowBand, &want.low, sizeof want.low), 0);
    EXPECT_EQ(std::memcmp(&st.highBand, &want.high, sizeof want.high), 0);
}

TEST(DecodeFrame, HistoriesShiftByOneFrame) {
    Primed p;
    const ConcealState before = p.cs();
    const Bytes in = random_bytes(5);
    ASSERT_EQ(p.dec.decode(in.data(), p.out.data()), G722_OK);
    EXPECT_TRUE(std::equal(before.lowHist + 80, before.lowHist + 297, p.cs().lowHist));
    EXPECT_TRUE(std::equal(before.highHist + 80, before.highHist + 160, p.cs().highHist));
}

// Counter on entry, counter after the frame, whether the higher band was filtered.
struct CounterCase { Word16 before, after; bool filtered; };
constexpr CounterCase kCounter[] = {
    {32767, 32080, false},  // initial value: a stream without losses is never filtered
    {32080, 32080, false},  // idle: stays put
    {32001, 32080, false},
    {32000, 32080, false},  // the 401st good frame after a loss
    {31920, 32000, true},   // the 400th
    {0, 80, true},          // first good frame after a loss
    {800, 880, true},
};

TEST(DecodeFrame, DcFilterCounter) {
    for (const CounterCase &c : kCounter) {
        Primed p;
        p.cs().hpfCount = c.before;
        p.cs().hpfMem[0] = 321;
        p.cs().hpfMem[1] = -654;
        const Bytes in = random_bytes(9);
        const BandRun bands = run_bands(p.st(), in, 0);
        ASSERT_EQ(p.dec.decode(in.data(), p.out.data()), G722_OK);
        EXPECT_EQ(p.cs().hpfCount, c.after) << c.before;
        if (c.filtered) {
            EXPECT_EQ(p.high_frame(), dc_filtered(bands.rh, 321, -654)) << c.before;
        } else {
            EXPECT_EQ(p.high_frame(), bands.rh) << c.before;
            EXPECT_EQ(p.cs().hpfMem[0], 321) << c.before;
            EXPECT_EQ(p.cs().hpfMem[1], -654) << c.before;
        }
        // The synthesis always gets what the history got.
        EXPECT_EQ(p.low_frame(), bands.rl) << c.before;
    }
}

// After a loss the filter runs on 400 good frames, the transition frame included.
TEST(DecodeFrame, DcFilterRunsFor400FramesAfterALoss) {
    Primed p;
    p.after_loss(3);
    for (int frame = 1; frame <= 402; ++frame) {
        const Bytes in = random_bytes(static_cast<unsigned>(frame));
        const BandRun bands = run_bands(p.st(), in, 0);
        const auto filtered = dc_filtered(bands.rh, p.cs().hpfMem[0], p.cs().hpfMem[1]);
        ASSERT_EQ(p.dec.decode(in.data(), p.out.data()), G722_OK);
        const bool on = frame <= 400;
        ASSERT_EQ(p.high_frame(), on ? filtered : bands.rh) << "good frame " << frame;
        ASSERT_EQ(p.cs().hpfCount, on ? 80 * frame : 32080) << "good frame " << frame;
    }
}

// lowCarry entries and what the first 20 pairs of a transition frame play for them.
struct CarryCase { Word16 carry, played; };
constexpr CarryCase kCarry[] = {
    {1, 0}, {-1, -1}, {0, 0}, {32767, 32766}, {-32768, -32767}, {100, 99}, {-100, -100}, {2, 1},
};

TEST(DecodeFrame, TransitionFrame) {
    Primed p;
    p.after_loss(21);
    for (size_t i = 0; i < std::size(kCarry); ++i) p.cs().lowCarry[i] = kCarry[i].carry;
    // The transition frame filters the higher band whatever the counter says.
    p.cs().hpfCount = 32767;
    p.cs().hpfMem[0] = 40;
    p.cs().hpfMem[1] = -30;

    const DecoderState before = p.st();
    const Bytes in = random_bytes(22);
    const BandRun bands = run_bands(before, in, 1);

    Samples out{};
    EXPECT_EQ(decode_frame(in.data(), out.data(), 1, 80, &p.st()), 160);
    const auto low = p.low_frame();

    for (size_t i = 0; i < std::size(kCarry); ++i) EXPECT_EQ(low[i], kCarry[i].played) << "carry " << kCarry[i].carry;
    for (int k = 0; k < 20; ++k) EXPECT_EQ(low[k], mult(before.conceal.lowCarry[k], 32767)) << "pair " << k;
    for (int k = 20; k < 80; ++k) {
        const Word16 w = static_cast<Word16>(546 * (k - 19));
        const Word16 want = add(mult(bands.rl[k], w), mult(before.conceal.lowCarry[k], static_cast<Word16>(32767 - w)));
        EXPECT_EQ(low[k], want) << "pair " << k;
    }
    EXPECT_EQ(low[79], add(mult(bands.rl[79], 32760), mult(before.conceal.lowCarry[79], 7)));

    EXPECT_EQ(p.high_frame(), dc_filtered(bands.rh, 40, -30));
    EXPECT_EQ(p.cs().goodCount, 80);
    EXPECT_EQ(p.cs().hpfCount, 32080);
    EXPECT_TRUE(std::equal(before.conceal.lowCarry, before.conceal.lowCarry + 80, p.cs().lowCarry));
    EXPECT_EQ(std::memcmp(&p.st().lowBand, &bands.low, sizeof bands.low), 0);
    EXPECT_EQ(std::memcmp(&p.st().highBand, &bands.high, sizeof bands.high), 0);

    // The buffered synthesis gives what the per-pair form gives on the played band pairs.
    QmfDelay line = before.synthesisDelay;
    EXPECT_EQ(out, synthesise(&line, low, p.high_frame()));
    EXPECT_TRUE(same_lines(p.st().synthesisDelay, line));
    EXPECT_EQ(p.st().synthesisDelay.w[0], before.synthesisDelay.w[0]);
    EXPECT_EQ(p.st().synthesisDelay.w[1], before.synthesisDelay.w[1]);
}

// The codes of pairs 0..19 do not reach the output directly but still drive the decoder.
TEST(DecodeFrame, TransitionCarryPairsIgnoreTheirCodes) {
    Primed a, b;
    a.after_loss(4);
    std::memcpy(b.dec.bytes, a.dec.bytes, sizeof a.dec.bytes);
    Bytes inA = random_bytes(31), inB = inA;
    for (int k = 0; k < 20; ++k) inB[k] = static_cast<unsigned char>(inA[k] ^ 0xA5);
    ASSERT_EQ(a.dec.decode(inA.data(), a.out.data()), G722_OK);
    ASSERT_EQ(b.dec.decode(inB.data(), b.out.data()), G722_OK);
    const auto lowA = a.low_frame(), lowB = b.low_frame();
    EXPECT_TRUE(std::equal(lowA.begin(), lowA.begin() + 20, lowB.begin()));
    EXPECT_FALSE(std::equal(lowA.begin() + 20, lowA.end(), lowB.begin() + 20));
    EXPECT_NE(std::memcmp(&a.st().lowBand, &b.st().lowBand, sizeof(BandState)), 0);
}

TEST(DecodeFrame, OnlyTheFirstGoodFrameAfterALossIsATransition) {
    Primed p;
    p.after_loss(8);
    const Bytes first = random_bytes(41), second = random_bytes(42);
    ASSERT_EQ(p.dec.decode(first.data(), p.out.data()), G722_OK);
    ASSERT_EQ(p.cs().goodCount, 80);

    const Word16 mem0 = p.cs().hpfMem[0], mem1 = p.cs().hpfMem[1];
    const BandRun bands = run_bands(p.st(), second, 0);
    QmfDelay line = p.st().synthesisDelay;
    ASSERT_EQ(p.dec.decode(second.data(), p.out.data()), G722_OK);
    const auto filtered = dc_filtered(bands.rh, mem0, mem1);
    EXPECT_EQ(p.low_frame(), bands.rl);  // no carry-over, no cross-fade
    EXPECT_EQ(p.high_frame(), filtered);  // but the DC filter is still on
    EXPECT_EQ(p.out, synthesise(&line, bands.rl, filtered));
    EXPECT_EQ(p.cs().goodCount, 80);
    EXPECT_EQ(p.cs().hpfCount, 160);
}

// A new mode applies from the first pair of the frame, in a transition frame too.
TEST(DecodeFrame, ModeChangeTakesEffectFromPairZero) {
    for (bool transition : {false, true}) {
        for (int modeValue = 0; modeValue < 3; ++modeValue) {
            Primed p;
            const Word16 mode = static_cast<Word16>(modeValue);
            const Word16 previous = static_cast<Word16>((mode + 1) % 3);
            Bytes warm = random_bytes(50);
            ASSERT_EQ(p.dec.decode(warm.data(), p.out.data(), static_cast<unsigned char>(previous)), G722_OK);
            if (transition) p.after_loss(6);
            Bytes in = random_bytes(51);
            in[0] = 0x3F;   // a code whose 6-, 5- and 4-bit readings all differ
            in[20] = 0x3F;
            const BandRun want = run_bands(p.st(), in, mode);
            const BandRun other = run_bands(p.st(), in, previous);
            const int first = transition ? 20 : 0;
            ASSERT_NE(want.rl[first], other.rl[first]);
            ASSERT_EQ(p.dec.decode(in.data(), p.out.data(), static_cast<unsigned char>(mode)), G722_OK);
            if (!transition) {
                EXPECT_EQ(p.low_frame(), want.rl) << "mode " << mode;
            } else {
                const Word16 w = 546;
                EXPECT_EQ(p.low_frame()[20], add(mult(want.rl[20], w), mult(p.cs().lowCarry[20], 32767 - w)))
                    << "mode " << mode;
            }
        }
    }
}

// hpfMem before, input, output, hpfMem after.
struct DcCase { Word16 mem0, mem1, x, y, mem0After; };
constexpr DcCase kDc[] = {
    {0, 0, 1000, 891, 891},
    {891, 891, 1000, 698, 891},          // a constant input decays
    {0, 0, -1000, -891, -891},
    {0, 0, 1, 1, 1},                     // mult_r rounds 0.89 up
    {0, 0, -1, -1, -1},
    {100, -200, 0, -257, 0},             // mult_r(-200, 25656) = -157
    {0, 0, 32767, 29211, 29211},
    {0, 0, -32768, -29212, -29212},
    {32767, -32768, -32768, -32768, -29212},  // both add and sub saturate
    {-32768, 32767, 32767, 32767, 29211},
};

TEST(DcFilter, Steps) {
    for (const DcCase &c : kDc) {
        Word16 mem[2] = {c.mem0, c.mem1};
        EXPECT_EQ(hb_dc_filter(mem, c.x), c.y) << c.mem0 << "," << c.mem1 << "," << c.x;
        EXPECT_EQ(mem[0], c.mem0After) << c.mem0 << "," << c.mem1 << "," << c.x;
        EXPECT_EQ(mem[1], c.y) << c.mem0 << "," << c.mem1 << "," << c.x;
    }
}

// A zero at DC and about unity gain at half the sub-band sampling rate.
TEST(DcFilter, RemovesDcAndPassesTheTopOfTheBand) {
    Word16 mem[2] = {0, 0};
    Word16 y = 0;
    for (int i = 0; i < 200; ++i) y = hb_dc_filter(mem, 8000);
    EXPECT_LE(std::abs(y), 2);
    mem[0] = mem[1] = 0;
    for (int i = 0; i < 200; ++i) y = hb_dc_filter(mem, i % 2 ? 8000 : -8000);
    EXPECT_NEAR(std::abs(y), 8000, 80);
}

// The frame form against 80 single steps, in place and not, from the table's memories: quiet
// frames (plain recursion), full-scale steps and squares (the steps clip; the frame form
// must fall back), and a frame that clips only at its last sample.
TEST(DcFilter, FrameFormMatchesSingleSteps) {
    std::mt19937 gen(7);
    std::array<std::array<Word16, 80>, 5> inputs{};
    for (int k = 0; k < 80; ++k) {
        inputs[0][static_cast<size_t>(k)] = static_cast<Word16>(static_cast<int>(gen() % 8001) - 4000);
        inputs[1][static_cast<size_t>(k)] = k < 40 ? Word16{-32768} : Word16{32767};
        inputs[2][static_cast<size_t>(k)] = k % 2 ? Word16{32767} : Word16{-32768};
        inputs[3][static_cast<size_t>(k)] = static_cast<Word16>(static_cast<int>(gen() % 65536) - 32768);
        inputs[4][static_cast<size_t>(k)] = k == 79 ? Word16{-32768} : Word16{32767};
    }
    for (const DcCase &c : kDc) {
        for (const auto &x : inputs) {
            Word16 ref[2] = {c.mem0, c.mem1}, mem[2] = {c.mem0, c.mem1};
            std::array<Word16, 80> want{}, got{}, inPlace = x;
            for (size_t k = 0; k < 80; ++k) want[k] = hb_dc_filter(ref, x[k]);
            hb_dc_filter_frame(mem, x.data(), got.data());
            EXPECT_EQ(got, want) << c.mem0 << "," << c.mem1 << "," << x[0];
            EXPECT_EQ(mem[0], ref[0]);
            EXPECT_EQ(mem[1], ref[1]);
            Word16 mem2[2] = {c.mem0, c.mem1};
            hb_dc_filter_frame(mem2, inPlace.data(), inPlace.data());
            EXPECT_EQ(inPlace, want);
        }
    }
}

}  // namespace
