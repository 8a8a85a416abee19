// SPDX-License-Identifier: Apache-2.0
// QMF analysis and synthesis: 24 taps, even coefficients on even words, odd on odd words.
#include "sbadpcm/qmf.h"

#include <cstring>

#include "sbadpcm/tables.h"

namespace g722_model {

namespace {

// Moves every pair one place older.
inline void shift_pairs(Word16 *w) {
    for (int m = 23; m >= 2; --m) w[m] = w[m - 2];
}

// Even-tap and odd-tap sums over the 24 words at w. Each stays below 2^29 in magnitude
// (12964 * 32768), so no accumulation saturates and plain sums equal the L_mac0 chain.
inline void tap_sums(const Word16 *w, Word32 *even, Word32 *odd) {
    Word32 E = 0;
    Word32 O = 0;
    for (int i = 0; i < 12; ++i) {
        E += Word32{QMF_COEF[2 * i]} * w[2 * i];
        O += Word32{QMF_COEF[2 * i + 1]} * w[2 * i + 1];
    }
    *even = E;
    *odd = O;
}

inline Word16 limit_band(Word32 v) {
    return static_cast<Word16>(v > 16383 ? 16383 : (v < -16384 ? -16384 : v));
}

}  // namespace

void qmf_analysis(Word16 reset, Word16 xNew, Word16 xOld, Word16 *xl, Word16 *xh, QmfDelay *delay) {
    Word16 *w = delay->w;
    if (reset == 1) {
        std::memset(w, 0, sizeof delay->w);
        return;
    }
    w[0] = xNew;
    w[1] = xOld;
    Word32 A, B;
    tap_sums(w, &A, &B);
    shift_pairs(w);
    Word32 S = L_add(A, B);
    S = L_add(S, S);
    Word32 D = L_add(A, -B);
    D = L_add(D, D);
    *xl = limit_band(S >> 16);
    *xh = limit_band(D >> 16);
}

void qmf_synthesis(Word16 rl, Word16 rh, Word16 *y0, Word16 *y1, QmfDelay *delay) {
    Word16 *w = delay->w;
    w[1] = add(rl, rh);
    w[0] = sub(rl, rh);
    Word32 E, O;
    tap_sums(w, &E, &O);
    shift_pairs(w);
    *y0 = extract_h(L_shl(E, 4));
    *y1 = extract_h(L_shl(O, 4));
}

void qmf_synthesis_buffered(Word16 rl, Word16 rh, Word16 **cursor, Word16 **outCursor) {
    Word16 *w = *cursor;
    *--w = add(rl, rh);
    *--w = sub(rl, rh);
    *cursor = w;
    Word32 E, O;
    tap_sums(w, &E, &O);
    Word16 *out = *outCursor;
    *out++ = extract_h(L_shl(E, 4));
    *out++ = extract_h(L_shl(O, 4));
    *outCursor = out;
}

}  // namespace g722_model
