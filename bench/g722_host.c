// SPDX-License-Identifier: Apache-2.0
/* A plain C host of the installed library for instruction counts: it codes a speech-like
 * signal frame by frame through the five functions and sends the frames of one path through
 * a function of its own, measured_frame, which callgrind counts alone
 * (--toggle-collect=measured_frame). Prints the number of measured frames.
 *
 *   g722_host PATH [FRAMES]
 *   PATH: encode, decode64, decode56, decode48, first_lost, later_lost, transition
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "g722_api.h"

enum { SAMPLES = G722_FRAME_SAMPLES, BYTES = G722_FRAME_BYTES };

/* Speech-like signal in integer arithmetic: a pitch pulse train (period drifting between 70
 * and 150 samples) or noise, through two resonators that change per 200 ms syllable, with
 * a syllable envelope and a pause every fifth syllable. */
static void speech(Word16 *x, long n) {
    static const int32_t f[6][4] = {
        {29000, -15500, 20000, -14000}, {31000, -15800, 10000, -13500}, {25000, -15000, 26000, -15200},
        {30500, -15900, -5000, -13000}, {27000, -14800, 15000, -14500}, {32000, -16000, 22000, -15500},
    };
    uint32_t rng = 12345;
    int64_t y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    long nextPulse = 0;
    for (long i = 0; i < n; ++i) {
        long syl = i / 3200, pos = i % 3200;
        const int32_t *c = f[(syl * 7) % 6];
        int voiced = syl % 3 != 2, pause = syl % 5 == 4;
        long drift = (i / 97) % 160;
        long period = 70 + (drift < 80 ? drift : 160 - drift);
        int64_t exc;
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        if (voiced) {
            exc = i >= nextPulse ? 12000 : 0;
            if (i >= nextPulse) nextPulse = i + period;
        } else {
            exc = (int64_t)(int16_t)(rng >> 16) / 6;
        }
        int64_t y = (exc * 4096 + c[0] * y1 + c[1] * y2) >> 14;
        y2 = y1;
        y1 = y;
        int64_t z = (y * 4096 + c[2] * z1 + c[3] * z2) >> 14;
        z2 = z1;
        z1 = z;
        long env = pause ? 0 : (pos < 1600 ? pos : 3200 - pos);
        int64_t v = (z * env) / 1600 / 4;
        x[i] = (Word16)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
}

/* The frames counted by callgrind go through here. */
__attribute__((noinline)) static Word16 measured_frame(int encode, const void *in, void *out, void *param) {
    Word16 n = encode ? BYTES : SAMPLES;
    if (encode) return G722_Encoder_Proc((const Word16 *)in, SAMPLES, (unsigned char *)out, &n, (G722_Encoder_Param *)param);
    return G722_Decoder_Proc((const unsigned char *)in, BYTES, (Word16 *)out, &n, (G722_Decoder_Param *)param);
}

static Word16 decode(const unsigned char *in, Word16 *out, G722_Decoder_Param *p, int measured) {
    Word16 n = SAMPLES;
    return measured ? measured_frame(0, in, out, p) : G722_Decoder_Proc(in, BYTES, out, &n, p);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s encode|decode64|decode56|decode48|first_lost|later_lost|transition [frames]\n", argv[0]);
        return 2;
    }
    const char *path = argv[1];
    long frames = argc > 2 ? atol(argv[2]) : 1000;
    if (frames < 20) frames = 20;
    Word16 *x = malloc(sizeof(Word16) * SAMPLES * (size_t)frames);
    unsigned char *bits = malloc((size_t)BYTES * (size_t)frames);
    static _Alignas(8) unsigned char encState[G722_ENCODER_STATE_BYTES];
    static _Alignas(8) unsigned char decState[G722_DECODER_STATE_BYTES];
    if (!x || !bits) return 1;
    speech(x, SAMPLES * frames);

    G722_Encoder_Param ep = {encState, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    G722_Encoder_Init(&ep);
    int encodeOnly = strcmp(path, "encode") == 0;
    long measured = 0;
    for (long f = 0; f < frames; ++f) {
        Word16 n = BYTES;
        if (encodeOnly) {
            measured_frame(1, x + f * SAMPLES, bits + f * BYTES, &ep);
            ++measured;
        } else {
            G722_Encoder_Proc(x + f * SAMPLES, SAMPLES, bits + f * BYTES, &n, &ep);
        }
    }
    if (!encodeOnly) {
        G722_Decoder_Param dp = {decState, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
        G722_Decoder_Init(&dp);
        Word16 out[SAMPLES];
        for (long f = 0; f < frames; ++f) {
            int phase = (int)(f % 10); /* losses at phases 5 (single) or 5..7 (burst of three) */
            int lost = 0, measure = 0;
            dp.mode = 0;
            if (strncmp(path, "decode", 6) == 0) {
                dp.mode = (unsigned char)(strcmp(path, "decode56") == 0 ? 1 : strcmp(path, "decode48") == 0 ? 2 : 0);
                measure = 1;
            } else if (strcmp(path, "first_lost") == 0) {
                lost = measure = phase == 5;
            } else if (strcmp(path, "later_lost") == 0) {
                lost = phase >= 5 && phase <= 7;
                measure = phase == 6 || phase == 7;
            } else if (strcmp(path, "transition") == 0) {
                lost = phase == 5;
                measure = phase == 6;
            } else {
                fprintf(stderr, "unknown path %s\n", path);
                return 2;
            }
            dp.frameErased = (unsigned char)lost;
            if (decode(bits + f * BYTES, out, &dp, measure) != G722_OK) return 1;
            measured += measure;
        }
    }
    printf("%ld\n", measured);
    free(x);
    free(bits);
    return 0;
}
