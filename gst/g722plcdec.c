// SPDX-License-Identifier: Apache-2.0
/* g722plcdec: decodes audio/G722 into 16 kHz S16LE mono with the library, and conceals lost
 * stretches (GAP events, e.g. from rtpjitterbuffer do-lost=true through rtpg722depay) with the
 * library's packet-loss concealment, so that the output has the library's bits exactly.
 *
 * Framing. Input buffers may have any length: the base class keeps the bytes in its adapter
 * and parse() hands on whole 80-byte frames. At EOS a trailing partial frame is padded with
 * zero bytes for the decoder and only its own samples (2 per byte) are output, as the g722
 * tool does.
 *
 * Gaps. A gap of any duration becomes whole concealed 10 ms frames: the time still owed (the
 * part of the gap not yet received or concealed, plus the bytes of a partial frame that the
 * gap cut off, plus what earlier gaps left over) is rounded to the nearest number of frames,
 * halves up, and the difference is carried to the next gap, so that over many gaps the
 * concealed duration stays exact. A gap reported twice is concealed once (the rule is the
 * driver's gap clock, shared with g722plcbankdec). The first good frame after a gap
 * cross-fades out of the concealment inside the library. One gap conceals at most a minute
 * (G722PLC_MAX_GAP_FRAMES); the rest of a longer one goes downstream as a GAP event.
 *
 * Discontinuities that are not losses:
 *  - a DISCONT buffer (as after every loss) or a new segment keeps the decoder state, the
 *    carried gap time and the burst tracking; only the bytes of a partial frame before a
 *    DISCONT are dropped, since what follows does not continue them;
 *  - a flush (FLUSH_STOP, e.g. a seek) starts a new stream: the decoder is initialised again,
 *    and pending bytes, the carried gap time and the burst tracking are cleared;
 *  - the statistics count from the start of the element (READY to PAUSED) and survive flushes.
 */
#include "g722plcdec.h"

#include <g722_api.h>
#include "g722plc_driver.h"
#include "g722plc_segment.h"
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(g722plcdec_debug);
#define GST_CAT_DEFAULT g722plcdec_debug

#define FRAME_DURATION (10 * GST_MSECOND)
#define BYTE_DURATION (125 * GST_USECOND) /* one code byte: one sample pair at 16 kHz */
/* Concealed frames pushed per buffer during a long gap. */
#define GAP_CHUNK_FRAMES 10
/* The rest of a gap beyond G722PLC_MAX_GAP_FRAMES (silence, at about a microsecond a frame)
 * is passed on as a GAP event, which costs nothing whatever its length. */
#define MAX_GAP_FRAMES G722PLC_MAX_GAP_FRAMES

enum { PROP_0, PROP_MODE, PROP_FRAMES_DECODED, PROP_FRAMES_CONCEALED, PROP_BURSTS };

#define DEFAULT_MODE 64

struct _GstG722PlcDec {
    GstAudioDecoder parent;

    G722PlcDecoder *decoder; /* NULL only when memory was short at creation */

    gint remainder;     /* bytes left in the adapter after the last parse (a partial frame) */
    gint dropBytes;     /* bytes of a partial frame cut off by a gap, skipped by the next parse */
    G722PlcGapClock clock; /* gap time owed, end of the input received or concealed so far */
    gboolean concealing; /* the last frame was concealed (a burst is running) */
    gboolean atEos;     /* draining for EOS: a partial frame is decoded, not held */

    /* Under the object lock. */
    gint mode; /* 64, 56 or 48 */
    guint64 framesDecoded, framesConcealed, bursts;
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/G722, rate = (int) 16000, channels = (int) 1"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) 16000, channels = (int) 1"));

GType gst_g722_plc_mode_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {64, "64 kbit/s (6 bits of each lower-band code)", "64"},
        {56, "56 kbit/s (5 bits of each lower-band code)", "56"},
        {48, "48 kbit/s (4 bits of each lower-band code)", "48"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type)) {
        GType t = g_enum_register_static("GstG722PlcMode", values);
        g_once_init_leave(&type, t);
    }
    return type;
}

#define gst_g722_plc_dec_parent_class parent_class
G_DEFINE_TYPE(GstG722PlcDec, gst_g722_plc_dec, GST_TYPE_AUDIO_DECODER);
GST_ELEMENT_REGISTER_DEFINE(g722plcdec, "g722plcdec", GST_RANK_PRIMARY, GST_TYPE_G722_PLC_DEC);

