// The round-trip report: what was lost and what it cost, as text for people and JSON for scripts.
#ifndef G722_CLI_REPORT_H
#define G722_CLI_REPORT_H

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
    BurstStats bursts;
    int delay = 0;       // codec delay in samples, measured on the loss-free decode
    Quality decoded;     // the decoded signal against the input
    Quality lossFree;    // the loss-free decode against the input
    Quality lostFrames;  // lost frames against the loss-free decode
    Quality afterBurst;  // the first frame after each burst against the loss-free decode
    size_t afterBurstFrames = 0;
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
