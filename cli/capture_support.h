// SPDX-License-Identifier: Apache-2.0
// What the capture and call commands share: which inputs and outputs are captures, the capture
// read with its progress and the notes on what it skipped, the SSRC as options and reports
// write it, a stream's report as text and as JSON, the bound on what one capture may decode to,
// and the reports written the way the other commands write theirs.
#ifndef G722_CLI_CAPTURE_SUPPORT_H
#define G722_CLI_CAPTURE_SUPPORT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "output_file.h"
#include "playout.h"
#include "stream.h"

namespace CLI {
class App;
}
namespace g722rtp {
struct WindowedTimeline;
}

namespace g722cli {

class HelpFormatter;

// The options of a command that lists what a capture holds (streams, calls).
struct CaptureListOptions {
    std::string input;
    std::string json;   // file for the JSON list, "-" for stdout, empty for none
    int clockRate = 0;  // the senders' RTP clock, 8000 or 16000; 0: found per stream
    bool quiet = false;
    OutputPolicy policy;
};

// Such a command's command line.
struct CaptureListCommand {
    CLI::App *app = nullptr;
    CaptureListOptions options;
};

// Adds such a command: CALL, --json, --clock-rate and the output policy, its usage line and
// its footer (the examples, then the exit codes).
void add_capture_list_command(CLI::App &app, HelpFormatter &help, const std::string &name,
                              const std::string &description, const std::string &examples,
                              CaptureListCommand *command);
// Completes the options (quiet: the tool's own -q).
void read_capture_list_command(CaptureListCommand &command, bool quiet);

// Whether a decode input is a capture (by its content, its name .pcap/.pcapng, or as
// flagged) or an encode output is to be one (by its extension .pcap). An output named .pcapng
// is refused: libpcap writes pcap only.
bool is_capture_input(const std::string &path, bool flagged = false);
bool is_capture_output(const std::string &path);

// "0x1234ABCD".
std::string hex32(uint32_t value);
// "0x1234abcd" or "305441741": a 32-bit SSRC.
bool parse_ssrc(const std::string &text, uint32_t *out);

// Reads a capture with a progress bar; payloads stay in the file unless keepPayloads.
g722rtp::Capture load_capture(const std::string &path, bool quiet, bool keepPayloads = true);
// A capture opened to be read in passes (a pipe copied aside), its streams as outlines (no
// packets); and the passes over it, their failures as the tool's.
struct OutlinedCapture {
    std::unique_ptr<g722rtp::CaptureInput> input;
    g722rtp::Capture capture;
};
OutlinedCapture outline_capture(const std::string &path, bool quiet);
g722rtp::Capture load_capture(const OutlinedCapture &capture, bool quiet, bool keepPayloads = true);  // every packet
// Streams the window cannot serve are read again one by one, a pass each, up to this many;
// more are taken from one pass that reads every stream's packets.
constexpr size_t kMaxStreamsReadAlone = 4;
g722rtp::Stream load_stream(const OutlinedCapture &capture, const g722rtp::Stream &outline,
                            bool keepPayloads = true);
// Each of the streams' figures from one pass (null where it must be laid out whole).
std::vector<std::unique_ptr<g722rtp::StreamReport>> windowed_reports(
    const OutlinedCapture &capture, const std::vector<g722rtp::Stream> &streams,
    const std::vector<g722rtp::PlayoutOptions> &options, std::vector<size_t> *windows = nullptr);
// Several streams the window serves decoded side by side in one pass (reports: their figures).
void windowed_decode_streams(const OutlinedCapture &capture, const std::vector<const g722rtp::Stream *> &streams,
                             const g722rtp::PlayoutOptions &options, g722::Mode mode,
                             const std::vector<std::function<void(const int16_t *, size_t)>> &sinks,
                             std::vector<g722rtp::StreamReport> *reports,
                             const std::function<void(double)> &progress, size_t frames,
                             const std::vector<size_t> &windows);
// One stream decoded into sink as the file is read, ready() called with its figures first;
// false (nothing called) where it must be laid out whole. timeline: where its packet timeline
// goes, when options.timeline.
bool windowed_decode(const OutlinedCapture &capture, const g722rtp::Stream &outline,
                     const g722rtp::PlayoutOptions &options, g722::Mode mode,
                     const std::function<void(const g722rtp::StreamReport &)> &ready,
                     const std::function<void(const int16_t *, size_t)> &sink,
                     g722rtp::StreamReport *report, const std::function<void(double)> &progress,
                     const g722rtp::WindowedTimeline *timeline = nullptr);
// Notes on what was skipped and on a capture that breaks off.
void report_capture(const std::string &path, const g722rtp::CaptureCounts &counts, bool quiet);
// JSON carries text only: a note for each name that is not UTF-8.
void note_json_names(bool quiet, const std::vector<std::string> &names);
// Why a capture holds no streams: what was read, and what the RTP-like datagrams failed on.
std::string no_streams_message(const std::string &path, const g722rtp::CaptureCounts &counts);

// The capture's counts, a stream's payload types ("9,96") and its report as JSON and as text
// (output: the file it went to, empty for none).
std::string capture_json(const g722rtp::CaptureCounts &counts);
std::string payload_types(const g722rtp::Stream &stream);
std::string stream_json(const g722rtp::StreamReport &report, const std::string &output);
std::string stream_text(const g722rtp::StreamReport &report, const std::string &output);

// What one capture may decode to, all its streams together, in ticks of 8 kHz.
int64_t output_budget(const g722rtp::CaptureCounts &counts);
// The options with maxTicks within what is left of the budget, as plan() lays a stream out.
g722rtp::PlayoutOptions within_budget(g722rtp::PlayoutOptions options, int64_t budget);
// Lays a stream out within what is left of *budget (and the per-stream 12 hours), and takes
// what it uses from *budget.
g722rtp::Playout plan(const g722rtp::Stream &stream, g722rtp::PlayoutOptions options,
                      int64_t *budget, const std::string &input, uint64_t captureBytes);

// Writes a text and a JSON report the way the other commands do: the JSON on stdout for
// jsonPath "-" (the text then on stderr, unless quiet), else the text on stdout (on stderr
// when stdout carries audio).
void print_capture_reports(const std::string &text, const std::string &json, const std::string &jsonPath,
                           bool quiet, bool audioOnStdout = false);
// A list command's output: the JSON file put in place, then the reports printed.
void write_list(const std::string &text, const std::string &json, const CaptureListOptions &options);

}  // namespace g722cli

#endif