/* A new stream: fresh decoder, nothing pending, nothing owed. */
static void reset_stream(GstG722PlcDec *self) {
    if (self->decoder != NULL) g722plc_decoder_reset(self->decoder);
    self->remainder = 0;
    self->dropBytes = 0;
    g722plc_gap_reset(&self->clock);
    self->concealing = FALSE;
    self->atEos = FALSE;
}

static void gst_g722_plc_dec_init(GstG722PlcDec *self) {
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    /* Concealment is what this element is for: GAP events reach it without plc=true. */
    gst_audio_decoder_set_plc(dec, TRUE);
    gst_audio_decoder_set_needs_format(dec, TRUE);
    /* A frame that starts inside an input buffer carries that buffer's timestamp, up to
     * 79 bytes (9.875 ms) early: output timestamps stay sample-counted within that, and
     * follow the input beyond it. */
    gst_audio_decoder_set_tolerance(dec, FRAME_DURATION);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
    self->mode = DEFAULT_MODE;
    self->decoder = g722plc_decoder_new();
    reset_stream(self);
}

static void gst_g722_plc_dec_finalize(GObject *object) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(object);
    g722plc_decoder_free(self->decoder);
    self->decoder = NULL;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static gboolean gst_g722_plc_dec_start(GstAudioDecoder *dec) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(dec);
    /* The base class clears both settings when it starts. Segments in bytes (a raw file from
     * filesrc) are converted with sink_query(). */
    gst_audio_decoder_set_plc_aware(dec, TRUE);
    gst_audio_decoder_set_estimate_rate(dec, TRUE);
    if (self->decoder == NULL) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory for the decoder"), (NULL));
        return FALSE;
    }
    reset_stream(self);
    GST_OBJECT_LOCK(self);
    self->framesDecoded = self->framesConcealed = self->bursts = 0;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

static gboolean gst_g722_plc_dec_set_format(GstAudioDecoder *dec, GstCaps *caps) {
    GstStructure *s = gst_caps_get_structure(caps, 0);
    gint rate = 0, channels = 0;
    if (!gst_structure_has_name(s, "audio/G722") || !gst_structure_get_int(s, "rate", &rate) ||
        !gst_structure_get_int(s, "channels", &channels) || rate != 16000 || channels != 1) {
        GST_WARNING_OBJECT(dec, "refusing caps %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, 16000, 1, NULL);
    return gst_audio_decoder_set_output_format(dec, &info);
}

/* Whole frames, or at EOS whatever is left; first the bytes that a gap cut off.
 *
 * The base class stamps a frame with the timestamp of the input buffer it starts in, however
 * far into that buffer it starts, unless it is the buffer of the frame before. So a run of
 * frames is cut where the next run starts either in the same buffer as this one or less than
 * a frame into a new one: the timestamp error then stays under the tolerance (10 ms) and the
 * output timestamps stay sample-exact. */
static GstFlowReturn gst_g722_plc_dec_parse(GstAudioDecoder *dec, GstAdapter *adapter, gint *offset,
                                            gint *length) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(dec);
    gint avail = (gint)gst_adapter_available(adapter);
    gint skip = MIN(self->dropBytes, avail);
    self->dropBytes -= skip;
    *offset = skip;
    avail -= skip;
    gint frames = avail / G722_FRAME_BYTES;
    if (frames == 0) {
        self->remainder = self->atEos ? 0 : avail;
        if (!self->atEos || avail == 0) return GST_FLOW_EOS; /* no frame yet */
        *length = avail;
        return GST_FLOW_OK;
    }
    GstClockTime first = gst_adapter_prev_pts_at_offset(adapter, (gsize)skip, NULL);
    gint take = frames;
    for (; take > 1; --take) {
        gsize next = (gsize)(skip + take * G722_FRAME_BYTES);
        if (next == (gsize)(skip + avail)) break; /* the next run starts a new buffer */
        guint64 distance = 0;
        GstClockTime pts = gst_adapter_prev_pts_at_offset(adapter, next, &distance);
        if (pts == first || distance < G722_FRAME_BYTES) break;
    }
    *length = take * G722_FRAME_BYTES;
    self->remainder = avail - *length;
    return GST_FLOW_OK;
}

static void count_frames(GstG722PlcDec *self, guint64 decoded, guint64 concealed, gboolean burstStarted) {
    GST_OBJECT_LOCK(self);
    self->framesDecoded += decoded;
    self->framesConcealed += concealed;
    if (burstStarted) self->bursts++;
    GST_OBJECT_UNLOCK(self);
}

#if G_BYTE_ORDER == G_BIG_ENDIAN
static void to_little_endian(Word16 *samples, gsize count) {
    for (gsize i = 0; i < count; ++i) samples[i] = (Word16)GUINT16_TO_LE((guint16)samples[i]);
}
#else
static void to_little_endian(Word16 *samples, gsize count) {
    (void)samples;
    (void)count;
}
#endif

/* The decoded samples of size code bytes, or NULL when no output buffer could be mapped. */
static GstBuffer *decode_bytes(GstG722PlcDec *self, const guint8 *bytes, gsize size) {
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    gsize frames = (size + G722_FRAME_BYTES - 1) / G722_FRAME_BYTES;
    GstBuffer *out = gst_audio_decoder_allocate_output_buffer(dec, size * 2 * sizeof(Word16));
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return NULL;
    }
    GST_OBJECT_LOCK(self);
    gint kbps = self->mode;
    GST_OBJECT_UNLOCK(self);
    Word16 *samples = (Word16 *)map.data;
    /* The last partial frame at EOS is decoded from zero padding; only its own samples come out. */
    if (g722plc_decode(self->decoder, bytes, size, kbps, samples) != G722_OK) {
        gst_buffer_unmap(out, &map);
        gst_buffer_unref(out);
        return NULL;
    }
    to_little_endian(samples, size * 2);
    gst_buffer_unmap(out, &map);
    self->concealing = FALSE;
    count_frames(self, frames, 0, FALSE);
    return out;
}

