// SPDX-License-Identifier: Apache-2.0
#include "collector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "json.h"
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

// Mean power of a frame, full scale = 1.
double frame_power(const int16_t *x, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum / (32768.0 * 32768.0 * static_cast<double>(count));
}

MinMax min_max(const int16_t *x, size_t count) {
    auto [lo, hi] = std::minmax_element(x, x + count);
    return {*lo, *hi};
}

}  // namespace

bool more_audible(const Burst &a, const Burst &b) {
    if (a.audibility != b.audibility) return a.audibility > b.audibility;
    if (a.length != b.length) return a.length > b.length;
    return a.start < b.start;
}

Collector::Collector(int delaySamples, CollectorLimits limits)
    : limits_(limits),
      delay_(std::max(delaySamples, 0)),
      audioFrames_(static_cast<size_t>(std::max(limits.audioSeconds, 0.0) * kSampleRate) /
                   kFrameSamples),
      delayLine_(static_cast<size_t>(delay_), 0) {
    if (limits_.overviewColumns < 2) limits_.overviewColumns = 2;
    for (auto &s : spectrum_) s = std::make_unique<SpectrumAnalyser>();
    for (auto &a : accum_) a.assign(kSpecBins, 0.0f);
    recentPower_.reserve(limits_.levelFrames);
    for (auto &r : ring_.samples) r.assign(limits_.contextFrames * kFrameSamples, 0);
    for (auto &r : ring_.spectra) r.assign(limits_.contextFrames * kSpecBins, 0);
}

Collector::~Collector() = default;

void Collector::append(Span &span, const int16_t *const signal[kSignals], size_t count,
                       const uint8_t *specInput, const uint8_t *specConcealed) const {
    if (span.frames() == 0) span.single = single_;
    for (int s = span.single ? kConcealed : 0; s < kSignals; ++s)
        span.samples[s].insert(span.samples[s].end(), signal[s], signal[s] + count);
    span.spectra[0].insert(span.spectra[0].end(), specInput, specInput + kSpecBins);
    span.spectra[1].insert(span.spectra[1].end(), specConcealed, specConcealed + kSpecBins);
}

