// SPDX-License-Identifier: Apache-2.0
// What the quality page needs of a round trip, gathered frame by frame: a per-frame envelope of
// the three signals, the lost frames and bursts, a per-frame segmental SNR, spectrogram columns
// (merged pairwise so that an hour stays small), and full samples only for the start of the
// signal (the embedded audio) and around the most audible bursts anywhere in it (clips of a few
// seconds). Memory grows with the number of frames by a few bytes each; full samples are
// bounded by the limits.
#ifndef G722_REPORT_COLLECTOR_H
#define G722_REPORT_COLLECTOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace g722report {

constexpr size_t kFrameSamples = 160;  // 10 ms at 16 kHz
constexpr int kSampleRate = 16000;
constexpr size_t kSpecBins = 128;         // spectrogram rows, 62.5 Hz each up to 8 kHz
constexpr int16_t kNoSegSnr = INT16_MIN;  // a frame whose loss-free decode is silent

struct CollectorLimits {
    double audioSeconds = 30.0;     // full samples (and embedded audio) from the start
    size_t detailBursts = 16;       // bursts anywhere whose full samples are kept: the most audible
    size_t contextFrames = 100;     // frames kept before and after such a burst (its clip)
    size_t maxBurstFrames = 80;     // of a longer burst only its first frames are kept
    size_t levelFrames = 10;        // frames before and after a burst that give its level
    size_t overviewColumns = 4096;  // spectrogram overview columns at most
    // Kept for callers: bursts rank by audibility whatever this says. A capture (the one signal
    // given for all three) is told by add_frame itself.
    bool longestBursts = false;
    // The caller gives one signal for all three in every frame (a capture), which add_frame
    // holds it to: no per-frame segmental SNR is kept (seg_snr() is empty; the bursts still get
    // theirs).
    bool oneSignal = false;
};

// How audible a burst is: the loss weighted by the signal's energy around it. The level is the
// mean power of the loss-free decode over the burst and levelFrames on each side; a capture has
// no loss-free decode, so there it is the decoded signal's on each side, outside concealed frames.
// Quieter than kQuietDb counts as kQuietDb, so silent bursts tie on level and rank by length.
constexpr double kQuietDb = -60.0;

enum Signal { kInput = 0, kLossFree = 1, kConcealed = 2, kSignals = 3 };

struct Burst {
    size_t start = 0, length = 0;  // in frames
    double meanSegSnr = 0.0;       // over its frames with a defined value; +inf when none
    size_t worstFrame = 0;         // its frame of lowest segmental SNR
    double levelDb = kQuietDb;     // the level around it, dB below full scale
    double audibility = 0.0;       // levelDb + 10 log10(length): energy-weighted loss, dB
};

// Whether burst a ranks above burst b: more audible, then longer, then earlier.
bool more_audible(const Burst &a, const Burst &b);

// Full samples of consecutive frames, with the spectrogram columns of input and concealed decode.
struct Span {
    size_t startFrame = 0;
    std::vector<int16_t> samples[kSignals];
    std::vector<uint8_t> spectra[2];  // kSpecBins bytes per frame: input, concealed
    bool single = false;  // one signal given for all three (a capture): kept in samples[kConcealed]
    size_t frames() const { return spectra[0].size() / kSpecBins; }
    const std::vector<int16_t> &signal(Signal s) const { return samples[single ? kConcealed : s]; }
};

// Envelope of one frame of one signal.
struct MinMax {
    int16_t min = 0, max = 0;
};

// Spectrogram of a whole signal at a coarser hop: one column per `hop` frames.
struct Overview {
    size_t hop = 1;
    size_t columns = 0;
    std::vector<uint8_t> bytes[2];  // kSpecBins per column: input, concealed
};

// A packet of a capture, for the packet timeline above the waveform (filled by a capture
// reader; the round trip has none).
struct PacketEvent {
    enum Kind : uint8_t { kOnTime = 0, kLate = 1, kLost = 2 };
    double timeSeconds = 0.0;  // where its audio plays on the signals' time axis
    double jitterMs = 0.0;     // interarrival jitter estimate at this packet
    Kind kind = kOnTime;
    double delayMs = 0.0;      // arrival later than the stream's fastest packet (0 when lost)
};

struct SilenceGap {
    double startSeconds = 0.0, lengthSeconds = 0.0;
};

class SpectrumAnalyser;

class Collector {
public:
    // delaySamples: the codec delay; the input is drawn that much later so that it lines up
    // with the two decodes.
    explicit Collector(int delaySamples, CollectorLimits limits = {});
    ~Collector();
    Collector(const Collector &) = delete;
    Collector &operator=(const Collector &) = delete;

    // One frame: count (1..160, fewer only for the last) samples of the input, the loss-free
    // decode and the concealed decode, and whether the frame was lost.
    void add_frame(const int16_t *input, const int16_t *lossFree, const int16_t *concealed,
                   size_t count, bool lost);