static GstFlowReturn conceal_gap(GstG722PlcDec *self, GstClockTime start, GstClockTime duration) {
    GstAudioDecoder *dec = GST_AUDIO_DECODER(self);
    /* A partial frame that the gap cut off is lost with it. */
    gint64 frames = g722plc_gap_frames(&self->clock, start, duration, (size_t)self->remainder);
    if (frames < 0) {
        GST_DEBUG_OBJECT(self, "gap without a duration: nothing to conceal");
        return gst_audio_decoder_finish_frame(dec, NULL, 1);
    }
    self->dropBytes += self->remainder;
    self->remainder = 0;
    GST_LOG_OBJECT(self, "gap of %" GST_TIME_FORMAT " at %" GST_TIME_FORMAT ": %" G_GINT64_FORMAT
                   " frames, carried %" G_GINT64_FORMAT " ns", GST_TIME_ARGS(duration), GST_TIME_ARGS(start),
                   frames, self->clock.owed);
    GstClockTime end = GST_CLOCK_TIME_IS_VALID(start) && GST_CLOCK_TIME_IS_VALID(duration)
                           ? start + MIN(duration, (GstClockTime)1 << 62)
                           : GST_CLOCK_TIME_NONE;
    if (frames == 0) return gst_audio_decoder_finish_frame(dec, NULL, 1);
    GstClockTime passOn = 0;
    if (frames > MAX_GAP_FRAMES) {
        passOn = (GstClockTime)(frames - MAX_GAP_FRAMES) * FRAME_DURATION;
        frames = MAX_GAP_FRAMES;
        GST_DEBUG_OBJECT(self, "gap beyond %d frames: %" GST_TIME_FORMAT " passed on as a gap", MAX_GAP_FRAMES,
                         GST_TIME_ARGS(passOn));
    }

    GST_OBJECT_LOCK(self);
    gint kbps = self->mode;
    GST_OBJECT_UNLOCK(self);
    GstFlowReturn ret = GST_FLOW_OK;
    while (frames > 0 && ret == GST_FLOW_OK) {
        gint64 chunk = MIN(frames, (gint64)GAP_CHUNK_FRAMES);
        GstBuffer *out =
            gst_audio_decoder_allocate_output_buffer(dec, (gsize)chunk * G722_FRAME_SAMPLES * sizeof(Word16));
        GstMapInfo map;
        if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(out);
            ret = GST_FLOW_ERROR;
            break;
        }
        Word16 *samples = (Word16 *)map.data;
        if (g722plc_conceal(self->decoder, (size_t)chunk, kbps, samples) != G722_OK) {
            gst_buffer_unmap(out, &map);
            gst_buffer_unref(out);
            ret = GST_FLOW_ERROR;
            break;
        }
        to_little_endian(samples, (gsize)chunk * G722_FRAME_SAMPLES);
        gst_buffer_unmap(out, &map);
        count_frames(self, 0, (guint64)chunk, !self->concealing);
        self->concealing = TRUE;
        frames -= chunk;
        ret = gst_audio_decoder_finish_subframe(dec, out);
    }
    /* The gap's output went out in parts; this consumes the gap. */
    GstFlowReturn done = gst_audio_decoder_finish_frame(dec, NULL, 1);
    if (passOn > 0 && ret == GST_FLOW_OK && done == GST_FLOW_OK) {
        /* After the concealed minute: downstream renders the rest as silence, and the output
         * timestamps follow the input again at the next buffer. */
        GstClockTime at = GST_CLOCK_TIME_IS_VALID(end) ? end - passOn : GST_CLOCK_TIME_NONE;
        gst_pad_push_event(GST_AUDIO_DECODER_SRC_PAD(dec), gst_event_new_gap(at, passOn));
    }
    return ret != GST_FLOW_OK ? ret : done;
}

