// Placeholder until the real stage lands.
#include "sbadpcm/band.h"

namespace g722 {
void band_adapt(BandState *, Word16, Word16, const BandParams &) {}
void lowband_encode(Word16, Word16, Word16 *code, BandState *) { *code = 0; }
void lowband_decode(Word16, Word16, Word16, Word16 *out, BandState *) { *out = 0; }
void highband_encode(Word16, Word16, Word16 *code, BandState *) { *code = 0; }
void highband_decode(Word16, Word16, Word16 *out, BandState *) { *out = 0; }
Word16 highband_det_from_nb(Word16) { return 8; }
}  // namespace g722
