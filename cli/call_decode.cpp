// SPDX-License-Identifier: Apache-2.0
#include "call_decode.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio_io.h"
#include "call_page.h"
#include "call_support.h"
#include "capture_support.h"
#include "cli_error.h"
#include "codec.h"
#include "command_support.h"
#include "output_file.h"
#include "windowed.h"

namespace g722cli {
namespace {

using g722calls::Call;
using g722calls::CallLeg;
using g722rtp::Stream;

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

void add_call_decode_options(CLI::App *decode, CallDecodeCommand *c) {
    c->callOption =
        decode->add_option("--call", c->options.call,
                           "decode call N, as g722 calls lists it, to one stereo WAV: left what "
                           "the caller received, right what the callee received (capture input only)")
            ->check(CLI::PositiveNumber.description(""))
            ->type_name("N");
    c->splitOption = decode->add_flag("--split", c->options.split,
                                      "with --call: two mono files instead, OUT-caller.wav and "
                                      "OUT-callee.wav");
}

int run_call_decode_command(const CallDecodeCommand &c, const CaptureDecodeOptions &capture,
                            const DecodeOptions &dec) {
    if (c.splitOption->count() > 0 && c.callOption->count() == 0)
        throw usage_error("--split applies with --call only");
    if (c.callOption->count() == 0) return -1;
    if (dec.input.empty()) throw usage_error("--call takes one capture and one OUT");
    if (!is_capture_input(dec.input, capture.capture))
        throw usage_error("--call applies to a capture input (pcap or pcapng) only");
    if (!capture.ssrc.empty() || !capture.streams.empty() || !capture.flow.empty())
        throw usage_error("--call chooses the streams itself: no --ssrc, --stream or --flow");
    if (dec.trimDelay) throw usage_error("--trim-delay applies to raw G.722 input only");
    return run_decode_call(dec, capture, c.options);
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

    // The streams as outlines; each is decoded as the file is read again, holding a window of
    // its packets, or read alone and laid out whole where that does not suffice.
    const OutlinedCalls cc = load_call_outlines(dec.input, dec.quiet);
    const g722rtp::Capture &capture = cc.outlined.capture;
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
            if (capture.streams[ls.id].packetCount > 0) origin = std::min(origin, capture.streams[ls.id].earliestNs);
    if (origin == INT64_MAX) throw runtime_error(dec.input + ": call " + std::to_string(call.call) + " has no RTP packets");
    int64_t budget = 2 * output_budget(capture.counts);  // in samples, as a single-stream decode
    const g722::Mode mode = g722::mode_for_kbps(dec.kbps).value_or(g722::Mode::k64);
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
            const Stream &s = capture.streams[ls.id];
            const int64_t first = s.packetCount > 0 ? s.earliestNs : INT64_MAX;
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
            size_t at = offset;
            auto sink = [&](const int16_t *pcm, size_t count) {
                wav.put(channel, at, pcm, count);
                if (report) page.add_samples(side, at, pcm, count);
                at += count;
            };
            g722rtp::WindowedTimeline timeline;
            timeline.event = [&](const g722rtp::TimelineEvent &e) { page.add_event(side, offset, e); };
            timeline.concealed = [&](int64_t start, int64_t ticks) { page.add_concealed(side, offset, start, ticks); };
            g722rtp::StreamReport figures;
            if (windowed_decode(cc.outlined, s, options, mode, {}, sink, &figures, {},
                                report ? &timeline : nullptr)) {
                budget -= static_cast<int64_t>(figures.samples);
                if (report) page.end_stream(side, figures);
                length = std::max(length, at);
                continue;
            }
            const Stream whole = load_stream(cc.outlined, s);
            g722rtp::Playout playout;
            try {
                playout = g722rtp::plan_playout(whole, options);
            } catch (const std::length_error &e) {
                throw runtime_error(dec.input + ": stream " + std::to_string(s.number) + ": " + e.what());
            }
            budget -= static_cast<int64_t>(playout.report.samples);
            if (report) page.add_stream(side, playout, offset);
            g722rtp::decode_playout(playout, mode, sink);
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
                       "\n  from " + utc_text(origin) + ", " + printf_text("%.3f s", static_cast<double>(length) / 16000.0) +
                       "\n  " + (call.split ? outputs[0] + ": what the caller received\n  " + outputs[1] +
                                                  ": what the callee received\n"
                                            : outputs[0] + ": left what the caller received, right what the callee received\n");
    CaptureDecodeOptions figures = o;
    text += "  " + leg_text("to caller", leg_figures(cc.outlined, c.toCaller, figures)) + "\n  " +
            leg_text("to callee", leg_figures(cc.outlined, c.toCallee, figures)) + "\n";
    print_capture_reports(text, "", "", dec.quiet);  // the report, as for one stream (quiet: no notes)
    return 0;
}

}  // namespace g722cli
