// SPDX-License-Identifier: Apache-2.0
// The self-contained HTML page of a round trip (or a capture), and the stand-alone pictures.
#ifndef G722_REPORT_PAGE_H
#define G722_REPORT_PAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "collector.h"

namespace g722report {

struct PageInfo {
    std::string title;  // e.g. "speech.wav through G.722 at 64 kbit/s"
    std::vector<std::pair<std::string, std::string>> figures;  // the text report's figures
    std::vector<std::pair<size_t, size_t>> histogram;          // burst length, count
    std::string fullAudio;  // where the whole decoded signal is, named when the audio is cut
    // A capture: the collector was given the decoded signal for all three, and the page shows
    // it alone (no input, no loss-free decode, no segmental SNR); bursts rank by length.
    bool capture = false;
    std::string note;  // a paragraph under the figures, e.g. what is compared and what not
};

// The page: HTML with the chart library, its own script and the data inline. The collector
// must be finished.
std::string render_page(const Collector &collector, const PageInfo &info);
// The same page handed to sink in pieces as it is made (an hour's page runs to megabytes).
using PageSink = std::function<void(const char *data, size_t size)>;
void render_page(const Collector &collector, const PageInfo &info, const PageSink &sink);

// Text for the page's HTML, in text or in a double-quoted attribute (titles, names from inputs
// and captures): & < > " escaped and control bytes shown as "?".
std::string html_escape(const std::string &text);

// Waveforms of the three signals (of the decoded one alone for a capture) with the lost frames
// shaded, as SVG.
std::string waveform_svg(const Collector &collector, bool capture = false);

// Spectrogram overview of the input (which = 0) or the concealed decode (1), as PNG.
std::vector<uint8_t> spectrogram_png(const Collector &collector, int which);

// Base64 of bytes, as in data URIs.
std::string base64(const void *data, size_t size);

// A 16-bit mono WAV file of 16 kHz samples.
std::vector<uint8_t> wav_bytes(const std::vector<int16_t> &samples);

}  // namespace g722report

#endif
