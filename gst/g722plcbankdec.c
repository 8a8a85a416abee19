// SPDX-License-Identifier: Apache-2.0
/* g722plcbankdec: decodes N audio/G722 streams, one per request sink pad sink_%u, through one
 * channel bank, into 16 kHz S16LE audio of N interleaved channels (channel i is the pad of the
 * i-th lowest number). Each 10 ms frame of every channel is coded by one bank call; an output
 * buffer holds the frames that every channel had ready, up to MAX_BUFFER_FRAMES.
 *
 * Each channel gets the samples that g722plcdec gives its stream alone, up to the end of that
 * stream, by the same rules through the same driver:
 *  - bytes in buffers of any length make 80-byte frames; at EOS a partial last frame is decoded
 *    from its own bytes (the rest of that output frame is silence);
 *  - a GAP event becomes whole concealed frames by the driver's gap clock (a gap reported twice
 *    is concealed once, the rounding rest carried to the next gap, at most a minute a gap); the
 *    bytes of a partial frame that a gap cuts off are lost with it;
 *  - a DISCONT buffer drops the bytes of a partial frame before it and keeps the decoder;
 *  - a flush starts that channel's stream afresh.
 *
 * A pad with no data for a frame:
 *  - not live: the element waits for every pad to have a frame (or to be at EOS);
 *  - live, when the aggregator times out: that channel's frame is concealed; input that then
 *    arrives for a time already concealed (its running time ends before the frame being
 *    filled) is dropped, so that the channel stays in time, and a frame that never came (a
 *    loss without a GAP event) costs just its own frame;
 *  - at EOS with nothing left: the channel is silent while the other streams go on. The
 *    element ends when every pad is at EOS and drained.
 * Pads are requested before the element starts (later requests are refused); a pad released
 * while running leaves the output, which is renegotiated with one channel fewer before the
 * next frame (every buffer has the channels of its caps). */
#include "g722plcbankdec.h"

#include <g722_api.h>
#include "g722plc_driver.h"
#include "g722plc_segment.h"
#include "g722plcdec.h"
#include <gst/audio/audio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(g722plcbankdec_debug);
#define GST_CAT_DEFAULT g722plcbankdec_debug

#define FRAME_DURATION (10 * GST_MSECOND)
#define BYTE_DURATION (125 * GST_USECOND)
#define DEFAULT_MODE 64
/* The most frames in one output buffer (100 ms): what every channel has ready goes out
 * together, without waiting for more. */
#define MAX_BUFFER_FRAMES 10

enum { PROP_0, PROP_MODE, PROP_FRAMES_DECODED, PROP_FRAMES_CONCEALED };

/* What a channel does in a frame. */
typedef enum { PAD_WAIT, PAD_FRAME, PAD_CONCEAL, PAD_ENDED } PadFrame;

struct _GstG722PlcBankDecPad {
    GstAggregatorPad parent;

    /* Under the element's bank lock. */
    guint number;            /* from the name sink_%u: the channel's place */
    G722PlcChannel channel;
    gboolean hasChannel;     /* FALSE once released */
    GstAdapter *adapter;     /* bytes not yet decoded: less than a frame between frames */
    G722PlcGapClock clock;
    gint64 conceal;          /* frames to conceal before the next bytes */
    gboolean behind;         /* a frame was concealed on a live timeout: late input is dropped */
};

struct _GstG722PlcBankDec {
    GstAggregator parent;

    GMutex lock;          /* the bank and the pads' decoding state */
    G722PlcBank *bank;    /* NULL only when memory was short at creation */
    guint64 frames;       /* output frames since the start */
    guint outChannels;    /* of the negotiated output caps, 0 before */
    guint scratchChannels; /* room of the three below, in channels */
    gint16 *pcm;          /* one frame of each channel, channel after channel */
    G722PlcBankFrame *jobs;
    PadFrame *what;

    /* Under the object lock. */
    gint mode;
    guint64 framesDecoded, framesConcealed;
};

G_DEFINE_TYPE(GstG722PlcBankDecPad, gst_g722_plc_bank_dec_pad, GST_TYPE_AGGREGATOR_PAD);

