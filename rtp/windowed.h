// SPDX-License-Identifier: Apache-2.0
// A stream's playout made as its packets arrive, holding only a window of them: the same
// report and the same samples, in the same pieces, as plan_playout and decode_playout make
// from the whole stream, for the streams where the window suffices.
//
// The packets of a segment are put in sequence order through a window of kWindow packets: the
// lowest sequence number goes on once more are held. The window suffices (exact()) while
//   - no packet that is played, or of another payload type, arrives after one with a higher
//     sequence number has gone on (a very late packet, reordering deeper than the window);
//   - the timestamps of the played packets never go back in sequence order;
//   - the timeline fits options.maxTicks (plan_playout throws there);
//   - with options.timeline: every late packet comes before the packets around it are laid
//     and before the events of later ticks have gone out (so that its event, and the lost ones
//     beside it, go out in the order plan_playout sorts them);
// else the stream must be laid out whole (plan_playout). A first run without a sink gives the
// report and exact(); only then a second with one decodes, as the report promised.
#ifndef G722_RTP_WINDOWED_H
#define G722_RTP_WINDOWED_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <g722.hpp>

#include "playout.h"

namespace g722rtp {

// A frame as a windowed playout hands it out: count bytes decoded (none when 0) into
// count * 2 samples, then its pieces: (first sample, samples) of them, or (-1, samples) of
// zeros.
struct WindowedFrame {
    uint8_t bytes[g722::kFrameBytes] = {};
    uint8_t count = 0;
    bool lost = false;
    bool fresh = false;  // the first of a segment: a fresh decoder
    std::vector<std::pair<int32_t, uint32_t>> pieces;
};

// The packet timeline (PlayoutOptions::timeline) as the playout lays it: the events in the
// order of plan_playout's, and the silent and concealed ticks as runs in output order (the
// concealed ones before the samples they stand for reach the sink; adjacent runs are not
// merged). Ticks from the playout's start.
struct WindowedTimeline {
    std::function<void(const TimelineEvent &)> event;
    std::function<void(int64_t start, int64_t length)> silence, concealed;
};

class WindowedPlayout {
public:
    using Sink = std::function<void(const int16_t *, size_t)>;
    static constexpr size_t kWindow = 256;  // packets held to put them in sequence order

    // outline: the stream as outline_capture gives it (its clocks, count and arrival span).
    // Without sink: the report only; with options.timeline it also finds whether the timeline
    // can be laid this way (exact()) and each segment's fastest packet (fastest()).
    // window: the packets held, kWindow or the depth() a first run found to suffice.
    // timeline (with a sink and options.timeline): where the timeline goes; fastest: the first
    // run's fastest().
    WindowedPlayout(const Stream &outline, const PlayoutOptions &options, const Sink *sink = nullptr,
                    g722::Mode mode = g722::Mode::k64, size_t window = kWindow,
                    const WindowedTimeline *timeline = nullptr,
                    const std::vector<double> *fastest = nullptr);
    ~WindowedPlayout();
    WindowedPlayout(const WindowedPlayout &) = delete;
    WindowedPlayout &operator=(const WindowedPlayout &) = delete;

    // The stream's next packet in arrival order, with its captured payload bytes (a.kept()).
    void add(const Arrival &a, const uint8_t *payload);
    // Called every 256 frames decoded with the fraction of `frames` done.
    void progress(const std::function<void(double)> *progress, size_t frames);
    // Frames are queued here (to be decoded elsewhere, then handed to the sink by play())
    // instead of decoded at once.
    void queue(std::deque<WindowedFrame> *frames);
    // After the last packet.
    void finish();
    // Whether the report (and what was decoded) is what the whole stream gives.
    bool exact() const;
    const StreamReport &report() const;
    // The smallest window that gives the same (when exact): the most packets of higher sequence
    // numbers that arrived before one of the segment.
    // (Not for the packet timeline, whose order depends on when packets leave the window.)
    size_t depth() const;
    // Per segment that plays: the least transit time of its packets of the payload type, ms
    // (with options.timeline).
    const std::vector<double> &fastest() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// A frame's samples (pcm: its decoded samples) handed to sink as its pieces say.
void play(const WindowedFrame &frame, const int16_t *pcm, const WindowedPlayout::Sink &sink);

// The report of each of the capture's streams from one pass over its file, figures only: null
// where the window did not suffice. options[k] for streams[k].
class CaptureInput;
// windows, when given: each stream's depth(), the window its decoding needs; fastest: each
// stream's fastest() (options.timeline).
std::vector<std::unique_ptr<StreamReport>> windowed_reports(const CaptureInput &input,
                                                            const std::vector<Stream> &streams,
                                                            const std::vector<PlayoutOptions> &options,
                                                            std::vector<size_t> *windows = nullptr,
                                                            std::vector<std::vector<double>> *fastest = nullptr);
// One stream decoded in a pass over the file into sink; false (ready and sink not called)
// where the window does not suffice: a pass for the figures comes first, then ready (when
// set) with them, then the pass that decodes, calling progress (when set) now and then with
// the fraction of the frames done. report: the figures. timeline: with options.timeline, where
// the packet timeline goes.
bool windowed_decode(const CaptureInput &input, const Stream &stream, const PlayoutOptions &options,
                     g722::Mode mode, const std::function<void(const StreamReport &)> &ready,
                     const WindowedPlayout::Sink &sink, StreamReport *report,
                     const std::function<void(double)> &progress = {},
                     const WindowedTimeline *timeline = nullptr);

// Several streams, each found to suffice by a pass for the figures (windowed_reports), decoded
// in one pass into their sinks, side by side through the channel bank as decode_playouts does
// it: each sink gets what windowed_decode gives it. progress: the fraction of `frames` (all the
// streams') done. reports: each stream's figures. windows: each stream's from windowed_reports
// (else kWindow each).
void windowed_decode_streams(const CaptureInput &input, const std::vector<const Stream *> &streams,
                             const std::vector<PlayoutOptions> &options, g722::Mode mode,
                             const std::vector<WindowedPlayout::Sink> &sinks,
                             std::vector<StreamReport> *reports,
                             const std::function<void(double)> &progress = {}, size_t frames = 0,
                             const std::vector<size_t> *windows = nullptr);

}  // namespace g722rtp

#endif
