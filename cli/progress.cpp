// SPDX-License-Identifier: Apache-2.0
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace g722cli {

bool progress_wanted(bool quiet, double seconds) {
    return !quiet && seconds > kProgressMinSeconds && isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::string label, size_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled && total > 0) {}

Progress::~Progress() { finish(); }

void Progress::update(size_t done) {
    if (!enabled_) return;
    int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
    auto now = std::chrono::steady_clock::now();
    // At most ten redraws a second, and always the last one.
    if (percent == lastPercent_) return;
    if (percent < 100 && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastPercent_ = percent;
    lastDraw_ = now;
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%-9s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!enabled_) return;
    // Clear the line so that later messages start clean.
    std::fprintf(stderr, "\r%*s\r", 60, "");
    std::fflush(stderr);
    enabled_ = false;
}

}  // namespace g722cli