#define gst_g722_plc_bank_dec_parent_class parent_class
G_DEFINE_TYPE(GstG722PlcBankDec, gst_g722_plc_bank_dec, GST_TYPE_AGGREGATOR);
GST_ELEMENT_REGISTER_DEFINE(g722plcbankdec, "g722plcbankdec", GST_RANK_NONE, GST_TYPE_G722_PLC_BANK_DEC);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink_%u", GST_PAD_SINK, GST_PAD_REQUEST,
                            GST_STATIC_CAPS("audio/G722, rate = (int) 16000, channels = (int) 1"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) 16000, channels = (int) [ 1, MAX ]"));

/* A channel's stream from its start: fresh decoder, nothing pending. Under the bank lock. */
static void reset_pad(GstG722PlcBankDec *self, GstG722PlcBankDecPad *pad) {
    if (pad->hasChannel) g722plc_bank_reset(self->bank, pad->channel);
    gst_adapter_clear(pad->adapter);
    g722plc_gap_reset(&pad->clock);
    pad->conceal = 0;
    pad->behind = FALSE;
}

static void gst_g722_plc_bank_dec_pad_init(GstG722PlcBankDecPad *pad) {
    pad->adapter = gst_adapter_new();
    g722plc_gap_reset(&pad->clock);
}

static void gst_g722_plc_bank_dec_pad_finalize(GObject *object) {
    GstG722PlcBankDecPad *pad = GST_G722_PLC_BANK_DEC_PAD(object);
    g_clear_object(&pad->adapter);
    G_OBJECT_CLASS(gst_g722_plc_bank_dec_pad_parent_class)->finalize(object);
}

static GstFlowReturn gst_g722_plc_bank_dec_pad_flush(GstAggregatorPad *aggpad, GstAggregator *agg) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(agg);
    g_mutex_lock(&self->lock);
    reset_pad(self, GST_G722_PLC_BANK_DEC_PAD(aggpad));
    g_mutex_unlock(&self->lock);
    return GST_FLOW_OK;
}

static void gst_g722_plc_bank_dec_pad_class_init(GstG722PlcBankDecPadClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = gst_g722_plc_bank_dec_pad_finalize;
    GST_AGGREGATOR_PAD_CLASS(klass)->flush = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_pad_flush);
}

static void gst_g722_plc_bank_dec_init(GstG722PlcBankDec *self) {
    g_mutex_init(&self->lock);
    self->bank = g722plc_bank_new();
    self->mode = DEFAULT_MODE;
}

static void gst_g722_plc_bank_dec_finalize(GObject *object) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(object);
    g722plc_bank_free(self->bank);
    self->bank = NULL;
    g_free(self->pcm);
    g_free(self->jobs);
    g_free(self->what);
    g_mutex_clear(&self->lock);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static GstPad *gst_g722_plc_bank_dec_request_new_pad(GstElement *element, GstPadTemplate *templ,
                                                      const gchar *name, const GstCaps *caps) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(element);
    if (GST_STATE(element) > GST_STATE_READY || GST_STATE_TARGET(element) > GST_STATE_READY) {
        GST_WARNING_OBJECT(self, "sink pads are requested before the element starts");
        return NULL;
    }
    if (self->bank == NULL) return NULL;
    GstPad *pad = GST_ELEMENT_CLASS(parent_class)->request_new_pad(element, templ, name, caps);
    if (pad == NULL) return NULL;
    GstG722PlcBankDecPad *bankpad = GST_G722_PLC_BANK_DEC_PAD(pad);
    GST_PAD_SET_ACCEPT_TEMPLATE(pad);
    const gchar *padName = GST_OBJECT_NAME(pad);
    guint number = 0;
    if (sscanf(padName, "sink_%u", &number) != 1) number = 0;
    g_mutex_lock(&self->lock);
    bankpad->number = number;
    bankpad->hasChannel = g722plc_bank_add(self->bank, &bankpad->channel) == 0;
    g_mutex_unlock(&self->lock);
    if (!bankpad->hasChannel) {
        GST_WARNING_OBJECT(self, "out of memory for a channel");
        gst_element_release_request_pad(element, pad);
        return NULL;
    }
    return pad;
}

