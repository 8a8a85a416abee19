// SPDX-License-Identifier: Apache-2.0
#include "page.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "assets.h"
#include "json.h"

namespace g722report {
namespace {

using g722cli::json_number;

// A JSON string that may stand inside a <script> element.
std::string json_string(const std::string &text) { return g722cli::json_script_string(text); }

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The page as it is made, handed to the sink in pieces of about kPiece bytes, so that no
// whole copy of it is ever held: an hour's per-frame data and packets run to megabytes.
class PageWriter {
public:
    explicit PageWriter(const PageSink &sink) : sink_(sink) { text_.reserve(kPiece + 4096); }
    ~PageWriter() = default;
    PageWriter &operator+=(const std::string &text) { return put(text.data(), text.size()); }
    PageWriter &operator+=(const char *text) { return put(text, std::strlen(text)); }
    PageWriter &operator+=(char c) { return put(&c, 1); }
    // Base64 of bytes given in any number of calls, as base64() of them all at once.
    void base64(const void *data, size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) {
            carry_[carried_++] = p[i];
            if (carried_ == 3) {
                const uint32_t v = uint32_t(carry_[0]) << 16 | uint32_t(carry_[1]) << 8 | carry_[2];
                const char quad[4] = {kBase64[v >> 18], kBase64[(v >> 12) & 63],
                                      kBase64[(v >> 6) & 63], kBase64[v & 63]};
                put(quad, 4);
                carried_ = 0;
            }
        }
    }
    void base64_end() {
        if (carried_ == 0) return;
        const uint32_t v = uint32_t(carry_[0]) << 16 | (carried_ > 1 ? uint32_t(carry_[1]) << 8 : 0);
        const char quad[4] = {kBase64[v >> 18], kBase64[(v >> 12) & 63],
                              carried_ > 1 ? kBase64[(v >> 6) & 63] : '=', '='};
        put(quad, 4);
        carried_ = 0;
    }
    // Text appended here directly, then settled().
    std::string &text() { return text_; }
    void settled() {
        if (text_.size() >= kPiece) flush();
    }
    void flush() {
        if (!text_.empty()) sink_(text_.data(), text_.size());
        text_.clear();
    }
    PageWriter &put(const char *data, size_t size) {
        text_.append(data, size);
        settled();
        return *this;
    }

private:
    static constexpr size_t kPiece = 1 << 16;
    const PageSink &sink_;
    std::string text_;
    uint8_t carry_[3] = {};
    size_t carried_ = 0;
};

// Little-endian 16-bit values as a quoted base64 string.
void b64_int16(PageWriter &out, const int16_t *data, size_t count) {
    out += '"';
    uint8_t bytes[3 * 1024];
    for (size_t i = 0; i < count;) {
        size_t n = 0;
        for (; i < count && n + 2 <= sizeof bytes; ++i) {
            auto v = static_cast<uint16_t>(data[i]);
            bytes[n++] = static_cast<uint8_t>(v & 0xff);
            bytes[n++] = static_cast<uint8_t>(v >> 8);
        }
        out.base64(bytes, n);
    }
    out.base64_end();
    out += '"';
}

void b64_bytes(PageWriter &out, const std::vector<uint8_t> &v) {
    out += '"';
    out.base64(v.data(), v.size());
    out.base64_end();
    out += '"';
}

// Per-frame envelope as min, max pairs.
void b64_envelope(PageWriter &out, const std::vector<MinMax> &env) {
    out += '"';
    uint8_t bytes[3 * 1024];
    for (size_t i = 0; i < env.size();) {
        size_t n = 0;
        for (; i < env.size() && n + 4 <= sizeof bytes; ++i)
            for (int16_t x : {env[i].min, env[i].max}) {
                auto v = static_cast<uint16_t>(x);
                bytes[n++] = static_cast<uint8_t>(v & 0xff);
                bytes[n++] = static_cast<uint8_t>(v >> 8);
            }
        out.base64(bytes, n);
    }
    out.base64_end();
    out += '"';
}

std::string time_text(double seconds) {
    char text[32];
    long whole = static_cast<long>(seconds);
    if (seconds < 60.0)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// "1.25 s", without trailing zeros.
std::string printf_seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", t);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out + " s";
}

void page_data(const Collector &c, const PageInfo &info, PageWriter &j) {
    j += "{";
    j += "\"version\":1,\"sampleRate\":" + std::to_string(kSampleRate) +
         ",\"frameSamples\":" + std::to_string(kFrameSamples) +
         ",\"frames\":" + std::to_string(c.frames()) +
         ",\"samples\":" + std::to_string(c.samples()) + ",\"delay\":" + std::to_string(c.delay()) +
         ",\"specBins\":" + std::to_string(kSpecBins);
    j += ",\"title\":" + json_string(info.title);
    // A capture has the decoded signal only.
    const bool cap = info.capture;
    j += std::string(",\"capture\":") + (cap ? "true" : "false") + ",\"signals\":" +
         (cap ? "[\"concealed\"]" : "[\"input\",\"lossFree\",\"concealed\"]");
    j += ",\"histogram\":[";
    for (size_t i = 0; i < info.histogram.size(); ++i)
        j += std::string(i ? ",[" : "[") + std::to_string(info.histogram[i].first) + "," +
             std::to_string(info.histogram[i].second) + "]";
    j += "],\"bursts\":[";
    const auto &bursts = c.bursts();
    for (size_t i = 0; i < bursts.size(); ++i) {
        const Burst &b = bursts[i];
        j += std::string(i ? ",[" : "[") + std::to_string(b.start) + "," +
             std::to_string(b.length) + "," + (cap ? "null" : json_number(b.meanSegSnr, 2)) + "," +
             std::to_string(b.worstFrame) + "," + json_number(b.levelDb, 2) + "," +
             json_number(b.audibility, 2) + "]";
    }
    // The most audible first, as far as the table of worst bursts goes and beyond.
    constexpr size_t kRankedOnPage = 100;
    j += "],\"ranked\":[";
    for (size_t i = 0; i < std::min(c.ranked().size(), kRankedOnPage); ++i) {
        if (i) j += ',';
        j += std::to_string(c.ranked()[i]);
    }
    j += "],\"envelope\":{";
    if (!cap) {
        j += "\"input\":";
        b64_envelope(j, c.envelope(kInput));
        j += ",\"lossFree\":";
        b64_envelope(j, c.envelope(kLossFree));
        j += ",";
    }
    j += "\"concealed\":";
    b64_envelope(j, c.envelope(kConcealed));
    j += "}";
    j += ",\"segSnr\":";
    if (cap) j += "null";
    else b64_int16(j, c.seg_snr().data(), c.seg_snr().size());
    const Span &audio = c.audio();
    j += ",\"audio\":{\"frames\":" + std::to_string(audio.frames()) +
         ",\"samples\":" + std::to_string(audio.signal(kInput).size());
    if (!cap) {
        j += ",\"specInput\":";
        b64_bytes(j, audio.spectra[0]);
    }
    j += ",\"specConcealed\":";
    b64_bytes(j, audio.spectra[1]);
    j += "}";
    j += ",\"details\":[";
    for (size_t i = 0; i < c.details().size(); ++i) {
        const Span &s = c.details()[i];
        j += std::string(i ? ",{\"start\":" : "{\"start\":") + std::to_string(s.startFrame) +
             ",\"frames\":" + std::to_string(s.frames()) +
             ",\"burst\":" + std::to_string(c.detail_bursts()[i]);
        if (!cap) {
            j += ",\"input\":";
            b64_int16(j, s.signal(kInput).data(), s.signal(kInput).size());
            j += ",\"lossFree\":";
            b64_int16(j, s.signal(kLossFree).data(), s.signal(kLossFree).size());
            j += ",\"specInput\":";
            b64_bytes(j, s.spectra[0]);
        }
        j += ",\"concealed\":";
        b64_int16(j, s.signal(kConcealed).data(), s.signal(kConcealed).size());
        j += ",\"specConcealed\":";
        b64_bytes(j, s.spectra[1]);
        j += "}";
    }
    const Overview &o = c.overview();
    j += "],\"overview\":{\"hop\":" + std::to_string(o.hop) +
         ",\"columns\":" + std::to_string(o.columns);
    if (!cap) {
        j += ",\"input\":";
        b64_bytes(j, o.bytes[0]);
    }
    j += ",\"concealed\":";
    b64_bytes(j, o.bytes[1]);
    j += "}";
    j += ",\"packets\":";
    if (c.packet_count() == 0 && c.gaps().empty()) {
        j += "null";
    } else {
        j += "{\"events\":[";
        for (size_t i = 0; i < c.packet_count(); ++i) {
            if (i) j.text() += ',';
            c.append_packet_json(i, &j.text());
            j.settled();
        }
        j += "],\"gaps\":[";
        for (size_t i = 0; i < c.gaps().size(); ++i) {
            j += std::string(i ? ",[" : "[") + json_number(c.gaps()[i].startSeconds, 4) + "," +
                 json_number(c.gaps()[i].lengthSeconds, 4) + "]";
        }
        j += "]}";
    }
    j += "}";
}

const char *kSignalNames[kSignals] = {"input", "loss-free decode", "concealed decode"};
const char *kSignalIds[kSignals] = {"input", "lossfree", "concealed"};
const char *kCaptureNames[kSignals] = {"", "", "decoded (concealed)"};

}  // namespace

