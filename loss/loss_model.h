// SPDX-License-Identifier: Apache-2.0
// Simulated packet loss, as the command-line tool applies it: the loss-model parser, the
// pattern-file parser and the seeded loss generators. The same loss model and seed give the
// same losses on every machine.
#ifndef G722_LOSS_MODEL_H
#define G722_LOSS_MODEL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace g722loss {

enum class LossKind { None, Random, Burst, Every, Pattern };

// A parsed loss model: "random:P", "burst:P:B", "every:N" or "pattern:FILE".
struct LossSpec {
    LossKind kind = LossKind::None;
    double percent = 0.0;     // random, burst: average loss in percent (0..100)
    double meanBurst = 0.0;   // burst: mean burst length in frames (>= 1)
    uint64_t period = 0;      // every: frames period-1, 2*period-1, ... (0-based) are lost
    std::string patternFile;  // pattern: the file, read separately with parse_loss_pattern
};

// Parses a loss model. On failure returns false and, when error is non-null, says why in one line.
bool parse_loss_spec(const std::string &text, LossSpec *out, std::string *error);

// Parses the contents of a pattern file: text of '0'/'1' characters (whitespace ignored), or
// binary G.192 16-bit words 0x6B21 (good) / 0x6B20 (erased) in either byte order, detected
// automatically. On success lost holds one flag per frame, 1 for an erased frame.
bool parse_loss_pattern(const uint8_t *data, size_t size, std::vector<uint8_t> *lost,
                        std::string *error);

// The splitmix64 generator: a 64-bit counter passed through a fixed mixing function.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1) from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    uint64_t state_;
};

// The loss channel: one call of next_lost() per frame, in order.
//   random: each frame lost with probability P/100, independently.
//   burst:  two-state Gilbert-Elliott chain (the good state delivers, the bad state loses);
//           leaving the bad state has probability 1/B and entering it q/((1-q)B) with q = P/100,
//           so bursts are geometric with mean B and the stationary loss is P %. The first
//           frame's state is drawn from the stationary distribution.
//   every:  frames N-1, 2N-1, ... (0-based).
//   pattern: the flags in order, repeated when the stream is longer.
class LossChannel {
public:
    LossChannel(const LossSpec &lossSpec, uint64_t seed, std::vector<uint8_t> pattern = {});
    bool next_lost();

private:
    LossSpec spec_;
    SplitMix64 rng_;
    std::vector<uint8_t> pattern_;
    uint64_t frame_ = 0;
    bool bad_ = false;
    double enterBad_ = 0.0;
    double leaveBad_ = 1.0;
};

// The flags of the first `frames` frames of a channel.
std::vector<uint8_t> loss_flags(const LossSpec &lossSpec, uint64_t seed,
                                const std::vector<uint8_t> &pattern, size_t frames);

// Runs of lost frames: their number and how many of each length.
struct BurstStats {
    size_t lost = 0;
    size_t bursts = 0;
    std::map<size_t, size_t> histogram;  // burst length -> number of bursts
};
BurstStats burst_stats(const std::vector<uint8_t> &lost);

}  // namespace g722loss

#endif