static void gst_g722_plc_bank_dec_release_pad(GstElement *element, GstPad *pad) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(element);
    GstG722PlcBankDecPad *bankpad = GST_G722_PLC_BANK_DEC_PAD(pad);
    g_mutex_lock(&self->lock);
    if (bankpad->hasChannel) g722plc_bank_remove(self->bank, bankpad->channel);
    bankpad->hasChannel = FALSE;
    g_mutex_unlock(&self->lock);
    GST_ELEMENT_CLASS(parent_class)->release_pad(element, pad);
    /* One channel fewer from the next frame on. */
    gst_pad_mark_reconfigure(GST_AGGREGATOR_SRC_PAD(element));
}

static gint by_number(gconstpointer a, gconstpointer b) {
    guint x = ((const GstG722PlcBankDecPad *)a)->number, y = ((const GstG722PlcBankDecPad *)b)->number;
    return x < y ? -1 : x > y;
}

/* The sink pads that hold a channel, in channel order, each with a reference (under the bank
 * lock: the pads are the same when the bank is called). */
static GList *channel_pads(GstG722PlcBankDec *self) {
    GList *pads = NULL;
    GST_OBJECT_LOCK(self);
    for (GList *l = GST_ELEMENT(self)->sinkpads; l != NULL; l = l->next)
        if (GST_G722_PLC_BANK_DEC_PAD(l->data)->hasChannel) pads = g_list_prepend(pads, gst_object_ref(l->data));
    GST_OBJECT_UNLOCK(self);
    return g_list_sort(pads, by_number);
}

static GstFlowReturn gst_g722_plc_bank_dec_update_src_caps(GstAggregator *agg, GstCaps *caps, GstCaps **ret) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(agg);
    g_mutex_lock(&self->lock);
    GList *pads = channel_pads(self);
    g_mutex_unlock(&self->lock);
    guint n = g_list_length(pads);
    g_list_free_full(pads, gst_object_unref);
    if (n == 0) return GST_AGGREGATOR_FLOW_NEED_DATA;
    GstAudioInfo info;
    gst_audio_info_init(&info);
    /* Unpositioned channels: one per stream, not speakers. */
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, 16000, (gint)n, NULL);
    if (n > 1) {
        for (guint i = 0; i < n && i < 64; ++i) info.position[i] = GST_AUDIO_CHANNEL_POSITION_NONE;
        info.flags |= GST_AUDIO_FLAG_UNPOSITIONED;
    }
    GstCaps *mine = gst_audio_info_to_caps(&info);
    *ret = gst_caps_intersect(caps, mine);
    gst_caps_unref(mine);
    return gst_caps_is_empty(*ret) ? GST_FLOW_NOT_NEGOTIATED : GST_FLOW_OK;
}

static gboolean gst_g722_plc_bank_dec_negotiated_src_caps(GstAggregator *agg, GstCaps *caps) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(agg);
    gint channels = 0;
    if (!gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels) || channels <= 0)
        return FALSE;
    g_mutex_lock(&self->lock);
    self->outChannels = (guint)channels;
    g_mutex_unlock(&self->lock);
    GstAggregatorClass *base = GST_AGGREGATOR_CLASS(parent_class);
    return base->negotiated_src_caps == NULL || base->negotiated_src_caps(agg, caps);
}


/* Takes the pad's input until it has a frame to decode or conceal, runs dry or ends. Behind
 * (after a live timeout), input that ends before slot (the running time of the output frame
 * to fill) is late, its time already concealed: dropped. */
