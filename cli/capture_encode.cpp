// SPDX-License-Identifier: Apache-2.0
#include "capture_encode.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "audio_io.h"
#include "capture.h"
#include "capture_support.h"
#include "cli_error.h"
#include "codec.h"
#include "command_line.h"
#include "command_support.h"
#include "loss_model.h"
#include "net_packet.h"
#include "output_file.h"
#include "progress.h"
#include "rtp_packet.h"

namespace g722cli {

void add_capture_encode_options(CLI::App *encode, CaptureEncodeCommand *c) {
    encode->description(encode->get_description() + " (or, for OUT.pcap, into RTP packets)");
    c->captureOnly = {
        encode->add_option("--ptime", c->options.ptimeMs,
                           "packet duration in ms, 1 to 200 (any, not only whole frames; default 20)")
            ->check(CLI::Range(1, 200).description(""))
            ->type_name("MS"),
        encode->add_option("--pt", c->options.payloadType, "RTP payload type, 0 to 127 (default 9)")
            ->check(CLI::Range(0, 127).description(""))
            ->type_name("N"),
        encode->add_option("--ssrc", c->options.ssrc, "SSRC (hex 0x... or decimal; default from --seed)")
            ->type_name("X"),
        encode->add_option("--loss", c->options.loss,
                           "packets left out, by the loss models of decode --loss, per packet")
            ->type_name("MODEL"),
        encode->add_option("--jitter", c->options.jitterMs,
                           "arrival times delayed by 0..MS ms at random (reordering when more "
                           "than --ptime)")
            ->check(CLI::Range(0.0, 10000.0).description(""))
            ->type_name("MS"),
        encode->add_option("--seed", c->seed, "seed of the loss, jitter, SSRC, sequence and "
                                                    "timestamp generators (a whole number)")
            ->capture_default_str()
            ->type_name("N"),
    };
    for (CLI::Option *option : c->captureOnly) option->description(option->get_description() + " (.pcap output only)");
}

int run_capture_encode_command(const CaptureEncodeCommand &c, const EncodeOptions &enc) {
    if (is_capture_output(enc.output)) {
        CaptureEncodeOptions options = c.options;
        options.seed = parse_seed(c.seed);
        return run_encode_capture(enc, options);
    }
    for (CLI::Option *option : c.captureOnly)
        if (option->count() > 0)
            throw usage_error(option->get_name() + " applies to a capture output (OUT.pcap) only");
    return -1;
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
