// SPDX-License-Identifier: Apache-2.0
// Writes the inputs of the pinned whole-codec rows (tests/golden/rows.h) for the JavaScript
// golden test: every signal as 16-bit little-endian samples, every decoder row's coded stream
// and its per-frame mode and lost flags, and manifest.json with the expected hashes. The codec
// itself is run by the WebAssembly module; only the coded stream of a decoder row comes from
// the native encoder, as in the native golden test (the encoder rows pin that stream).
//   golden_inputs OUT_DIR
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/golden/rows.h"

namespace {

bool write_file(const std::string &path, const void *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::vector<unsigned char> le16(const std::vector<int16_t> &x) {
    std::vector<unsigned char> b(x.size() * 2);
    for (size_t i = 0; i < x.size(); ++i) {
        const auto u = static_cast<uint16_t>(x[i]);
        b[2 * i] = static_cast<unsigned char>(u & 0xFF);
        b[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    return b;
}

std::string hex(uint64_t v) {
    char s[19];
    std::snprintf(s, sizeof s, "%016" PRIx64, v);
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace g722_golden;
    if (argc != 2) {
        std::fprintf(stderr, "usage: golden_inputs OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string json = "{\n  \"encoderWords\": " + std::to_string(kEncoderWords) +
                       ",\n  \"decoderWords\": " + std::to_string(kDecoderWords) + ",\n  \"encoder\": [\n";
    int i = 0;
    for (const auto &row : kEncoderRows) {
        const std::string file = std::string("signal-") + row.signal + ".s16";
        if (!write_file(dir + "/" + file, le16(signals().at(row.signal)).data(), signals().at(row.signal).size() * 2))
            return 1;
        json += std::string(i++ ? ",\n" : "") + "    {\"name\": \"" + row.signal + "\", \"pcm\": \"" + file +
                "\", \"out\": \"" + hex(row.out) + "\", \"state\": \"" + hex(row.state) + "\"}";
    }
    json += "\n  ],\n  \"decoder\": [\n";
    i = 0;
    for (const auto &row : kDecoderRows) {
        const auto bytes = coded(row.source);
        const Pattern &mode = modes().at(row.mode);
        const Pattern &loss = losses().at(row.loss);
        Rng modeRng(row.seed), lossRng(row.seed * 2654435761u);
        const size_t n = bytes.size() / 80;
        std::vector<unsigned char> modes(n), lost(n);
        for (size_t f = 0; f < n; ++f) {
            modes[f] = static_cast<unsigned char>(mode(static_cast<int>(f), modeRng));
            lost[f] = static_cast<unsigned char>(loss(static_cast<int>(f), lossRng));
        }
        const std::string base = "row" + std::to_string(i);
        if (!write_file(dir + "/" + base + ".g722", bytes.data(), bytes.size()) ||
            !write_file(dir + "/" + base + ".mode", modes.data(), n) ||
            !write_file(dir + "/" + base + ".lost", lost.data(), n))
            return 1;
        json += std::string(i++ ? ",\n" : "") + "    {\"name\": \"" + row.source + " " + row.mode + " " +
                row.loss + "\", \"coded\": \"" + base + ".g722\", \"modes\": \"" + base +
                ".mode\", \"lost\": \"" + base + ".lost\", \"out\": \"" + hex(row.out) +
                "\", \"state\": \"" + hex(row.state) + "\"}";
    }
    json += "\n  ]\n}\n";
    return write_file(dir + "/manifest.json", json.data(), json.size()) ? 0 : 1;
}
