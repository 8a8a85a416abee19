// SPDX-License-Identifier: Apache-2.0
// Shared fixture of the concealment unit tests: a decoder state as initialisation leaves it,
// built field by field so that a stage can be tested on its own.
#pragma once

#include <cstring>

#include "interface/state.h"

namespace g722_test {

using g722::DecoderState;
using g722::Word16;

inline DecoderState initial_decoder_state() {
    DecoderState st;
    std::memset(&st, 0, sizeof st);
    st.lowBand.det = 32;
    st.highBand.det = 8;
    g722::ConcealState &cs = st.conceal;
    cs.frameLen = 80;
    cs.lowHistLen = 297;
    cs.excHistLen = 289;
    cs.lagGuard = 2;
    cs.sigClass = 5;
    cs.goodCount = 80;
    cs.hpfCount = 32767;
    cs.fadeStep = 1;
    cs.fadeDec1 = 10;
    cs.fadeDec2 = 10;
    cs.fadeDec3 = 170;
    cs.lowGain = 32767;
    cs.highGain = 32767;
    return st;
}

// Deterministic pseudo-random words in -range..range.
class Lcg {
public:
    explicit Lcg(unsigned seed) : state_(seed) {}
    Word16 next(int range) {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<Word16>(static_cast<int>((state_ >> 8) % (2u * static_cast<unsigned>(range) + 1u)) - range);
    }

private:
    unsigned state_;
};

}  // namespace g722_test
