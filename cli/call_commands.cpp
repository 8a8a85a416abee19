// SPDX-License-Identifier: Apache-2.0
#include "call_commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "audio_io.h"
#include "call_page.h"
#include "calls.h"
#include "capture.h"
#include "cli_error.h"
#include "codec.h"
#include "command_support.h"
#include "jitter_buffer.h"
#include "json.h"
#include "net_packet.h"
#include "output_file.h"
#include "playout.h"
#include "quality_report.h"
#include "stream.h"

namespace g722cli {
namespace {

using g722calls::Call;
using g722calls::CallLeg;
using g722rtp::Stream;
using g722rtp::StreamReport;

std::string fmt(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The streams and the calls of one capture, read in one pass: every UDP datagram goes to the
// RTP streams, those that may be SIP (text: a letter or a keep-alive's CR/LF first) to the
// signalling too; TCP segments that may be SIP go to the signalling only, each on its own (no
// reassembly: a message split over segments is counted and skipped).
struct CallCapture {
    g722rtp::Capture capture;
    std::vector<Call> calls;
    g722calls::SipCounts sip;
};

bool may_be_sip(const uint8_t *data, size_t size) {
    if (size == 0) return false;
    const uint8_t c = data[0];
    return (c >= 'A' && c <= 'Z') || c == '\r' || c == '\n';
}

CallCapture load_calls(const std::string &path, bool keepPayloads, bool quiet) {
    CallCapture out;
    try {
        // Payloads stay in the capture (a pipe's in its copy), read back as decoded.
        const g722rtp::CaptureInput input(path);
        g722rtp::CaptureReader reader(input.fd(), input.name());
        g722rtp::CaptureBuilder builder(reader.link_type(), keepPayloads);
        if (keepPayloads)
            builder.leave_payloads_in(std::make_shared<g722rtp::PayloadFile>(input.fd(), input.name()));
        g722calls::CallBuilder calls;
        g722rtp::CaptureRecord record;
        while (reader.next(&record)) {
            builder.add(record.timeNs, record.data, record.captured, record.linkType,
                        record.length > record.captured ? record.length : 0, record.offset);
            g722rtp::UdpDatagram datagram;
            const g722rtp::NetStatus status = g722rtp::parse_frame(
                record.linkType, record.data, record.captured, &datagram, 0, true);
            if ((status == g722rtp::NetStatus::Udp || status == g722rtp::NetStatus::Tcp) &&
                may_be_sip(datagram.payload, datagram.size)) {
                g722calls::SipPacket packet;
                packet.tcp = status == g722rtp::NetStatus::Tcp;
                packet.timeNs = record.timeNs;
                packet.source = datagram.source;
                packet.destination = datagram.destination;
                packet.data = datagram.payload;
                packet.size = datagram.size;
                calls.add_sip(packet);
            }
        }
        out.capture = builder.finish();
        out.capture.counts.truncated = reader.truncated();
        out.capture.counts.truncation = reader.problem();
        out.capture.counts.badTimes = reader.bad_times();
        out.capture.counts.bytes = reader.position();
        out.capture.counts.interfaces = reader.interfaces_seen();
        std::vector<g722calls::StreamSummary> summaries;
        for (size_t i = 0; i < out.capture.streams.size(); ++i) {
            const Stream &s = out.capture.streams[i];
            g722calls::StreamSummary summary;
            summary.id = i;
            summary.source = s.key.source;
            summary.destination = s.key.destination;
            summary.ssrc = s.key.ssrc;
            summary.payloadType = s.main_payload_type();
            if (!s.packets.empty()) {
                summary.firstNs = s.packets.front().timeNs;
                summary.lastNs = s.packets.back().timeNs;
                for (const g722rtp::Arrival &a : s.packets) {
                    summary.firstNs = std::min(summary.firstNs, a.timeNs);
                    summary.lastNs = std::max(summary.lastNs, a.timeNs);
                }
            }
            summaries.push_back(summary);
        }
        out.calls = calls.finish(summaries);
        out.sip = calls.counts();
    } catch (const CliError &) {
        throw;
    } catch (const std::runtime_error &e) {
        throw runtime_error(e.what());
    }
    if (out.capture.counts.truncated)
        note(quiet, path + ": the capture breaks off (" + out.capture.counts.truncation +
                        "); used the packets before that");
    return out;
}

void report_sip(const std::string &path, const g722calls::SipCounts &c, bool quiet) {
    if (c.malformed)
        note(quiet, path + ": skipped " + std::to_string(c.malformed) + " malformed SIP messages");
    if (c.split)
        note(quiet, path + ": skipped " + std::to_string(c.split) +
                        " SIP messages split over TCP segments (not reassembled)");
    if (c.badSdp)
        note(quiet, path + ": " + std::to_string(c.badSdp) +
                        " SIP messages with a session description that could not be read");
}

// What a stream is decoded as: the payload type its description mapped to G.722; else the one
// given (--pt); else, for a stream no description named, its own when that is 9 or dynamic
// (96..127: a media-only capture of a call that mapped one); else 9.
uint8_t stream_payload_type(const Stream &s, bool g722, const CaptureDecodeOptions &o) {
    if (g722) return s.main_payload_type();
    if (o.payloadType >= 0) return static_cast<uint8_t>(o.payloadType);
    const uint8_t own = s.main_payload_type();
    return own >= 96 ? own : uint8_t{9};
}

g722rtp::PlayoutOptions stream_options(const Stream &s, bool g722, const CaptureDecodeOptions &o) {
    g722rtp::PlayoutOptions options;
    options.payloadType = stream_payload_type(s, g722, o);
    options.clockRate = o.clockRate;
    if (!o.jitterBuffer.empty()) {
        std::string error;
        if (!g722rtp::parse_jitter_buffer(o.jitterBuffer, &options.jitterBuffer, &error))
            throw usage_error("--jitter-buffer '" + o.jitterBuffer + "': " + error);
    }
    return options;
}

// A leg's figures over its streams.
struct LegFigures {
    std::vector<size_t> numbers;  // the streams, as `g722 streams` numbers them
    size_t packets = 0, expected = 0, frames = 0, concealed = 0, jitterPackets = 0;
    int64_t lost = 0;
    double jitterSum = 0, maxJitterMs = 0;
    std::vector<int> clocks;
    double lost_percent() const {
        return expected ? 100.0 * static_cast<double>(lost) / static_cast<double>(expected) : 0.0;
    }
    double mean_jitter() const {
        return jitterPackets ? jitterSum / static_cast<double>(jitterPackets) : 0.0;
    }
    std::string clock() const {
        std::string text;
        for (int rate : clocks) {
            if (!text.empty()) text += '/';
            text += rate == 16000 ? "16k" : "8k";
        }
        return text.empty() ? "-" : text;
    }
};

LegFigures leg_figures(const g722rtp::Capture &capture, const CallLeg &leg, const CaptureDecodeOptions &o) {
    LegFigures f;
    for (const g722calls::LegStream &ls : leg.streams) {
        const Stream &s = capture.streams.at(ls.id);
        g722rtp::PlayoutOptions options = stream_options(s, ls.g722, o);
        options.figuresOnly = true;
        StreamReport r;
        try {
            r = g722rtp::plan_playout(s, options).report;
        } catch (const std::length_error &e) {
            throw runtime_error("stream " + std::to_string(s.number) + ": " + e.what());
        }
        f.numbers.push_back(s.number);
        f.packets += r.packets, f.expected += r.expected, f.lost += r.lost;
        f.frames += r.frames, f.concealed += r.concealedFrames;
        f.jitterSum += r.meanJitterMs * static_cast<double>(r.packets), f.jitterPackets += r.packets;
        f.maxJitterMs = std::max(f.maxJitterMs, r.maxJitterMs);
        if (std::find(f.clocks.begin(), f.clocks.end(), r.clock.rate) == f.clocks.end())
            f.clocks.push_back(r.clock.rate);
    }
    return f;
}

// A relative path as a URL path: bytes outside the unreserved set and '/' percent-encoded.
std::string url_path(const std::string &path) {
    static const char *const kHex = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%', out += kHex[c >> 4], out += kHex[c & 15];
        }
    }
    return out;
}

// The signalling's text as it may go to a terminal: control bytes (an escape sequence in a
// display name) as '?'.
std::string printable(std::string text) {
    for (char &ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    return text;
}

// 2023-11-14 22:13:20.123 (UTC).
std::string utc_text(int64_t ns) {
    int64_t seconds = ns / 1000000000, rest = ns % 1000000000;
    if (rest < 0) rest += 1000000000, --seconds;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char text[64];
    if (!gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm))
        return std::to_string(seconds);
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(rest / 1000000));
    return std::string(text) + ms;
}

