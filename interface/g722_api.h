// SPDX-License-Identifier: Apache-2.0
/*
 * G.722 wideband speech codec (64/56/48 kbit/s, 10 ms frames) with packet-loss concealment.
 *
 * The whole public interface: five functions, two parameter records, the status codes.
 * Valid C and C++. The library keeps no global state, allocates nothing and does no I/O:
 * every instance lives in a buffer that the host owns.
 *
 *   encoder: 160 samples (16 kHz, 16-bit) -> 80 bytes
 *   decoder: 80 bytes -> 160 samples, or 160 concealed samples when frameErased = 1
 *
 * Each byte holds the lower-band code in bits 0-5 and the higher-band code in bits 6-7.
 */
#ifndef G722_API_H
#define G722_API_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(G722_BUILDING)
#    define G722_API __declspec(dllexport)
#  else
#    define G722_API
#  endif
#elif defined(__GNUC__)
#  define G722_API __attribute__((visibility("default")))
#else
#  define G722_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t Word16;

/* Status codes returned by every function. A failed call changes nothing. */
#define G722_OK 0
#define G722_ERR_NULL (-1)  /* a required pointer is null, or the state is not 8-byte aligned */
#define G722_ERR_PARAM (-2) /* a size, length, mode or flag is out of range */

/* Minimum sizes, in bytes, of the state buffers (aligned to 8 bytes). */
#define G722_ENCODER_STATE_BYTES 256
#define G722_DECODER_STATE_BYTES 2304

/* Values that hosts store in paramSize, on every platform (also where pointers are 64-bit). */
#define G722_ENCODER_PARAM_SIZE 8
#define G722_DECODER_PARAM_SIZE 12

/* Frame sizes. */
#define G722_FRAME_SAMPLES 160
#define G722_FRAME_BYTES 80

/* Decoding modes. */
#define G722_MODE_64K 0
#define G722_MODE_56K 1
#define G722_MODE_48K 2

typedef struct {
    void *state;       /* state buffer: non-null, address a multiple of 8 */
    Word16 stateSize;  /* bytes available in the buffer, at least G722_ENCODER_STATE_BYTES */
    Word16 paramSize;  /* G722_ENCODER_PARAM_SIZE */
} G722_Encoder_Param;

typedef struct {
    void *state;                /* state buffer: non-null, address a multiple of 8 */
    Word16 stateSize;           /* bytes available, at least G722_DECODER_STATE_BYTES */
    Word16 paramSize;           /* G722_DECODER_PARAM_SIZE */
    unsigned char mode;         /* 0 = 64, 1 = 56, 2 = 48 kbit/s; read on every call */
    unsigned char frameErased;  /* 0 = decode the frame, 1 = conceal it; read on every call */
} G722_Decoder_Param;

/* Library version times 100: 200. */
G722_API Word16 G722_GetVer(void);

/* Initialises an encoder in param->state. */
G722_API Word16 G722_Encoder_Init(G722_Encoder_Param *param);

/* Encodes the first 160 samples of in (inLen available) into 80 bytes at out; *outLen holds
 * the bytes available on entry and 80 on return. */
G722_API Word16 G722_Encoder_Proc(const Word16 *in, Word16 inLen, unsigned char *out,
                                  Word16 *outLen, G722_Encoder_Param *param);

/* Initialises a decoder in param->state (mode and frameErased are not looked at). */
G722_API Word16 G722_Decoder_Init(G722_Decoder_Param *param);

/* Decodes the first 80 bytes of in (inLen available), or conceals a lost frame when
 * param->frameErased is 1 (in is then not read but must still be valid), into 160 samples at
 * out; *outLen holds the samples available on entry and 160 on return. */
G722_API Word16 G722_Decoder_Proc(const unsigned char *in, Word16 inLen, Word16 *out,
                                  Word16 *outLen, G722_Decoder_Param *param);

#ifdef __cplusplus
}
#endif

#endif /* G722_API_H */