static GstFlowReturn gst_g722_plc_dec_handle_frame(GstAudioDecoder *dec, GstBuffer *buffer) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(dec);
    if (buffer == NULL) return GST_FLOW_OK; /* drain: parse() already handed on all there is */
    gsize size = gst_buffer_get_size(buffer);
    if (size == 0) return conceal_gap(self, GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer));
    g722plc_gap_received(&self->clock, GST_BUFFER_PTS(buffer), size);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    GstBuffer *out = decode_bytes(self, map.data, map.size);
    gst_buffer_unmap(buffer, &map); /* before finish_frame(), which releases the input */
    if (out == NULL) return GST_FLOW_ERROR;
    return gst_audio_decoder_finish_frame(dec, out, 1);
}

static void gst_g722_plc_dec_flush(GstAudioDecoder *dec, gboolean hard) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(dec);
    if (hard) {
        reset_stream(self);
    } else {
        /* DISCONT: the base class drops its bytes of a partial frame; the decoder goes on. */
        self->remainder = 0;
        self->dropBytes = 0;
    }
}

static gboolean gst_g722_plc_dec_sink_event(GstAudioDecoder *dec, GstEvent *event) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(dec);
    gboolean eos = GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_SEGMENT:
            /* A raw file's byte segment (as after a seek), in time. */
            event = g722plc_segment_in_time(event);
            break;
        case GST_EVENT_FLUSH_STOP:
            /* Also when nothing was output yet, in which case the base class does not call
             * flush(): no byte from before a flush may reach the decoder after it. */
            reset_stream(self);
            break;
        case GST_EVENT_EOS: self->atEos = TRUE; break;
        default: break;
    }
    gboolean ret = GST_AUDIO_DECODER_CLASS(parent_class)->sink_event(dec, event);
    if (eos) self->atEos = FALSE;
    return ret;
}

/* The byte rate is fixed (8000 bytes/s in every mode), so that a raw .g722 file, with a segment
 * in bytes from filesrc, converts to time exactly. */
static gboolean convert_bytes(GstFormat from, gint64 value, GstFormat to, gint64 *result) {
    if (from == to || value == -1) {
        *result = value;
        return TRUE;
    }
    if (from == GST_FORMAT_BYTES && to == GST_FORMAT_TIME) {
        *result = value * (gint64)BYTE_DURATION;
        return TRUE;
    }
    if (from == GST_FORMAT_TIME && to == GST_FORMAT_BYTES) {
        *result = value / (gint64)BYTE_DURATION;
        return TRUE;
    }
    return FALSE;
}

static gboolean gst_g722_plc_dec_sink_query(GstAudioDecoder *dec, GstQuery *query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_CONVERT) {
        GstFormat from, to;
        gint64 value, result;
        gst_query_parse_convert(query, &from, &value, &to, NULL);
        if (convert_bytes(from, value, to, &result)) {
            gst_query_set_convert(query, from, value, to, result);
            return TRUE;
        }
    }
    return GST_AUDIO_DECODER_CLASS(parent_class)->sink_query(dec, query);
}

/* A TIME seek that upstream cannot do (filesrc of a raw file) becomes a byte seek to the
 * start of the frame at that time: 80 bytes a frame at 8000 bytes/s in every mode. */
static gboolean gst_g722_plc_dec_src_event(GstAudioDecoder *dec, GstEvent *event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK)
        return GST_AUDIO_DECODER_CLASS(parent_class)->src_event(dec, event);
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME) return GST_AUDIO_DECODER_CLASS(parent_class)->src_event(dec, event);
    if (gst_pad_push_event(GST_AUDIO_DECODER_SINK_PAD(dec), gst_event_ref(event))) {
        gst_event_unref(event); /* upstream seeks in time itself */
        return TRUE;
    }
    /* Start on the frame that holds that time, stop after the frame that holds that time; -1
     * (none) stays none. */
    const gint64 frameTime = (gint64)FRAME_DURATION;
    if (startType == GST_SEEK_TYPE_END || stopType == GST_SEEK_TYPE_END || start < -1 || stop < -1) {
        GST_DEBUG_OBJECT(dec, "seek relative to the end or to a negative time: not done");
        gst_event_unref(event);
        return FALSE;
    }
    if (startType == GST_SEEK_TYPE_SET && start >= 0) start = start / frameTime * G722_FRAME_BYTES;
    if (stopType == GST_SEEK_TYPE_SET && stop >= 0) stop = (stop + frameTime - 1) / frameTime * G722_FRAME_BYTES;
    GstEvent *bytes = gst_event_new_seek(rate, GST_FORMAT_BYTES, flags, startType, start, stopType, stop);
    gst_event_set_seqnum(bytes, gst_event_get_seqnum(event));
    gst_event_unref(event);
    return gst_pad_push_event(GST_AUDIO_DECODER_SINK_PAD(dec), bytes);
}

