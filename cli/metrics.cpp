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
