// SPDX-License-Identifier: Apache-2.0
#include "g722plc_segment.h"

#define BYTE_DURATION (125 * GST_USECOND) /* one code byte: one sample pair at 16 kHz */

guint64 g722plc_bytes_to_time(guint64 bytes) {
    return bytes == (guint64)-1 ? GST_CLOCK_TIME_NONE : bytes * BYTE_DURATION;
}

GstEvent *g722plc_segment_in_time(GstEvent *event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return event;
    const GstSegment *in;
    gst_event_parse_segment(event, &in);
    if (in->format != GST_FORMAT_BYTES) return event;
    /* Converted whole: also its duration, which is the file's size in bytes. */
    GstSegment seg;
    gst_segment_init(&seg, GST_FORMAT_TIME);
    seg.flags = in->flags;
    seg.rate = in->rate;
    seg.applied_rate = in->applied_rate;
    seg.start = g722plc_bytes_to_time(in->start);
    seg.stop = g722plc_bytes_to_time(in->stop);
    seg.time = g722plc_bytes_to_time(in->time);
    seg.position = seg.start;
    seg.base = g722plc_bytes_to_time(in->base);
    seg.duration = g722plc_bytes_to_time(in->duration);
    GstEvent *converted = gst_event_new_segment(&seg);
    gst_event_set_seqnum(converted, gst_event_get_seqnum(event));
    gst_event_unref(event);
    return converted;
}
