// SPDX-License-Identifier: Apache-2.0
#include "collector.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "spectrogram.h"

namespace g722report {
namespace {

constexpr double kSegFloorDb = -10.0, kSegCeilDb = 35.0;
constexpr double kSilentRms = 32.768;  // -60 dBFS: quieter loss-free frames get no value

// Segmental SNR of one frame of the concealed decode against the loss-free decode, centi-dB.
int16_t frame_seg_snr(const int16_t *ref, const int16_t *test, size_t count) {
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double r = ref[i], e = static_cast<double>(test[i]) - ref[i];
        signal += r * r;
        noise += e * e;
    }
    if (signal < kSilentRms * kSilentRms * static_cast<double>(count)) return kNoSegSnr;
    double db = noise > 0.0 ? 10.0 * std::log10(signal / noise) : kSegCeilDb;
    return static_cast<int16_t>(std::lround(std::clamp(db, kSegFloorDb, kSegCeilDb) * 100.0));
}

MinMax min_max(const int16_t *x, size_t count) {
    auto [lo, hi] = std::minmax_element(x, x + count);
    return {*lo, *hi};
}

}  // namespace

Collector::Collector(int delaySamples, CollectorLimits limits)
    : limits_(limits),
      delay_(std::max(delaySamples, 0)),
      audioFrames_(static_cast<size_t>(std::max(limits.audioSeconds, 0.0) * kSampleRate) /
                   kFrameSamples),
      delayLine_(static_cast<size_t>(delay_), 0) {
    if (limits_.overviewColumns < 2) limits_.overviewColumns = 2;
    for (auto &s : spectrum_) s = std::make_unique<SpectrumAnalyser>();
    for (auto &a : accum_) a.assign(kSpecBins, 0.0f);
}

Collector::~Collector() = default;

void Collector::append(Span &span, const int16_t *const signal[kSignals], size_t count,
                       const uint8_t *specInput, const uint8_t *specConcealed) {
    for (int s = 0; s < kSignals; ++s)
        span.samples[s].insert(span.samples[s].end(), signal[s], signal[s] + count);
    span.spec[0].insert(span.spec[0].end(), specInput, specInput + kSpecBins);
    span.spec[1].insert(span.spec[1].end(), specConcealed, specConcealed + kSpecBins);
}

