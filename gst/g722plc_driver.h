// SPDX-License-Identifier: Apache-2.0
/* The elements' way to the C++ frame driver (g722.hpp), as C functions: an encoder that
 * codes a frame (a partial last frame padded with silence), a decoder that decodes any
 * number of code bytes (a partial last frame included) or conceals lost frames, a bank that
 * decodes a frame of many channels in one call, and the rule that turns gaps into frames. */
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

/* The most frames one gap conceals: a minute. The concealment has faded to silence long before
 * (within 60 ms); what lies beyond is silence in any case. */
#define G722PLC_MAX_GAP_FRAMES 6000

/* A stream's gap clock: which time was received or concealed, and the gap time carried over.
 * Times in nanoseconds; G722PLC_TIME_NONE is no time (GStreamer's GST_CLOCK_TIME_NONE). */
#define G722PLC_TIME_NONE UINT64_MAX
typedef struct G722PlcGapClock {
    int64_t owed;      /* gap time not yet concealed (negative: concealed ahead) */
    uint64_t expected; /* end of the input received or concealed so far */
} G722PlcGapClock;

/* Back to a new stream: nothing owed, nothing received. */
void g722plc_gap_reset(G722PlcGapClock *clock);
/* bytes code bytes decoded, starting at pts (or following on when pts is none). */
void g722plc_gap_received(G722PlcGapClock *clock, uint64_t pts, size_t bytes);
/* The whole 10 ms frames to conceal for a gap at start (may be none) lasting duration, which
 * cut off cutBytes of a partial frame (lost with it). The time still owed (the part of the gap
 * not yet received or concealed, the cut-off bytes and what earlier gaps left over) is rounded
 * to the nearest number of frames, halves up, and the rest carried to the next gap; a gap
 * reported twice is concealed once. -1 for a gap without a duration: nothing concealed or cut. */
int64_t g722plc_gap_frames(G722PlcGapClock *clock, uint64_t start, uint64_t duration, size_t cutBytes);

/* Many channels decoded side by side, one frame of each per call (g722::Bank). */
typedef struct G722PlcBank G722PlcBank;
typedef struct G722PlcChannel {
    uint32_t index, generation;
} G722PlcChannel;
/* One channel's frame: count code bytes (1 to 80; a short one decodes count * 2 samples) at
 * bytes, or concealed when lost (bytes not read), into out. */
typedef struct G722PlcBankFrame {
    G722PlcChannel channel;
    const uint8_t *bytes;
    size_t count;
    int lost;
    int16_t *out;
    int status; /* written by g722plc_bank_decode() */
} G722PlcBankFrame;

/* An empty bank, or NULL when memory is short. */
G722PlcBank *g722plc_bank_new(void);
/* Frees a bank and its channels; NULL is ignored. */
void g722plc_bank_free(G722PlcBank *bank);
/* Adds a channel with a new decoder into *channel. Returns 0, or -1 when memory is short. */
int g722plc_bank_add(G722PlcBank *bank, G722PlcChannel *channel);
/* Removes a channel (an unknown one is ignored). */
void g722plc_bank_remove(G722PlcBank *bank, G722PlcChannel channel);
/* Starts a channel's decoder afresh. Returns the library's status. */
int g722plc_bank_reset(G722PlcBank *bank, G722PlcChannel channel);
/* Decodes the n frames (each on its own channel) in one bank call, at kbps as for
 * g722plc_decode. Returns the number of frames that failed (see their status). */
int g722plc_bank_decode(G722PlcBank *bank, G722PlcBankFrame *frames, size_t n, int kbps);

#ifdef __cplusplus
}
#endif

#endif
