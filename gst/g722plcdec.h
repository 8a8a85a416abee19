// SPDX-License-Identifier: Apache-2.0
/* g722plcdec: G.722 decoder element with the library's packet-loss concealment. */
#ifndef GST_G722_PLC_DEC_H
#define GST_G722_PLC_DEC_H

#include <gst/audio/gstaudiodecoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_G722_PLC_DEC (gst_g722_plc_dec_get_type())
G_DECLARE_FINAL_TYPE(GstG722PlcDec, gst_g722_plc_dec, GST, G722_PLC_DEC, GstAudioDecoder)

#define GST_TYPE_G722_PLC_MODE (gst_g722_plc_mode_get_type())
GType gst_g722_plc_mode_get_type(void);

GST_ELEMENT_REGISTER_DECLARE(g722plcdec);

G_END_DECLS

#endif
