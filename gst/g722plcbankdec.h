// SPDX-License-Identifier: Apache-2.0
/* g722plcbankdec: many G.722 streams decoded through one channel bank into one interleaved
 * output, with the library's packet-loss concealment. */
#ifndef GST_G722_PLC_BANK_DEC_H
#define GST_G722_PLC_BANK_DEC_H

#include <gst/base/gstaggregator.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_G722_PLC_BANK_DEC_PAD (gst_g722_plc_bank_dec_pad_get_type())
G_DECLARE_FINAL_TYPE(GstG722PlcBankDecPad, gst_g722_plc_bank_dec_pad, GST, G722_PLC_BANK_DEC_PAD,
                     GstAggregatorPad)

#define GST_TYPE_G722_PLC_BANK_DEC (gst_g722_plc_bank_dec_get_type())
G_DECLARE_FINAL_TYPE(GstG722PlcBankDec, gst_g722_plc_bank_dec, GST, G722_PLC_BANK_DEC, GstAggregator)

GST_ELEMENT_REGISTER_DECLARE(g722plcbankdec);

G_END_DECLS

#endif
