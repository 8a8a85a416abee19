// Placeholder until the real stage lands.
#include "sbadpcm/qmf.h"

namespace g722 {
void qmf_analysis(Word16, Word16, Word16, Word16 *xl, Word16 *xh, QmfDelay *) { *xl = 0; *xh = 0; }
void qmf_synthesis(Word16, Word16, Word16 *y0, Word16 *y1, QmfDelay *) { *y0 = 0; *y1 = 0; }
void qmf_synthesis_buffered(Word16, Word16, Word16 **cursor, Word16 **outCursor) {
    *cursor -= 2; *(*outCursor)++ = 0; *(*outCursor)++ = 0;
}
}  // namespace g722