/* The duration in time, also of a raw file that upstream knows only in bytes (the position
 * comes from the output's timestamps, in the base class). */
static gboolean gst_g722_plc_dec_src_query(GstAudioDecoder *dec, GstQuery *query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION) {
        GstFormat format;
        gst_query_parse_duration(query, &format, NULL);
        if (format == GST_FORMAT_TIME) {
            gint64 value = -1;
            if (gst_pad_peer_query_duration(GST_AUDIO_DECODER_SINK_PAD(dec), GST_FORMAT_TIME, &value)) {
                gst_query_set_duration(query, GST_FORMAT_TIME, value);
                return TRUE;
            }
            if (gst_pad_peer_query_duration(GST_AUDIO_DECODER_SINK_PAD(dec), GST_FORMAT_BYTES, &value) &&
                value >= 0) {
                gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)g722plc_bytes_to_time((guint64)value));
                return TRUE;
            }
        }
    }
    return GST_AUDIO_DECODER_CLASS(parent_class)->src_query(dec, query);
}

static void gst_g722_plc_dec_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(object);
    switch (id) {
        case PROP_MODE:
            GST_OBJECT_LOCK(self);
            self->mode = g_value_get_enum(value);
            GST_OBJECT_UNLOCK(self);
            break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

static void gst_g722_plc_dec_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstG722PlcDec *self = GST_G722_PLC_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_MODE: g_value_set_enum(value, self->mode); break;
        case PROP_FRAMES_DECODED: g_value_set_uint64(value, self->framesDecoded); break;
        case PROP_FRAMES_CONCEALED: g_value_set_uint64(value, self->framesConcealed); break;
        case PROP_BURSTS: g_value_set_uint64(value, self->bursts); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_g722_plc_dec_class_init(GstG722PlcDecClass *klass) {
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAudioDecoderClass *dec_class = GST_AUDIO_DECODER_CLASS(klass);

    gobject_class->set_property = gst_g722_plc_dec_set_property;
    gobject_class->get_property = gst_g722_plc_dec_get_property;
    gobject_class->finalize = gst_g722_plc_dec_finalize;

    g_object_class_install_property(
        gobject_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode",
                          "Decoding rate in kbit/s: how many bits of each lower-band code are used "
                          "(takes effect at the next frame)",
                          GST_TYPE_G722_PLC_MODE, DEFAULT_MODE,
                          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_DECODED,
        g_param_spec_uint64("frames-decoded", "Frames decoded",
                            "10 ms frames decoded from received bytes (a partial last frame counts as one)", 0,
                            G_MAXUINT64, 0, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_CONCEALED,
        g_param_spec_uint64("frames-concealed", "Frames concealed", "10 ms frames concealed in gaps", 0,
                            G_MAXUINT64, 0, G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        gobject_class, PROP_BURSTS,
        g_param_spec_uint64("bursts", "Bursts", "Runs of consecutive concealed frames", 0, G_MAXUINT64, 0,
                            G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "G.722 decoder with packet-loss concealment",
                                          "Codec/Decoder/Audio",
                                          "Decodes G.722 and conceals lost frames (GAP events) bit-exactly "
                                          "with the g722 library",
                                          "g722 project");

    dec_class->start = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_start);
    dec_class->set_format = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_set_format);
    dec_class->parse = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_parse);
    dec_class->handle_frame = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_handle_frame);
    dec_class->flush = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_flush);
    dec_class->sink_event = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_sink_event);
    dec_class->sink_query = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_sink_query);
    dec_class->src_event = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_src_event);
    dec_class->src_query = GST_DEBUG_FUNCPTR(gst_g722_plc_dec_src_query);

    gst_type_mark_as_plugin_api(GST_TYPE_G722_PLC_MODE, 0);
    GST_DEBUG_CATEGORY_INIT(g722plcdec_debug, "g722plcdec", 0, "G.722 decoder with concealment");
}
