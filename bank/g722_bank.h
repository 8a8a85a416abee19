// SPDX-License-Identifier: Apache-2.0
/**
 * \file g722_bank.h
 * G.722 channel bank: one 10 ms frame of each of N independent channels per call.
 *
 * Beside the five-function library (g722_api.h), on the same encoder and decoder state
 * records in the host's buffers: a channel initialised with G722_Encoder_Init or
 * G722_Decoder_Init can join a bank at any frame, leave it at any frame and go on with
 * G722_Encoder_Proc / G722_Decoder_Proc, and the output is bit for bit what the
 * single-channel functions give. Valid C and C++.
 *
 * Good frames of many channels are coded side by side, one channel per SIMD lane, where the
 * machine has the instructions (chosen when the library is loaded); elsewhere the bank runs
 * the single-channel code for each channel in turn. The first good frame after a loss runs in
 * the lanes too; lost frames take the single-channel path of that channel, after the lanes.
 * Any N works; mixed modes and mixed lost flags in one call work.
 *
 * Each job carries exactly the arguments of the single-channel call and gets its own status,
 * checked in the same order: a failed channel changes nothing of its own state or output, and
 * the other channels proceed.
 *
 * \code
 *   G722_Bank_Decode_Job jobs[N];
 *   for (i = 0; i < N; ++i) {
 *       outLen[i] = 160;
 *       jobs[i].param = &dec[i];          // dec[i].mode, dec[i].frameErased set per frame
 *       jobs[i].in = bytes[i];  jobs[i].inLen = 80;
 *       jobs[i].out = pcm[i];   jobs[i].outLen = &outLen[i];
 *   }
 *   if (G722_Bank_Decode(jobs, N) != 0)  // some channel failed: see jobs[i].status
 *       ...
 * \endcode
 *
 * One state per stream, as with the single-channel functions: two jobs of one call must not
 * share a state buffer.
 */
#ifndef G722_BANK_H
#define G722_BANK_H

#include "g722_api.h"

/** Marks the bank's exported functions, as G722_API does for the single-channel ones. */
#if defined(_WIN32)
#  if defined(G722_BANK_BUILDING)
#    define G722_BANK_API __declspec(dllexport)
#  else
#    define G722_BANK_API
#  endif
#elif defined(__GNUC__)
#  define G722_BANK_API __attribute__((visibility("default")))
#else
#  define G722_BANK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** One channel's frame for G722_Bank_Encode(): the arguments of G722_Encoder_Proc(), and its
 * status. */
typedef struct {
    G722_Encoder_Param *param; /**< the channel's record and state */
    const Word16 *in;          /**< 160 samples (inLen available) */
    Word16 inLen;              /**< samples available at in */
    unsigned char *out;        /**< 80 bytes */
    Word16 *outLen;            /**< the bytes available at out on entry, 80 on return */
    Word16 status;             /**< written by the call: G722_OK, G722_ERR_NULL or G722_ERR_PARAM */
} G722_Bank_Encode_Job;

/** One channel's frame for G722_Bank_Decode(): the arguments of G722_Decoder_Proc() (mode and
 * frameErased in the record, read on every call), and its status. */
typedef struct {
    G722_Decoder_Param *param; /**< the channel's record and state */
    const unsigned char *in;   /**< 80 bytes (inLen available); not read when frameErased is 1 */
    Word16 inLen;              /**< bytes available at in */
    Word16 *out;               /**< 160 samples */
    Word16 *outLen;            /**< the samples available at out on entry, 160 on return */
    Word16 status;             /**< written by the call: G722_OK, G722_ERR_NULL or G722_ERR_PARAM */
} G722_Bank_Decode_Job;

/** Encodes one frame of each of the n channels.
 * \param jobs n jobs, one per channel; each job's status is written
 * \param n the number of channels, 0 or more
 * \return the number of channels whose status is not G722_OK (0 when all succeeded), or -1
 *         when n is negative or jobs is null and n > 0 (nothing done) */
G722_BANK_API int G722_Bank_Encode(G722_Bank_Encode_Job *jobs, int n);

/** Decodes or conceals one frame of each of the n channels; as G722_Bank_Encode().
 * \param jobs n jobs, one per channel; each job's status is written
 * \param n the number of channels, 0 or more
 * \return the number of channels whose status is not G722_OK, or -1 when jobs is null and
 *         n > 0 */
G722_BANK_API int G722_Bank_Decode(G722_Bank_Decode_Job *jobs, int n);

/** Channels coded side by side by the path this machine uses. For information only; any n
 * works with any path.
 * \return 16 with AVX2, 1 on the portable path */
G722_BANK_API int G722_Bank_Lanes(void);

#ifdef __cplusplus
}
#endif

#endif /* G722_BANK_H */
