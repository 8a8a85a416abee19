// SPDX-License-Identifier: Apache-2.0
#include "capture_page.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "command_support.h"

namespace g722cli {
namespace {

constexpr double kTicksPerSecond = 8000.0;

// The rows of the per-stream report.
void stream_rows(const g722rtp::StreamReport &r,
                 std::vector<std::pair<std::string, std::string>> *rows) {
    rows->emplace_back("stream", r.key.source.text() + " -> " + r.key.destination.text() +
                                     printf_text(", SSRC 0x%08X, payload type %d", r.key.ssrc,
                                                 r.payloadType));
    rows->emplace_back("packets", printf_text("%zu (%zu of the payload type), expected %zu",
                                              r.packets, r.audioPackets, r.expected));
    rows->emplace_back("lost", printf_text("%lld (%.2f %%)", static_cast<long long>(r.lost), r.lost_percent()));
    rows->emplace_back("duplicates, reordered",
                       printf_text("%zu, %zu", r.duplicates, r.reordered));
    rows->emplace_back("late at the jitter buffer", std::to_string(r.late));
    if (r.headerOnly)
        rows->emplace_back("cut off by the capture",
                           printf_text("%zu packets, %llu payload bytes (concealed)", r.headerOnly,
                                       static_cast<unsigned long long>(r.cutBytes)));
    if (r.outOfSequence)
        rows->emplace_back("ignored", printf_text("%zu packets out of sequence", r.outOfSequence));
    rows->emplace_back("max delta", printf_text("%.2f ms", r.maxDeltaMs));
    rows->emplace_back("jitter (RFC 3550)",
                       printf_text("mean %.2f ms, max %.2f ms", r.meanJitterMs, r.maxJitterMs));
    rows->emplace_back("sender's clock",
                       printf_text("%d Hz, found by %s%s", r.clock.rate,
                                   g722rtp::clock_how_name(r.clock.how),
                                   r.clock.rate == 16000 ? " (timestamps halved to 8000 Hz)" : ""));
    rows->emplace_back("drift", printf_text("%+.2f ms (%+.1f ppm), max skew %.2f ms", r.driftMs,
                                            r.driftPpm, r.maxSkewMs));
    rows->emplace_back("played", printf_text("%.3f s (%zu samples at 16 kHz, %.3f s of it "
                                             "silence), %zu segment%s",
                                             r.seconds(), r.samples,
                                             static_cast<double>(r.silenceSamples) / 16000.0,
                                             r.segments, r.segments == 1 ? "" : "s"));
    rows->emplace_back("concealed", printf_text("%zu of %zu frames of 10 ms given to the decoder",
                                                r.concealedFrames, r.frames));
}

}  // namespace

void CapturePage::add(const g722rtp::Playout &playout) {
    const double offset = static_cast<double>(ticks_);
    for (const g722rtp::TimelineEvent &e : playout.events) {
        g722report::PacketEvent p;
        p.timeSeconds = (offset + static_cast<double>(e.tick)) / kTicksPerSecond;
        p.jitterMs = e.jitterMs;
        p.delayMs = e.delayMs;
        p.kind = e.kind == g722rtp::TimelineEvent::kLost   ? g722report::PacketEvent::kLost
                 : e.kind == g722rtp::TimelineEvent::kLate ? g722report::PacketEvent::kLate
                                                           : g722report::PacketEvent::kOnTime;
        packets_.push_back(p);
    }
    for (auto [start, length] : playout.silences)
        gaps_.push_back({(offset + static_cast<double>(start)) / kTicksPerSecond,
                         static_cast<double>(length) / kTicksPerSecond});
    for (auto [start, length] : playout.concealed) concealed_.push_back({ticks_ + start, length});
    reports_.push_back(playout.report);
    ticks_ += static_cast<int64_t>(playout.report.samples / 2);
}

void CapturePage::prepare(const std::vector<int16_t> &samples, const std::string &input,
                          const std::string &output, const std::string &jitterBuffer, int kbps,
                          int rate) {
    g722report::CollectorLimits limits;
    limits.longestBursts = true;
    g722report::Collector *c = outputs_.begin(0, limits);
    if (!c) return;

    // The page's frames are 10 ms of the output. One is concealed when any of its samples is;
    // where silence or a segment boundary falls inside a frame, it may be partly so.
    constexpr size_t n = g722report::kFrameSamples;
    std::map<size_t, size_t> histogram;
    size_t run = 0, burst = 0, mixed = 0;
    for (size_t f = 0; f * n < samples.size(); ++f) {
        const size_t start = f * n, count = std::min(n, samples.size() - start);
        const auto t0 = static_cast<int64_t>(start / 2), t1 = static_cast<int64_t>((start + count + 1) / 2);
        while (run < concealed_.size() && concealed_[run].first + concealed_[run].second <= t0) ++run;
        int64_t covered = 0;
        for (size_t r = run; r < concealed_.size() && concealed_[r].first < t1; ++r)
            covered += std::min(t1, concealed_[r].first + concealed_[r].second) -
                       std::max(t0, concealed_[r].first);
        const bool lost = covered > 0;
        if (lost && covered < t1 - t0) ++mixed;
        if (lost) {
            ++burst;
        } else if (burst) {
            ++histogram[burst];
            burst = 0;
        }
        const int16_t *p = samples.data() + start;
        c->add_frame(p, p, p, count, lost);
    }
    if (burst) ++histogram[burst];
    for (const g722report::PacketEvent &p : packets_) c->add_packet(p);
    for (const g722report::SilenceGap &g : gaps_) c->add_silence_gap(g);

    g722report::PageInfo info;
    info.capture = true;
    info.fullAudio = output;
    for (auto [length, count] : histogram) info.histogram.emplace_back(length, count);
    std::string ssrcs;
    for (const g722rtp::StreamReport &r : reports_)
        ssrcs += (ssrcs.empty() ? "" : ", ") + printf_text("0x%08X", r.key.ssrc);
    info.title = input + ": RTP stream" + (reports_.size() > 1 ? "s" : "") + " SSRC " + ssrcs;
    if (!reports_.empty())
        info.title += " from " + reports_.front().key.source.text();

    auto &rows = info.figures;
    rows.emplace_back("input", input);
    rows.emplace_back("output", output + (rate != 16000 ? printf_text(" (resampled to %d Hz; the "
                                                                      "page shows 16 kHz)", rate)
                                                        : std::string()));
    rows.emplace_back("jitter buffer", jitterBuffer);
    rows.emplace_back("mode", std::to_string(kbps) + " kbit/s");
    for (const g722rtp::StreamReport &r : reports_) stream_rows(r, &rows);

    info.note =
        "A capture has no input signal and no loss-free decode: the bytes of the lost and late "
        "packets are gone, and every frame after a loss is decoded from the state the "
        "concealment left. So there is nothing to compare the decoded signal with, and the "
        "SNR rows and the segmental SNR curve of a round trip are left out. The page shows the "
        "decoded signal as the listener heard it, with the concealed frames shaded.";
    if (mixed > 0)
        info.note += printf_text(" %zu of the page's 10 ms frames are only partly concealed "
                                 "(silence or a new segment begins inside them); they are shaded "
                                 "whole.",
                                 mixed);
    outputs_.prepare(info);
}

}  // namespace g722cli
