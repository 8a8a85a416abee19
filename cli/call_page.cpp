// SPDX-License-Identifier: Apache-2.0
#include "call_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "page.h"

namespace g722cli {
namespace {

// Text from the capture (party names, Call-ID) goes into the page escaped.
std::string html(const std::string &text) { return g722report::html_escape(text); }

std::string num(double value, const char *format = "%.2f") {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

constexpr double kWidth = 1000, kLeft = 70, kRowHeight = 70, kWaveHeight = 90;
const char *const kSideNames[2] = {"to caller (callee's media)", "to callee (caller's media)"};

}  // namespace

void CallPage::add_stream(int side, const g722rtp::Playout &playout, size_t offset) {
    Side &s = sides_[side];
    const double start = static_cast<double>(offset) / 16000.0;
    for (const g722rtp::TimelineEvent &e : playout.events)
        s.marks.push_back({start + static_cast<double>(e.tick) / 8000.0, e.jitterMs, static_cast<uint8_t>(e.kind)});
    for (auto [at, length] : playout.concealed) {
        s.concealed.emplace_back(start + static_cast<double>(at) / 8000.0, static_cast<double>(length) / 8000.0);
        s.concealedSamples.emplace_back(offset + 2 * static_cast<size_t>(at), 2 * static_cast<size_t>(length));
    }
    s.reports.push_back(playout.report);
}

void CallPage::add_event(int side, size_t offset, const g722rtp::TimelineEvent &e) {
    const double start = static_cast<double>(offset) / 16000.0;
    sides_[side].marks.push_back({start + static_cast<double>(e.tick) / 8000.0, e.jitterMs, static_cast<uint8_t>(e.kind)});
}

// The frames see each run as it comes; the page's list has them joined as the playout has.
void CallPage::add_concealed(int side, size_t offset, int64_t at, int64_t length) {
    Side &s = sides_[side];
    s.concealedSamples.emplace_back(offset + 2 * static_cast<size_t>(at), 2 * static_cast<size_t>(length));
    if (s.run.second > 0 && s.runOffset == offset && s.run.first + s.run.second == at) {
        s.run.second += length;
        return;
    }
    close_run(s);
    s.run = {at, length};
    s.runOffset = offset;
}

void CallPage::close_run(Side &s) {
    if (s.run.second > 0) {
        const double start = static_cast<double>(s.runOffset) / 16000.0;
        s.concealed.emplace_back(start + static_cast<double>(s.run.first) / 8000.0,
                                 static_cast<double>(s.run.second) / 8000.0);
    }
    s.run = {0, 0};
}

void CallPage::end_stream(int side, const g722rtp::StreamReport &report) {
    close_run(sides_[side]);
    sides_[side].reports.push_back(report);
}

void CallPage::push_frame(Side &s, size_t count) {
    const size_t f0 = s.fed, f1 = s.fed + count;
    const auto &runs = s.concealedSamples;
    while (s.cursor < runs.size() && runs[s.cursor].first + runs[s.cursor].second <= f0) ++s.cursor;
    const bool lost = s.cursor < runs.size() && runs[s.cursor].first < f1;
    s.clips->add_frame(s.frame, s.frame, s.frame, count, lost);
    s.fed = f1;
    s.fill = 0;
}

void CallPage::feed(Side &s, const int16_t *pcm, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        s.frame[s.fill++] = pcm ? pcm[n] : int16_t{0};
        if (s.fill == g722report::kFrameSamples) push_frame(s, s.fill);
    }
}

void CallPage::add_samples(int side, size_t at, const int16_t *pcm, size_t count) {
    Side &s = sides_[side];
    if (!s.clips) {
        g722report::CollectorLimits limits;
        limits.audioSeconds = 0;  // the whole call is in the file next to the page
        limits.detailBursts = kClipBursts;
        limits.contextFrames = kClipContext;
        s.clips = std::make_unique<g722report::Collector>(0, limits);
    }
    const size_t position = s.fed + s.fill;
    if (at > position) feed(s, nullptr, at - position);  // silence: the side sent nothing
    const size_t skip = std::min(count, position > at ? position - at : 0);  // overlap: kept once
    feed(s, pcm + skip, count - skip);
    auto &blocks = s.blocks;
    for (size_t n = 0; n < count; ++n) {
        const size_t block = (at + n) / kBlock;
        if (blocks.size() <= block) blocks.resize(block + 1, {0, 0});
        blocks[block].first = std::min(blocks[block].first, pcm[n]);
        blocks[block].second = std::max(blocks[block].second, pcm[n]);
    }
}

std::string CallPage::render(const g722calls::Call &call, size_t number, int64_t origin, size_t length,
                             const std::vector<std::string> &audio, const std::string &input) {
    for (Side &s : sides_)
        if (s.clips) {
            if (s.fill) push_frame(s, s.fill);
            s.clips->finish();
        }
    // The axis: the audio, widened to the signalling events before or after it.
    double from = 0, to = static_cast<double>(length) / 16000.0;
    for (const g722calls::CallEvent &e : call.events) {
        const double t = static_cast<double>(e.timeNs - origin) / 1e9;
        from = std::min(from, t), to = std::max(to, t);
    }
    if (to <= from) to = from + 1;
    const double scale = (kWidth - kLeft - 40) / (to - from);
    auto x = [&](double t) { return num(kLeft + (t - from) * scale); };

    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>call " +
                       std::to_string(number) + " - " + html(input) + "</title>\n<style>"
                       "body{font-family:sans-serif;margin:1.5em;max-width:1040px}"
                       "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left}"
                       "svg text{font-size:11px}</style></head><body>\n";
    page += "<h1>Call " + std::to_string(number) + "</h1>\n<p>" +
            html(call.signalled ? "Call-ID " + call.callId : std::string("no signalling: paired by addresses")) +
            "<br>" + html(call.from) + " &rarr; " + html(call.to) + "<br>capture " + html(input) + "</p>\n";

    // Figures per side.
    page += "<table><tr><th>leg</th><th>streams</th><th>packets</th><th>lost</th><th>late</th>"
            "<th>jitter mean / max</th><th>concealed frames</th></tr>\n";
    for (int side = 0; side < 2; ++side) {
        size_t packets = 0, expected = 0, late = 0, frames = 0, concealed = 0;
        int64_t lost = 0;
        double jitter = 0, maxJitter = 0;
        for (const g722rtp::StreamReport &r : sides_[side].reports) {
            packets += r.packets, expected += r.expected, lost += r.lost, late += r.late;
            frames += r.frames, concealed += r.concealedFrames;
            jitter += r.meanJitterMs * static_cast<double>(r.packets);
            maxJitter = std::max(maxJitter, r.maxJitterMs);
        }
        page += "<tr><td>" + std::string(kSideNames[side]) + "</td><td>" +
                std::to_string(sides_[side].reports.size()) + "</td><td>" + std::to_string(packets) +
                "</td><td>" + std::to_string(lost) + " (" +
                num(expected ? 100.0 * static_cast<double>(lost) / static_cast<double>(expected) : 0.0) +
                " %)</td><td>" + std::to_string(late) + "</td><td>" +
                num(packets ? jitter / static_cast<double>(packets) : 0.0) + " / " + num(maxJitter) +
                " ms</td><td>" + std::to_string(concealed) + " of " + std::to_string(frames) + "</td></tr>\n";
    }
    page += "</table>\n";

    // Timelines: per side a row of packets (played grey, late orange, lost red), concealed
    // frames shaded, the jitter as a line; the signalling as marks across both rows.
    const double top = 36, height = top + 2 * kRowHeight + 2 * kWaveHeight + 40;
    page += "<h2>Timeline</h2>\n<svg id=\"timeline\" width=\"" + num(kWidth, "%.0f") + "\" height=\"" +
            num(height, "%.0f") + "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (int side = 0; side < 2; ++side) {
        const Side &s = sides_[side];
        const double y0 = top + side * kRowHeight;
        page += "<g class=\"leg\" data-side=\"" + std::string(side ? "callee" : "caller") + "\">";
        page += "<text x=\"2\" y=\"" + num(y0 + 14) + "\">" + (side ? "to callee" : "to caller") + "</text>";
        page += "<line x1=\"" + num(kLeft) + "\" x2=\"" + num(kWidth - 40) + "\" y1=\"" + num(y0 + kRowHeight - 5) +
                "\" y2=\"" + num(y0 + kRowHeight - 5) + "\" stroke=\"#ccc\"/>";
        for (auto [at, len] : s.concealed)
            page += "<rect class=\"concealed\" x=\"" + x(at) + "\" y=\"" + num(y0) + "\" width=\"" +
                    num(std::max(1.0, len * scale)) + "\" height=\"" + num(kRowHeight - 5) +
                    "\" fill=\"#fdd\"/>";
        double maxJitter = 1;
        for (const Mark &m : s.marks) maxJitter = std::max(maxJitter, m.jitterMs);
        // The jitter line: the largest value per pixel column.
        std::vector<double> columnJitter(static_cast<size_t>(kWidth), -1.0);
        for (const Mark &m : s.marks) {
            if (m.kind == g722rtp::TimelineEvent::kPlayed) {
                const auto c = static_cast<size_t>(std::clamp((m.seconds - from) * scale, 0.0, kWidth - 1));
                columnJitter[c] = std::max(columnJitter[c], m.jitterMs);
                continue;
            }
            const bool lost = m.kind == g722rtp::TimelineEvent::kLost;
            page += std::string("<line class=\"") + (lost ? "lost" : "late") + "\" x1=\"" + x(m.seconds) +
                    "\" x2=\"" + x(m.seconds) + "\" y1=\"" + num(y0 + 18) + "\" y2=\"" +
                    num(y0 + kRowHeight - 5) + "\" stroke=\"" + (lost ? "#d00" : "#e80") + "\"/>";
        }
        std::string line;
        for (size_t c = 0; c < columnJitter.size(); ++c) {
            if (columnJitter[c] < 0) continue;
            line += line.empty() ? 'M' : 'L';
            line += num(kLeft + static_cast<double>(c));
            line += ',';
            line += num(y0 + kRowHeight - 5 - (kRowHeight - 20) * columnJitter[c] / maxJitter);
        }
        if (!line.empty())
            page += "<path class=\"jitter\" d=\"" + line + "\" fill=\"none\" stroke=\"#36c\" stroke-width=\"0.7\"/>";
        page += "<text x=\"" + num(kWidth - 150) + "\" y=\"" + num(y0 + 14) + "\" fill=\"#36c\">jitter up to " +
                num(maxJitter) + " ms</text></g>\n";
    }
    // Waveforms, one per side, as the min/max of each column.
    const double waveTop = top + 2 * kRowHeight + 10;
    const size_t columns = static_cast<size_t>(kWidth - kLeft - 40);
    for (int side = 0; side < 2; ++side) {
        const auto &blocks = sides_[side].blocks;
        const double mid = waveTop + side * kWaveHeight + kWaveHeight / 2;
        page += "<text x=\"2\" y=\"" + num(mid) + "\">" + (side ? "right" : "left") + "</text>";
        std::string d;
        for (size_t c = 0; c < columns && !blocks.empty(); ++c) {
            const double t0 = from + static_cast<double>(c) / scale, t1 = from + static_cast<double>(c + 1) / scale;
            if (t1 <= 0) continue;
            const auto b0 = static_cast<size_t>(std::max(0.0, t0) * 16000.0 / kBlock);
            const auto b1 = std::min(blocks.size(), static_cast<size_t>(t1 * 16000.0 / kBlock) + 1);
            int lo = 0, hi = 0;
            for (size_t b = b0; b < b1; ++b) lo = std::min<int>(lo, blocks[b].first), hi = std::max<int>(hi, blocks[b].second);
            if (lo == hi) continue;
            const double px = kLeft + static_cast<double>(c);
            d += 'M';
            d += num(px);
            d += ',';
            d += num(mid - hi / 32768.0 * kWaveHeight / 2);
            d += 'V';
            d += num(mid - lo / 32768.0 * kWaveHeight / 2);
        }
        page += "<path class=\"wave\" d=\"" + d + "\" stroke=\"#444\" stroke-width=\"1\"/>\n";
    }
    // Signalling marks and the axis.
    for (size_t i = 0; i < call.events.size(); ++i) {
        const g722calls::CallEvent &e = call.events[i];
        const double t = static_cast<double>(e.timeNs - origin) / 1e9;
        const double labelY = top - 8 - static_cast<double>(i % 3) * 10;  // staggered: events close together
        page += "<g class=\"sip\"><line x1=\"" + x(t) + "\" x2=\"" + x(t) + "\" y1=\"" + num(top - 5) +
                "\" y2=\"" + num(waveTop + 2 * kWaveHeight) + "\" stroke=\"#090\" stroke-dasharray=\"3,3\"/>"
                "<text x=\"" + x(t) + "\" y=\"" + num(labelY) + "\" fill=\"#090\">" +
                html(g722calls::event_name(e.kind)) + "</text></g>\n";
    }
    const double axisY = waveTop + 2 * kWaveHeight + 15;
    for (int k = 0; k <= 10; ++k) {
        const double t = from + (to - from) * k / 10.0;
        page += "<text x=\"" + x(t) + "\" y=\"" + num(axisY) + "\" text-anchor=\"middle\">" + num(t, "%.1f") + " s</text>";
    }
    page += "\n</svg>\n<p>Time from the call's first RTP packet. Blue: the jitter after the played "
            "packets; red: lost; orange: late for the jitter buffer; shaded: concealed frames; green: "
            "signalling.</p>\n";
    page += "<h2>Worst bursts</h2>\n<p>Per leg, clips around its most audible bursts anywhere in the call: "
            "the loss weighted by the level of the decoded signal just before and after it (quieter "
            "than " + num(g722report::kQuietDb, "%.0f") + " dBFS counts as that; ties go to the longer).</p>\n";
    for (int side = 0; side < 2; ++side) page += clips_html(side);
    page += "<h2>Listen</h2>\n";
    for (const std::string &file : audio)
        page += "<p>" + html(std::filesystem::path(file).filename().string()) +
                "<br><audio controls preload=\"none\" src=\"" + html(file) + "\"></audio></p>\n";
    return page + "</body></html>\n";
}

