// SPDX-License-Identifier: Apache-2.0
/**
 * \file g722_api.h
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

/** Marks the exported functions: dllexport while building the DLL, default visibility on ELF. */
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

/** A 16-bit sample, length or status, as the codec's arithmetic counts. */
typedef int16_t Word16;

/* Status codes returned by every function. A failed call changes nothing. */
/** Status: success. */
#define G722_OK 0
/** Status: a required pointer is null, or the state is not 8-byte aligned. */
#define G722_ERR_NULL (-1)
/** Status: a size, length, mode or flag is out of range. */
#define G722_ERR_PARAM (-2)

/** Minimum size in bytes of an encoder's state buffer (aligned to 8 bytes). */
#define G722_ENCODER_STATE_BYTES 256
/** Minimum size in bytes of a decoder's state buffer (aligned to 8 bytes). */
#define G722_DECODER_STATE_BYTES 2304

/* paramSize holds these on every platform, also where pointers are 64-bit. */
/** The value of G722_Encoder_Param::paramSize, on every platform. */
#define G722_ENCODER_PARAM_SIZE 8
/** The value of G722_Decoder_Param::paramSize, on every platform. */
#define G722_DECODER_PARAM_SIZE 12

/** Samples in one 10 ms frame at 16 kHz. */
#define G722_FRAME_SAMPLES 160
/** Code bytes in one 10 ms frame. */
#define G722_FRAME_BYTES 80

/** Decoding mode: 64 kbit/s (all 6 bits of each lower-band code). */
#define G722_MODE_64K 0
/** Decoding mode: 56 kbit/s (5 bits of each lower-band code). */
#define G722_MODE_56K 1
/** Decoding mode: 48 kbit/s (4 bits of each lower-band code). */
#define G722_MODE_48K 2

/** An encoder: the host's state buffer and its size. */
typedef struct {
    void *state;       /**< state buffer: non-null, address a multiple of 8 */
    Word16 stateSize;  /**< bytes available in the buffer, at least G722_ENCODER_STATE_BYTES */
    Word16 paramSize;  /**< G722_ENCODER_PARAM_SIZE */
} G722_Encoder_Param;

/** A decoder: the host's state buffer and its size, and the per-call mode and loss flag. */
typedef struct {
    void *state;                /**< state buffer: non-null, address a multiple of 8 */
    Word16 stateSize;           /**< bytes available, at least G722_DECODER_STATE_BYTES */
    Word16 paramSize;           /**< G722_DECODER_PARAM_SIZE */
    unsigned char mode;         /**< 0 = 64, 1 = 56, 2 = 48 kbit/s; read on every call */
    unsigned char frameErased;  /**< 0 = decode the frame, 1 = conceal it; read on every call */
} G722_Decoder_Param;

/** Library version times 100.
 * \return 200 */
G722_API Word16 G722_GetVer(void);

/** Initialises an encoder in param->state.
 * \param param the encoder's record: state, stateSize and paramSize are checked
 * \return G722_OK, G722_ERR_NULL or G722_ERR_PARAM */
G722_API Word16 G722_Encoder_Init(G722_Encoder_Param *param);

/** Encodes the first 160 samples of in into 80 bytes at out.
 * \param in the samples, 16-bit at 16 kHz
 * \param inLen samples available at in, at least G722_FRAME_SAMPLES
 * \param out where the 80 code bytes go
 * \param outLen the bytes available at out on entry (at least G722_FRAME_BYTES), 80 on return
 * \param param the encoder, initialised by G722_Encoder_Init()
 * \return G722_OK, G722_ERR_NULL or G722_ERR_PARAM */
G722_API Word16 G722_Encoder_Proc(const Word16 *in, Word16 inLen, unsigned char *out,
                                  Word16 *outLen, G722_Encoder_Param *param);

/** Initialises a decoder in param->state (mode and frameErased are not looked at).
 * \param param the decoder's record: state, stateSize and paramSize are checked
 * \return G722_OK, G722_ERR_NULL or G722_ERR_PARAM */
G722_API Word16 G722_Decoder_Init(G722_Decoder_Param *param);

/** Decodes the first 80 bytes of in, or conceals a lost frame when param->frameErased is 1,
 * into 160 samples at out.
 * \param in the code bytes; not read when the frame is erased, but must still be valid
 * \param inLen bytes available at in, at least G722_FRAME_BYTES
 * \param out where the 160 samples go
 * \param outLen the samples available at out on entry (at least G722_FRAME_SAMPLES), 160 on
 *        return
 * \param param the decoder, initialised by G722_Decoder_Init(), with this frame's mode and
 *        frameErased
 * \return G722_OK, G722_ERR_NULL or G722_ERR_PARAM */
G722_API Word16 G722_Decoder_Proc(const unsigned char *in, Word16 inLen, Word16 *out,
                                  Word16 *outLen, G722_Decoder_Param *param);

#ifdef __cplusplus
}
#endif

#endif /* G722_API_H */
