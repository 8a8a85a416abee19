// SPDX-License-Identifier: Apache-2.0
// The quality page (--report FILE.html) and the pictures (--plots DIR) of a round trip: fed
// frame by frame, written through temporaries and put in place with the other outputs.
#ifndef G722_CLI_PAGE_OUTPUTS_H
#define G722_CLI_PAGE_OUTPUTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collector.h"
#include "page.h"
#include "output_file.h"

namespace g722cli {

struct Report;
struct FrameView;

class PageOutputs {
public:
    // Empty paths: no page, no pictures. The page and the pictures are outputs like any other
    // (OutputFile, by the kind of target and the policy). Throws CliError before any work is
    // done when the page's folder is missing, the page is one of the other outputs, the
    // policy refuses it, or --plots names something other than a folder; "-" is refused for
    // both (standard output carries the text report).
    PageOutputs(std::string html, std::string plotsDir, const std::vector<std::string> &others,
                OutputPolicy policy = {});
    ~PageOutputs();  // removes a --plots folder it made when nothing was put in it
    PageOutputs(const PageOutputs &) = delete;
    PageOutputs &operator=(const PageOutputs &) = delete;
    bool wanted() const { return !html_.empty() || !plots_.empty(); }
    const std::string &html() const { return html_; }

    // The collector for a round trip at the given codec delay; null when nothing is wanted.
    g722report::Collector *begin(int delay, g722report::CollectorLimits limits = {});
    // One frame of a round trip, as the streaming loop sees it; nothing when not begun.
    void add_frame(const FrameView &frame);
    // Whole signals, frame by frame (one loss flag per frame).
    void add_signals(const std::vector<int16_t> &input, const std::vector<int16_t> &lossFree,
                     const std::vector<int16_t> &concealed, const std::vector<uint8_t> &lost);

    // Renders and writes the temporaries and lets the collector go; commit() puts them in place.
    void prepare(const Report &report, const std::string &title);
    // The same with the page's text given; capture: the page and pictures of a decoded capture
    // (the decoded signal alone).
    void prepare(const g722report::PageInfo &info);
    void commit();

private:
    std::string html_, plots_;
    OutputPolicy policy_;
    std::unique_ptr<OutputFile> page_;  // opened up front, written by prepare()
    std::unique_ptr<g722report::Collector> collector_;
    std::vector<std::unique_ptr<OutputFile>> files_;
    bool madePlotsDir_ = false, committed_ = false;
};

}  // namespace g722cli

#endif
