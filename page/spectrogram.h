// SPDX-License-Identifier: Apache-2.0
// Short-time spectrum of a signal, one column per 10 ms frame: a 512-point Hann window over
// the last 512 samples, power summed into kSpecBins bands of 62.5 Hz.
#ifndef G722_REPORT_SPECTRUM_H
#define G722_REPORT_SPECTRUM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace g722report {

constexpr size_t kFftSize = 512;

class SpectrumAnalyser {
public:
    SpectrumAnalyser();
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser &) = delete;
    SpectrumAnalyser &operator=(const SpectrumAnalyser &) = delete;

    // Adds count samples and writes the power of the last 512 into power[kSpecBins].
    void add(const int16_t *samples, size_t count, float *power);

private:
    std::vector<float> history_, window_, frame_;
    std::vector<float> spectrum_;  // kiss_fft_cpx pairs
    void *config_ = nullptr;
};

// Power to one byte: 0 for -110 dB or less below a full-scale sine, 255 for full scale.
uint8_t power_byte(float power);

}  // namespace g722report

#endif