static PadFrame fill_pad(GstG722PlcBankDecPad *pad, GstClockTime slot) {
    GstAggregatorPad *aggpad = GST_AGGREGATOR_PAD(pad);
    for (;;) {
        if (pad->conceal > 0) return PAD_CONCEAL;
        gsize avail = gst_adapter_available(pad->adapter);
        if (avail >= G722_FRAME_BYTES) return PAD_FRAME;
        GstBuffer *buffer = gst_aggregator_pad_pop_buffer(aggpad);
        if (buffer == NULL) {
            if (!gst_aggregator_pad_is_eos(aggpad)) return PAD_WAIT;
            return avail > 0 ? PAD_FRAME : PAD_ENDED;
        }
        gsize size = gst_buffer_get_size(buffer);
        if (size == 0) {
            if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP)) {
                /* A GAP event: the partial frame it cuts off is lost with it. */
                gint64 frames = g722plc_gap_frames(&pad->clock, GST_BUFFER_PTS(buffer),
                                                   GST_BUFFER_DURATION(buffer), avail);
                if (frames >= 0) {
                    gst_adapter_clear(pad->adapter);
                    pad->conceal = MIN(frames, (gint64)G722PLC_MAX_GAP_FRAMES);
                    GST_LOG_OBJECT(pad, "gap: %" G_GINT64_FORMAT " frames", frames);
                }
            }
            gst_buffer_unref(buffer);
            continue;
        }
        if (pad->behind) {
            GstClockTime start = GST_BUFFER_PTS(buffer);
            if (GST_CLOCK_TIME_IS_VALID(start) && aggpad->segment.format == GST_FORMAT_TIME)
                start = gst_segment_to_running_time(&aggpad->segment, GST_FORMAT_TIME, start);
            else
                start = GST_CLOCK_TIME_NONE;
            if (GST_CLOCK_TIME_IS_VALID(start) && GST_CLOCK_TIME_IS_VALID(slot) &&
                start + size * BYTE_DURATION <= slot) {
                GST_LOG_OBJECT(pad, "late input dropped");
                gst_buffer_unref(buffer);
                continue;
            }
            pad->behind = FALSE;
        }
        /* What follows a discontinuity does not continue a partial frame before it. */
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) gst_adapter_clear(pad->adapter);
        gst_adapter_push(pad->adapter, buffer);
    }
}

/* Room for one frame of n channels. Under the bank lock. */
static void ensure_scratch(GstG722PlcBankDec *self, guint n) {
    if (n <= self->scratchChannels) return;
    g_free(self->pcm);
    g_free(self->jobs);
    g_free(self->what);
    self->pcm = g_new(gint16, (gsize)n * G722_FRAME_SAMPLES);
    self->jobs = g_new(G722PlcBankFrame, n);
    self->what = g_new(PadFrame, n);
    self->scratchChannels = n;
}

/* Decodes or conceals one frame of every channel (one bank call) into n interleaved channels
 * at out; what[i] says what pad i does. Under the bank lock. */
static gboolean decode_frame(GstG722PlcBankDec *self, GList *pads, guint n, gint kbps, gint16 *out) {
    memset(self->pcm, 0, (gsize)n * G722_FRAME_SAMPLES * sizeof(gint16));
    guint m = 0, i = 0;
    guint64 decoded = 0, concealed = 0;
    for (GList *l = pads; l != NULL; l = l->next, ++i) {
        GstG722PlcBankDecPad *pad = GST_G722_PLC_BANK_DEC_PAD(l->data);
        if (self->what[i] == PAD_ENDED) continue; /* silence */
        G722PlcBankFrame *job = &self->jobs[m++];
        memset(job, 0, sizeof *job);
        job->channel = pad->channel;
        job->out = self->pcm + (gsize)i * G722_FRAME_SAMPLES;
        if (self->what[i] == PAD_FRAME) {
            gsize count = MIN(gst_adapter_available(pad->adapter), (gsize)G722_FRAME_BYTES);
            guint64 distance = 0;
            GstClockTime pts = gst_adapter_prev_pts(pad->adapter, &distance);
            g722plc_gap_received(&pad->clock, GST_CLOCK_TIME_IS_VALID(pts) ? pts + distance * BYTE_DURATION : pts,
                                 count);
            job->bytes = gst_adapter_map(pad->adapter, count);
            job->count = count;
            ++decoded;
        } else {
            /* A gap, or live input that is late: its frame is dropped when it comes. */
            if (self->what[i] == PAD_WAIT) pad->behind = TRUE;
            else pad->conceal--;
            job->lost = 1;
            job->count = G722_FRAME_BYTES;
            ++concealed;
        }
    }
    gboolean ok = g722plc_bank_decode(self->bank, self->jobs, m, kbps) == 0;
    m = 0;
    i = 0;
    for (GList *l = pads; l != NULL; l = l->next, ++i) {
        GstG722PlcBankDecPad *pad = GST_G722_PLC_BANK_DEC_PAD(l->data);
        if (self->what[i] == PAD_ENDED) continue;
        if (self->what[i] == PAD_FRAME) {
            gst_adapter_unmap(pad->adapter);
            gst_adapter_flush(pad->adapter, self->jobs[m].count);
        }
        ++m;
    }
    for (gsize s = 0; s < G722_FRAME_SAMPLES; ++s)
        for (guint c = 0; c < n; ++c)
            out[s * n + c] = (gint16)GINT16_TO_LE(self->pcm[(gsize)c * G722_FRAME_SAMPLES + s]);
    GST_OBJECT_LOCK(self);
    self->framesDecoded += decoded;
    self->framesConcealed += concealed;
    GST_OBJECT_UNLOCK(self);
    return ok;
}

