// SPDX-License-Identifier: Apache-2.0
#include "quality_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codec.h"
#include "command_support.h"
#include "json.h"

namespace g722cli {
namespace {

std::string db_text(double value) {
    if (std::isnan(value)) return "    n/a";
    if (std::isinf(value)) return value > 0 ? "    inf" : "   -inf";
    return printf_text("%7.2f", value) + " dB";
}

std::string json_quality(const Quality &q) {
    return JsonObject()
               .add("snr_db", json_number(q.snrDb))
               .add("segsnr_db", json_number(q.segSnrDb))
               .text();
}

std::string json_quality(const Quality &q, size_t frames) {
    return JsonObject()
               .add("frames", frames)
               .add("snr_db", json_number(q.snrDb))
               .add("segsnr_db", json_number(q.segSnrDb))
               .text();
}

double percent_lost(const Report &r) {
    return r.frames ? 100.0 * static_cast<double>(r.bursts.lost) / static_cast<double>(r.frames)
                    : 0.0;
}

}  // namespace

void BurstCounter::add(bool lost) {
    ++frames_;
    if (lost) {
        ++run_;
        ++stats_.lost;
        return;
    }
    if (run_ > 0) {
        ++stats_.bursts;
        ++stats_.histogram[run_];
        run_ = 0;
    }
}

g722loss::BurstStats BurstCounter::stats() const {
    g722loss::BurstStats stats = stats_;
    if (run_ > 0) {
        ++stats.bursts;
        ++stats.histogram[run_];
    }
    return stats;
}

RoundtripAnalysis::RoundtripAnalysis(int delay)
    : delay_(delay), lossFree_(delay), decoded_(delay) {}

void RoundtripAnalysis::add(const FrameView &frame) {
    samples_ += frame.count;
    bursts_.add(frame.lost);
    lossFree_.add_reference(frame.input, frame.count);
    lossFree_.add_output(frame.lossFree, frame.count);
    decoded_.add_reference(frame.input, frame.count);
    decoded_.add_output(frame.decoded, frame.count);
    // The concealment's cost, frame by frame against what the decoder would have made unharmed.
    if (frame.lost) {
        lostMeter_.add(frame.lossFree, frame.decoded, frame.count);
    } else if (previousLost_) {
        afterMeter_.add(frame.lossFree, frame.decoded, frame.count);
        ++afterFrames_;
    }
    previousLost_ = frame.lost;
}

void RoundtripAnalysis::finish(Report *report) {
    report->samples = samples_;
    report->frames = bursts_.frames();
    report->bursts = bursts_.stats();
    report->delay = delay_;
    report->lossFree = lossFree_.result();
    report->decoded = decoded_.result();
    report->lostFrames = lostMeter_.result();
    report->afterBurst = afterMeter_.result();
    report->afterBurstFrames = afterFrames_;
}

void analyse_roundtrip(const std::vector<int16_t> &input, const std::vector<int16_t> &lossFree,
                       const std::vector<int16_t> &decoded, const std::vector<uint8_t> &lost,
                       int delay, Report *report) {
    RoundtripAnalysis analysis(delay);
    const size_t length = std::min({input.size(), lossFree.size(), decoded.size()});
    for (size_t f = 0; f < lost.size(); ++f) {
        size_t start = f * kFrameSamples;
        FrameView frame;
        frame.index = f;
        frame.count = start < length ? std::min(kFrameSamples, length - start) : 0;
        frame.input = input.data() + std::min(start, input.size());
        frame.lossFree = lossFree.data() + std::min(start, lossFree.size());
        frame.decoded = decoded.data() + std::min(start, decoded.size());
        frame.lost = lost[f] != 0;
        analysis.add(frame);
    }
    analysis.finish(report);
    report->samples = input.size();
}

std::string format_text(const Report &r) {
    std::string out;
    char line[256];
    auto add = [&](const std::string &text) { out += text + "\n"; };
    add("input        " + r.input);
    if (!r.output.empty()) add("output       " + r.output);
    std::snprintf(line, sizeof line,
                  "duration     %.2f s (%zu samples at 16 kHz), %zu frames of 10 ms",
                  static_cast<double>(r.samples) / 16000.0, r.samples, r.frames);
    add(line);
    add("mode         " + std::to_string(r.kbps) + " kbit/s");
    if (r.lossSpec.empty()) {
        add("loss         none");
    } else {
        std::snprintf(line, sizeof line, "%zu of %zu frames lost (%.2f %%) in %zu bursts",
                      r.bursts.lost, r.frames, percent_lost(r), r.bursts.bursts);
        add("loss         " + r.lossSpec + ", seed " + std::to_string(r.seed) + ": " + line);
        std::string histogram;
        for (auto [length, count] : r.bursts.histogram)
            histogram += (histogram.empty() ? "" : ", ") + std::to_string(length) + ": " +
                         std::to_string(count);
        add("bursts       length: count  " +
            (histogram.empty() ? std::string("(none)") : histogram));
    }
    add("codec delay  " + std::to_string(r.delay) + " samples");
    add("                            SNR      seg. SNR");
    auto row = [&](const char *label, const Quality &q, const std::string &note) {
        std::snprintf(line, sizeof line, "%-22s %s  %s", label, db_text(q.snrDb).c_str(),
                      db_text(q.segSnrDb).c_str());
        add(line + note);
    };
    if (r.lossSpec.empty()) {
        row("decoded vs input", r.decoded, "");
    } else {
        row("decoded vs input", r.decoded, "");
        row("loss-free vs input", r.lossFree, "");
        if (r.bursts.lost > 0) {
            row("lost frames", r.lostFrames,
                "   (" + std::to_string(r.bursts.lost) + " frames, vs the loss-free decode)");
            row("frame after a burst", r.afterBurst,
                "   (" + std::to_string(r.afterBurstFrames) + " frames, vs the loss-free decode)");
        }
    }
    return out;
}

std::string format_json(const Report &r) {
    JsonObject histogram;
    for (auto [length, count] : r.bursts.histogram)
        histogram.add(std::to_string(length).c_str(), std::to_string(count));
    const std::string loss =
        JsonObject()
            .add("model", r.lossSpec.empty() ? std::string("null") : json_string(r.lossSpec))
            .add("seed", r.seed)
            .add("frames_lost", r.bursts.lost)
            .add("percent_lost", json_number(percent_lost(r)))
            .add("bursts", r.bursts.bursts)
            .add("burst_histogram", histogram.text())
            .text();
    return JsonObject(JsonObject::kDocument)
               .add("input", json_string(r.input))
               .add("output", json_string(r.output))
               .add("sample_rate", "16000")
               .add("samples", r.samples)
               .add("duration_s", json_number(static_cast<double>(r.samples) / 16000.0))
               .add("frames", r.frames)
               .add("mode_kbps", r.kbps)
               .add("loss", loss)
               .add("delay_samples", r.delay)
               .add("decoded", json_quality(r.decoded))
               .add("loss_free", json_quality(r.lossFree))
               .add("lost_frames", json_quality(r.lostFrames, r.bursts.lost))
               .add("after_burst", json_quality(r.afterBurst, r.afterBurstFrames))
               .text();
}

}  // namespace g722cli
