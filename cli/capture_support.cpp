// SPDX-License-Identifier: Apache-2.0
#include "capture_support.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "cli_error.h"
#include "command_line.h"
#include "command_support.h"
#include "help_format.h"
#include "json.h"
#include "net_packet.h"
#include "progress.h"
#include "rtp_packet.h"
#include "windowed.h"

namespace g722cli {

using g722rtp::Capture;
using g722rtp::Stream;
using g722rtp::StreamReport;

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// "0x1234abcd" or "305441741": a 32-bit SSRC.
bool parse_ssrc(const std::string &text, uint32_t *out) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return false;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (value > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

Capture load_capture(const std::string &path, bool quiet, bool keepPayloads) {
    // Payloads stay in a capture file and are read back as each stream is decoded.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A call is about 12 kB of capture per second and direction.
    Progress progress("reading", 1000, progress_wanted(quiet, ec ? 0.0 : double(size) / 12000.0));
    try {
        Capture capture = g722rtp::read_capture(
            path, [&](double done) { progress.update(static_cast<size_t>(done * 1000)); },
            keepPayloads, true);
        progress.finish();
        return capture;
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

OutlinedCapture outline_capture(const std::string &path, bool quiet) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    Progress progress("reading", 1000, progress_wanted(quiet, ec ? 0.0 : double(size) / 12000.0));
    try {
        OutlinedCapture out;
        out.input = std::make_unique<g722rtp::CaptureInput>(path);
        out.capture = g722rtp::outline_capture(
            *out.input, [&](double done) { progress.update(static_cast<size_t>(done * 1000)); });
        progress.finish();
        return out;
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

Capture load_capture(const OutlinedCapture &capture, bool quiet, bool keepPayloads) {
    const double seconds = static_cast<double>(capture.capture.counts.bytes) / 12000.0;
    Progress progress("reading", 1000, progress_wanted(quiet, seconds));
    try {
        Capture whole = g722rtp::read_capture(
            *capture.input, [&](double done) { progress.update(static_cast<size_t>(done * 1000)); },
            keepPayloads, true);
        progress.finish();
        return whole;
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

Stream load_stream(const OutlinedCapture &capture, const Stream &outline, bool keepPayloads) {
    try {
        return g722rtp::read_stream(*capture.input, outline, keepPayloads);
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

std::vector<std::unique_ptr<StreamReport>> windowed_reports(
    const OutlinedCapture &capture, const std::vector<Stream> &streams,
    const std::vector<g722rtp::PlayoutOptions> &options, std::vector<size_t> *windows) {
    try {
        return g722rtp::windowed_reports(*capture.input, streams, options, windows);
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

void windowed_decode_streams(const OutlinedCapture &capture, const std::vector<const Stream *> &streams,
                             const g722rtp::PlayoutOptions &options, g722::Mode mode,
                             const std::vector<std::function<void(const int16_t *, size_t)>> &sinks,
                             std::vector<StreamReport> *reports,
                             const std::function<void(double)> &progress, size_t frames,
                             const std::vector<size_t> &windows) {
    try {
        g722rtp::windowed_decode_streams(*capture.input, streams,
                                         std::vector<g722rtp::PlayoutOptions>(streams.size(), options), mode,
                                         sinks, reports, progress, frames, &windows);
    } catch (const CliError &) {
        throw;  // the sinks' own (an output that cannot be written)
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

bool windowed_decode(const OutlinedCapture &capture, const Stream &outline,
                     const g722rtp::PlayoutOptions &options, g722::Mode mode,
                     const std::function<void(const g722rtp::StreamReport &)> &ready,
                     const std::function<void(const int16_t *, size_t)> &sink, StreamReport *report,
                     const std::function<void(double)> &progress,
                     const g722rtp::WindowedTimeline *timeline) {
    try {
        return g722rtp::windowed_decode(*capture.input, outline, options, mode, ready, sink, report, progress,
                                        timeline);
    } catch (const CliError &) {
        throw;  // the sink's own (an output that cannot be written)
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
}

// JSON carries text only: a name that is not UTF-8 is written with U+FFFD for each stray byte.
void note_json_names(bool quiet, const std::vector<std::string> &names) {
    for (const std::string &name : names)
        if (!utf8_valid(name))
            note(quiet, "--json: the name '" + name + "' is not UTF-8; each byte that is not "
                                                      "is written as U+FFFD");
}

// Notes on what was skipped and on a capture that breaks off.
void report_capture(const std::string &path, const g722rtp::CaptureCounts &c, bool quiet) {
    std::vector<int> unknown;
    for (int type : c.interfaces)
        if (!g722rtp::link_type_known(type) && std::find(unknown.begin(), unknown.end(), type) == unknown.end())
            unknown.push_back(type);
    for (int type : unknown)
        note(quiet, path + ": link type " + std::to_string(type) +
                        " is not one this tool reads (Ethernet, Linux cooked, raw IP, loopback)");
    if (c.badTimes)
        note(quiet, path + ": skipped " + std::to_string(c.badTimes) +
                        " records stamped more than 146 years from 1970");
    if (c.truncated)
        note(quiet, path + ": the capture breaks off (" + c.truncation +
                        "); used the packets before that");
    if (size_t malformed = c.malformed_total()) {
        std::string reasons;
        for (auto [status, count] : c.malformed)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " +
                       g722rtp::rtp_status_name(status);
        note(quiet, path + ": skipped " + std::to_string(malformed) + " malformed RTP packets (" +
                        reasons + ")");
    }
    if (c.fragments)
        note(quiet, path + ": skipped " + std::to_string(c.fragments) + " IP fragments");
    if (c.cutShort)
        note(quiet, path + ": skipped " + std::to_string(c.cutShort) +
                        " frames cut short by the capture");
}

std::string capture_json(const g722rtp::CaptureCounts &c) {
    JsonObject malformed;
    for (auto [status, count] : c.malformed)
        malformed.add(g722rtp::rtp_status_name(status), std::to_string(count));
    return JsonObject()
               .add("link_type", c.linkType)
               .add("records", c.records)
               .add("rtp", c.rtp)
               .add("rtcp", c.rtcp)
               .add("other_udp", c.otherUdp)
               .add("not_udp", c.notUdp)
               .add("header_only", c.headerOnly)
               .add("cut_bytes", c.cutBytes)
               .add("bad_times", c.badTimes)
               .add("fragments", c.fragments)
               .add("cut_short", c.cutShort)
               .add("malformed", malformed.text())
               .add("truncated", json_bool(c.truncated))
               .text();
}

std::string payload_types(const Stream &s) {
    std::string out;
    for (auto [type, count] : s.payloadTypes) {
        if (!out.empty()) out += ',';
        out += std::to_string(type);
    }
    return out;
}

std::string stream_json(const StreamReport &r, const std::string &output) {
    JsonObject json;
    json.add("number", r.number);
    json.add("source", json_string(r.key.source.text()));
    json.add("destination", json_string(r.key.destination.text()));
    json.add("ssrc", json_string(hex32(r.key.ssrc)));
    json.add("payload_type", r.payloadType);
    if (!output.empty()) json.add("output", json_string(output));
    json.add("packets", r.packets);
    json.add("expected", r.expected);
    json.add("lost", r.lost);
    json.add("lost_percent", json_number(r.lost_percent()));
    json.add("missing", r.missing);
    json.add("duplicates", r.duplicates);
    json.add("out_of_sequence", r.outOfSequence);
    json.add("reordered", r.reordered);
    json.add("late", r.late);
    json.add("header_only", r.headerOnly);
    json.add("cut_bytes", r.cutBytes);
    json.add("max_delta_ms", json_number(r.maxDeltaMs));
    json.add("mean_jitter_ms", json_number(r.meanJitterMs));
    json.add("max_jitter_ms", json_number(r.maxJitterMs));
    json.add("sequence_errors", r.sequenceErrors);
    json.add("clock_rate", r.clock.rate);
    json.add("clock_found_by", json_string(g722rtp::clock_how_name(r.clock.how)));
    json.add("clock_votes_8000", r.clock.votes8000);
    json.add("clock_votes_16000", r.clock.votes16000);
    json.add("clock_arrival_rate", json_number(r.clock.arrivalRate, 1));
    json.add("max_skew_ms", json_number(r.maxSkewMs));
    json.add("drift_ms", json_number(r.driftMs));
    json.add("drift_ppm", json_number(r.driftPpm, 1));
    json.add("segments", r.segments);
    json.add("frames", r.frames);
    json.add("concealed_frames", r.concealedFrames);
    json.add("samples", r.samples);
    json.add("duration_s", json_number(r.seconds()));
    json.add("silence_s", json_number(static_cast<double>(r.silenceSamples) / 16000.0));
    return json.text();
}

namespace {

// "8000 Hz (from the bytes: 99 of 99 pairs)", and what was done with a 16 kHz clock.
std::string clock_text(const g722rtp::ClockFinding &c) {
    std::string text = std::to_string(c.rate) + " Hz (";
    switch (c.how) {
        case g722rtp::ClockFinding::kBytes:
            text += "from the bytes: " + std::to_string(c.rate == 8000 ? c.votes8000 : c.votes16000) +
                    " of " + std::to_string(c.votes8000 + c.votes16000) + " packet pairs";
            break;
        case g722rtp::ClockFinding::kArrival:
            text += "from the arrival times: " + printf_text("%.0f", c.arrivalRate) + " ticks/s";
            break;
        case g722rtp::ClockFinding::kGiven: text += "as given by --clock-rate"; break;
        case g722rtp::ClockFinding::kAssumed: text += "assumed: too few packets to tell"; break;
    }
    text += ")";
    if (c.rate == 16000) text += ", two ticks per byte: timestamps halved to G.722's 8000 Hz";
    return text;
}

}  // namespace

std::string stream_text(const StreamReport &r, const std::string &output) {
    std::string out;
    char line[256];
    out += "stream " + std::to_string(r.number) + "  " + r.key.source.text() + " -> " +
           r.key.destination.text() + "  SSRC " +
           hex32(r.key.ssrc) + "  PT " + std::to_string(r.payloadType) + "\n";
    if (!output.empty()) out += "  output      " + output + "\n";
    std::snprintf(line, sizeof line,
                  "  packets     %zu, expected %zu, lost %lld (%.2f %%), duplicates %zu, "
                  "reordered %zu, late %zu\n",
                  r.packets, r.expected, static_cast<long long>(r.lost), r.lost_percent(),
                  r.duplicates, r.reordered, r.late);
    out += line;
    if (r.outOfSequence)
        out += "  ignored     " + std::to_string(r.outOfSequence) +
               " packets out of sequence (a lone jump of the sequence number or timestamp)\n";
    if (r.headerOnly)
        out += "  cut off     " + std::to_string(r.headerOnly) + " packets captured without all "
               "their payload (a snapshot length): " + std::to_string(r.cutBytes) +
               " bytes not captured, their frames concealed\n";
    std::snprintf(line, sizeof line,
                  "  arrival     max delta %.2f ms, jitter mean %.2f ms, max %.2f ms\n",
                  r.maxDeltaMs, r.meanJitterMs, r.maxJitterMs);
    out += line;
    out += "  clock       " + clock_text(r.clock) + "\n";
    std::snprintf(line, sizeof line,
                  "  drift       %+.2f ms (%+.1f ppm), max skew %.2f ms, %zu sequence errors\n",
                  r.driftMs, r.driftPpm, r.maxSkewMs, r.sequenceErrors);
    out += line;
    std::snprintf(line, sizeof line,
                  "  played      %.3f s (%zu samples at 16 kHz, %.3f s of it silence), "
                  "%zu segment%s\n",
                  r.seconds(), r.samples, static_cast<double>(r.silenceSamples) / 16000.0,
                  r.segments, r.segments == 1 ? "" : "s");
    out += line;
    std::snprintf(line, sizeof line, "  concealed   %zu of %zu frames of 10 ms\n",
                  r.concealedFrames, r.frames);
    out += line;
    return out;
}

// Writes a text and a JSON report the way the other commands do.
void print_capture_reports(const std::string &text, const std::string &json,
                           const std::string &jsonPath, bool quiet, bool audioOnStdout) {
    if (jsonPath == "-") {
        if (!quiet) std::fputs(text.c_str(), stderr);
        std::fputs(json.c_str(), stdout);
    } else {
        std::fputs(text.c_str(), audioOnStdout ? stderr : stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw runtime_error(std::string("standard output: write failed: ") + std::strerror(errno));
}

// What one capture may decode to, all its streams together: a minute, plus 100 ticks
// (12.5 ms, 400 bytes of 16-bit WAV) per byte of capture. A packet costs 60 bytes or more of
// capture and a continuous stream plays about one tick per byte, so the bound leaves room for
// calls that are 99 % silence without comfort noise, while a few packets announcing runs of
// silence of ten minutes each cannot make gigabytes of output (nor of memory).
constexpr int64_t kFreeTicks = int64_t{8000} * 60;
constexpr int64_t kTicksPerCaptureByte = 100;

int64_t output_budget(const g722rtp::CaptureCounts &counts) {
    const auto bytes = static_cast<int64_t>(std::min<uint64_t>(counts.bytes, uint64_t{1} << 40));
    return kFreeTicks + kTicksPerCaptureByte * bytes;
}

g722rtp::PlayoutOptions within_budget(g722rtp::PlayoutOptions options, int64_t budget) {
    options.maxTicks = std::min(options.maxTicks, std::max<int64_t>(budget, 0));
    return options;
}

// Lays a stream out within what is left of the budget (and the per-stream 12 hours).
g722rtp::Playout plan(const Stream &stream, g722rtp::PlayoutOptions options, int64_t *budget,
                      const std::string &input, uint64_t captureBytes) {
    const int64_t perStream = options.maxTicks;
    options = within_budget(options, *budget);
    try {
        g722rtp::Playout playout = g722rtp::plan_playout(stream, options);
        *budget -= static_cast<int64_t>(playout.report.samples / 2);
        return playout;
    } catch (const std::length_error &e) {
        if (options.maxTicks == perStream)
            throw runtime_error("stream SSRC " + hex32(stream.key.ssrc) + ": " + e.what());
        throw runtime_error(input + ": stream SSRC " + hex32(stream.key.ssrc) +
                            ": the capture would decode to more audio than " +
                            printf_text("%.0f s", static_cast<double>(kFreeTicks) / 8000.0) +
                            " plus 12.5 ms per byte of capture allow (" +
                            std::to_string(captureBytes) +
                            " bytes); its timestamps announce long runs of silence");
    }
}

bool is_capture_input(const std::string &path, bool flagged) {
    // A file named as a capture is read as one, and refused when it is not.
    return flagged || g722rtp::has_capture_name(path) ||
           (path != "-" && g722rtp::is_capture_file(path));
}

// Why a capture holds no streams: what was read, and what the RTP-like datagrams failed on.
std::string no_streams_message(const std::string &path, const g722rtp::CaptureCounts &c) {
    std::string message = path + ": no RTP streams (" + std::to_string(c.records) + " records, " +
                          std::to_string(c.udp) + " UDP datagrams";
    size_t failed = 0;
    std::string reasons;
    for (auto [status, count] : c.otherFaults) {
        failed += count;
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " +
                   g722rtp::rtp_status_name(status);
    }
    if (failed) message += ", " + std::to_string(failed) + " of them malformed as RTP: " + reasons;
    return message + ")";
}

bool is_capture_output(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".pcapng")
        throw usage_error(path + ": captures are written as pcap only (libpcap has no pcapng "
                                 "writer); name the output .pcap");
    return ext == ".pcap";
}

void add_capture_list_command(CLI::App &app, HelpFormatter &help, const std::string &name,
                              const std::string &description, const std::string &examples,
                              CaptureListCommand *c) {
    CaptureListOptions *o = &c->options;
    CLI::App *command = c->app = app.add_subcommand(name, description);
    command->add_option("CALL", o->input, "capture file (pcap or pcapng)")->required()->type_name("");
    command->add_option("--json", o->json, "also write the list as JSON to this file (-: stdout)")
        ->type_name("FILE");
    command
        ->add_option("--clock-rate", o->clockRate,
                     "the senders' RTP clock in Hz, 8000 or 16000 (default: found per stream)")
        ->check(CLI::IsMember({8000, 16000}).description(""))
        ->type_name("HZ");
    add_policy(command, &o->policy, &o->quiet);
    help.set_usage(command, "Usage: g722 " + name + " [OPTIONS] CALL");
    command->footer("Examples:\n" + examples + "\n" + kExitCodes);
}

void read_capture_list_command(CaptureListCommand &c, bool quiet) {
    c.options.quiet = c.options.quiet || quiet;
}

void write_list(const std::string &text, const std::string &json, const CaptureListOptions &o) {
    if (!o.json.empty() && o.json != "-") {
        OutputFile file(o.json, o.policy);
        file.write_all(json.data(), json.size());
        file.commit();
    }
    print_capture_reports(text, json, o.json, o.quiet);
}

}  // namespace g722cli
