// SPDX-License-Identifier: Apache-2.0
/* The elements' way to the C++ frame driver (g722.hpp), as C functions: an encoder that
 * codes a frame (a partial last frame padded with silence), and a decoder that decodes any
 * number of code bytes (a partial last frame included) or conceals lost frames. */
#ifndef G722PLC_DRIVER_H
#define G722PLC_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct G722PlcEncoder G722PlcEncoder;
typedef struct G722PlcDecoder G722PlcDecoder;

/* A fresh encoder, or NULL when memory is short. */
G722PlcEncoder *g722plc_encoder_new(void);
/* Frees an encoder; NULL is ignored. */
void g722plc_encoder_free(G722PlcEncoder *encoder);
/* Back to the state of a fresh encoder. */
void g722plc_encoder_reset(G722PlcEncoder *encoder);
/* Encodes count samples (1 to 160; fewer, the end of a stream, are padded with silence) into
 * the 80 code bytes at out. Returns the library's status (0 on success). */
int g722plc_encode_frame(G722PlcEncoder *encoder, const int16_t *samples, size_t count,
                         uint8_t *out);

/* A fresh decoder, or NULL when memory is short. */
G722PlcDecoder *g722plc_decoder_new(void);
/* Frees a decoder; NULL is ignored. */
void g722plc_decoder_free(G722PlcDecoder *decoder);
/* Back to the state of a fresh decoder. */
void g722plc_decoder_reset(G722PlcDecoder *decoder);
/* Decodes size code bytes into size * 2 samples at out, at kbps (64, 56 or 48; any other rate
 * decodes at 64). A partial last frame is decoded from its bytes padded with zeros and only its
 * own samples are written. Returns the library's status (0 on success). */
int g722plc_decode(G722PlcDecoder *decoder, const uint8_t *bytes, size_t size, int kbps,
                   int16_t *out);
/* Conceals frames lost frames, 160 samples each at out, at kbps as for g722plc_decode. */
int g722plc_conceal(G722PlcDecoder *decoder, size_t frames, int kbps, int16_t *out);

#ifdef __cplusplus
}
#endif

#endif
