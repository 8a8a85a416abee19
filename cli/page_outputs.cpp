// SPDX-License-Identifier: Apache-2.0
#include "page_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli_error.h"
#include "page.h"
#include "quality_report.h"

namespace g722cli {
namespace {

namespace fs = std::filesystem;

std::string db_text(double value) {
    if (std::isnan(value)) return "n/a";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", value);
    return text;
}

std::string quality_text(const Quality &q) {
    return "SNR " + db_text(q.snrDb) + ", seg. SNR " + db_text(q.segSnrDb);
}

// The figures of the text report, as rows.
std::vector<std::pair<std::string, std::string>> figures(const Report &r) {
    std::vector<std::pair<std::string, std::string>> rows;
    char text[256];
    rows.emplace_back("input", r.input);
    if (!r.output.empty()) rows.emplace_back("output", r.output);
    std::snprintf(text, sizeof text, "%.2f s (%zu samples at 16 kHz), %zu frames of 10 ms",
                  static_cast<double>(r.samples) / 16000.0, r.samples, r.frames);
    rows.emplace_back("duration", text);
    rows.emplace_back("mode", std::to_string(r.kbps) + " kbit/s");
    if (r.lossSpec.empty()) {
        rows.emplace_back("loss", "none");
    } else {
        double percent =
            r.frames ? 100.0 * static_cast<double>(r.bursts.lost) / static_cast<double>(r.frames)
                     : 0.0;
        std::snprintf(text, sizeof text,
                      "%s, seed %llu: %zu of %zu frames lost (%.2f %%) in %zu bursts",
                      r.lossSpec.c_str(), static_cast<unsigned long long>(r.seed), r.bursts.lost,
                      r.frames, percent, r.bursts.bursts);
        rows.emplace_back("loss", text);
    }
    rows.emplace_back("codec delay", std::to_string(r.delay) + " samples");
    rows.emplace_back("decoded vs input", quality_text(r.decoded));
    if (!r.lossSpec.empty()) {
        rows.emplace_back("loss-free vs input", quality_text(r.lossFree));
        if (r.bursts.lost > 0) {
            rows.emplace_back("lost frames", quality_text(r.lostFrames) + " (" +
                                                 std::to_string(r.bursts.lost) +
                                                 " frames, vs the loss-free decode)");
            rows.emplace_back("frame after a burst", quality_text(r.afterBurst) + " (" +
                                                         std::to_string(r.afterBurstFrames) +
                                                         " frames, vs the loss-free decode)");
        }
    }
    return rows;
}

// The page's folder must be there: a report is not worth making folders for.
void check_folder(const std::string &path, const char *what) {
    std::error_code ec;
    fs::path p(path);
    fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (!fs::is_directory(folder, ec))
        throw runtime_error(path + ": cannot create the " + what + ": no folder " +
                            folder.string());
}

}  // namespace

PageOutputs::PageOutputs(std::string html, std::string plotsDir,
                         const std::vector<std::string> &others, OutputPolicy policy)
    : html_(std::move(html)), plots_(std::move(plotsDir)), policy_(policy) {
    if (html_ == "-")
        throw usage_error(
            "--report -: the page goes to a file of its own, not to standard output");
    if (plots_ == "-")
        throw usage_error(
            "--plots -: the pictures go to a folder of their own, not to standard output");
    if (!html_.empty()) {
        check_folder(html_, "report");
        for (const std::string &other : others)
            if (!other.empty() && other != "-" && same_file(html_, other))
                throw usage_error(html_ + ": --report file is the same file as " + other);
    }
    std::error_code ec;
    if (!plots_.empty() && fs::exists(plots_, ec) && !fs::is_directory(plots_, ec))
        throw runtime_error(plots_ + ": --plots needs a folder");
    // Opened now, so that a refused or unwritable target fails before the work.
    if (!html_.empty()) page_ = std::make_unique<OutputFile>(html_, policy_);
}

PageOutputs::~PageOutputs() {
    files_.clear();  // the temporaries go first
    page_.reset();
    std::error_code ec;
    if (madePlotsDir_ && !committed_) fs::remove(plots_, ec);  // only removes an empty folder
}

g722report::Collector *PageOutputs::begin(int delay, g722report::CollectorLimits limits) {
    if (!wanted()) return nullptr;
    collector_ = std::make_unique<g722report::Collector>(delay, limits);
    return collector_.get();
}

void PageOutputs::add_frame(const FrameView &frame) {
    if (!collector_) return;
    // The decodes hold a whole frame; the page takes the input's samples of each signal.
    collector_->add_frame(frame.input, frame.lossFree, frame.decoded, frame.count, frame.lost);
}

void PageOutputs::add_signals(const std::vector<int16_t> &input,
                              const std::vector<int16_t> &lossFree,
                              const std::vector<int16_t> &concealed,
                              const std::vector<uint8_t> &lost) {
    if (!collector_) return;
    constexpr size_t n = g722report::kFrameSamples;
    const size_t length = std::min({input.size(), lossFree.size(), concealed.size()});
    for (size_t f = 0; f * n < length; ++f) {
        size_t start = f * n, count = std::min(n, length - start);
        collector_->add_frame(input.data() + start, lossFree.data() + start,
                              concealed.data() + start, count, f < lost.size() && lost[f]);
    }
}

void PageOutputs::prepare(const Report &report, const std::string &title) {
    if (!collector_) return;
    g722report::PageInfo info;
    info.title = title;
    info.figures = figures(report);
    for (auto [length, count] : report.bursts.histogram) info.histogram.emplace_back(length, count);
    info.fullAudio = report.output;
    prepare(info);
}

void PageOutputs::prepare(const g722report::PageInfo &info) {
    if (!collector_) return;
    collector_->finish();
    if (!plots_.empty()) {
        std::error_code ec;
        if (!fs::is_directory(plots_, ec)) {
            fs::create_directory(plots_, ec);
            if (ec) throw runtime_error(plots_ + ": cannot create the folder: " + ec.message());
            madePlotsDir_ = true;
        }
    }
    if (!html_.empty()) {
        g722report::render_page(*collector_, info, [&](const char *data, size_t size) {
            page_->write_all(data, size);
        });
        files_.push_back(std::move(page_));
    }
    if (!plots_.empty()) {
        auto add = [&](const char *name, const void *data, size_t size) {
            std::string path = (fs::path(plots_) / name).string();
            files_.push_back(std::make_unique<OutputFile>(path, policy_));
            files_.back()->write_all(data, size);
        };
        std::string svg = g722report::waveform_svg(*collector_, info.capture);
        add("waveform.svg", svg.data(), svg.size());
        if (info.capture) {
            std::vector<uint8_t> png = g722report::spectrogram_png(*collector_, 1);
            add("spectrogram-decoded.png", png.data(), png.size());
        } else {
            for (int which : {0, 1}) {
                std::vector<uint8_t> png = g722report::spectrogram_png(*collector_, which);
                add(which == 0 ? "spectrogram-input.png" : "spectrogram-concealed.png",
                    png.data(), png.size());
            }
        }
    }
    collector_.reset();  // all is in the temporaries: the figures go (a later prepare does nothing)
}

void PageOutputs::commit() {
    for (auto &file : files_) file->commit();
    files_.clear();
    committed_ = true;
}

}  // namespace g722cli
