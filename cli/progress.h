// SPDX-License-Identifier: Apache-2.0
// A progress bar on stderr, drawn only when stderr is a terminal and the job is long.
#ifndef G722_CLI_PROGRESS_H
#define G722_CLI_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

namespace g722cli {

class Progress {
public:
    // total: units of work; enabled: whether to draw at all (see progress_wanted).
    Progress(std::string label, size_t total, bool enabled);
    ~Progress();
    void update(size_t done);
    void complete() { update(total_); }  // draws 100 % (the total may have been an estimate)
    void finish();

private:
    std::string label_;
    size_t total_;
    bool enabled_;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// Inputs longer than this many seconds get a progress bar on a terminal.
constexpr double kProgressMinSeconds = 5.0;

// True when a bar should be drawn: not quiet, stderr a terminal, the audio long enough.
bool progress_wanted(bool quiet, double seconds);

}  // namespace g722cli

#endif