void Collector::add_frame(const int16_t *input, const int16_t *lossFree, const int16_t *concealed,
                          size_t count, bool lost) {
    if (finished_) throw std::logic_error("Collector::add_frame after finish");
    if (count == 0 || count > kFrameSamples || (samples_ % kFrameSamples) != 0)
        throw std::invalid_argument("Collector::add_frame: frame of " + std::to_string(count) +
                                    " samples" +
                                    (samples_ % kFrameSamples ? " after a short one" : ""));
    const size_t frame = lost_.size();

    // The input through the delay line, so that it lines up with the decodes.
    int16_t delayed[kFrameSamples];
    const size_t d = delayLine_.size();
    for (size_t i = 0; i < count; ++i) delayed[i] = i < d ? delayLine_[i] : input[i - d];
    if (d > 0) {
        std::vector<int16_t> rest;
        rest.reserve(d);
        for (size_t i = count; i < d; ++i) rest.push_back(delayLine_[i]);
        for (size_t i = (count > d ? count - d : 0); i < count; ++i) rest.push_back(input[i]);
        delayLine_.swap(rest);
    }
    const int16_t *signal[kSignals] = {delayed, lossFree, concealed};

    samples_ += count;
    lost_.push_back(lost ? 1 : 0);
    for (int s = 0; s < kSignals; ++s) envelope_[s].push_back(min_max(signal[s], count));
    segSnr_.push_back(frame_seg_snr(lossFree, concealed, count));

    float power[2][kSpecBins];
    uint8_t column[2][kSpecBins];
    spectrum_[1]->add(concealed, count, power[1]);
    for (size_t b = 0; b < kSpecBins; ++b) column[1][b] = power_byte(power[1][b]);
    // One signal given for both (a capture) is analysed once.
    if (input == concealed && d == 0) {
        std::copy(std::begin(power[1]), std::end(power[1]), std::begin(power[0]));
        std::copy(std::begin(column[1]), std::end(column[1]), std::begin(column[0]));
    } else {
        spectrum_[0]->add(delayed, count, power[0]);
        for (size_t b = 0; b < kSpecBins; ++b) column[0][b] = power_byte(power[0][b]);
    }
    push_overview(power[0], power[1]);

    // Bursts and the captures of full samples around them.
    if (lost && !inBurst_) {
        bursts_.push_back({frame, 0, 0.0, frame});
        inBurst_ = true;
        const size_t windowEnd = frame + limits_.maxBurstFrames + limits_.contextFrames;
        if (windowEnd > audioFrames_ && limits_.detailBursts > 0) {
            Capture capture;
            capture.span = recent_;
            if (capture.span.frames() == 0) capture.span.startFrame = frame;
            capture.burst = bursts_.size() - 1;
            open_.push_back(std::move(capture));
        }
    } else if (!lost && inBurst_) {
        close_burst();
    }
    if (lost) ++bursts_.back().length;

    if (frame < audioFrames_) append(audio_, signal, count, column[0], column[1]);
    for (auto &capture : open_) {
        append(capture.span, signal, count, column[0], column[1]);
        if (capture.ended) --capture.after;
    }
    const size_t longest = limits_.maxBurstFrames + 2 * limits_.contextFrames;
    for (size_t i = 0; i < open_.size();) {
        Capture &c = open_[i];
        if ((c.ended && c.after == 0) || c.span.frames() >= longest) {
            close_capture(c);
            open_.erase(open_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }

    // The last few frames, for the context before the next burst.
    if (limits_.contextFrames > 0) {
        if (recent_.frames() == limits_.contextFrames) {
            recent_.startFrame += 1;
            size_t first = recent_.samples[0].empty() ? 0 : kFrameSamples;
            for (auto &s : recent_.samples)
                s.erase(s.begin(), s.begin() + static_cast<long>(first));
            for (auto &s : recent_.spec) s.erase(s.begin(), s.begin() + kSpecBins);
        }
        if (recent_.frames() == 0) recent_.startFrame = frame;
        append(recent_, signal, count, column[0], column[1]);
    }
}

void Collector::close_burst() {
    inBurst_ = false;
    Burst &b = bursts_.back();
    double sum = 0.0;
    size_t n = 0;
    int16_t worst = INT16_MAX;
    for (size_t f = b.start; f < b.start + b.length; ++f) {
        if (segSnr_[f] == kNoSegSnr) continue;
        sum += segSnr_[f] / 100.0;
        ++n;
        if (segSnr_[f] < worst) {
            worst = segSnr_[f];
            b.worstFrame = f;
        }
    }
    b.meanSegSnr = n ? sum / static_cast<double>(n) : std::numeric_limits<double>::infinity();
    const size_t burst = bursts_.size() - 1;
    for (auto &c : open_) {
        if (c.burst == burst && !c.ended) {
            c.ended = true;
            c.after = limits_.contextFrames;
        }
    }
}

void Collector::close_capture(Capture &capture) {
    // Scored by the burst's frames in the span: the worst bursts keep their samples.
    const Span &span = capture.span;
    const Burst &b = bursts_[capture.burst];
    double sum = 0.0;
    size_t n = 0;
    for (size_t f = std::max(b.start, span.startFrame);
         f < std::min(b.start + b.length, span.startFrame + span.frames()); ++f) {
        if (segSnr_[f] == kNoSegSnr) continue;
        sum += segSnr_[f];
        ++n;
    }
    double score = n ? sum / static_cast<double>(n) : std::numeric_limits<double>::infinity();
    if (limits_.longestBursts) score = -static_cast<double>(b.length);
    if (details_.size() == limits_.detailBursts) {
        auto best = std::max_element(detailScore_.begin(), detailScore_.end());
        if (*best <= score) return;
        size_t i = static_cast<size_t>(best - detailScore_.begin());
        details_.erase(details_.begin() + static_cast<long>(i));
        detailScore_.erase(best);
    }
    details_.push_back(std::move(capture.span));
    detailScore_.push_back(score);
}

void Collector::push_overview(const float *input, const float *concealed) {
    for (size_t b = 0; b < kSpecBins; ++b) {
        accum_[0][b] += input[b];
        accum_[1][b] += concealed[b];
    }
    if (++accumFrames_ < overview_.hop) return;
    for (int k = 0; k < 2; ++k) {
        for (size_t b = 0; b < kSpecBins; ++b)
            merged_[k].push_back(accum_[k][b] / static_cast<float>(accumFrames_));
        std::fill(accum_[k].begin(), accum_[k].end(), 0.0f);
    }
    accumFrames_ = 0;
    if (++overview_.columns < limits_.overviewColumns) return;
    // Full: merge neighbouring columns and take twice as many frames per column from now on.
    size_t half = overview_.columns / 2;
    for (int k = 0; k < 2; ++k) {
        std::vector<float> &m = merged_[k];
        for (size_t c = 0; c < half; ++c)
            for (size_t b = 0; b < kSpecBins; ++b)
                m[c * kSpecBins + b] =
                    0.5f * (m[2 * c * kSpecBins + b] + m[(2 * c + 1) * kSpecBins + b]);
        m.resize(half * kSpecBins);
    }
    overview_.columns = half;
    overview_.hop *= 2;
}

void Collector::finish() {
    if (finished_) return;
    finished_ = true;
    if (inBurst_) close_burst();
    for (auto &c : open_) close_capture(c);
    open_.clear();
    std::sort(details_.begin(), details_.end(),
              [](const Span &a, const Span &b) { return a.startFrame < b.startFrame; });
    // A last partial overview column covers fewer frames; it is averaged over those.
    if (accumFrames_ > 0) {
        for (int k = 0; k < 2; ++k)
            for (size_t b = 0; b < kSpecBins; ++b)
                merged_[k].push_back(accum_[k][b] / static_cast<float>(accumFrames_));
        ++overview_.columns;
        accumFrames_ = 0;
    }
    for (int k = 0; k < 2; ++k) {
        overview_.bytes[k].resize(merged_[k].size());
        for (size_t i = 0; i < merged_[k].size(); ++i)
            overview_.bytes[k][i] = power_byte(merged_[k][i]);
        std::vector<float>().swap(merged_[k]);
    }
    recent_ = Span{};
}

}  // namespace g722report
