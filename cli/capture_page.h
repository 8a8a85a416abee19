// SPDX-License-Identifier: Apache-2.0
// The quality page (--report FILE.html) and pictures (--plots DIR) of a decoded capture: the
// packet timeline of the streams of one output track above the decoded signal, its concealed
// frames shaded, the stream reports as figures. A capture has no input signal and no loss-free
// decode, so the page shows the decoded signal alone and compares nothing (it says so).
#ifndef G722_CLI_CAPTURE_PAGE_H
#define G722_CLI_CAPTURE_PAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "page_outputs.h"
#include "playout.h"

namespace g722cli {

// The decoded samples reach the page as they are decoded (add_samples), frame by frame: the
// page keeps the collector's per-frame figures, never the signal.
class CapturePage {
public:
    // Empty paths: nothing wanted. Checks the targets as PageOutputs does.
    CapturePage(const std::string &html, const std::string &plotsDir,
                const std::vector<std::string> &others);
    bool wanted() const { return outputs_.wanted(); }

    // One stream's playout (planned with PlayoutOptions::timeline), appended to the track in
    // the order the track's samples are; before its samples. The playout's timeline (events,
    // silences, concealed runs) moves into the page and is left empty: decoding needs none of it.
    void take_timeline(g722rtp::Playout &playout);
    // Or one stream laid as it is decoded (a windowed playout): begin_stream with its figures
    // (from the pass before), then its timeline as it comes, each piece before the samples it
    // stands for (ticks from the stream's start), then end_stream with its report. The page
    // is what take_timeline gives for the same playout.
    void begin_stream(const g722rtp::StreamReport &figures);
    void add_event(const g722rtp::TimelineEvent &event);
    void add_silence(int64_t start, int64_t length);
    void add_concealed(int64_t start, int64_t length);
    void end_stream(const g722rtp::StreamReport &report);
    // The next decoded samples of the track (16 kHz), of the playouts taken so far.
    void add_samples(const int16_t *pcm, size_t count);

    // Renders the page of the track's decoded samples; commit() puts it in place.
    // input: the capture; output: the track's file; jitterBuffer: as the text report says it.
    void prepare(const std::string &input, const std::string &output,
                 const std::string &jitterBuffer, int kbps, int rate);
    void commit() { outputs_.commit(); }

private:
    // Gives the collector the whole frames whose concealed runs are all known.
    void feed(bool last);

    void add_packet(const g722rtp::TimelineEvent &event, double offset);

    PageOutputs outputs_;
    int64_t offset_ = 0;                     // begin_stream: where the stream starts in the track
    std::pair<int64_t, int64_t> silence_{};  // begin_stream: the silence run being extended
    g722report::Collector *collector_ = nullptr;
    int64_t ticks_ = 0;  // length of the track so far, in ticks of two samples
    std::vector<std::pair<int64_t, int64_t>> concealed_;  // (start, length) in ticks
    std::vector<g722rtp::StreamReport> reports_;
    std::vector<int16_t> pending_;  // samples not yet given to the collector, under a frame or so
    size_t fed_ = 0;                // samples given to the collector
    size_t run_ = 0;                // first concealed run that may reach the next frame
    size_t burst_ = 0, mixed_ = 0;  // frames in the current concealed run; partly concealed frames
    std::map<size_t, size_t> histogram_;  // concealed-run length, count
};

}  // namespace g722cli

#endif