    // Room for this many frames and packets in all, when the caller knows them: the per-frame
    // and per-packet figures then take no more than they need.
    void reserve(size_t frames, size_t packets);

    // The packet timeline of a capture. A packet is kept as the page prints it: its time to
    // 0.1 ms, its jitter and delay to 1 us, 13 bytes (whole when a figure does not fit so).
    void add_packet(const PacketEvent &event);
    void add_silence_gap(const SilenceGap &gap) { gaps_.push_back(gap); }

    // Closes the last burst and the open captures; add_frame must not follow.
    void finish();

    int delay() const { return delay_; }
    size_t frames() const { return frames_; }
    size_t samples() const { return samples_; }
    // One flag per frame, 1 where lost: made from the bursts, which are all that is kept of it.
    std::vector<uint8_t> lost() const;
    const std::vector<Burst> &bursts() const { return bursts_; }
    // Burst indices, the most audible first (after finish).
    const std::vector<size_t> &ranked() const { return ranked_; }
    // One signal given for all three with no delay (a capture) is kept once.
    const std::vector<MinMax> &envelope(Signal s) const {
        return envelope_[single_ ? kConcealed : s];
    }
    const std::vector<int16_t> &seg_snr() const { return segSnr_; }  // centi-dB per frame, see oneSignal
    const Span &audio() const { return audio_; }                     // the start, in full
    const std::vector<Span> &details() const { return details_; }    // around audible bursts
    // The burst each detail span was kept for, in the order of details().
    const std::vector<size_t> &detail_bursts() const { return detailBurst_; }
    const Overview &overview() const { return overview_; }
    size_t packet_count() const { return packetKinds_.size(); }
    // Packet i as the page's JSON has it: [time s, jitter ms, kind, delay ms].
    void append_packet_json(size_t i, std::string *out) const;
    const std::vector<SilenceGap> &gaps() const { return gaps_; }
    const CollectorLimits &limits() const { return limits_; }
    size_t audio_frames_limit() const { return audioFrames_; }

private:
    struct Capture {
        Span span;
        size_t burst = 0;    // index into bursts_
        size_t after = 0;    // frames still to take after the burst ended
        bool ended = false;  // the burst has ended
    };
    // A burst whose level still waits for frames after it.
    struct Pending {
        size_t burst = 0;
        size_t after = 0;
    };
    struct Level {
        double sum = 0.0;  // of frame powers, full scale = 1
        size_t frames = 0;
    };
    void push_overview(const float *input, const float *concealed);
    void close_burst();
    void close_capture(Capture &capture);
    void keep_detail(Span &&span, size_t burst);
    void settle(size_t burst);
    void append(Span &span, const int16_t *const signal[kSignals], size_t count,
                const uint8_t *specInput, const uint8_t *specConcealed) const;
    void keep_three();  // the first frame of three signals after one: every span gets all three

    CollectorLimits limits_;
    int delay_;
    size_t audioFrames_;
    size_t samples_ = 0;
    std::vector<int16_t> delayLine_;
    size_t frames_ = 0;
    std::vector<Burst> bursts_;
    bool inBurst_ = false;
    double burstSnrSum_ = 0.0;  // of the open burst's frames with a segmental SNR, dB
    size_t burstSnrFrames_ = 0;
    int16_t burstWorst_ = INT16_MAX;
    std::vector<MinMax> envelope_[kSignals];
    std::vector<int16_t> segSnr_;
    Span audio_;
    Span ring_;  // the last contextFrames frames, for the start of a capture, as a ring
    size_t ringFirst_ = 0, ringFrames_ = 0;
    std::vector<Capture> open_;
    std::vector<Span> details_;
    std::vector<size_t> detailBurst_;
    std::vector<Capture> waiting_;        // closed spans whose burst is not settled yet
    std::vector<Level> levels_;           // per burst, while it is not settled
    std::vector<bool> settled_;
    std::vector<Pending> pending_;
    std::vector<std::pair<double, bool>> recentPower_;  // last levelFrames: power, usable
    size_t recentAt_ = 0;
    std::vector<size_t> ranked_;
    Overview overview_;
    std::vector<float> accum_[2];
    size_t accumFrames_ = 0;
    std::vector<float> merged_[2];  // overview columns as power, merged pairwise when full
    std::unique_ptr<SpectrumAnalyser> spectrum_[2];
    // Per packet: its three figures as the integers of their printed digits, and its kind
    // (kWhole: kept in wholePackets_ instead).
    struct PackedPacket {
        uint32_t time = 0, jitter = 0, delay = 0;
    };
    static constexpr uint8_t kWhole = 0x80;
    std::vector<PackedPacket> packed_;
    std::vector<uint8_t> packetKinds_;
    std::vector<std::pair<size_t, PacketEvent>> wholePackets_;  // by packet index
    std::vector<SilenceGap> gaps_;
    bool single_ = true;  // every frame so far gave one signal for all three, with no delay
    bool finished_ = false;
};

}  // namespace g722report

#endif