// The call's span on the wire: the signalling's start and end, or its packets'.
int64_t call_duration_ns(const Call &c) { return std::max<int64_t>(c.endNs - c.startNs, 0); }

std::string leg_text(const char *name, const LegFigures &f) {
    if (f.numbers.empty()) return std::string(name) + ": no stream";
    char line[200];
    std::snprintf(line, sizeof line, "%s: %zu pkts, lost %.2f %%, jitter %.2f ms, %zu concealed, %s",
                  name, f.packets, f.lost_percent(), f.mean_jitter(), f.concealed, f.clock().c_str());
    return line;
}

std::string leg_json(const LegFigures &f) {
    std::string streams;
    for (size_t n : f.numbers) streams += (streams.empty() ? "" : ", ") + std::to_string(n);
    std::string clocks;
    for (int rate : f.clocks) clocks += (clocks.empty() ? "" : ", ") + std::to_string(rate);
    return "{\"streams\": [" + streams + "], \"packets\": " + std::to_string(f.packets) +
           ", \"expected\": " + std::to_string(f.expected) + ", \"lost\": " + std::to_string(f.lost) +
           ", \"lost_percent\": " + json_number(f.lost_percent()) + ", \"mean_jitter_ms\": " +
           json_number(f.mean_jitter()) + ", \"max_jitter_ms\": " + json_number(f.maxJitterMs) +
           ", \"frames\": " + std::to_string(f.frames) + ", \"concealed_frames\": " +
           std::to_string(f.concealed) + ", \"clock_rates\": [" + clocks + "]}";
}