/* Frames while every channel has one (or on a live timeout, one frame with the late channels
 * concealed), up to MAX_BUFFER_FRAMES in one output buffer. */
static GstFlowReturn gst_g722_plc_bank_dec_aggregate(GstAggregator *agg, gboolean timeout) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(agg);
    /* Under the bank lock, so that no pad is released between the list and the bank call. */
    g_mutex_lock(&self->lock);
    GList *pads = channel_pads(self);
    guint n = g_list_length(pads);
    GstFlowReturn ret = GST_FLOW_OK;
    GstBuffer *out = NULL;
    GstMapInfo map;
    guint k = 0;
    if (n == 0) {
        ret = GST_FLOW_EOS;
        goto done;
    }
    if (n != self->outChannels) {
        /* A pad was released: the output is renegotiated before the next frame. */
        gst_pad_mark_reconfigure(GST_AGGREGATOR_SRC_PAD(agg));
        goto done;
    }
    ensure_scratch(self, n);
    GST_OBJECT_LOCK(self);
    gint kbps = self->mode;
    GST_OBJECT_UNLOCK(self);
    const gsize frameSize = (gsize)n * G722_FRAME_SAMPLES * sizeof(gint16);
    out = gst_buffer_new_allocate(NULL, frameSize * MAX_BUFFER_FRAMES, NULL);
    if (out == NULL || !gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        ret = GST_FLOW_ERROR;
        goto done;
    }
    GstSegment *segment = &GST_AGGREGATOR_PAD(agg->srcpad)->segment;
    const GstClockTime base = GST_CLOCK_TIME_IS_VALID(segment->start) ? segment->start : 0;
    for (; k < MAX_BUFFER_FRAMES; ++k) {
        gboolean waiting = FALSE, ended = TRUE;
        const GstClockTime slot =
            gst_segment_to_running_time(segment, GST_FORMAT_TIME, base + (self->frames + k) * FRAME_DURATION);
        guint i = 0;
        for (GList *l = pads; l != NULL; l = l->next, ++i) {
            self->what[i] = fill_pad(GST_G722_PLC_BANK_DEC_PAD(l->data), slot);
            waiting |= self->what[i] == PAD_WAIT;
            ended &= self->what[i] == PAD_ENDED;
        }
        if (ended || (waiting && !(timeout && k == 0))) break;
        if (!decode_frame(self, pads, n, kbps, (gint16 *)(map.data + k * frameSize))) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("the bank refused a frame"), (NULL));
            ret = GST_FLOW_ERROR;
            break;
        }
        if (waiting) { /* a live timeout: one frame */
            ++k;
            break;
        }
    }
    gst_buffer_unmap(out, &map);
    if (ret != GST_FLOW_OK || k == 0) {
        if (ret == GST_FLOW_OK && k == 0 && n > 0) {
            /* Every pad ended: the end of the output; else more input first. */
            gboolean ended = TRUE;
            for (guint i = 0; i < n; ++i) ended &= self->what[i] == PAD_ENDED;
            if (ended) ret = GST_FLOW_EOS;
        }
        goto done;
    }
    gst_buffer_resize(out, 0, (gssize)(frameSize * k));
    GstClockTime pts = base + self->frames * FRAME_DURATION;
    GST_BUFFER_PTS(out) = pts;
    GST_BUFFER_DURATION(out) = k * FRAME_DURATION;
    GST_BUFFER_OFFSET(out) = self->frames * G722_FRAME_SAMPLES;
    GST_BUFFER_OFFSET_END(out) = (self->frames + k) * G722_FRAME_SAMPLES;
    if (self->frames == 0) GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    self->frames += k;
    segment->position = pts + k * FRAME_DURATION;
    g_mutex_unlock(&self->lock);
    g_list_free_full(pads, gst_object_unref);
    return gst_aggregator_finish_buffer(agg, out);

done:
    if (out) gst_buffer_unref(out);
    g_mutex_unlock(&self->lock);
    g_list_free_full(pads, gst_object_unref);
    return ret;
}

/* A raw file's byte segment (from filesrc) becomes a time segment, so that the base class can
 * place GAP events in it. */