std::string html_escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

std::string base64(const void *data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *p = static_cast<const uint8_t *>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < size ? uint32_t(p[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<uint8_t> wav_bytes(const std::vector<int16_t> &samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xff));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return out;
}

std::string render_page(const Collector &c, const PageInfo &info) {
    std::string page;
    page.reserve(1 << 20);
    render_page(c, info, [&](const char *data, size_t size) { page.append(data, size); });
    return page;
}

void render_page(const Collector &c, const PageInfo &info, const PageSink &sink) {
    const double seconds = static_cast<double>(c.samples()) / kSampleRate;
    const Span &audio = c.audio();
    const double audioSeconds = static_cast<double>(audio.signal(kInput).size()) / kSampleRate;
    const bool cut = audio.signal(kInput).size() < c.samples();

    PageWriter h(sink);
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may be fetched: scripts, styles and media are all inline.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; "
         "media-src data: blob:\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    h += "<title>" + html_escape(info.title) + "</title>\n";
    h += "<style>\n" + std::string(kUplotCss) + "\n</style>\n";
    h += "<style>\n" + std::string(kPageCss) + "\n</style>\n</head>\n<body>\n";
    h += "<header><h1>" + html_escape(info.title) + "</h1><p id=\"lead\"></p></header>\n";

    // A capture shows the decoded signal alone: the one it has.
    const bool cap = info.capture;
    const int first = cap ? kConcealed : kInput;
    const char *const *names = cap ? kCaptureNames : kSignalNames;

    h += "<section id=\"summary\"><div class=\"figures\"><h2>Figures</h2>"
         "<table id=\"figures\"><tbody>\n";
    for (const auto &[label, value] : info.figures)
        h += "<tr><th>" + html_escape(label) + "</th><td>" + html_escape(value) + "</td></tr>\n";
    h += "</tbody></table>";
    if (!info.note.empty()) h += "<p class=\"note\" id=\"figures-note\">" + html_escape(info.note) + "</p>";
    h += "</div>\n<div class=\"hist\"><h2>Burst lengths</h2>"
         "<div id=\"histogram\"></div></div></section>\n";

    h += "<section id=\"packets\" hidden><h2>Packets</h2><div "
         "id=\"packet-chart\"></div><p class=\"note\">Each packet where its audio plays on the "
         "time axis below, at its arrival delay over the stream's fastest packet; the line is "
         "the RFC 3550 interarrival jitter. Grey: silence (the sender sent nothing).</p></section>\n";
    h += std::string("<section id=\"timeline\"><h2>") + (cap ? "Decoded signal" : "Signals") +
         "</h2>\n<div class=\"toolbar\">"
         "<button id=\"zoom-all\" title=\"whole signal (double click)\">all</button>"
         "<button id=\"zoom-out\" title=\"zoom out (wheel)\">&minus;</button>"
         "<button id=\"zoom-in\" title=\"zoom in (wheel, or drag across a chart)\">+</button>"
         "<button id=\"pan-left\" title=\"earlier (shift+wheel)\">&larr;</button>"
         "<button id=\"pan-right\" title=\"later (shift+wheel)\">&rarr;</button>"
         "<span id=\"range\"></span><span class=\"legend\"><span class=\"swatch lost\"></span>" +
         (cap ? "concealed frames" : "lost frames") +
         " <span class=\"swatch after\"></span>first frame after a burst "
         "(click a burst for its detail)</span></div>\n";
    for (int s = first; s < kSignals; ++s)
        h += "<div class=\"chart wave\" id=\"wave-" + std::string(kSignalIds[s]) +
             "\" data-label=\"" + names[s] + "\"></div>\n";
    if (!cap)
        h += "<div class=\"spectrogram\" id=\"spectrogram-input\"><span class=\"label\">input spectrogram, 0 to "
             "8 kHz</span><canvas></canvas></div>\n";
    h += std::string("<div class=\"spectrogram\" id=\"spectrogram-concealed\"><span class=\"label\">") +
         (cap ? "decoded signal spectrogram, 0 to 8 kHz" : "concealed decode spectrogram") +
         "</span><canvas></canvas></div>\n";
    if (!cap)
        h += "<div class=\"chart\" id=\"segsnr\" data-label=\"segmental SNR of the concealed vs "
             "the loss-free decode (dB)\"></div>\n";
    h += "<p class=\"note\">";
    if (!cap)
        h += "The input is drawn " + std::to_string(c.delay()) +
             " samples later (the codec delay) so that it lines up with the decodes. ";
    h += "Zoomed out, each signal is drawn as its minimum and maximum per interval; full samples "
         "are kept for the first " +
         time_text(audioSeconds) + " and for a few seconds around the most audible bursts anywhere.</p>\n";
    h += "</section>\n";

    h += "<section id=\"detail\"><h2>Burst detail <span id=\"detail-title\"></span></h2>"
         "<div class=\"toolbar\" id=\"detail-play\" hidden>listen around the burst: ";
    if (!cap)
        h += "<button data-signal=\"input\">input</button><button data-signal=\"lossfree\">"
             "loss-free</button>";
    h += std::string("<button data-signal=\"concealed\">") + (cap ? "decoded" : "concealed") +
         "</button></div><div id=\"detail-chart\"></div><p class=\"note\" id=\"detail-note\">"
         "</p></section>\n";
    h += std::string("<section id=\"worst\"><h2>Worst bursts</h2><p class=\"note\">By how audible "
                     "the loss is: its length weighted by the level of the ") +
         (cap ? "decoded signal just before and after it" : "loss-free decode over it and around it") +
         " (quieter than " + json_number(kQuietDb, 2) + " dBFS counts as that; ties go to the longer). "
         "Click a row; &#9654; plays the clip kept around it.</p>"
         "<table id=\"worst-bursts\"><thead><tr><th>#</th><th>start</th><th>frames</th>"
         "<th>level around</th><th>weight</th>" +
         (cap ? std::string() : "<th>mean seg. SNR</th><th>worst frame</th>") +
         "<th>clip</th></tr></thead><tbody></tbody></table></section>\n";

    h += "<section id=\"listen\"><h2>Listen</h2>\n";
    for (int s = first; s < kSignals; ++s) {
        std::vector<uint8_t> wav = wav_bytes(audio.signal(static_cast<Signal>(s)));
        h += "<div class=\"player\"><span>" + std::string(names[s]) +
             "</span><audio controls preload=\"metadata\" id=\"audio-" + kSignalIds[s] +
             "\" src=\"data:audio/wav;base64,";
        h.base64(wav.data(), wav.size());
        h.base64_end();
        h += "\"></audio></div>\n";
    }
    const char *which = cap ? "" : " of each signal";
    h += "<p class=\"note\" id=\"audio-note\">";
    if (cut)
        h += "Embedded: the first " + time_text(audioSeconds) + " of " + time_text(seconds) +
             which + "; the rest is cut" +
             (info.fullAudio.empty()
                  ? std::string(".")
                  : " (the whole decoded signal is in " + html_escape(info.fullAudio) + ").");
    else
        h += "Embedded: the whole " + time_text(seconds) + which + ".";
    h += "</p></section>\n";

    h += "<footer>Made by g722. Opens from disk with no network.</footer>\n";
    h += "<script type=\"application/json\" id=\"g722-data\">";
    page_data(c, info, h);
    h += "</script>\n";
    h += "<script>\n" + std::string(kUplotJs) + "\n</script>\n";
    h += "<script>\n" + std::string(kPageJs) + "\n</script>\n</body>\n</html>\n";
    h.flush();
}

std::string waveform_svg(const Collector &c, bool capture) {
    constexpr int kWidth = 1600, kRow = 180, kGap = 24, kLeft = 16;
    constexpr size_t kColumns = 1600;
    const size_t frames = c.frames();
    const int first = capture ? kConcealed : kInput, rows = kSignals - first;
    const int height = rows * (kRow + kGap) + kGap + 12;
    std::string s;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"13\">\n",
                  kWidth + 2 * kLeft, height, kWidth + 2 * kLeft, height);
    s += buf;
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    const size_t columns = std::min<size_t>(kColumns, frames);
    const double perColumn =
        columns ? static_cast<double>(frames) / static_cast<double>(columns) : 1.0;
    auto x_of = [&](double frame) {
        return kLeft + (frames ? frame * kWidth / static_cast<double>(frames) : 0.0);
    };
    int peak = 1;
    for (int k = first; k < kSignals; ++k)
        for (const MinMax &m : c.envelope(static_cast<Signal>(k)))
            peak = std::max({peak, std::abs(int(m.min)), std::abs(int(m.max))});
    for (int k = first; k < kSignals; ++k) {
        const int top = kGap + (k - first) * (kRow + kGap);
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\">%s</text>\n", kLeft, top - 6,
                      (capture ? kCaptureNames : kSignalNames)[k]);
        s += buf;
        for (const Burst &b : c.bursts()) {
            std::snprintf(buf, sizeof buf,
                          "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
                          "fill=\"#e0454540\"/>\n",
                          x_of(static_cast<double>(b.start)), top,
                          std::max(0.5, x_of(static_cast<double>(b.start + b.length)) -
                                            x_of(static_cast<double>(b.start))),
                          kRow);
            s += buf;
        }
        // Minimum and maximum per column, as one closed outline.
        const auto &env = c.envelope(static_cast<Signal>(k));
        std::string upper, lower;
        for (size_t col = 0; col < columns; ++col) {
            size_t f0 = static_cast<size_t>(static_cast<double>(col) * perColumn);
            size_t f1 =
                std::max(f0 + 1, static_cast<size_t>(static_cast<double>(col + 1) * perColumn));
            int lo = 0, hi = 0;
            for (size_t f = f0; f < std::min(f1, frames); ++f) {
                lo = std::min(lo, int(env[f].min));
                hi = std::max(hi, int(env[f].max));
            }
            // Each column is a step from its first frame to its last.
            double mid = top + kRow / 2.0, scale = kRow / 2.0 / peak;
            for (size_t f : {f0, std::min(f1, frames)}) {
                double x = x_of(static_cast<double>(f));
                std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", upper.empty() ? "" : " ", x,
                              mid - hi * scale);
                upper += buf;
                std::snprintf(buf, sizeof buf, " %.1f,%.1f", x, mid - lo * scale);
                lower.insert(0, buf);
            }
        }
        if (!upper.empty())
            s += "<polygon fill=\"#2a6fdb\" stroke=\"#2a6fdb\" stroke-width=\"0.6\" points=\"" +
                 upper + lower + "\"/>\n";
    }
    // Time axis: at most a dozen ticks at a round step.
    const double seconds = static_cast<double>(c.samples()) / kSampleRate;
    const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,   2,   5,
                            10,   20,   30,   60,  120, 300, 600, 1200};
    double step = 1800;
    for (double candidate : steps)
        if (seconds / candidate <= 12) {
            step = candidate;
            break;
        }
    const int axis = rows * (kRow + kGap) + 4;
    for (int i = 0; i * step <= seconds + 1e-9; ++i) {
        double t = i * step;
        double x = x_of(t * kSampleRate / static_cast<double>(kFrameSamples));
        std::string label = t >= 60 ? time_text(t) : printf_seconds(t);
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#888\"/>"
                      "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
                      x, axis - 4, x, axis + 2, x, axis + 16, label.c_str());
        s += buf;
    }
    s += "</svg>\n";
    return s;
}

