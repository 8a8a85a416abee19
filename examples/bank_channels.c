// SPDX-License-Identifier: Apache-2.0
/*
 * A C host of the channel bank: 40 channels, each with its own encoder and decoder, coded
 * one 10 ms frame per call for all channels, with every seventh channel losing every fifth
 * frame. The same frames through the single-channel functions must give the same samples.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <g722_api.h>
#include <g722_bank.h>

#define CHANNELS 40
#define FRAMES 50

static uint64_t enc_mem[CHANNELS][G722_ENCODER_STATE_BYTES / 8];
static uint64_t dec_mem[CHANNELS][G722_DECODER_STATE_BYTES / 8];
static uint64_t ref_mem[CHANNELS][G722_DECODER_STATE_BYTES / 8];

int main(void) {
    G722_Encoder_Param enc[CHANNELS];
    G722_Decoder_Param dec[CHANNELS], ref[CHANNELS];
    G722_Bank_Encode_Job ejobs[CHANNELS];
    G722_Bank_Decode_Job djobs[CHANNELS];
    Word16 pcm[CHANNELS][G722_FRAME_SAMPLES], out[CHANNELS][G722_FRAME_SAMPLES], want[G722_FRAME_SAMPLES];
    unsigned char bits[CHANNELS][G722_FRAME_BYTES];
    Word16 bitsLen[CHANNELS], outLen[CHANNELS];
    int c, f, n, mismatches = 0;

    for (c = 0; c < CHANNELS; ++c) {
        G722_Encoder_Param e = {enc_mem[c], G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        G722_Decoder_Param d = {dec_mem[c], G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, G722_MODE_64K, 0};
        G722_Decoder_Param r = {ref_mem[c], G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, G722_MODE_64K, 0};
        enc[c] = e;
        dec[c] = d;
        ref[c] = r;
        if (G722_Encoder_Init(&enc[c]) || G722_Decoder_Init(&dec[c]) || G722_Decoder_Init(&ref[c])) return 1;
    }
    for (f = 0; f < FRAMES; ++f) {
        for (c = 0; c < CHANNELS; ++c) {
            for (n = 0; n < G722_FRAME_SAMPLES; ++n)  /* a tone of its own per channel */
                pcm[c][n] = (Word16)(8000.0 * sin(0.01 * (c + 3) * (f * G722_FRAME_SAMPLES + n)));
            bitsLen[c] = G722_FRAME_BYTES;
            ejobs[c].param = &enc[c];
            ejobs[c].in = pcm[c];
            ejobs[c].inLen = G722_FRAME_SAMPLES;
            ejobs[c].out = bits[c];
            ejobs[c].outLen = &bitsLen[c];
        }
        if (G722_Bank_Encode(ejobs, CHANNELS) != 0) return 1;
        for (c = 0; c < CHANNELS; ++c) {
            dec[c].mode = ref[c].mode = (unsigned char)(c % 3);
            dec[c].frameErased = ref[c].frameErased = (unsigned char)(c % 7 == 0 && f % 5 == 4);
            outLen[c] = G722_FRAME_SAMPLES;
            djobs[c].param = &dec[c];
            djobs[c].in = bits[c];
            djobs[c].inLen = G722_FRAME_BYTES;
            djobs[c].out = out[c];
            djobs[c].outLen = &outLen[c];
        }
        if (G722_Bank_Decode(djobs, CHANNELS) != 0) return 1;
        for (c = 0; c < CHANNELS; ++c) {
            Word16 len = G722_FRAME_SAMPLES;
            if (G722_Decoder_Proc(bits[c], G722_FRAME_BYTES, want, &len, &ref[c]) != G722_OK) return 1;
            if (memcmp(want, out[c], sizeof want) != 0) ++mismatches;
        }
    }
    printf("%d channels x %d frames in lanes of %d: %d frames differ from the single-channel decoder\n",
           CHANNELS, FRAMES, G722_Bank_Lanes(), mismatches);
    return mismatches != 0;
}
