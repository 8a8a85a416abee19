// SPDX-License-Identifier: Apache-2.0
/*
 * A minimal host: encodes three seconds of a generated tone, decodes it again and prints the
 * signal-to-noise ratio of the round trip. Exits non-zero if a call fails or the SNR is poor.
 *
 *   tone_roundtrip [mode]      mode 0, 1 or 2 (64, 56 or 48 kbit/s), default 0
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "g722_api.h"

#define SECONDS 3
#define RATE 16000
#define FRAMES (SECONDS * RATE / G722_FRAME_SAMPLES)
#define CODEC_DELAY 22 /* samples: the QMF analysis and synthesis filters */

int main(int argc, char **argv) {
    const double pi = 3.14159265358979323846;
    int mode = argc > 1 ? atoi(argv[1]) : 0;
    /* malloc returns memory aligned for any type, which covers the 8 bytes the codec needs. */
    void *encState = malloc(G722_ENCODER_STATE_BYTES);
    void *decState = malloc(G722_DECODER_STATE_BYTES);
    Word16 *input = malloc(sizeof(Word16) * FRAMES * G722_FRAME_SAMPLES);
    Word16 *output = malloc(sizeof(Word16) * FRAMES * G722_FRAME_SAMPLES);
    G722_Encoder_Param enc;
    G722_Decoder_Param dec;
    unsigned char bytes[G722_FRAME_BYTES];
    double signal = 0.0, noise = 0.0, snr;
    long i;
    int f;

    if (encState == NULL || decState == NULL || input == NULL || output == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    if (mode < 0 || mode > 2) {
        fprintf(stderr, "usage: %s [mode 0|1|2]\n", argv[0]);
        return 2;
    }

    enc.state = encState;
    enc.stateSize = G722_ENCODER_STATE_BYTES;
    enc.paramSize = G722_ENCODER_PARAM_SIZE;
    memset(&dec, 0, sizeof dec);
    dec.state = decState;
    dec.stateSize = G722_DECODER_STATE_BYTES;
    dec.paramSize = G722_DECODER_PARAM_SIZE;
    dec.mode = (unsigned char)mode;
    dec.frameErased = 0;

    if (G722_Encoder_Init(&enc) != G722_OK || G722_Decoder_Init(&dec) != G722_OK) {
        fprintf(stderr, "initialisation failed\n");
        return 1;
    }

    /* A 1 kHz tone with a slow 300 Hz companion, about -10 dBFS. */
    for (i = 0; i < (long)FRAMES * G722_FRAME_SAMPLES; ++i) {
        double t = (double)i / RATE;
        input[i] = (Word16)floor(7000.0 * sin(2 * pi * 1000.0 * t) + 3000.0 * sin(2 * pi * 300.0 * t) + 0.5);
    }

    for (f = 0; f < FRAMES; ++f) {
        Word16 byteCount = G722_FRAME_BYTES;
        Word16 sampleCount = G722_FRAME_SAMPLES;
        if (G722_Encoder_Proc(input + f * G722_FRAME_SAMPLES, G722_FRAME_SAMPLES, bytes, &byteCount, &enc) !=
                G722_OK ||
            G722_Decoder_Proc(bytes, byteCount, output + f * G722_FRAME_SAMPLES, &sampleCount, &dec) != G722_OK) {
            fprintf(stderr, "frame %d failed\n", f);
            return 1;
        }
    }

    for (i = 0; i + CODEC_DELAY < (long)FRAMES * G722_FRAME_SAMPLES; ++i) {
        double e = (double)output[i + CODEC_DELAY] - input[i];
        signal += (double)input[i] * input[i];
        noise += e * e;
    }
    snr = 10.0 * log10(signal / (noise > 1.0 ? noise : 1.0));
    printf("G.722 version %d, mode %d: %d frames, SNR %.2f dB\n", G722_GetVer(), mode, FRAMES, snr);

    free(encState);
    free(decState);
    free(input);
    free(output);
    return snr >= 20.0 ? 0 : 1;
}