void Collector::add_frame(const int16_t *input, const int16_t *lossFree, const int16_t *concealed,
                          size_t count, bool lost) {
    if (finished_) throw std::logic_error("Collector::add_frame after finish");
    if (count == 0 || count > kFrameSamples || (samples_ % kFrameSamples) != 0)
        throw std::invalid_argument("Collector::add_frame: frame of " + std::to_string(count) +
                                    " samples" +
                                    (samples_ % kFrameSamples ? " after a short one" : ""));
    const bool single = input == concealed && lossFree == concealed && delayLine_.empty();
    if (limits_.oneSignal && !single)
        throw std::invalid_argument("Collector::add_frame: three signals given to a one-signal collector");
    const size_t frame = frames_;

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
    ++frames_;
    // A capture's one signal has one envelope; should another signal follow, the kept one
    // stands for all three up to here.
    if (single_ && !single && frame > 0) keep_three();
    single_ = single_ && single;
    for (int s = single_ ? kConcealed : 0; s < kSignals; ++s)
        envelope_[s].push_back(min_max(signal[s], count));
    const int16_t segSnr = frame_seg_snr(lossFree, concealed, count);
    if (!limits_.oneSignal) segSnr_.push_back(segSnr);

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

    // Bursts, their level, and the captures of full samples around them. A capture gives its
    // one signal for all three: its concealed frames say nothing of the level.
    const bool oneSignal = input == concealed && lossFree == concealed;
    const double framePower = frame_power(lossFree, count);
    const bool usable = !(oneSignal && lost);
    if (lost && !inBurst_) {
        Burst b;
        b.start = b.worstFrame = frame;
        bursts_.push_back(b);
        Level level;
        for (const auto &[p, use] : recentPower_)
            if (use) level.sum += p, ++level.frames;
        levels_.push_back(level);
        settled_.push_back(false);
        inBurst_ = true;
        burstSnrSum_ = 0.0, burstSnrFrames_ = 0, burstWorst_ = INT16_MAX;
        const size_t windowEnd = frame + limits_.maxBurstFrames + limits_.contextFrames;
        // Spans open at once are bounded too: where bursts crowd, the open ones cover them.
        if (windowEnd > audioFrames_ && limits_.detailBursts > 0 &&
            open_.size() < limits_.detailBursts) {
            Capture capture;
            capture.span.startFrame = frame - ringFrames_;
            for (size_t k = 0; k < ringFrames_; ++k) {
                const size_t slot = (ringFirst_ + k) % limits_.contextFrames;
                const int16_t *at[kSignals];
                for (int s = 0; s < kSignals; ++s) at[s] = ring_.samples[s].data() + slot * kFrameSamples;
                append(capture.span, at, kFrameSamples, ring_.spectra[0].data() + slot * kSpecBins,
                       ring_.spectra[1].data() + slot * kSpecBins);
            }
            capture.burst = bursts_.size() - 1;
            open_.push_back(std::move(capture));
        }
    } else if (!lost && inBurst_) {
        close_burst();
    }
    if (lost) {
        Burst &b = bursts_.back();
        ++b.length;
        if (usable) levels_.back().sum += framePower, ++levels_.back().frames;
        if (segSnr != kNoSegSnr) {
            burstSnrSum_ += segSnr / 100.0;
            ++burstSnrFrames_;
            if (segSnr < burstWorst_) burstWorst_ = segSnr, b.worstFrame = frame;
        }
    }
    for (size_t i = 0; i < pending_.size();) {
        Pending &p = pending_[i];
        if (usable) levels_[p.burst].sum += framePower, ++levels_[p.burst].frames;
        if (--p.after == 0) {
            const size_t burst = p.burst;
            pending_.erase(pending_.begin() + static_cast<long>(i));
            settle(burst);
        } else {
            ++i;
        }
    }
    if (limits_.levelFrames > 0) {
        if (recentPower_.size() < limits_.levelFrames) {
            recentPower_.emplace_back(framePower, usable);
        } else {
            recentPower_[recentAt_] = {framePower, usable};
            recentAt_ = (recentAt_ + 1) % limits_.levelFrames;
        }
    }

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

    // The last few frames, for the context before the next burst: a ring of whole frames.
    if (limits_.contextFrames > 0) {
        const size_t slot = (ringFirst_ + ringFrames_) % limits_.contextFrames;
        for (int s = 0; s < kSignals; ++s) {
            std::copy(signal[s], signal[s] + count, ring_.samples[s].begin() + static_cast<long>(slot * kFrameSamples));
            std::fill(ring_.samples[s].begin() + static_cast<long>(slot * kFrameSamples + count),
                      ring_.samples[s].begin() + static_cast<long>((slot + 1) * kFrameSamples), 0);
        }
        for (int k = 0; k < 2; ++k)
            std::copy(column[k], column[k] + kSpecBins, ring_.spectra[k].begin() + static_cast<long>(slot * kSpecBins));
        if (ringFrames_ < limits_.contextFrames) {
            if (ringFrames_ == 0) ring_.startFrame = frame;
            ++ringFrames_;
        } else {
            ringFirst_ = (ringFirst_ + 1) % limits_.contextFrames;
            ++ring_.startFrame;
        }
    }
}

void Collector::keep_three() {
    envelope_[kInput] = envelope_[kConcealed];
    envelope_[kLossFree] = envelope_[kConcealed];
    merged_[0] = merged_[1];
    accum_[0] = accum_[1];
    auto three = [](Span &span) {
        if (!span.single) return;
        span.samples[kInput] = span.samples[kLossFree] = span.samples[kConcealed];
        span.single = false;
    };
    three(audio_);
    for (Capture &c : open_) three(c.span);
    for (Capture &c : waiting_) three(c.span);
    for (Span &span : details_) three(span);
}

