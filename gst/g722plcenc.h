// SPDX-License-Identifier: Apache-2.0
/* g722plcenc: G.722 encoder element built on the library. */
#ifndef GST_G722_PLC_ENC_H
#define GST_G722_PLC_ENC_H

#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_G722_PLC_ENC (gst_g722_plc_enc_get_type())
G_DECLARE_FINAL_TYPE(GstG722PlcEnc, gst_g722_plc_enc, GST, G722_PLC_ENC, GstAudioEncoder)

GST_ELEMENT_REGISTER_DECLARE(g722plcenc);

G_END_DECLS

#endif
