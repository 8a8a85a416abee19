// SPDX-License-Identifier: Apache-2.0
#include "pcap_commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio_io.h"
#include "capture.h"
#include "capture_page.h"
#include "cli_error.h"
#include "codec.h"
#include "command_support.h"
#include "jitter_buffer.h"
#include "json.h"
#include "loss_model.h"
#include "net_packet.h"
#include "output_file.h"
#include "playout.h"
#include "progress.h"
#include "quality_report.h"
#include "rtp_packet.h"
#include "stream.h"

namespace g722cli {
namespace {

using g722rtp::Capture;
using g722rtp::Stream;
using g722rtp::StreamReport;

std::string format(const char *fmt, double value) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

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

// "192.0.2.1:5004" or "[2001:db8::1]:5004".
bool parse_endpoint(const std::string &text, g722rtp::Endpoint *out) {
    std::string address, port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        address = text.substr(1, close - 1), port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        address = text.substr(0, colon), port = text.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    const unsigned long value = std::stoul(port);
    if (value > 65535 || !g722rtp::parse_ip(address, &out->address)) return false;
    out->port = static_cast<uint16_t>(value);
    return true;
}

// "SRC:PORT-DST:PORT": the dash that splits is the one after the source's port.
bool parse_flow(const std::string &text, g722rtp::Endpoint *source, g722rtp::Endpoint *destination) {
    for (size_t dash = text.find('-'); dash != std::string::npos; dash = text.find('-', dash + 1))
        if (parse_endpoint(text.substr(0, dash), source) &&
            parse_endpoint(text.substr(dash + 1), destination))
            return true;
    return false;
}

Capture load_capture(const std::string &path, bool quiet, bool keepPayloads = true) {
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
    std::string malformed;
    for (auto [status, count] : c.malformed)
        malformed += (malformed.empty() ? "" : ", ") + json_string(g722rtp::rtp_status_name(status)) +
                     ": " + std::to_string(count);
    return "{\"link_type\": " + std::to_string(c.linkType) +
           ", \"records\": " + std::to_string(c.records) + ", \"rtp\": " + std::to_string(c.rtp) +
           ", \"rtcp\": " + std::to_string(c.rtcp) + ", \"other_udp\": " + std::to_string(c.otherUdp) +
           ", \"not_udp\": " + std::to_string(c.notUdp) + ", \"header_only\": " +
           std::to_string(c.headerOnly) + ", \"cut_bytes\": " + std::to_string(c.cutBytes) +
           ", \"bad_times\": " + std::to_string(c.badTimes) + ", \"fragments\": " +
           std::to_string(c.fragments) + ", \"cut_short\": " + std::to_string(c.cutShort) +
           ", \"malformed\": {" + malformed + "}, \"truncated\": " + (c.truncated ? "true" : "false") +
           "}";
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
    std::string out = "{";
    out += "\"number\": " + std::to_string(r.number);
    out += ", \"source\": " + json_string(r.key.source.text());
    out += ", \"destination\": " + json_string(r.key.destination.text());
    out += ", \"ssrc\": " + json_string(hex32(r.key.ssrc));
    out += ", \"payload_type\": " + std::to_string(r.payloadType);
    if (!output.empty()) out += ", \"output\": " + json_string(output);
    out += ", \"packets\": " + std::to_string(r.packets);
    out += ", \"expected\": " + std::to_string(r.expected);
    out += ", \"lost\": " + std::to_string(r.lost);
    out += ", \"lost_percent\": " + json_number(r.lost_percent());
    out += ", \"missing\": " + std::to_string(r.missing);
    out += ", \"duplicates\": " + std::to_string(r.duplicates);
    out += ", \"out_of_sequence\": " + std::to_string(r.outOfSequence);
    out += ", \"reordered\": " + std::to_string(r.reordered);
    out += ", \"late\": " + std::to_string(r.late);
    out += ", \"header_only\": " + std::to_string(r.headerOnly);
    out += ", \"cut_bytes\": " + std::to_string(r.cutBytes);
    out += ", \"max_delta_ms\": " + json_number(r.maxDeltaMs);
    out += ", \"mean_jitter_ms\": " + json_number(r.meanJitterMs);
    out += ", \"max_jitter_ms\": " + json_number(r.maxJitterMs);
    out += ", \"sequence_errors\": " + std::to_string(r.sequenceErrors);
    out += ", \"clock_rate\": " + std::to_string(r.clock.rate);
    out += ", \"clock_found_by\": " + json_string(g722rtp::clock_how_name(r.clock.how));
    out += ", \"clock_votes_8000\": " + std::to_string(r.clock.votes8000);
    out += ", \"clock_votes_16000\": " + std::to_string(r.clock.votes16000);
    out += ", \"clock_arrival_rate\": " + json_number(r.clock.arrivalRate, 1);
    out += ", \"max_skew_ms\": " + json_number(r.maxSkewMs);
    out += ", \"drift_ms\": " + json_number(r.driftMs);
    out += ", \"drift_ppm\": " + json_number(r.driftPpm, 1);
    out += ", \"segments\": " + std::to_string(r.segments);
    out += ", \"frames\": " + std::to_string(r.frames);
    out += ", \"concealed_frames\": " + std::to_string(r.concealedFrames);
    out += ", \"samples\": " + std::to_string(r.samples);
    out += ", \"duration_s\": " + json_number(r.seconds());
    out += ", \"silence_s\": " + json_number(static_cast<double>(r.silenceSamples) / 16000.0);
    return out + "}";
}

// "8000 Hz (from the bytes: 99 of 99 pairs)", and what was done with a 16 kHz clock.
std::string clock_text(const g722rtp::ClockFinding &c) {
    std::string text = std::to_string(c.rate) + " Hz (";
    switch (c.how) {
        case g722rtp::ClockFinding::kBytes:
            text += "from the bytes: " + std::to_string(c.rate == 8000 ? c.votes8000 : c.votes16000) +
                    " of " + std::to_string(c.votes8000 + c.votes16000) + " packet pairs";
            break;
        case g722rtp::ClockFinding::kArrival:
            text += "from the arrival times: " + format("%.0f", c.arrivalRate) + " ticks/s";
            break;
        case g722rtp::ClockFinding::kGiven: text += "as given by --clock-rate"; break;
        case g722rtp::ClockFinding::kAssumed: text += "assumed: too few packets to tell"; break;
    }
    text += ")";
    if (c.rate == 16000) text += ", two ticks per byte: timestamps halved to G.722's 8000 Hz";
    return text;
}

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
void print_reports(const std::string &text, const std::string &json, const std::string &jsonPath,
                   bool quiet, bool audioOnStdout = false) {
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

// Lays a stream out within what is left of the budget (and the per-stream 12 hours).
g722rtp::Playout plan(const Stream &stream, g722rtp::PlayoutOptions options, int64_t *budget,
                      const std::string &input, uint64_t captureBytes) {
    const int64_t perStream = options.maxTicks;
    options.maxTicks = std::min(perStream, std::max<int64_t>(*budget, 0));
    try {
        g722rtp::Playout playout = g722rtp::plan_playout(stream, options);
        *budget -= static_cast<int64_t>(playout.report.samples / 2);
        return playout;
    } catch (const std::length_error &e) {
        if (options.maxTicks == perStream)
            throw runtime_error("stream SSRC " + hex32(stream.key.ssrc) + ": " + e.what());
        throw runtime_error(input + ": stream SSRC " + hex32(stream.key.ssrc) +
                            ": the capture would decode to more audio than " +
                            format("%.0f s", static_cast<double>(kFreeTicks) / 8000.0) +
                            " plus 12.5 ms per byte of capture allow (" +
                            std::to_string(captureBytes) +
                            " bytes); its timestamps announce long runs of silence");
    }
}

// OUT with the SSRC before the extension: call.wav -> call-1234ABCD.wav (and -2, -3 when two
// streams share an SSRC).
std::string stream_output(const std::string &output, uint32_t ssrc, int repeat) {
    std::filesystem::path path(output);
    std::string name = path.stem().string() + "-" + hex32(ssrc).substr(2);
    if (repeat > 1) name += "-" + std::to_string(repeat);
    return (path.parent_path() / (name + path.extension().string())).string();
}

}  // namespace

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

int run_streams(const StreamsOptions &o) {
    if (!o.json.empty() && o.json != "-") check_distinct(o.input, o.json, "--json file");
    // The figures need the payloads' lengths only.
    const Capture capture = load_capture(o.input, o.quiet, false);
    report_capture(o.input, capture.counts, o.quiet);
    if (!o.json.empty()) note_json_names(o.quiet, {o.input});
    std::string text, json = "{\n  \"input\": " + json_string(o.input) + ",\n  \"capture\": " +
                             capture_json(capture.counts) + ",\n  \"streams\": [";
    // One line of figures per stream and its flow below it: 100 columns whatever the addresses.
    char line[320];
    std::snprintf(line, sizeof line, "%3s %-10s %3s %8s %7s %7s %7s %9s %8s %7s %5s %9s\n", "#",
                  "SSRC", "PT", "packets", "lost", "lost%", "seq.err", "max.delta", "jit.mean",
                  "jit.max", "clock", "drift.ms");
    text += line;
    for (size_t i = 0; i < capture.streams.size(); ++i) {
        const Stream &s = capture.streams[i];
        g722rtp::PlayoutOptions options;
        options.payloadType = s.main_payload_type();
        options.clockRate = o.clockRate;
        options.figuresOnly = true;
        int64_t budget = output_budget(capture.counts);  // each stream on its own
        const StreamReport r = plan(s, options, &budget, o.input, capture.counts.bytes).report;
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
        json += std::string(i ? "," : "") + "\n    " + stream_json(r, "");
    }
    if (capture.streams.empty()) {
        if (capture.counts.records == 0)
            throw runtime_error(o.input + ": nothing could be read from the capture" +
                                (capture.counts.truncated ? " (" + capture.counts.truncation + ")"
                                                          : std::string(" (no records)")));
        text = no_streams_message(o.input, capture.counts) + "\n";
    }
    json += "\n  ]\n}\n";
    std::unique_ptr<OutputFile> file;
    if (!o.json.empty() && o.json != "-") {
        file = std::make_unique<OutputFile>(o.json, o.policy);
        file->write_all(json.data(), json.size());
        file->commit();
    }
    print_reports(text, json, o.json, o.quiet);
    return 0;
}

// Decodes one capture. With batchSummary (a batch): quiet, every chosen stream to a file of its
// own when there are several, no report printed: the line for the batch in *batchSummary.
static int decode_capture(const DecodeOptions &dec, CaptureDecodeOptions o, std::string *batchSummary) {
    if (!dec.loss.empty())
        throw usage_error("--loss applies to raw G.722 input only; a capture has its own losses");
    const OutFormat format = output_format(dec.output, dec.raw, dec.format);
    if (dec.output == "-" && o.json == "-")
        throw usage_error("--json -: standard output already carries the audio (OUT is -)");
    if (dec.output == "-" && o.all)
        throw usage_error("--all writes a file per stream: name OUT, not -");
    g722rtp::PlayoutOptions options;
    if (o.payloadType >= 0) options.payloadType = static_cast<uint8_t>(o.payloadType);
    options.clockRate = o.clockRate;
    if (!o.jitterBuffer.empty()) {
        std::string error;
        if (!g722rtp::parse_jitter_buffer(o.jitterBuffer, &options.jitterBuffer, &error))
            throw usage_error("--jitter-buffer '" + o.jitterBuffer + "': " + error);
    }
    uint32_t ssrc = 0;
    if (!o.ssrc.empty() && !parse_ssrc(o.ssrc, &ssrc))
        throw usage_error("--ssrc '" + o.ssrc + "': expected 0x followed by up to 8 hex digits, "
                                                "or a decimal number below 2^32");
    g722rtp::Endpoint flowSource, flowDestination;
    if (!o.flow.empty() && !parse_flow(o.flow, &flowSource, &flowDestination))
        throw usage_error("--flow '" + o.flow + "': expected SRC:PORT-DST:PORT, such as "
                                                "192.0.2.1:5004-192.0.2.2:5006 or [2001:db8::1]:5004-[2001:db8::2]:5004");
    check_distinct(dec.input, dec.output, "output");
    if (!o.json.empty() && o.json != "-") {
        check_distinct(dec.input, o.json, "--json file");
        if (same_file(dec.output, o.json))
            throw usage_error(o.json + ": --json file is the same file as the output");
    }

    // The page's folder and name are checked before any work (with --all, each stream's again).
    const std::vector<std::string> others = {dec.input, dec.output, o.json};
    const bool pages = !o.report.empty() || !o.plots.empty();
    if (pages) CapturePage check(o.report, o.plots, others);
    options.timeline = pages;

    const Capture capture = load_capture(dec.input, dec.quiet);
    report_capture(dec.input, capture.counts, dec.quiet);

    // The streams asked for that carry the payload type.
    std::vector<const Stream *> chosen;
    std::string typesSeen;
    for (size_t n : o.streams)
        if (n > capture.streams.size())
            throw runtime_error(dec.input + ": no stream " + std::to_string(n) + " (the capture has " +
                                std::to_string(capture.streams.size()) + "; g722 streams lists them)");
    for (const Stream &s : capture.streams) {
        if (!o.ssrc.empty() && s.key.ssrc != ssrc) continue;
        if (!o.streams.empty() && std::find(o.streams.begin(), o.streams.end(), s.number) == o.streams.end())
            continue;
        if (!o.flow.empty() && !(s.key.source == flowSource && s.key.destination == flowDestination))
            continue;
        if (s.payloadTypes.count(options.payloadType)) {
            chosen.push_back(&s);
        } else {
            typesSeen += (typesSeen.empty() ? "" : ", ") + payload_types(s);
        }
    }
    if (chosen.empty()) {
        std::string what = "no";
        if (!o.ssrc.empty()) what = "no stream with SSRC " + hex32(ssrc) + " and";
        if (!o.flow.empty()) what = "no stream on flow " + o.flow + (o.ssrc.empty() ? "" : " with SSRC " + hex32(ssrc)) + " and";
        std::string message = dec.input + ": " + what + " RTP packets of payload type " +
                              std::to_string(options.payloadType);
        if (!typesSeen.empty())
            message += " (the streams carry payload types " + typesSeen + "; name one with --pt)";
        else if (capture.streams.empty())
            message = no_streams_message(dec.input, capture.counts);
        throw runtime_error(message);
    }
    if (batchSummary && chosen.size() > 1) o.all = true;
    // Without --all, the streams must make one track: a single stream, or the SSRCs that
    // followed one another on one flow (each a segment of its own).
    if (!o.all) {
        for (size_t k = 0; k < chosen.size(); ++k) {
            const Stream *s = chosen[k];
            const bool sameFlow = s->key.source == chosen[0]->key.source &&
                                  s->key.destination == chosen[0]->key.destination;
            // One SSRC after the other (give or take 200 ms of reordering), not several at once.
            const bool after = k == 0 || s->packets.front().timeNs + 200000000 >=
                                             chosen[k - 1]->packets.back().timeNs;
            if (!sameFlow || !after)
                throw usage_error(dec.input + ": " + std::to_string(chosen.size()) +
                                  " streams to choose from: pick one with --stream N (or --ssrc, "
                                  "--flow), or decode each with --all (g722 streams lists them)");
        }
    }

    const g722::Mode mode = static_cast<g722::Mode>(mode_for_kbps(dec.kbps));
    // Each track is decoded straight into its output file (resampled on the way), one stream
    // at a time; only a page needs the samples whole.
    struct Track {
        std::string path;
        std::unique_ptr<OutputFile> file;
        std::unique_ptr<AudioWriter> writer;
        std::unique_ptr<Resampler16> resampler;
        std::vector<int16_t> resampled;
        std::vector<int16_t> samples;  // for the page only
        std::vector<StreamReport> reports;
        std::unique_ptr<CapturePage> page;
        void add(const int16_t *pcm, size_t count, bool keep) {
            if (keep) samples.insert(samples.end(), pcm, pcm + count);
            if (!resampler) {
                writer->write(pcm, count);
                return;
            }
            resampled.clear();
            resampler->process(pcm, count, &resampled);
            writer->write(resampled.data(), resampled.size());
        }
    };
    std::vector<Track> tracks;
    std::map<uint32_t, int> repeats;
    int64_t budget = output_budget(capture.counts);  // all the streams together
    auto decoded = [&](Track &track, const g722rtp::Playout &playout, const Stream *s) {
        track.reports.push_back(playout.report);
        if (playout.report.clock.rate == 16000 && playout.report.clock.how != g722rtp::ClockFinding::kGiven)
            note(dec.quiet, dec.input + ": stream SSRC " + hex32(s->key.ssrc) +
                                ": the sender's RTP clock runs at 16000 Hz (two ticks per byte, not "
                                "one as for G.722); its timestamps are halved");
        if (track.page) track.page->add(playout);
    };
#ifdef G722_HPP_BANK
    // A track per stream: the streams are decoded side by side through the channel bank.
    const bool sideBySide = o.all && chosen.size() > 1;
#else
    const bool sideBySide = false;
#endif
    std::vector<g722rtp::Playout> playouts;  // side by side: every stream's, for one pass
    for (const Stream *s : chosen) {
        if (o.all || tracks.empty()) {
            Track track;
            const int repeat = ++repeats[s->key.ssrc];
            auto name = [&](std::string path) {
                if (!o.all || path.empty()) return path;
                while (path.size() > 1 && path.back() == '/') path.pop_back();  // a folder "figs/"
                return stream_output(path, s->key.ssrc, repeat);
            };
            track.path = name(dec.output);
            if (o.all) check_distinct(dec.input, track.path, "output");
            if (pages) {
                std::vector<std::string> clash = others;
                clash.push_back(track.path);
                track.page = std::make_unique<CapturePage>(name(o.report), name(o.plots), clash);
            }
            tracks.push_back(std::move(track));
        }
        Track &track = tracks.back();
        g722rtp::Playout playout = plan(*s, options, &budget, dec.input, capture.counts.bytes);
        if (!track.file) {
            track.file = std::make_unique<OutputFile>(track.path, dec.policy);
            track.writer = std::make_unique<AudioWriter>(*track.file, dec.rate, format);
            if (dec.rate != kCodecRate) track.resampler = std::make_unique<Resampler16>(kCodecRate, dec.rate);
        }
        if (sideBySide) {
            playouts.push_back(std::move(playout));
            continue;
        }
        Progress progress("decoding", 1000, progress_wanted(dec.quiet, playout.report.seconds()));
        g722rtp::decode_playout(
            playout, mode,
            [&](const int16_t *pcm, size_t count) { track.add(pcm, count, track.page != nullptr); },
            [&](double done) { progress.update(static_cast<size_t>(done * 1000)); });
        progress.finish();
        decoded(track, playout, s);
    }
#ifdef G722_HPP_BANK
    if (sideBySide) {
        std::vector<const g722rtp::Playout *> each;
        std::vector<std::function<void(const int16_t *, size_t)>> sinks;
        double seconds = 0;
        for (size_t k = 0; k < playouts.size(); ++k) {
            Track *track = &tracks[k];
            each.push_back(&playouts[k]);
            sinks.emplace_back([track](const int16_t *pcm, size_t count) { track->add(pcm, count, track->page != nullptr); });
            seconds += playouts[k].report.seconds();
        }
        Progress progress("decoding", 1000, progress_wanted(dec.quiet, seconds));
        g722rtp::decode_playouts(each, mode, sinks,
                                 [&](double done) { progress.update(static_cast<size_t>(done * 1000)); });
        progress.finish();
        for (size_t k = 0; k < playouts.size(); ++k) decoded(tracks[k], playouts[k], chosen[k]);
    }
#endif

    std::string text = "input       " + dec.input + "\njitter      " +
                       g722rtp::jitter_buffer_text(options.jitterBuffer) + "\nmode        " +
                       std::to_string(dec.kbps) + " kbit/s\n";
    std::string json = "{\n  \"input\": " + json_string(dec.input) + ",\n  \"jitter_buffer\": " +
                       json_string(g722rtp::jitter_buffer_text(options.jitterBuffer)) +
                       ",\n  \"mode_kbps\": " + std::to_string(dec.kbps) + ",\n  \"capture\": " +
                       capture_json(capture.counts) + ",\n  \"streams\": [";
    bool first = true;
    for (Track &track : tracks) {
        if (track.page)
            track.page->prepare(track.samples, dec.input, track.path,
                                g722rtp::jitter_buffer_text(options.jitterBuffer), dec.kbps,
                                dec.rate);
        track.samples = {};
        if (track.resampler) {
            track.resampled.clear();
            track.resampler->finish(&track.resampled);
            track.writer->write(track.resampled.data(), track.resampled.size());
            if (size_t clipped = track.resampler->clipped())
                note(dec.quiet, track.path + ": clipped " + std::to_string(clipped) +
                                    " samples beyond full scale after resampling");
        }
        track.writer->finish();
        for (const StreamReport &r : track.reports) {
            text += stream_text(r, track.path);
            json += std::string(first ? "" : ",") + "\n    " + stream_json(r, track.path);
            first = false;
        }
    }
    json += "\n  ]\n}\n";
    if (!o.json.empty()) {
        std::vector<std::string> names = {dec.input};
        for (const Track &track : tracks) names.push_back(track.path);
        note_json_names(dec.quiet, names);
    }
    std::unique_ptr<OutputFile> jsonFile;
    if (!o.json.empty() && o.json != "-") {
        jsonFile = std::make_unique<OutputFile>(o.json, dec.policy);
        jsonFile->write_all(json.data(), json.size());
    }
    // Every output is complete before any replaces what was there.
    for (Track &track : tracks) track.file->commit();
    if (jsonFile) jsonFile->commit();
    for (Track &track : tracks)
        if (track.page) track.page->commit();
    if (batchSummary) {
        size_t samples = 0, frames = 0, concealed = 0, expected = 0;
        int64_t lost = 0;
        for (const Track &track : tracks)
            for (const StreamReport &r : track.reports)
                samples += r.samples, frames += r.frames, concealed += r.concealedFrames,
                    expected += r.expected, lost += r.lost;
        char line[200];
        std::snprintf(line, sizeof line, "%zu stream%s, %.3f s, lost %lld of %zu packets, %zu of %zu frames concealed",
                      chosen.size(), chosen.size() == 1 ? "" : "s",
                      static_cast<double>(samples) / 16000.0, static_cast<long long>(lost),
                      expected, concealed, frames);
        *batchSummary = line;
        if (tracks.size() > 1) *batchSummary += " (" + std::to_string(tracks.size()) + " files, " +
                                                std::filesystem::path(tracks[0].path).filename().string() + " ...)";
        return 0;
    }
    print_reports(text, json, o.json, dec.quiet, dec.output == "-");
    return 0;
}

int run_decode_capture(const DecodeOptions &dec, const CaptureDecodeOptions &o) {
    return decode_capture(dec, o, nullptr);
}

std::string decode_capture_in_batch(const DecodeOptions &dec, const CaptureDecodeOptions &o) {
    if (!o.json.empty() || !o.report.empty() || !o.plots.empty())
        throw usage_error(std::string(!o.json.empty() ? "--json" : !o.report.empty() ? "--report" : "--plots") +
                          " takes one capture; with -o DIR each capture gets a summary line");
    DecodeOptions quiet = dec;
    quiet.quiet = true;
    std::string summary;
    decode_capture(quiet, o, &summary);
    return summary;
}

int run_encode_capture(const EncodeOptions &enc, const CaptureEncodeOptions &o) {
    if (o.payloadType >= 64 && o.payloadType <= 95)
        throw usage_error("--pt " + std::to_string(o.payloadType) +
                          ": payload types 64 to 95 clash with RTCP packet types");
    g722loss::LossSpec lossSpec;
    std::string error;
    if (!o.loss.empty() && !g722loss::parse_loss_spec(o.loss, &lossSpec, &error))
        throw usage_error("--loss '" + o.loss + "': " + error);
    g722loss::SplitMix64 ids(o.seed);
    uint32_t ssrc = static_cast<uint32_t>(ids.next());
    const auto firstSeq = static_cast<uint16_t>(ids.next());
    const auto firstTs = static_cast<uint32_t>(ids.next());
    if (!o.ssrc.empty() && !parse_ssrc(o.ssrc, &ssrc))
        throw usage_error("--ssrc '" + o.ssrc + "': expected 0x followed by up to 8 hex digits, "
                                                "or a decimal number below 2^32");
    check_distinct(enc.input, enc.output, "output");

    InputInfo info;
    const std::vector<int16_t> samples = read_audio(enc.input, enc.raw, &info, !enc.quiet, enc.rawFormat);
    if (info.channels > 1)
        note(enc.quiet, enc.input + ": downmixed " + std::to_string(info.channels) + " channels to mono");
    if (info.rate != kCodecRate)
        note(enc.quiet, enc.input + ": resampled from " + std::to_string(info.rate) + " Hz to 16000 Hz");
    if (info.converted)
        note(enc.quiet, enc.input + ": converted " + info.sampleFormat + " samples to 16-bit");
    if (info.clipped > 0)
        note(enc.quiet, enc.input + ": clipped " + std::to_string(info.clipped) +
                            " samples beyond full scale");
    if (info.oddByte) note(enc.quiet, enc.input + ": ignored a trailing odd byte");
    std::vector<uint8_t> pattern;
    if (lossSpec.kind == g722loss::LossKind::Pattern) {
        std::vector<uint8_t> bytes = read_bytes(lossSpec.patternFile, "loss pattern", false);
        if (!g722loss::parse_loss_pattern(bytes.data(), bytes.size(), &pattern, &error))
            throw runtime_error(lossSpec.patternFile + ": bad loss pattern: " + error);
    }
    size_t padding = 0;
    const std::vector<uint8_t> bytes = encode_samples(
        samples, &padding, progress_wanted(enc.quiet, static_cast<double>(samples.size()) / kCodecRate));
    if (padding > 0)
        note(enc.quiet, enc.input + ": padded the last frame with " + std::to_string(padding) +
                            " samples of silence");

    // Sent every ptime from now on; arrival = send time + 0..jitter ms.
    const size_t packetBytes = static_cast<size_t>(o.ptimeMs) * 8;
    const int64_t start = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() * 1000;
    g722loss::LossChannel loss(lossSpec, o.seed, pattern);
    g722loss::SplitMix64 jitter(o.seed ^ 0x6A09E667F3BCC908ULL);
    struct Record {
        int64_t arrivalNs;
        std::vector<uint8_t> frame;
    };
    std::vector<Record> records;
    g722rtp::FrameSpec addressing;
    g722rtp::parse_ip("192.0.2.1", &addressing.source.address);
    g722rtp::parse_ip("192.0.2.2", &addressing.destination.address);
    addressing.source.port = addressing.destination.port = 40000;
    size_t packets = 0, left = 0;
    for (size_t at = 0; at < bytes.size(); at += packetBytes, ++packets) {
        const bool lost = lossSpec.kind != g722loss::LossKind::None && loss.next_lost();
        const double delayMs = jitter.uniform() * o.jitterMs;
        if (lost) {
            ++left;
            continue;
        }
        g722rtp::RtpPacket header;
        header.marker = at == 0;
        header.payloadType = static_cast<uint8_t>(o.payloadType);
        header.sequence = static_cast<uint16_t>(firstSeq + packets);
        header.timestamp = static_cast<uint32_t>(firstTs + at);
        header.ssrc = ssrc;
        const size_t size = std::min(packetBytes, bytes.size() - at);
        const std::vector<uint8_t> rtp = g722rtp::build_rtp(header, bytes.data() + at, size);
        addressing.ipId = static_cast<uint16_t>(packets);
        records.push_back({start + static_cast<int64_t>(at) * 125000 +
                               static_cast<int64_t>(delayMs * 1e6),
                           g722rtp::build_frame(addressing, rtp.data(), rtp.size())});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record &a, const Record &b) { return a.arrivalNs < b.arrivalNs; });

    OutputFile out(enc.output, enc.policy);
    try {
        g722rtp::CaptureWriter writer(out.fd(), g722rtp::kLinkEthernet);
        for (const Record &r : records) writer.write(r.arrivalNs, r.frame);
        writer.close();
    } catch (const std::runtime_error &e) {
        throw runtime_error(enc.output + ": " + e.what());
    }
    out.commit();
    char text[160];
    std::snprintf(text, sizeof text, "%zu RTP packets of %d ms, SSRC %s, payload type %d",
                  packets - left, o.ptimeMs, hex32(ssrc).c_str(), o.payloadType);
    note(enc.quiet, enc.output + ": " + text);
    if (lossSpec.kind != g722loss::LossKind::None) {
        std::snprintf(text, sizeof text, "%zu of %zu packets left out (%.2f %%)", left, packets,
                      packets ? 100.0 * static_cast<double>(left) / static_cast<double>(packets) : 0.0);
        note(enc.quiet, "--loss " + o.loss + ": " + text);
    }
    return 0;
}

}  // namespace g722cli
