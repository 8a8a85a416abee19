// SPDX-License-Identifier: Apache-2.0
/*
 * A host in plain C that uses only g722_api.h and the shared library, as a device maker's
 * program would. Built by the project's C compiler and, in the i386 cross build, by another
 * compiler too (clang), it shows that the records and the calling convention the header
 * describes are the ones the library was built with:
 *   - on a 32-bit host the records are exactly 8 and 12 bytes, fields in the documented order;
 *   - every argument arrives: each status code below depends on one argument of the call;
 *   - many calls in a row keep the stack intact (a callee that removed the caller's arguments
 *     itself would corrupt it at once);
 *   - the output is bit-exact: a hash of encoded bytes and decoded samples (16-bit values taken
 *     in little-endian byte order whatever the host) equals the value of every other platform.
 * Exits 0 when everything holds, 1 otherwise, naming the first failure.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "g722_api.h"

#define FRAMES 400
#define EXPECTED_HASH 0xd361775c9874b366ull

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "c_host: FAILED: %s\n", what);
        ++failures;
    }
}

static uint64_t fnv_byte(uint64_t h, unsigned char b) { return (h ^ b) * 0x100000001b3ull; }

static uint64_t fnv_word(uint64_t h, Word16 w) {
    const uint16_t u = (uint16_t)w;
    h = fnv_byte(h, (unsigned char)(u & 0xFF));
    return fnv_byte(h, (unsigned char)(u >> 8));
}

/* xorshift32 */
static uint32_t next_random(uint32_t *s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

int main(void) {
    /* The buffers aligned to 8 by hand: on i386 no C99 type is sure to be. */
    static unsigned char encStore[G722_ENCODER_STATE_BYTES + 8], decStore[G722_DECODER_STATE_BYTES + 8];
    G722_Encoder_Param enc;
    G722_Decoder_Param dec;
    Word16 in[G722_FRAME_SAMPLES], out[G722_FRAME_SAMPLES];
    unsigned char bytes[G722_FRAME_BYTES];
    uint64_t hash = 0xcbf29ce484222325ull;
    uint32_t rng = 12345u;
    int32_t phase = 0;
    int f, i;

    if (sizeof(void *) == 4) {
        check(sizeof(G722_Encoder_Param) == G722_ENCODER_PARAM_SIZE, "sizeof(G722_Encoder_Param) is 8");
        check(sizeof(G722_Decoder_Param) == G722_DECODER_PARAM_SIZE, "sizeof(G722_Decoder_Param) is 12");
    }
    check(offsetof(G722_Encoder_Param, stateSize) == sizeof(void *), "encoder stateSize follows state");
    check(offsetof(G722_Encoder_Param, paramSize) == sizeof(void *) + 2, "encoder paramSize follows stateSize");
    check(offsetof(G722_Decoder_Param, mode) == sizeof(void *) + 4, "decoder mode follows paramSize");
    check(offsetof(G722_Decoder_Param, frameErased) == sizeof(void *) + 5, "decoder frameErased follows mode");

    check(G722_GetVer() == 200, "G722_GetVer returns 200");

    enc.state = encStore + (8 - (uintptr_t)encStore % 8) % 8;
    enc.stateSize = G722_ENCODER_STATE_BYTES;
    enc.paramSize = G722_ENCODER_PARAM_SIZE;
    memset(&dec, 0, sizeof dec);
    dec.state = decStore + (8 - (uintptr_t)decStore % 8) % 8;
    dec.stateSize = G722_DECODER_STATE_BYTES;
    dec.paramSize = G722_DECODER_PARAM_SIZE;
    check(G722_Encoder_Init(&enc) == G722_OK, "G722_Encoder_Init");
    check(G722_Decoder_Init(&dec) == G722_OK, "G722_Decoder_Init");

    /* Each argument in turn decides the status. */
    {
        Word16 n = G722_FRAME_BYTES, m = G722_FRAME_SAMPLES;
        memset(in, 0, sizeof in);
        check(G722_Encoder_Proc(NULL, G722_FRAME_SAMPLES, bytes, &n, &enc) == G722_ERR_NULL, "encoder: in");
        check(G722_Encoder_Proc(in, G722_FRAME_SAMPLES - 1, bytes, &n, &enc) == G722_ERR_PARAM, "encoder: inLen");
        check(G722_Encoder_Proc(in, G722_FRAME_SAMPLES, NULL, &n, &enc) == G722_ERR_NULL, "encoder: out");
        check(G722_Encoder_Proc(in, G722_FRAME_SAMPLES, bytes, NULL, &enc) == G722_ERR_NULL, "encoder: outLen");
        check(G722_Encoder_Proc(in, G722_FRAME_SAMPLES, bytes, &n, NULL) == G722_ERR_NULL, "encoder: param");
        check(G722_Decoder_Proc(NULL, G722_FRAME_BYTES, out, &m, &dec) == G722_ERR_NULL, "decoder: in");
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES - 1, out, &m, &dec) == G722_ERR_PARAM, "decoder: inLen");
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, NULL, &m, &dec) == G722_ERR_NULL, "decoder: out");
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, NULL, &dec) == G722_ERR_NULL, "decoder: outLen");
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, &m, NULL) == G722_ERR_NULL, "decoder: param");
        dec.mode = 3;
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, &m, &dec) == G722_ERR_PARAM, "decoder: mode");
        dec.mode = 0;
        dec.frameErased = 2;
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, &m, &dec) == G722_ERR_PARAM, "decoder: frameErased");
        dec.frameErased = 0;
    }

    /* A swept tone with noise, every mode, and a lost frame now and then. */
    for (f = 0; f < FRAMES; ++f) {
        Word16 n = G722_FRAME_BYTES, m = G722_FRAME_SAMPLES;
        for (i = 0; i < G722_FRAME_SAMPLES; ++i) {
            int32_t tri, v;
            phase = (phase + 300 + f * 2) & 0xFFFF;
            tri = phase < 32768 ? phase - 16384 : 49151 - phase; /* -16384..16383 */
            v = tri + (int32_t)((next_random(&rng) >> 20) & 0xFFF) - 2048;
            in[i] = (Word16)v;
        }
        check(G722_Encoder_Proc(in, G722_FRAME_SAMPLES, bytes, &n, &enc) == G722_OK && n == G722_FRAME_BYTES,
              "G722_Encoder_Proc");
        for (i = 0; i < G722_FRAME_BYTES; ++i) hash = fnv_byte(hash, bytes[i]);
        dec.mode = (unsigned char)((f / 50) % 3);
        dec.frameErased = (unsigned char)(f % 17 == 9 || f % 61 == 30 || f % 61 == 31);
        check(G722_Decoder_Proc(bytes, G722_FRAME_BYTES, out, &m, &dec) == G722_OK && m == G722_FRAME_SAMPLES,
              "G722_Decoder_Proc");
        for (i = 0; i < G722_FRAME_SAMPLES; ++i) hash = fnv_word(hash, out[i]);
        if (failures) break;
    }
    if (hash != EXPECTED_HASH) {
        fprintf(stderr, "c_host: hash 0x%08lx%08lx, expected 0x%08lx%08lx\n", (unsigned long)(hash >> 32),
                (unsigned long)(hash & 0xFFFFFFFFu), (unsigned long)(EXPECTED_HASH >> 32),
                (unsigned long)(EXPECTED_HASH & 0xFFFFFFFFu));
        ++failures;
    }
    if (failures == 0) printf("c_host: %d frames, output hash as expected\n", FRAMES);
    return failures ? 1 : 0;
}
