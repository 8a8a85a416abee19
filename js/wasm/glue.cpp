// SPDX-License-Identifier: Apache-2.0
// The WebAssembly module's exports: state sizes and whole-frame loops over the five library
// functions, so that JavaScript crosses into the module once per call, not once per frame.
// The state buffers and I/O buffers are allocated by the JavaScript side with malloc.
#include <cstdint>
#include <cstdlib>

#include "g722_api.h"

#define EXPORT extern "C" __attribute__((used, visibility("default")))

EXPORT int g722js_version(void) { return G722_GetVer(); }
EXPORT int g722js_encoder_bytes(void) { return G722_ENCODER_STATE_BYTES; }
EXPORT int g722js_decoder_bytes(void) { return G722_DECODER_STATE_BYTES; }

EXPORT void *g722js_alloc(int bytes) { return bytes > 0 ? std::aligned_alloc(8, (static_cast<size_t>(bytes) + 7) & ~size_t{7}) : NULL; }
EXPORT void g722js_free(void *p) { std::free(p); }

static G722_Encoder_Param encoder_param(void *state) {
    G722_Encoder_Param p = {state, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    return p;
}

static G722_Decoder_Param decoder_param(void *state, int mode, int erased) {
    G722_Decoder_Param p = {state, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                            static_cast<unsigned char>(mode), static_cast<unsigned char>(erased)};
    return p;
}

EXPORT int g722js_encoder_init(void *state) {
    G722_Encoder_Param p = encoder_param(state);
    return G722_Encoder_Init(&p);
}

EXPORT int g722js_decoder_init(void *state) {
    G722_Decoder_Param p = decoder_param(state, 0, 0);
    return G722_Decoder_Init(&p);
}

// Encodes `frames` frames of 160 samples into 80 bytes each; stops at the first failure.
EXPORT int g722js_encode(void *state, const Word16 *in, unsigned char *out, int frames) {
    G722_Encoder_Param p = encoder_param(state);
    for (int f = 0; f < frames; ++f) {
        Word16 n = G722_FRAME_BYTES;
        const Word16 status = G722_Encoder_Proc(in + f * G722_FRAME_SAMPLES, G722_FRAME_SAMPLES,
                                                out + f * G722_FRAME_BYTES, &n, &p);
        if (status != G722_OK) return status;
    }
    return G722_OK;
}

// Decodes `frames` frames, or conceals them when erased (in is then not read); `lost`, when not
// null, holds one erased flag per frame and overrides `erased`.
EXPORT int g722js_decode(void *state, const unsigned char *in, Word16 *out, int frames, int mode,
                         int erased, const unsigned char *lost) {
    static const unsigned char none[G722_FRAME_BYTES] = {};
    G722_Decoder_Param p = decoder_param(state, mode, erased);
    for (int f = 0; f < frames; ++f) {
        if (lost) p.frameErased = lost[f];
        Word16 n = G722_FRAME_SAMPLES;
        const unsigned char *src = in ? in + f * G722_FRAME_BYTES : none;
        const Word16 status = G722_Decoder_Proc(src, G722_FRAME_BYTES, out + f * G722_FRAME_SAMPLES, &n, &p);
        if (status != G722_OK) return status;
    }
    return G722_OK;
}
