// SPDX-License-Identifier: Apache-2.0
/* The g722plc plugin: g722plcenc, g722plcdec, g722plcbankdec and the type of raw .g722 files. */
#include <gst/gst.h>

#include "g722plcbankdec.h"
#include "g722plcdec.h"
#include "g722plcenc.h"

/* Raw .g722 files (the g722 tool's format) have no header to find them by: known by their
 * extension, as GStreamer knows other headerless formats, so that decodebin and playbin play
 * them. A type finder without a function is consulted by extension only. */
static GstStaticCaps g722_file_caps = GST_STATIC_CAPS("audio/G722, rate = (int) 16000, channels = (int) 1");

static gboolean plugin_init(GstPlugin *plugin) {
    gboolean ok = GST_ELEMENT_REGISTER(g722plcdec, plugin);
    ok &= GST_ELEMENT_REGISTER(g722plcenc, plugin);
    ok &= GST_ELEMENT_REGISTER(g722plcbankdec, plugin);
    ok &= gst_type_find_register(plugin, "audio/G722", GST_RANK_MARGINAL, NULL, "g722",
                                 gst_static_caps_get(&g722_file_caps), NULL, NULL);
    /* The factory lives as long as the registry, as element factories do (which
     * gst_element_register marks so for the leaks tracer). */
    GstPluginFeature *finder = gst_registry_lookup_feature(gst_registry_get(), "audio/G722");
    if (finder) {
        GST_OBJECT_FLAG_SET(finder, GST_OBJECT_FLAG_MAY_BE_LEAKED);
        gst_object_unref(finder);
    }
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
