// SPDX-License-Identifier: Apache-2.0
// The layout numbers of the state records, named once: the records' static_asserts, the
// benchmarks, the fuzz harness and the tests all take them from here.
#pragma once

#include <cstddef>

namespace g722::layout {

inline constexpr std::size_t QMF_DELAY_WORDS = 24;
inline constexpr std::size_t BAND_STATE_WORDS = 28;
inline constexpr std::size_t CONCEAL_STATE_WORDS = 862;

inline constexpr std::size_t ENCODER_STATE_WORDS = 80;   // analysisDelay, lowBand, highBand
inline constexpr std::size_t DECODER_STATE_WORDS = 966;  // the same, synthesisDelay, conceal
inline constexpr std::size_t ENCODER_STATE_USED_BYTES = ENCODER_STATE_WORDS * 2;  // 160
inline constexpr std::size_t DECODER_STATE_USED_BYTES = DECODER_STATE_WORDS * 2;  // 1932

// Word offsets of the sub-blocks in both records (they share the leading layout).
inline constexpr std::size_t LOW_BAND_OFFSET = 24;
inline constexpr std::size_t HIGH_BAND_OFFSET = 52;
inline constexpr std::size_t SYNTHESIS_DELAY_OFFSET = 80;
inline constexpr std::size_t CONCEAL_OFFSET = 104;

// A frame and the concealment's histories, in 16-bit words.
inline constexpr std::size_t FRAME_PAIRS = 80;       // band pairs (code bytes) of a 10 ms frame
inline constexpr std::size_t EXC_HIST_WORDS = 289;   // excitation: two longest pitch periods and one
inline constexpr std::size_t LOW_HIST_WORDS = 297;   // lower band: the excitation's and 8 of filter memory
inline constexpr std::size_t HIGH_HIST_WORDS = 160;  // higher band: two frames

}  // namespace g722::layout
