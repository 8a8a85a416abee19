// SPDX-License-Identifier: Apache-2.0
// The quality page (--report FILE.html) and pictures (--plots DIR) of a decoded capture: the
// packet timeline of the streams of one output track above the decoded signal, its concealed
// frames shaded, the stream reports as figures. A capture has no input signal and no loss-free
// decode, so the page shows the decoded signal alone and compares nothing (it says so).
#ifndef G722_CLI_CAPTURE_PAGE_H
#define G722_CLI_CAPTURE_PAGE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "page_outputs.h"
#include "playout.h"

namespace g722cli {

class CapturePage {
public:
    // Empty paths: nothing wanted. Checks the targets as PageOutputs does.
    CapturePage(const std::string &html, const std::string &plotsDir,
                const std::vector<std::string> &others)
        : outputs_(html, plotsDir, others) {}
    bool wanted() const { return outputs_.wanted(); }

    // One stream's playout (planned with PlayoutOptions::timeline), appended to the track in
    // the order the track's samples are.
    void add(const g722rtp::Playout &playout);

    // Renders the page of the track's decoded samples (16 kHz); commit() puts it in place.
    // input: the capture; output: the track's file; jitterBuffer: as the text report says it.
    void prepare(const std::vector<int16_t> &samples, const std::string &input,
                 const std::string &output, const std::string &jitterBuffer, int kbps, int rate);
    void commit() { outputs_.commit(); }

private:
    PageOutputs outputs_;
    int64_t ticks_ = 0;  // length of the track so far, in ticks of two samples
    std::vector<g722report::PacketEvent> packets_;
    std::vector<g722report::SilenceGap> gaps_;
    std::vector<std::pair<int64_t, int64_t>> concealed_;  // (start, length) in ticks
    std::vector<g722rtp::StreamReport> reports_;
};

}  // namespace g722cli

#endif