static gboolean gst_g722_plc_bank_dec_sink_event(GstAggregator *agg, GstAggregatorPad *pad, GstEvent *event) {
    return GST_AGGREGATOR_CLASS(parent_class)->sink_event(agg, pad, g722plc_segment_in_time(event));
}

static gboolean gst_g722_plc_bank_dec_start(GstAggregator *agg) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(agg);
    if (self->bank == NULL) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory for the bank"), (NULL));
        return FALSE;
    }
    g_mutex_lock(&self->lock);
    GList *pads = channel_pads(self);
    for (GList *l = pads; l != NULL; l = l->next) reset_pad(self, GST_G722_PLC_BANK_DEC_PAD(l->data));
    self->frames = 0;
    self->outChannels = 0;
    g_mutex_unlock(&self->lock);
    g_list_free_full(pads, gst_object_unref);
    GST_OBJECT_LOCK(self);
    self->framesDecoded = self->framesConcealed = 0;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

/* A flush of the output (a seek) starts the output's frame count again. */
static GstFlowReturn gst_g722_plc_bank_dec_flush(GstAggregator *agg) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(agg);
    g_mutex_lock(&self->lock);
    self->frames = 0;
    g_mutex_unlock(&self->lock);
    return GST_FLOW_OK;
}

static void gst_g722_plc_bank_dec_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(object);
    switch (id) {
        case PROP_MODE:
            GST_OBJECT_LOCK(self);
            self->mode = g_value_get_enum(value);
            GST_OBJECT_UNLOCK(self);
            break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

static void gst_g722_plc_bank_dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstG722PlcBankDec *self = GST_G722_PLC_BANK_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_MODE: g_value_set_enum(value, self->mode); break;
        case PROP_FRAMES_DECODED: g_value_set_uint64(value, self->framesDecoded); break;
        case PROP_FRAMES_CONCEALED: g_value_set_uint64(value, self->framesConcealed); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_g722_plc_bank_dec_class_init(GstG722PlcBankDecClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAggregatorClass *agg_class = GST_AGGREGATOR_CLASS(klass);

    gobject_class->set_property = gst_g722_plc_bank_dec_set_property;
    gobject_class->get_property = gst_g722_plc_bank_dec_get_property;
    gobject_class->finalize = gst_g722_plc_bank_dec_finalize;

    g_object_class_install_property(
        gobject_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode",
                          "Decoding rate of every channel in kbit/s (takes effect at the next frame)",
                          GST_TYPE_G722_PLC_MODE, DEFAULT_MODE,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_DECODED,
        g_param_spec_uint64("frames-decoded", "Frames decoded",
                            "10 ms frames decoded from received bytes, over all channels", 0, G_MAXUINT64, 0,
                            G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_CONCEALED,
        g_param_spec_uint64("frames-concealed", "Frames concealed",
                            "10 ms frames concealed (gaps, late live input), over all channels", 0, G_MAXUINT64,
                            0, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

    gst_element_class_add_static_pad_template_with_gtype(element_class, &sink_template,
                                                         GST_TYPE_G722_PLC_BANK_DEC_PAD);
    gst_element_class_add_static_pad_template_with_gtype(element_class, &src_template, GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_set_static_metadata(element_class, "G.722 bank decoder with packet-loss concealment",
                                          "Codec/Decoder/Audio",
                                          "Decodes many G.722 streams side by side through one channel bank "
                                          "into one interleaved output, concealing lost frames bit-exactly",
                                          "g722 project");
    element_class->request_new_pad = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_request_new_pad);
    element_class->release_pad = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_release_pad);

    agg_class->start = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_start);
    agg_class->flush = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_flush);
    agg_class->aggregate = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_aggregate);
    agg_class->sink_event = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_sink_event);
    agg_class->update_src_caps = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_update_src_caps);
    agg_class->negotiated_src_caps = GST_DEBUG_FUNCPTR(gst_g722_plc_bank_dec_negotiated_src_caps);
    agg_class->get_next_time = gst_aggregator_simple_get_next_time;

    gst_type_mark_as_plugin_api(GST_TYPE_G722_PLC_BANK_DEC_PAD, 0);
    GST_DEBUG_CATEGORY_INIT(g722plcbankdec_debug, "g722plcbankdec", 0, "G.722 bank decoder");
}
