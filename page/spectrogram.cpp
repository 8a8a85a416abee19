// SPDX-License-Identifier: Apache-2.0
#include "spectrogram.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "collector.h"

namespace g722report {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Power of a full-scale sine's peak bin through the Hann window: (32767 * 512 / 4)^2.
constexpr double kFullScalePower = (32767.0 * 128.0) * (32767.0 * 128.0);
constexpr double kRangeDb = 110.0;

}  // namespace

SpectrumAnalyser::SpectrumAnalyser()
    : history_(kFftSize, 0.0f), window_(kFftSize), frame_(kFftSize), spectrum_(kFftSize + 2) {
    for (size_t i = 0; i < kFftSize; ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) /
                                                             static_cast<double>(kFftSize)));
    config_ = kiss_fftr_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr);
    if (!config_) throw std::bad_alloc();
}

SpectrumAnalyser::~SpectrumAnalyser() {
    kiss_fftr_free(config_);
}

void SpectrumAnalyser::add(const int16_t *samples, size_t count, float *power) {
    count = std::min(count, kFftSize);
    std::move(history_.begin() + static_cast<long>(count), history_.end(), history_.begin());
    for (size_t i = 0; i < count; ++i)
        history_[kFftSize - count + i] = static_cast<float>(samples[i]);
    for (size_t i = 0; i < kFftSize; ++i) frame_[i] = history_[i] * window_[i];
    auto *out = reinterpret_cast<kiss_fft_cpx *>(spectrum_.data());
    kiss_fftr(static_cast<kiss_fftr_cfg>(config_), frame_.data(), out);
    const size_t perBand = kFftSize / 2 / kSpecBins;
    for (size_t b = 0; b < kSpecBins; ++b) {
        float sum = 0.0f;
        for (size_t k = b * perBand; k < (b + 1) * perBand; ++k)
            sum += out[k].r * out[k].r + out[k].i * out[k].i;
        power[b] = sum;
    }
}

uint8_t power_byte(float power) {
    if (!(power > 0.0f)) return 0;
    double db = 10.0 * std::log10(static_cast<double>(power) / kFullScalePower);
    double v = std::round((db + kRangeDb) * 255.0 / kRangeDb);
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace g722report