std::vector<uint8_t> Collector::lost() const {
    std::vector<uint8_t> flags(frames_, 0);
    for (const Burst &b : bursts_) std::fill_n(flags.begin() + static_cast<long>(b.start), b.length, 1);
    return flags;
}

void Collector::reserve(size_t frames, size_t packets) {
    // Exact the first time; by half as much again at least after that, so that many calls
    // cost no more than growing would.
    auto room = [](auto &v, size_t n) {
        if (n > v.capacity()) v.reserve(std::max(n, v.capacity() + v.capacity() / 2));
    };
    if (!limits_.oneSignal) room(segSnr_, frames);
    // One envelope when one signal is promised, or has come so far.
    const bool one = limits_.oneSignal || (single_ && frames_ > 0);
    for (int s = one ? kConcealed : 0; s < kSignals; ++s) room(envelope_[s], frames);
    room(packed_, packets);
    room(packetKinds_, packets);
}

namespace {

// The digits printf gives value with `decimals` places, as one integer: false when the value
// is negative, not finite, or the integer does not fit (or printf gave anything but digits and
// a point).
bool printed_digits(double value, int decimals, uint32_t *digits) {
    if (!std::isfinite(value)) return false;
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text || text[0] == '-') return false;
    uint64_t v = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '.') continue;
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        if (v > UINT32_MAX) return false;
    }
    *digits = static_cast<uint32_t>(v);
    return true;
}

void append_digits(uint32_t digits, int decimals, std::string *out) {
    uint32_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%0*u", digits / scale, decimals, digits % scale);
    *out += text;
}

}  // namespace

void Collector::add_packet(const PacketEvent &event) {
    PackedPacket p;
    uint8_t kind = static_cast<uint8_t>(event.kind);
    if (!printed_digits(event.timeSeconds, 4, &p.time) ||
        !printed_digits(event.jitterMs, 3, &p.jitter) || !printed_digits(event.delayMs, 3, &p.delay) ||
        kind >= kWhole) {
        wholePackets_.emplace_back(packetKinds_.size(), event);
        kind = kWhole;
        p = {};
    }
    packed_.push_back(p);
    packetKinds_.push_back(kind);
}

void Collector::append_packet_json(size_t i, std::string *out) const {
    const uint8_t kind = packetKinds_[i];
    *out += '[';
    if (kind == kWhole) {
        const auto at = std::lower_bound(
            wholePackets_.begin(), wholePackets_.end(), i,
            [](const std::pair<size_t, PacketEvent> &w, size_t k) { return w.first < k; });
        const PacketEvent &e = at->second;
        *out += g722cli::json_number(e.timeSeconds, 4) + "," + g722cli::json_number(e.jitterMs) + "," +
                std::to_string(static_cast<int>(e.kind)) + "," + g722cli::json_number(e.delayMs);
    } else {
        const PackedPacket &p = packed_[i];
        append_digits(p.time, 4, out);
        *out += ',';
        append_digits(p.jitter, 3, out);
        *out += ',';
        *out += std::to_string(static_cast<int>(kind));
        *out += ',';
        append_digits(p.delay, 3, out);
    }
    *out += ']';
}

void Collector::close_burst() {
    inBurst_ = false;
    Burst &b = bursts_.back();
    b.meanSegSnr = burstSnrFrames_ ? burstSnrSum_ / static_cast<double>(burstSnrFrames_)
                                   : std::numeric_limits<double>::infinity();
    const size_t burst = bursts_.size() - 1;
    for (auto &c : open_) {
        if (c.burst == burst && !c.ended) {
            c.ended = true;
            c.after = limits_.contextFrames;
        }
    }
    if (limits_.levelFrames > 0 && !finished_) pending_.push_back({burst, limits_.levelFrames});
    else settle(burst);
}

