// SPDX-License-Identifier: Apache-2.0
/* The g722plc plugin: g722plcenc and g722plcdec. */
#include <gst/gst.h>

#include "g722plcdec.h"
#include "g722plcenc.h"

static gboolean plugin_init(GstPlugin *plugin) {
    gboolean ok = GST_ELEMENT_REGISTER(g722plcdec, plugin);
    ok &= GST_ELEMENT_REGISTER(g722plcenc, plugin);
    return ok;
}

/* The source module that gst-inspect-1.0 shows. */
#define PACKAGE "g722"

/* The macro leaves the descriptor's padding to zero initialisation. */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, g722plc,
                  "G.722 encoder and decoder with packet-loss concealment, bit-exact with the g722 library",
                  plugin_init, G722_GST_VERSION, "Apache 2.0", "g722", "none")
