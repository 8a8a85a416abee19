// SPDX-License-Identifier: Apache-2.0
#include "input_kind.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli_error.h"

namespace g722cli {

InputKind sniff_input(const uint8_t *bytes, size_t size) {
    auto starts = [&](const char *magic, size_t at = 0) {
        size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(bytes + at, magic, n) == 0;
    };
    if ((starts("RIFF") || starts("RIFX") || starts("RF64")) && starts("WAVE", 8))
        return InputKind::Wav;
    if (starts("fLaC")) return InputKind::Flac;
    if (starts("OggS")) return InputKind::Ogg;
    // pcap (microsecond and nanosecond stamps, either byte order) and pcapng.
    if (size >= 4) {
        static const uint8_t kPcap[][4] = {{0xD4, 0xC3, 0xB2, 0xA1}, {0xA1, 0xB2, 0xC3, 0xD4},
                                           {0x4D, 0x3C, 0xB2, 0xA1}, {0xA1, 0xB2, 0x3C, 0x4D},
                                           {0x0A, 0x0D, 0x0D, 0x0A}};
        for (const auto &magic : kPcap)
            if (std::memcmp(bytes, magic, 4) == 0) return InputKind::Pcap;
    }
    return InputKind::RawG722;
}

std::string input_kind_name(InputKind kind) {
    switch (kind) {
        case InputKind::Wav: return "a WAV audio file";
        case InputKind::Flac: return "a FLAC audio file";
        case InputKind::Ogg: return "an Ogg audio file";
        case InputKind::Pcap: return "a pcap packet capture";
        case InputKind::RawG722: break;
    }
    return "raw G.722";
}

void check_decode_input(const std::string &path, InputKind kind) {
    const std::string name = shown(path, true);
    switch (kind) {
        case InputKind::RawG722: return;
        case InputKind::Pcap:
            // A capture named on its own is decoded by the capture decoder before this check;
            // what comes here is one on standard input, through a pipe, or among several inputs.
            if (std::error_code e; path == "-" || !std::filesystem::is_regular_file(path, e))
                throw runtime_error(name + ": this is " + input_kind_name(kind) +
                                    ", not raw G.722; to decode a capture from a pipe, say so: "
                                    "g722 decode --capture " + path + " OUT.wav");
            throw runtime_error(name + ": this is " + input_kind_name(kind) +
                                ", not raw G.722; a capture is decoded from its file, one per "
                                "run: g722 decode " + path + " OUT.wav");
        default:
            throw runtime_error(name + ": this is " + input_kind_name(kind) +
                                ", not raw G.722 (decode takes .g722 codec bytes); to encode it "
                                "run: g722 encode " + path +
                                " OUT.g722");
    }
}

}  // namespace g722cli