void Collector::settle(size_t burst) {
    Burst &b = bursts_[burst];
    const Level &level = levels_[burst];
    const double power = level.frames ? level.sum / static_cast<double>(level.frames) : 0.0;
    b.levelDb = power > 0.0 ? std::max(kQuietDb, 10.0 * std::log10(power)) : kQuietDb;
    b.audibility = b.levelDb + 10.0 * std::log10(static_cast<double>(std::max<size_t>(b.length, 1)));
    settled_[burst] = true;
    for (size_t i = 0; i < waiting_.size();) {
        if (waiting_[i].burst == burst) {
            keep_detail(std::move(waiting_[i].span), burst);
            waiting_.erase(waiting_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void Collector::close_capture(Capture &capture) {
    if (settled_[capture.burst]) keep_detail(std::move(capture.span), capture.burst);
    else waiting_.push_back(std::move(capture));
}

void Collector::keep_detail(Span &&span, size_t burst) {
    // The most audible bursts keep their samples.
    if (details_.size() == limits_.detailBursts) {
        size_t least = 0;
        for (size_t i = 1; i < detailBurst_.size(); ++i)
            if (more_audible(bursts_[detailBurst_[least]], bursts_[detailBurst_[i]])) least = i;
        if (!more_audible(bursts_[burst], bursts_[detailBurst_[least]])) return;
        details_.erase(details_.begin() + static_cast<long>(least));
        detailBurst_.erase(detailBurst_.begin() + static_cast<long>(least));
    }
    details_.push_back(std::move(span));
    detailBurst_.push_back(burst);
}

void Collector::push_overview(const float *input, const float *concealed) {
    // One signal's overview (a capture's) is the same for both: gathered once, in [1].
    const int first = single_ ? 1 : 0;
    for (size_t b = 0; b < kSpecBins; ++b) {
        if (!single_) accum_[0][b] += input[b];
        accum_[1][b] += concealed[b];
    }
    if (++accumFrames_ < overview_.hop) return;
    for (int k = first; k < 2; ++k) {
        for (size_t b = 0; b < kSpecBins; ++b)
            merged_[k].push_back(accum_[k][b] / static_cast<float>(accumFrames_));
        std::fill(accum_[k].begin(), accum_[k].end(), 0.0f);
    }
    accumFrames_ = 0;
    if (++overview_.columns < limits_.overviewColumns) return;
    // Full: merge neighbouring columns and take twice as many frames per column from now on.
    size_t half = overview_.columns / 2;
    for (int k = first; k < 2; ++k) {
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
    // Bursts still waiting for frames after them are settled on what there is.
    for (const Pending &p : pending_) settle(p.burst);
    pending_.clear();
    for (auto &c : open_) close_capture(c);
    open_.clear();
    // The spans in time order, each with its burst.
    std::vector<size_t> order(details_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return details_[a].startFrame < details_[b].startFrame;
    });
    std::vector<Span> spans;
    std::vector<size_t> owners;
    for (size_t i : order) {
        spans.push_back(std::move(details_[i]));
        owners.push_back(detailBurst_[i]);
    }
    details_.swap(spans);
    detailBurst_.swap(owners);
    ranked_.resize(bursts_.size());
    for (size_t i = 0; i < ranked_.size(); ++i) ranked_[i] = i;
    std::sort(ranked_.begin(), ranked_.end(),
              [&](size_t a, size_t b) { return more_audible(bursts_[a], bursts_[b]); });
    std::vector<Level>().swap(levels_);
    // A last partial overview column covers fewer frames; it is averaged over those.
    if (accumFrames_ > 0) {
        for (int k = single_ ? 1 : 0; k < 2; ++k)
            for (size_t b = 0; b < kSpecBins; ++b)
                merged_[k].push_back(accum_[k][b] / static_cast<float>(accumFrames_));
        ++overview_.columns;
        accumFrames_ = 0;
    }
    for (int k = single_ ? 1 : 0; k < 2; ++k) {
        overview_.bytes[k].resize(merged_[k].size());
        for (size_t i = 0; i < merged_[k].size(); ++i)
            overview_.bytes[k][i] = power_byte(merged_[k][i]);
        std::vector<float>().swap(merged_[k]);
    }
    if (single_) overview_.bytes[0] = overview_.bytes[1];
    ring_ = Span{};
}

}  // namespace g722report
