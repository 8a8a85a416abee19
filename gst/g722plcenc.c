// SPDX-License-Identifier: Apache-2.0
/* g722plcenc: encodes 16 kHz S16LE mono into audio/G722 with the library, one 80-byte buffer
 * per 10 ms frame. The base class hands on exactly 160 samples per frame; at EOS the last
 * partial frame is padded with silence by the frame driver, as in the g722 tool, and its
 * buffer lasts the whole 10 ms that it decodes to. A flush (e.g. a seek) starts a new stream
 * with a fresh encoder.
 */
#include "g722plcenc.h"

#include <g722_api.h>
#include "g722plc_driver.h"
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(g722plcenc_debug);
#define GST_CAT_DEFAULT g722plcenc_debug

#define FRAME_DURATION (10 * GST_MSECOND)

struct _GstG722PlcEnc {
    GstAudioEncoder parent;
    G722PlcEncoder *encoder; /* NULL only when memory was short at creation */
    gboolean padded;         /* the frame being finished was padded at EOS */
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) 16000, channels = (int) 1"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/G722, rate = (int) 16000, channels = (int) 1"));

#define gst_g722_plc_enc_parent_class parent_class
G_DEFINE_TYPE(GstG722PlcEnc, gst_g722_plc_enc, GST_TYPE_AUDIO_ENCODER);
GST_ELEMENT_REGISTER_DEFINE(g722plcenc, "g722plcenc", GST_RANK_SECONDARY, GST_TYPE_G722_PLC_ENC);

static void reset_encoder(GstG722PlcEnc *self) {
    if (self->encoder != NULL) g722plc_encoder_reset(self->encoder);
    self->padded = FALSE;
}

static void gst_g722_plc_enc_init(GstG722PlcEnc *self) {
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_ENCODER_SINK_PAD(self));
    self->encoder = g722plc_encoder_new();
    reset_encoder(self);
}

static void gst_g722_plc_enc_finalize(GObject *object) {
    GstG722PlcEnc *self = GST_G722_PLC_ENC(object);
    g722plc_encoder_free(self->encoder);
    self->encoder = NULL;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static gboolean gst_g722_plc_enc_start(GstAudioEncoder *enc) {
    GstG722PlcEnc *self = GST_G722_PLC_ENC(enc);
    if (self->encoder == NULL) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory for the encoder"), (NULL));
        return FALSE;
    }
    reset_encoder(self);
    return TRUE;
}

static gboolean gst_g722_plc_enc_set_format(GstAudioEncoder *enc, GstAudioInfo *info) {
    if (GST_AUDIO_INFO_FORMAT(info) != GST_AUDIO_FORMAT_S16LE || GST_AUDIO_INFO_RATE(info) != 16000 ||
        GST_AUDIO_INFO_CHANNELS(info) != 1)
        return FALSE;
    gst_audio_encoder_set_frame_samples_min(enc, G722_FRAME_SAMPLES);
    gst_audio_encoder_set_frame_samples_max(enc, G722_FRAME_SAMPLES);
    gst_audio_encoder_set_frame_max(enc, 1);
    /* A frame is complete only when its last sample has arrived. */
    gst_audio_encoder_set_latency(enc, FRAME_DURATION, FRAME_DURATION);
    GstCaps *caps = gst_caps_new_simple("audio/G722", "rate", G_TYPE_INT, 16000, "channels", G_TYPE_INT, 1, NULL);
    gboolean ok = gst_audio_encoder_set_output_format(enc, caps);
    gst_caps_unref(caps);
    return ok;
}

static GstFlowReturn gst_g722_plc_enc_handle_frame(GstAudioEncoder *enc, GstBuffer *buffer) {
    GstG722PlcEnc *self = GST_G722_PLC_ENC(enc);
    if (buffer == NULL) return GST_FLOW_OK;

    /* The samples are copied out of the buffer, which need not be aligned for 16-bit words,
     * and put in host order. */
    GstMapInfo in;
    if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
    gsize samples = MIN(in.size / sizeof(Word16), (gsize)G722_FRAME_SAMPLES);
    Word16 pcm[G722_FRAME_SAMPLES];
    memcpy(pcm, in.data, samples * sizeof(Word16));
    gst_buffer_unmap(buffer, &in);
#if G_BYTE_ORDER == G_BIG_ENDIAN
    for (gsize i = 0; i < samples; ++i) pcm[i] = (Word16)GUINT16_FROM_LE((guint16)pcm[i]);
#endif

    GstBuffer *out = gst_audio_encoder_allocate_output_buffer(enc, G722_FRAME_BYTES);
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return GST_FLOW_ERROR;
    }
    int status = g722plc_encode_frame(self->encoder, pcm, samples, map.data);
    gst_buffer_unmap(out, &map);
    if (status != G722_OK) {
        gst_buffer_unref(out);
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, (NULL), ("the encoder failed with status %d", status));
        return GST_FLOW_ERROR;
    }

    self->padded = samples < G722_FRAME_SAMPLES;
    if (self->padded)
        GST_DEBUG_OBJECT(self, "last frame padded with %" G_GSIZE_FORMAT " samples", G722_FRAME_SAMPLES - samples);
    GstFlowReturn ret = gst_audio_encoder_finish_frame(enc, out, (gint)samples);
    self->padded = FALSE;
    return ret;
}

/* The padded last frame decodes to a whole 10 ms. */
static GstFlowReturn gst_g722_plc_enc_pre_push(GstAudioEncoder *enc, GstBuffer **buffer) {
    GstG722PlcEnc *self = GST_G722_PLC_ENC(enc);
    if (self->padded) {
        *buffer = gst_buffer_make_writable(*buffer);
        GST_BUFFER_DURATION(*buffer) = FRAME_DURATION;
    }
    return GST_FLOW_OK;
}

static void gst_g722_plc_enc_flush(GstAudioEncoder *enc) { reset_encoder(GST_G722_PLC_ENC(enc)); }

static void gst_g722_plc_enc_class_init(GstG722PlcEncClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstAudioEncoderClass *enc_class = GST_AUDIO_ENCODER_CLASS(klass);

    object_class->finalize = gst_g722_plc_enc_finalize;

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "G.722 encoder", "Codec/Encoder/Audio",
                                          "Encodes 16 kHz speech into G.722 (64 kbit/s, 10 ms frames) "
                                          "bit-exactly with the g722 library",
                                          "g722 project");

    enc_class->start = GST_DEBUG_FUNCPTR(gst_g722_plc_enc_start);
    enc_class->set_format = GST_DEBUG_FUNCPTR(gst_g722_plc_enc_set_format);
    enc_class->handle_frame = GST_DEBUG_FUNCPTR(gst_g722_plc_enc_handle_frame);
    enc_class->pre_push = GST_DEBUG_FUNCPTR(gst_g722_plc_enc_pre_push);
    enc_class->flush = GST_DEBUG_FUNCPTR(gst_g722_plc_enc_flush);

    GST_DEBUG_CATEGORY_INIT(g722plcenc_debug, "g722plcenc", 0, "G.722 encoder");
}
