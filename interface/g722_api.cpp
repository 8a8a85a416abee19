// Placeholder until the real interface lands.
#include "g722_api.h"

extern "C" {
Word16 G722_GetVer(void) { return 200; }
Word16 G722_Encoder_Init(G722_Encoder_Param *) { return G722_ERR_NULL; }
Word16 G722_Encoder_Proc(const Word16 *, Word16, unsigned char *, Word16 *, G722_Encoder_Param *) { return G722_ERR_NULL; }
Word16 G722_Decoder_Init(G722_Decoder_Param *) { return G722_ERR_NULL; }
Word16 G722_Decoder_Proc(const unsigned char *, Word16, Word16 *, Word16 *, G722_Decoder_Param *) { return G722_ERR_NULL; }
}