namespace {

// The page's colour map (dark blue through teal to yellow), one RGB triple per byte value.
void colour(uint8_t v, uint8_t rgb[3]) {
    static const double stops[5][3] = {
        {13, 8, 35}, {59, 47, 138}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    double t = v / 255.0 * 4.0;
    int i = std::min(3, static_cast<int>(t));
    double f = t - i;
    for (int k = 0; k < 3; ++k)
        rgb[k] =
            static_cast<uint8_t>(std::lround(stops[i][k] + f * (stops[i + 1][k] - stops[i][k])));
}

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

std::vector<uint8_t> spectrogram_png(const Collector &c, int which) {
    const Overview &o = c.overview();
    const size_t width = std::max<size_t>(o.columns, 1), height = kSpecBins;
    std::vector<uint8_t> rgb(width * height * 3, 0);
    for (size_t x = 0; x < o.columns; ++x)
        for (size_t y = 0; y < height; ++y)
            colour(o.bytes[which][x * kSpecBins + (height - 1 - y)], &rgb[(y * width + x) * 3]);

    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
    if (!pngInfo) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("PNG: out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pngInfo);
        throw std::runtime_error("PNG: encoding failed");
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, pngInfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pngInfo);
    for (size_t y = 0; y < height; ++y) png_write_row(png, &rgb[y * width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &pngInfo);
    return out;
}

}  // namespace g722report
