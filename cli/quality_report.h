// SPDX-License-Identifier: Apache-2.0
// The round-trip report: what was lost and what it cost, as text for people and JSON for scripts.
#ifndef G722_CLI_QUALITY_REPORT_H
#define G722_CLI_QUALITY_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loss_model.h"
#include "metrics.h"

namespace g722cli {

struct Report {
    std::string input, output;
    size_t samples = 0;  // at 16 kHz
    size_t frames = 0;
    int kbps = 64;
    std::string lossSpec;  // empty: no loss
    uint64_t seed = 0;
    g722loss::BurstStats bursts;
    int delay = 0;       // codec delay in samples, measured on the loss-free decode
    Quality decoded;     // the decoded signal against the input
    Quality lossFree;    // the loss-free decode against the input
    Quality lostFrames;  // lost frames against the loss-free decode
    Quality afterBurst;  // the first frame after each burst against the loss-free decode
    size_t afterBurstFrames = 0;
};

// One frame of a round trip, where every signal of it is at hand: what the analysis and any
// other per-frame observer (a report, a plot) see.
struct FrameView {
    size_t index = 0;                 // frame number from 0
    size_t count = 0;                 // input samples in this frame: 160, fewer in the last
    const int16_t *input = nullptr;   // the input, count samples at 16 kHz
    const int16_t *lossFree = nullptr;  // the loss-free decode, 160 samples (codec delay kept)
    const int16_t *decoded = nullptr;   // the decode through the loss channel (the concealed
                                        // one when lost; the loss-free one without loss)
    bool lost = false;
};

// Runs of lost frames counted as the flags come, as burst_stats counts them.
class BurstCounter {
public:
    void add(bool lost);
    g722loss::BurstStats stats() const;  // includes a run still open
    size_t frames() const { return frames_; }

private:
    g722loss::BurstStats stats_;
    size_t run_ = 0, frames_ = 0;
};

// The figures of a round trip accumulated frame by frame.
class RoundtripAnalysis {
public:
    explicit RoundtripAnalysis(int delay);
    void add(const FrameView &frame);
    void finish(Report *report);  // fills the figure fields of *report; call once

private:
    int delay_;
    size_t samples_ = 0;
    BurstCounter bursts_;
    AlignedMeter lossFree_, decoded_;
    QualityMeter lostMeter_, afterMeter_;
    size_t afterFrames_ = 0;
    bool previousLost_ = false;
};

// Figures of a round trip: input (16 kHz), the loss-free and the lossy decode (same length as
// the input), one loss flag per frame and the codec delay in samples. Fills the figure fields
// of *report.
void analyse_roundtrip(const std::vector<int16_t> &input, const std::vector<int16_t> &lossFree,
                       const std::vector<int16_t> &decoded, const std::vector<uint8_t> &lost,
                       int delay, Report *report);

std::string format_text(const Report &report);
std::string format_json(const Report &report);

}  // namespace g722cli

#endif
