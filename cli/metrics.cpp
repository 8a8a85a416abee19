// SPDX-License-Identifier: Apache-2.0
#include "metrics.h"

#include <algorithm>
#include <cmath>

namespace g722cli {

void QualityMeter::add(const int16_t *ref, const int16_t *test, size_t count) {
    for (size_t start = 0; start < count; start += kSegmentSamples)
        add_segment(ref + start, test + start, std::min(kSegmentSamples, count - start));
}

void QualityMeter::add_segment(const int16_t *ref, const int16_t *test, size_t count) {
    if (count == 0) return;
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double r = ref[i], e = static_cast<double>(test[i]) - ref[i];
        signal += r * r;
        noise += e * e;
    }
    signal_ += signal;
    noise_ += noise;
    if (signal < kSilentSegmentRms * kSilentSegmentRms * static_cast<double>(count)) return;
    double db = noise > 0.0 ? 10.0 * std::log10(signal / noise) : kSegmentCeilDb;
    segmentSum_ += std::clamp(db, kSegmentFloorDb, kSegmentCeilDb);
    ++segments_;
}

Quality QualityMeter::result() const {
    Quality q;
    if (signal_ > 0.0)
        q.snrDb = noise_ > 0.0 ? 10.0 * std::log10(signal_ / noise_)
                               : std::numeric_limits<double>::infinity();
    if (segments_ > 0) q.segSnrDb = segmentSum_ / static_cast<double>(segments_);
    q.segments = segments_;
    return q;
}

AlignedMeter::AlignedMeter(int delay) : skip_(static_cast<size_t>(std::max(delay, 0))) {}

void AlignedMeter::add_reference(const int16_t *ref, size_t count) {
    if (refAt_ > 0 && refAt_ == ref_.size()) {
        ref_.clear();
        refAt_ = 0;
    } else if (refAt_ > 4096) {
        ref_.erase(ref_.begin(), ref_.begin() + static_cast<long>(refAt_));
        refAt_ = 0;
    }
    ref_.insert(ref_.end(), ref, ref + count);
}

void AlignedMeter::add_output(const int16_t *out, size_t count) {
    size_t skipped = std::min(skip_, count);
    skip_ -= skipped;
    for (size_t i = skipped; i < count && refAt_ < ref_.size(); ++i) {
        segRef_[segFill_] = ref_[refAt_++];
        segOut_[segFill_] = out[i];
        if (++segFill_ == kSegmentSamples) {
            meter_.add(segRef_, segOut_, segFill_);
            segFill_ = 0;
        }
    }
}

Quality AlignedMeter::result() {
    if (segFill_ > 0) meter_.add(segRef_, segOut_, segFill_);
    segFill_ = 0;
    return meter_.result();
}

int measure_delay(const std::vector<int16_t> &ref, const std::vector<int16_t> &out, int maxLag) {
    constexpr size_t kWindow = 20 * 16000;  // the first 20 s are plenty
    size_t lags = static_cast<size_t>(std::max(maxLag, 0));
    if (out.size() <= lags) return 0;
    size_t length = std::min({ref.size(), out.size() - lags, kWindow});
    int best = 0;
    double bestScore = 0.0;
    for (size_t d = 0; d <= lags; ++d) {
        double score = 0.0;
        for (size_t n = 0; n < length; ++n) score += static_cast<double>(ref[n]) * out[n + d];
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(d);
        }
    }
    return best;
}

Quality compare_aligned(const std::vector<int16_t> &ref, const std::vector<int16_t> &out,
                        int delay) {
    QualityMeter meter;
    size_t d = static_cast<size_t>(std::max(delay, 0));
    if (out.size() > d) meter.add(ref.data(), out.data() + d, std::min(ref.size(), out.size() - d));
    return meter.result();
}

}  // namespace g722cli
