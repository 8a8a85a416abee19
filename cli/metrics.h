// SPDX-License-Identifier: Apache-2.0
// Quality figures: SNR and segmental SNR of a decoded signal against a reference, and the
// codec delay that aligns the two.
#ifndef G722_CLI_METRICS_H
#define G722_CLI_METRICS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace g722cli {

constexpr size_t kSegmentSamples = 160;    // segmental SNR over 10 ms segments
constexpr double kSegmentFloorDb = -10.0;  // each segment's SNR is clamped to this range
constexpr double kSegmentCeilDb = 35.0;
constexpr double kSilentSegmentRms = 32.768;  // quieter reference segments (-60 dBFS) are skipped

struct Quality {
    // NaN when undefined (a silent reference); +inf SNR when the signals are identical.
    double snrDb = std::numeric_limits<double>::quiet_NaN();
    double segSnrDb = std::numeric_limits<double>::quiet_NaN();
    size_t segments = 0;  // segments that entered the segmental SNR
};

// Accumulates SNR over everything added and segmental SNR over each added segment.
class QualityMeter {
public:
    // Adds ref/test as consecutive segments of at most kSegmentSamples.
    void add(const int16_t *ref, const int16_t *test, size_t count);
    Quality result() const;

private:
    void add_segment(const int16_t *ref, const int16_t *test, size_t count);
    double signal_ = 0.0, noise_ = 0.0, segmentSum_ = 0.0;
    size_t segments_ = 0;
};

// ref[n] against out[n + delay], fed in blocks as both signals arrive (the reference first):
// the same figures as compare_aligned over the whole signals, in bounded memory.
class AlignedMeter {
public:
    explicit AlignedMeter(int delay);
    void add_reference(const int16_t *ref, size_t count);
    void add_output(const int16_t *out, size_t count);
    Quality result();  // call once, after the last block

private:
    QualityMeter meter_;
    std::vector<int16_t> ref_;  // reference samples waiting for their output
    size_t refAt_ = 0;
    size_t skip_;
    int16_t segRef_[kSegmentSamples], segOut_[kSegmentSamples];
    size_t segFill_ = 0;
};

// The lag d in [0, maxLag] at which out[n + d] best matches ref[n] (largest cross-correlation
// over the first seconds of signal); 0 when the signals do not correlate at all.
int measure_delay(const std::vector<int16_t> &ref, const std::vector<int16_t> &out, int maxLag);

// ref[n] against out[n + delay] over the samples both have.
Quality compare_aligned(const std::vector<int16_t> &ref, const std::vector<int16_t> &out,
                        int delay);

}  // namespace g722cli

#endif
