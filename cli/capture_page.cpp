// SPDX-License-Identifier: Apache-2.0
#include "capture_page.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdint>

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

CapturePage::CapturePage(const std::string &html, const std::string &plotsDir,
                         const std::vector<std::string> &others)
    : outputs_(html, plotsDir, others) {
    g722report::CollectorLimits limits;
    limits.longestBursts = true;
    limits.oneSignal = true;
    collector_ = outputs_.begin(0, limits);
}

void CapturePage::take_timeline(g722rtp::Playout &playout) {
    const double offset = static_cast<double>(ticks_);
    if (collector_) {
        collector_->reserve(collector_->frames(), collector_->packet_count() + playout.events.size());
        for (const g722rtp::TimelineEvent &e : playout.events) add_packet(e, offset);
        for (auto [start, length] : playout.silences)
            collector_->add_silence_gap({(offset + static_cast<double>(start)) / kTicksPerSecond,
                                         static_cast<double>(length) / kTicksPerSecond});
    }
    for (auto [start, length] : playout.concealed) concealed_.push_back({ticks_ + start, length});
    std::vector<g722rtp::TimelineEvent>().swap(playout.events);
    std::vector<std::pair<int64_t, int64_t>>().swap(playout.silences);
    std::vector<std::pair<int64_t, int64_t>>().swap(playout.concealed);
    // Room for the frames once the playout's timeline is gone.
    if (collector_)
        collector_->reserve(collector_->frames() + (pending_.size() + playout.report.samples +
                                                    g722report::kFrameSamples - 1) /
                                                       g722report::kFrameSamples,
                            collector_->packet_count());
    reports_.push_back(playout.report);
    ticks_ += static_cast<int64_t>(playout.report.samples / 2);
    feed(false);  // a frame held back for the runs of this playout
}

void CapturePage::add_packet(const g722rtp::TimelineEvent &e, double offset) {
    g722report::PacketEvent p;
    p.timeSeconds = (offset + static_cast<double>(e.tick)) / kTicksPerSecond;
    p.jitterMs = e.jitterMs;
    p.delayMs = e.delayMs;
    p.kind = e.kind == g722rtp::TimelineEvent::kLost   ? g722report::PacketEvent::kLost
             : e.kind == g722rtp::TimelineEvent::kLate ? g722report::PacketEvent::kLate
                                                       : g722report::PacketEvent::kOnTime;
    collector_->add_packet(p);
}

void CapturePage::begin_stream(const g722rtp::StreamReport &figures) {
    offset_ = ticks_;
    silence_ = {0, 0};
    // Every sample given from now on has its concealed runs given before it: frames are held
    // back only for want of samples until end_stream.
    ticks_ = INT64_MAX;
    if (collector_)
        collector_->reserve(collector_->frames() + (pending_.size() + figures.samples +
                                                    g722report::kFrameSamples - 1) /
                                                       g722report::kFrameSamples,
                            collector_->packet_count() + figures.audioPackets + figures.missing);
}

void CapturePage::add_event(const g722rtp::TimelineEvent &event) {
    if (collector_) add_packet(event, static_cast<double>(offset_));
}

// Runs of silence are given to the page whole, as take_timeline has them: adjacent ones joined.
void CapturePage::add_silence(int64_t start, int64_t length) {
    if (silence_.second > 0 && silence_.first + silence_.second == start) {
        silence_.second += length;
        return;
    }
    if (silence_.second > 0 && collector_)
        collector_->add_silence_gap({static_cast<double>(offset_ + silence_.first) / kTicksPerSecond,
                                     static_cast<double>(silence_.second) / kTicksPerSecond});
    silence_ = {start, length};
}

void CapturePage::add_concealed(int64_t start, int64_t length) {
    start += offset_;
    if (!concealed_.empty() && concealed_.back().first + concealed_.back().second == start)
        concealed_.back().second += length;
    else
        concealed_.push_back({start, length});
}

void CapturePage::end_stream(const g722rtp::StreamReport &report) {
    add_silence(INT64_MIN, 0);  // the last run
    silence_ = {0, 0};
    reports_.push_back(report);
    ticks_ = offset_ + static_cast<int64_t>(report.samples / 2);
    feed(false);
}

void CapturePage::add_samples(const int16_t *pcm, size_t count) {
    if (!collector_) return;
    pending_.insert(pending_.end(), pcm, pcm + count);
    feed(false);
}

// The page's frames are 10 ms of the output. One is concealed when any of its samples is;
// where silence or a segment boundary falls inside a frame, it may be partly so. A frame is
// given once no run still to come can reach it: the runs of a later playout start at or after
// the track's length so far.
void CapturePage::feed(bool last) {
    if (!collector_) return;
    constexpr size_t n = g722report::kFrameSamples;
    size_t used = 0;
    while (pending_.size() - used >= n || (last && used < pending_.size())) {
        const size_t start = fed_, count = std::min(n, pending_.size() - used);
        const auto t0 = static_cast<int64_t>(start / 2), t1 = static_cast<int64_t>((start + count + 1) / 2);
        if (!last && t1 > ticks_) break;
        while (run_ < concealed_.size() && concealed_[run_].first + concealed_[run_].second <= t0) ++run_;
        int64_t covered = 0;
        for (size_t r = run_; r < concealed_.size() && concealed_[r].first < t1; ++r)
            covered += std::min(t1, concealed_[r].first + concealed_[r].second) -
                       std::max(t0, concealed_[r].first);
        const bool lost = covered > 0;
        if (lost && covered < t1 - t0) ++mixed_;
        if (lost) {
            ++burst_;
        } else if (burst_) {
            ++histogram_[burst_];
            burst_ = 0;
        }
        const int16_t *p = pending_.data() + used;
        collector_->add_frame(p, p, p, count, lost);
        used += count;
        fed_ += count;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

void CapturePage::prepare(const std::string &input, const std::string &output,
                          const std::string &jitterBuffer, int kbps, int rate) {
    if (!collector_) return;
    feed(true);
    if (burst_) ++histogram_[burst_];
    burst_ = 0;

    g722report::PageInfo info;
    info.capture = true;
    info.fullAudio = output;
    for (auto [length, count] : histogram_) info.histogram.emplace_back(length, count);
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
    if (mixed_ > 0)
        info.note += printf_text(" %zu of the page's 10 ms frames are only partly concealed "
                                 "(silence or a new segment begins inside them); they are shaded "
                                 "whole.",
                                 mixed_);
    outputs_.prepare(info);
    collector_ = nullptr;  // let go by prepare: once only
}

}  // namespace g722cli