std::string seconds_from(int64_t ns, int64_t origin) {
    return json_number(static_cast<double>(ns - origin) / 1e9);
}

std::string call_json(size_t number, const Call &c, const LegFigures &toCaller, const LegFigures &toCallee) {
    std::string events;
    for (const g722calls::CallEvent &e : c.events) {
        events += std::string(events.empty() ? "" : ", ") + "{\"at_s\": " +
                  seconds_from(e.timeNs, c.startNs) + ", \"kind\": " +
                  json_string(g722calls::event_name(e.kind)) + ", \"sender\": " +
                  json_string(e.sender == g722calls::Side::Caller ? "caller" : "callee");
        if (e.status) events += ", \"status\": " + std::to_string(e.status);
        events += "}";
    }
    return "{\"number\": " + std::to_string(number) + ", \"signalled\": " +
           (c.signalled ? "true" : "false") + ", \"call_id\": " +
           (c.signalled ? json_string(c.callId) : std::string("null")) + ", \"from\": " +
           json_string(c.from) + ", \"to\": " + json_string(c.to) + ", \"start\": " +
           json_string(utc_text(c.startNs)) + ", \"start_ns\": " + std::to_string(c.startNs) +
           ", \"answer_s\": " + (c.answerNs >= 0 ? seconds_from(c.answerNs, c.startNs) : "null") +
           ", \"duration_s\": " + json_number(static_cast<double>(call_duration_ns(c)) / 1e9) +
           ", \"ended\": " + (c.ended ? "true" : "false") + ", \"events\": [" + events +
           "], \"to_caller\": " + leg_json(toCaller) + ", \"to_callee\": " + leg_json(toCallee) + "}";
}

