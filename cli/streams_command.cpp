// SPDX-License-Identifier: Apache-2.0
#include "streams_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_error.h"
#include "command_support.h"
#include "json.h"

namespace g722cli {

using g722rtp::Capture;
using g722rtp::Stream;
using g722rtp::StreamReport;

void add_streams_command(CLI::App &app, HelpFormatter &help, StreamsCommand *c) {
    add_capture_list_command(app, help, "streams",
                             "list the RTP streams of a pcap or pcapng capture",
                             "  g722 streams call.pcap\n"
                             "  g722 streams call.pcapng --json streams.json\n",
                             c);
}

int run_streams(const StreamsOptions &o) {
    if (!o.json.empty() && o.json != "-") check_distinct(o.input, o.json, "--json file");
    // The figures need the payloads' lengths only: each stream's from a pass that holds a
    // window of its packets, or from the whole stream where that does not suffice.
    const OutlinedCapture outlined = outline_capture(o.input, o.quiet);
    const Capture &capture = outlined.capture;
    report_capture(o.input, capture.counts, o.quiet);
    std::vector<g722rtp::PlayoutOptions> each;
    for (const Stream &s : capture.streams) {
        g722rtp::PlayoutOptions options;
        options.payloadType = s.main_payload_type();
        options.clockRate = o.clockRate;
        options.figuresOnly = true;
        each.push_back(options);
    }
    std::vector<g722rtp::PlayoutOptions> bounded;
    for (const g722rtp::PlayoutOptions &options : each)
        bounded.push_back(within_budget(options, output_budget(capture.counts)));
    const auto windowed = windowed_reports(outlined, capture.streams, bounded);
    // The streams the window cannot serve are laid out whole, read alone or all in one pass.
    const auto refused = static_cast<size_t>(std::count(windowed.begin(), windowed.end(), nullptr));
    const Capture whole = refused > kMaxStreamsReadAlone ? load_capture(outlined, o.quiet, false) : Capture{};
    if (!o.json.empty()) note_json_names(o.quiet, {o.input});
    std::string text;
    std::vector<std::string> rows;
    // One line of figures per stream and its flow below it: 100 columns whatever the addresses.
    char line[320];
    std::snprintf(line, sizeof line, "%3s %-10s %3s %8s %7s %7s %7s %9s %8s %7s %5s %9s\n", "#",
                  "SSRC", "PT", "packets", "lost", "lost%", "seq.err", "max.delta", "jit.mean",
                  "jit.max", "clock", "drift.ms");
    text += line;
    for (size_t i = 0; i < capture.streams.size(); ++i) {
        const Stream &s = capture.streams[i];
        const g722rtp::PlayoutOptions &options = each[i];
        int64_t budget = output_budget(capture.counts);  // each stream on its own
        const StreamReport r =
            windowed[i]              ? *windowed[i]
            : !whole.streams.empty() ? plan(whole.streams[i], options, &budget, o.input, capture.counts.bytes).report
                                     : plan(load_stream(outlined, s, false), options, &budget, o.input, capture.counts.bytes).report;
        std::snprintf(line, sizeof line,
                      "%3zu %-10s %3d %8zu %7lld %6.2f%% %7zu %9.2f %8.2f %7.2f %5s %+9.2f\n",
                      s.number, hex32(s.key.ssrc).c_str(), options.payloadType, r.packets,
                      static_cast<long long>(r.lost), r.lost_percent(), r.sequenceErrors,
                      r.maxDeltaMs, r.meanJitterMs, r.maxJitterMs,
                      r.clock.rate == 16000 ? "16k" : "8k", r.driftMs);
        text += line;
        text += "    " + s.key.source.text() + " -> " + s.key.destination.text();
        if (s.payloadTypes.size() > 1) text += "  (payload types " + payload_types(s) + ")";
        text += "\n";
        rows.push_back(stream_json(r, ""));
    }
    if (capture.streams.empty()) {
        if (capture.counts.records == 0)
            throw runtime_error(o.input + ": nothing could be read from the capture" +
                                (capture.counts.truncated ? " (" + capture.counts.truncation + ")"
                                                 : std::string(" (no records)")));
        text = no_streams_message(o.input, capture.counts) + "\n";
    }
    write_list(text,
               JsonObject(JsonObject::kDocument)
                   .add("input", json_string(o.input))
                   .add("capture", capture_json(capture.counts))
                   .add("streams", json_rows(rows))
                   .text(),
               o);
    return 0;
}

}  // namespace g722cli