std::string CallPage::clips_html(int side) const {
    const Side &s = sides_[side];
    std::string h = "<h3>" + std::string(kSideNames[side]) + "</h3>\n";
    const g722report::Collector *c = s.clips.get();
    if (!c || c->details().empty()) return h + "<p>No concealed frames.</p>\n";
    h += "<table class=\"clips\"><tr><th>#</th><th>burst at</th><th>length</th><th>level around</th>"
         "<th>weight</th><th>clip</th></tr>\n";
    size_t rank = 0;
    for (size_t b : c->ranked()) {
        ++rank;
        const auto kept = std::find(c->detail_bursts().begin(), c->detail_bursts().end(), b);
        if (kept == c->detail_bursts().end()) continue;
        const g722report::Span &span = c->details()[static_cast<size_t>(kept - c->detail_bursts().begin())];
        const g722report::Burst &burst = c->bursts()[b];
        const std::vector<uint8_t> wav = g722report::wav_bytes(span.samples[g722report::kConcealed]);
        const double at = static_cast<double>(burst.start) * 0.01;
        h += "<tr class=\"clip\" data-side=\"" + std::string(side ? "callee" : "caller") + "\" data-burst-s=\"" +
             num(at, "%.2f") + "\" data-clip-s=\"" + num(static_cast<double>(span.startFrame) * 0.01, "%.2f") +
             "\"><td>" + std::to_string(rank) + "</td><td>" + num(at, "%.2f") + " s</td><td>" +
             std::to_string(burst.length * 10) + " ms</td><td>" + num(burst.levelDb, "%.1f") +
             " dBFS</td><td>" + num(burst.audibility, "%.1f") +
             " dB</td><td><audio controls preload=\"none\" src=\"data:audio/wav;base64," +
             g722report::base64(wav.data(), wav.size()) + "\"></audio></td></tr>\n";
    }
    return h + "</table>\n";
}

}  // namespace g722cli