void write_out(const std::string &text, const std::string &json, const std::string &jsonPath,
               bool quiet, const OutputPolicy &policy) {
    if (!jsonPath.empty() && jsonPath != "-") {
        OutputFile file(jsonPath, policy);
        file.write_all(json.data(), json.size());
        file.commit();
    }
    if (jsonPath == "-") {
        if (!quiet) std::fputs(text.c_str(), stderr);
        std::fputs(json.c_str(), stdout);
    } else {
        std::fputs(text.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw runtime_error(std::string("standard output: write failed: ") + std::strerror(errno));
}

// A 16-bit PCM WAV header for `frames` frames of `channels` channels at 16 kHz.
std::vector<uint8_t> wav_header(uint64_t frames, int channels) {
    const uint64_t data = frames * 2 * static_cast<uint64_t>(channels);
    if (data > 0xFFFFFFFFull - 36)
        throw runtime_error("the call is too long for a WAV file (4 GB)");
    std::vector<uint8_t> h;
    auto text = [&](const char *s) { h.insert(h.end(), s, s + 4); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { h.push_back(static_cast<uint8_t>(v)), h.push_back(static_cast<uint8_t>(v >> 8)); };
    const uint32_t rate = 16000;
    const auto ch = static_cast<uint16_t>(channels);
    text("RIFF"), u32(static_cast<uint32_t>(36 + data)), text("WAVE");
    text("fmt "), u32(16), u16(1), u16(ch), u32(rate), u32(rate * 2 * ch), u16(static_cast<uint16_t>(2 * ch)), u16(16);
    text("data"), u32(static_cast<uint32_t>(data));
    return h;
}

// Bounds what one capture may decode to, as a single-stream decode does: a minute plus 100
// ticks per byte of capture, so that a few packets announcing long silences cannot make
// gigabytes of output.
int64_t sample_budget(uint64_t captureBytes) {
    const auto bytes = static_cast<int64_t>(std::min<uint64_t>(captureBytes, uint64_t{1} << 40));
    return 2 * (int64_t{8000} * 60 + 100 * bytes);
}

// A 16 kHz 16-bit WAV file whose channels are written piece by piece at any frame, so that
// one stream is decoded (and held) at a time: frames no piece reached are silence.
class WavPatcher {
public:
    WavPatcher(OutputFile &file, int channels) : file_(file), channels_(channels) {
        if (!file.seekable())
            throw runtime_error(file.path() + ": --call writes to a regular file (not a pipe or device)");
    }
    void put(int channel, size_t frame, const int16_t *pcm, size_t count) {
        const size_t width = 2 * static_cast<size_t>(channels_);
        buffer_.assign(count * width, 0);
        const off_t at = kHeader + static_cast<off_t>(frame * width);
        if (frame < frames_) {
            const ssize_t got = pread(file_.fd(), buffer_.data(), buffer_.size(), at);
            if (got < 0) fail();
        }
        for (size_t n = 0; n < count; ++n) {
            const auto u = static_cast<uint16_t>(pcm[n]);
            uint8_t *p = buffer_.data() + n * width + 2 * static_cast<size_t>(channel);
            p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8);
        }
        write_at(buffer_.data(), buffer_.size(), at);
        frames_ = std::max(frames_, frame + count);
    }
    // Extends the file to `frames` (silence) and writes the header.
    void finish(size_t frames) {
        if (frames > frames_) {
            const int16_t zero = 0;
            for (int c = 0; c < channels_; ++c) put(c, frames - 1, &zero, 1);
        }
        const std::vector<uint8_t> header = wav_header(frames_, channels_);
        write_at(header.data(), header.size(), 0);
    }
    size_t frames() const { return frames_; }

private:
    static constexpr off_t kHeader = 44;
    [[noreturn]] void fail() const {
        throw runtime_error(file_.path() + ": write failed: " + std::strerror(errno));
    }
    void write_at(const uint8_t *data, size_t size, off_t at) {
        while (size > 0) {
            const ssize_t done = pwrite(file_.fd(), data, size, at);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) fail();
            data += done, size -= static_cast<size_t>(done), at += done;
        }
    }
    OutputFile &file_;
    int channels_;
    size_t frames_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::string split_output(const std::string &output, bool caller) {
    std::filesystem::path path(output);
    const std::string name = path.stem().string() + (caller ? "-caller" : "-callee");
    return (path.parent_path() / (name + path.extension().string())).string();
}

int run_calls(const CallsOptions &o) {
    if (!o.json.empty() && o.json != "-" && same_file(o.input, o.json))
        throw usage_error(o.json + ": --json file is the same file as the input");
    const CallCapture cc = load_calls(o.input, false, o.quiet);
    report_sip(o.input, cc.sip, o.quiet);
    CaptureDecodeOptions figures;
    figures.clockRate = o.clockRate;
    std::string text, json = "{\n  \"input\": " + json_string(o.input) + ",\n  \"sip\": {\"messages\": " +
                             std::to_string(cc.sip.messages) + ", \"malformed\": " +
                             std::to_string(cc.sip.malformed) + ", \"bad_sdp\": " +
                             std::to_string(cc.sip.badSdp) + ", \"not_sip\": " +
                             std::to_string(cc.sip.notSip) + "},\n  \"calls\": [";
    for (size_t i = 0; i < cc.calls.size(); ++i) {
        const Call &c = cc.calls[i];
        const LegFigures toCaller = leg_figures(cc.capture, c.toCaller, figures);
        const LegFigures toCallee = leg_figures(cc.capture, c.toCallee, figures);
        char head[96];
        std::snprintf(head, sizeof head, "%3zu  %s  %9.3f s  ", i + 1, utc_text(c.startNs).c_str(),
                      static_cast<double>(call_duration_ns(c)) / 1e9);
        text += head + printable(c.signalled ? c.callId : std::string("no signalling")) + "  " +
                printable(c.from) + " -> " + printable(c.to) + "  " + leg_text("to caller", toCaller) +
                " | " + leg_text("to callee", toCallee) + "\n";
        json += std::string(i ? "," : "") + "\n    " + call_json(i + 1, c, toCaller, toCallee);
    }
    json += "\n  ]\n}\n";
    if (cc.calls.empty()) text = o.input + ": no calls (no SIP dialogs and no RTP streams)\n";
    write_out(text, json, o.json, o.quiet, o.policy);
    return 0;
}

int run_decode_call(const DecodeOptions &dec, const CaptureDecodeOptions &o, const CallDecodeOptions &call) {
    if (!dec.loss.empty())
        throw usage_error("--loss applies to raw G.722 input only; a capture has its own losses");
    if (dec.rate != kCodecRate || dec.raw || !dec.format.empty())
        throw usage_error("--call writes 16 kHz WAV files (no --rate, --raw or --format)");
    if (dec.output == "-") throw usage_error("--call writes files: name OUT, not -");
    if (!o.json.empty() || !o.plots.empty() || o.all)
        throw usage_error("--call takes none of --json, --plots or --all; "
                          "g722 calls --json gives the call's figures");
    const std::vector<std::string> outputs =
        call.split ? std::vector<std::string>{split_output(dec.output, true), split_output(dec.output, false)}
                   : std::vector<std::string>{dec.output};
    for (const std::string &out : outputs)
        if (same_file(dec.input, out)) throw usage_error(out + ": output is the same file as the input");
    if (!o.report.empty()) {
        if (std::filesystem::path(o.report).extension() != ".html")
            throw usage_error("--report " + o.report + ": name the page .html");
        for (const std::string &other : {dec.input, outputs.front(), outputs.back()})
            if (same_file(other, o.report) || other == o.report)
                throw usage_error(o.report + ": --report is the same file as " + other);
    }
    const OutFormat wav = output_format(dec.output, false);
    if (!wav.wav()) throw usage_error(dec.output + ": --call writes WAV files (name OUT .wav)");

    const CallCapture cc = load_calls(dec.input, true, dec.quiet);
    report_sip(dec.input, cc.sip, dec.quiet);
    if (call.call > cc.calls.size())
        throw usage_error("--call " + std::to_string(call.call) + ": " + dec.input + " has " +
                          std::to_string(cc.calls.size()) + " call" +
                          (cc.calls.size() == 1 ? "" : "s") + " (see g722 calls)");
    const Call &c = cc.calls[call.call - 1];

    // The common axis starts at the call's first packet; each stream is its single-stream
    // decode placed at its first arrival on that axis.
    int64_t origin = INT64_MAX;
    for (const CallLeg *leg : {&c.toCaller, &c.toCallee})
        for (const g722calls::LegStream &ls : leg->streams)
            for (const g722rtp::Arrival &a : cc.capture.streams[ls.id].packets)
                origin = std::min(origin, a.timeNs);
    if (origin == INT64_MAX) throw runtime_error(dec.input + ": call " + std::to_string(call.call) + " has no RTP packets");
    int64_t budget = sample_budget(cc.capture.counts.bytes);
    const g722::Mode mode = static_cast<g722::Mode>(mode_for_kbps(dec.kbps));
    // One stereo file (left what the caller heard, right what the callee heard), or one mono
    // file per side.
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<std::unique_ptr<WavPatcher>> wavs;
    for (const std::string &path : outputs) {
        files.push_back(std::make_unique<OutputFile>(path, dec.policy));
        wavs.push_back(std::make_unique<WavPatcher>(*files.back(), call.split ? 1 : 2));
    }
    CallPage page;
    const bool report = !o.report.empty();
    size_t length = 0;
    for (int side = 0; side < 2; ++side) {
        const CallLeg &leg = side == 0 ? c.toCaller : c.toCallee;
        WavPatcher &wav = *wavs[call.split ? static_cast<size_t>(side) : 0];
        const int channel = call.split ? 0 : side;
        for (const g722calls::LegStream &ls : leg.streams) {
            const Stream &s = cc.capture.streams[ls.id];
            int64_t first = INT64_MAX;
            for (const g722rtp::Arrival &a : s.packets) first = std::min(first, a.timeNs);
            const auto offset = static_cast<size_t>((first - origin) / 62500);  // 16 kHz samples
            g722rtp::PlayoutOptions options = stream_options(s, ls.g722, o);
            if (s.payloadTypes.count(options.payloadType) == 0)
                note(dec.quiet, dec.input + ": stream " + std::to_string(s.number) + " carries payload type " +
                                    std::to_string(s.main_payload_type()) + ", not " +
                                    std::to_string(options.payloadType) + ": silent (--pt N chooses the type)");
            options.maxTicks = std::min(options.maxTicks, std::max<int64_t>(budget, 0) / 2);
            options.timeline = report;
            if (static_cast<int64_t>(offset) > budget)
                throw runtime_error(dec.input + ": call " + std::to_string(call.call) +
                                    " would decode to more audio than the capture's size allows");
            g722rtp::Playout playout;
            try {
                playout = g722rtp::plan_playout(s, options);
            } catch (const std::length_error &e) {
                throw runtime_error(dec.input + ": stream " + std::to_string(s.number) + ": " + e.what());
            }
            budget -= static_cast<int64_t>(playout.report.samples);
            if (report) page.add_stream(side, playout, offset);
            size_t at = offset;
            g722rtp::decode_playout(playout, mode, [&](const int16_t *pcm, size_t count) {
                wav.put(channel, at, pcm, count);
                if (report) page.add_samples(side, at, pcm, count);
                at += count;
            });
            length = std::max(length, at);
        }
    }
    for (auto &wav : wavs) wav->finish(length);
    std::unique_ptr<OutputFile> pageFile;
    if (report) {
        std::vector<std::string> audio;
        const std::filesystem::path folder = std::filesystem::absolute(o.report).parent_path();
        for (const std::string &out : outputs)
            audio.push_back(url_path(std::filesystem::absolute(out).lexically_relative(folder).generic_string()));
        const std::string html = page.render(c, call.call, origin, length, audio, dec.input);
        pageFile = std::make_unique<OutputFile>(o.report, dec.policy);
        pageFile->write_all(html.data(), html.size());
    }
    for (auto &file : files) file->commit();
    if (pageFile) pageFile->commit();

    std::string text = "call " + std::to_string(call.call) + "  " +
                       printable(c.signalled ? c.callId : std::string("no signalling")) + "  " +
                       printable(c.from) + " -> " + printable(c.to) +
                       "\n  from " + utc_text(origin) + ", " + fmt("%.3f s", static_cast<double>(length) / 16000.0) +
                       "\n  " + (call.split ? outputs[0] + ": what the caller received\n  " + outputs[1] +
                                                  ": what the callee received\n"
                                            : outputs[0] + ": left what the caller received, right what the callee received\n");
    CaptureDecodeOptions figures = o;
    text += "  " + leg_text("to caller", leg_figures(cc.capture, c.toCaller, figures)) + "\n  " +
            leg_text("to callee", leg_figures(cc.capture, c.toCallee, figures)) + "\n";
    std::fputs(text.c_str(), stdout);  // the report, as for one stream (quiet: no notes)
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw runtime_error(std::string("standard output: write failed: ") + std::strerror(errno));
    return 0;
}

}  // namespace g722cli
