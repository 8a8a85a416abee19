// SPDX-License-Identifier: Apache-2.0
// QMF analysis and synthesis: 24 taps, even coefficients on even delay words, odd on odd.
#include <cstdint>

#include "g722_model.h"
#include "model_ops.h"
#include "model_tables.h"

namespace g722_model {

namespace {

// Moves every pair of the line one pair back: w[m] = w[m - 2] for m = 23 down to 2.
void shift_line(Word16 *w) {
    for (int m = 23; m >= 2; --m) w[m] = w[m - 2];
}

// The synthesis sums over a 24-word line: (E >> 12, O >> 12), limited to 16 bits.
void synthesis_sums(const Word16 *w, Word16 *y0, Word16 *y1) {
    Word32 E = L_mult0(QMF_COEF[0], w[0]);
    Word32 O = L_mult0(QMF_COEF[1], w[1]);
    for (int i = 1; i <= 11; ++i) {
        E = L_mac0(E, QMF_COEF[2 * i], w[2 * i]);
        O = L_mac0(O, QMF_COEF[2 * i + 1], w[2 * i + 1]);
    }
    *y0 = extract_h(L_shl(E, 4));
    *y1 = extract_h(L_shl(O, 4));
}

Word16 limit_band(Word32 v) {
    if (v > 16383) return 16383;
    if (v < -16384) return -16384;
    return static_cast<Word16>(v);
}

}  // namespace

void qmf_analysis(Word16 reset, Word16 xNew, Word16 xOld, Word16 *xl, Word16 *xh, QmfDelay *delay) {
    Word16 *w = delay->w;
    if (reset == 1) {
        for (Word16 &v : delay->w) v = 0;
        return;
    }
    w[0] = xNew;
    w[1] = xOld;
    // Exact sums: their magnitudes stay below 2^29.
    int64_t A = 0, B = 0;
    for (int i = 0; i <= 11; ++i) {
        A += int64_t{QMF_COEF[2 * i]} * w[2 * i];
        B += int64_t{QMF_COEF[2 * i + 1]} * w[2 * i + 1];
    }
    shift_line(w);
    Word32 S = L_add(static_cast<Word32>(A), static_cast<Word32>(B));
    S = L_add(S, S);
    Word32 D = L_add(static_cast<Word32>(A), static_cast<Word32>(-B));
    D = L_add(D, D);
    *xl = limit_band(S >> 16);
    *xh = limit_band(D >> 16);
}

void qmf_synthesis(Word16 rl, Word16 rh, Word16 *y0, Word16 *y1, QmfDelay *delay) {
    Word16 *w = delay->w;
    w[1] = add(rl, rh);
    w[0] = sub(rl, rh);
    synthesis_sums(w, y0, y1);
    shift_line(w);
}

void qmf_synthesis_buffered(Word16 rl, Word16 rh, Word16 **cursor, Word16 **outCursor) {
    *cursor -= 1;
    **cursor = add(rl, rh);
    *cursor -= 1;
    **cursor = sub(rl, rh);
    Word16 y0, y1;
    synthesis_sums(*cursor, &y0, &y1);
    **outCursor = y0;
    *outCursor += 1;
    **outCursor = y1;
    *outCursor += 1;
}

}  // namespace g722_model
