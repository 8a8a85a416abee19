// SPDX-License-Identifier: Apache-2.0
/* Coded time for the decoders: a raw file's byte segment (from filesrc) in time, at the fixed
 * rate of every mode (8000 bytes/s). */
#ifndef G722PLC_SEGMENT_H
#define G722PLC_SEGMENT_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* A byte position of a coded stream in time; -1 (none) stays none. */
guint64 g722plc_bytes_to_time(guint64 bytes);
/* A SEGMENT event in bytes replaced (the reference taken) by the same segment in time, with
 * the same seqnum; any other event is returned as it is. */
GstEvent *g722plc_segment_in_time(GstEvent *event);

G_END_DECLS

#endif
