// SPDX-License-Identifier: Apache-2.0
// Checks what a pipeline made against the library, for the documented pipelines.
//
//   g722_gst_check_output prepare SPEECH.wav SECONDS OUT.wav
//       the first SECONDS of SPEECH with a low deterministic noise added, so that no two
//       frames decode alike (in digital silence a concealed frame equals a decoded one)
//   g722_gst_check_output lossless INPUT.wav OUTPUT.wav
//       OUTPUT is the library's encode + decode of INPUT, sample for sample
//   g722_gst_check_output lossy INPUT.wav OUTPUT.wav
//       OUTPUT is the library's decode of the library's encode of INPUT with some frames
//       erased: finds which (frame by frame, each output frame must be either the decoded or
//       the concealed frame, never both) and prints them
//   g722_gst_check_output channels OUTPUT.wav CODE.g722...
//       channel i of OUTPUT is the library's decode of the i-th raw code file, sample for
//       sample, then silence to the end of OUTPUT (the output of g722plcbankdec)
#include <g722.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kFrameSamples = G722_FRAME_SAMPLES;
constexpr size_t kFrameBytes = G722_FRAME_BYTES;

std::vector<int16_t> read_wav(const char *path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file || info.channels != 1 || info.samplerate != 16000) {
        std::fprintf(stderr, "%s: not a 16 kHz mono sound file\n", path);
        if (file) sf_close(file);
        return {};
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    samples.resize(static_cast<size_t>(sf_read_short(file, samples.data(), info.frames)));
    sf_close(file);
    return samples;
}

// The interleaved samples of a 16 kHz sound file of any number of channels.
std::vector<int16_t> read_channels(const char *path, int *channels) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file || info.samplerate != 16000) {
        std::fprintf(stderr, "%s: not a 16 kHz sound file\n", path);
        if (file) sf_close(file);
        return {};
    }
    *channels = info.channels;
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    samples.resize(static_cast<size_t>(sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(file);
    return samples;
}

std::vector<uint8_t> read_bytes(const char *path) {
    std::vector<uint8_t> bytes;
    if (FILE *file = std::fopen(path, "rb")) {
        uint8_t chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    return bytes;
}

// Each channel of a bank decode against the library's decode of its code file.
int check_channels(const char *output, char **codes, int count) {
    int channels = 0;
    const std::vector<int16_t> out = read_channels(output, &channels);
    if (out.empty() || channels != count) {
        std::printf("FAIL: %s: %d channels, expected %d\n", output, channels, count);
        return 1;
    }
    const size_t length = out.size() / static_cast<size_t>(channels);
    for (int c = 0; c < count; ++c) {
        const std::vector<uint8_t> bytes = read_bytes(codes[c]);
        const std::vector<int16_t> want = g722::Decoder().decode_stream(bytes);
        if (bytes.empty() || want.size() > length) {
            std::printf("FAIL: %s: %zu samples, longer than the output\n", codes[c], want.size());
            return 1;
        }
        for (size_t t = 0; t < length; ++t) {
            const int16_t expected = t < want.size() ? want[t] : 0;
            if (out[t * static_cast<size_t>(channels) + static_cast<size_t>(c)] != expected) {
                std::printf("FAIL: channel %d differs from the library's decode of %s at sample %zu\n", c,
                            codes[c], t);
                return 1;
            }
        }
        std::printf("channel %d: the library's decode of %s (%zu samples)\n", c, codes[c], want.size());
    }
    return 0;
}

bool write_wav(const char *path, const std::vector<int16_t> &samples) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path, SFM_WRITE, &info);
    if (!file) return false;
    bool ok = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
              static_cast<sf_count_t>(samples.size());
    sf_close(file);
    return ok;
}

// The library's encode through the frame driver, the last partial frame padded with silence.
std::vector<uint8_t> encode(const std::vector<int16_t> &samples) {
    return g722::Encoder().encode_stream(samples);
}

// A decoder that can try a frame both ways: decoded and concealed.
struct Decoder {
    g722::Decoder core;
    Decoder() = default;
    Decoder(const Decoder &other) : core(other.core.clone()) {}
    Decoder &operator=(const Decoder &other) {
        core = other.core.clone();
        return *this;
    }
    void frame(const uint8_t *code, bool lost, Word16 *out) {
        core.decode_frame(lost ? nullptr : code, kFrameBytes, lost, out, kFrameSamples);
    }
};

bool same(const Word16 *a, const int16_t *b) { return std::memcmp(a, b, kFrameSamples * 2) == 0; }

// Explains the output from frame `start` of the stream on; false at the first output frame
// that is neither the decoded nor the concealed frame, or is both.
bool explain(const std::vector<uint8_t> &bytes, const std::vector<int16_t> &out, size_t start,
             std::vector<size_t> *lost, size_t *failedAt) {
    Decoder dec;
    size_t total = bytes.size() / kFrameBytes, frames = out.size() / kFrameSamples;
    lost->clear();
    for (size_t j = 0, i = start; j < frames; ++j, ++i) {
        const int16_t *want = out.data() + j * kFrameSamples;
        Word16 good[kFrameSamples], concealed[kFrameSamples];
        if (i >= total) {
            *failedAt = j;
            return false;
        }
        Decoder tryGood = dec, tryLost = dec;
        tryGood.frame(bytes.data() + i * kFrameBytes, false, good);
        tryLost.frame(bytes.data(), true, concealed);
        bool goodFits = same(good, want), lostFits = same(concealed, want);
        if (goodFits == lostFits) {
            *failedAt = j;
            return false;
        }
        dec = goodFits ? tryGood : tryLost;
        if (lostFits) lost->push_back(i);
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: g722_gst_check_output prepare SPEECH.wav SECONDS OUT.wav\n"
                         "       g722_gst_check_output lossless|lossy INPUT.wav OUTPUT.wav\n"
                         "       g722_gst_check_output channels OUTPUT.wav CODE.g722...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) return usage();
    std::string command = argv[1];
    if (command == "prepare" && argc == 5) {
        std::vector<int16_t> speech = read_wav(argv[2]);
        size_t count = std::min(speech.size(), static_cast<size_t>(std::stod(argv[3]) * 16000));
        speech.resize(count);
        uint64_t x = 0x0722;
        for (auto &s : speech) {  // SplitMix64: +-8 around each sample
            x += 0x9e3779b97f4a7c15ULL;
            uint64_t z = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            int noise = static_cast<int>((z ^ (z >> 31)) % 17) - 8;
            s = static_cast<int16_t>(std::clamp(s + noise, -32768, 32767));
        }
        return write_wav(argv[4], speech) ? 0 : 1;
    }
    if (command == "channels") return check_channels(argv[2], argv + 3, argc - 3);
    if ((command != "lossless" && command != "lossy") || argc != 4) return usage();

    std::vector<int16_t> input = read_wav(argv[2]), output = read_wav(argv[3]);
    if (input.empty() || output.empty()) return 1;
    std::vector<uint8_t> bytes = encode(input);
    size_t total = bytes.size() / kFrameBytes;
    if (output.size() % kFrameSamples) {
        std::fprintf(stderr, "%s: %zu samples, not whole frames\n", argv[3], output.size());
        return 1;
    }
    // The receiver may have missed the first packets: find where its output starts.
    std::vector<size_t> lost;
    size_t failedAt = 0, bestFail = 0, start = 0;
    bool found = false;
    size_t lastStart = command == "lossless" ? 0 : std::min<size_t>(total, 50);
    for (start = 0; start <= lastStart && !found; ++start) {
        found = explain(bytes, output, start, &lost, &failedAt);
        bestFail = std::max(bestFail, failedAt);
    }
    --start;
    size_t frames = output.size() / kFrameSamples;
    if (!found) {
        std::printf("FAIL: %s: output frame %zu is not the library's decoded or concealed frame\n", argv[3], bestFail);
        return 1;
    }
    size_t bursts = 0;
    for (size_t k = 0; k < lost.size(); ++k) bursts += k == 0 || lost[k] != lost[k - 1] + 1;
    std::printf("%zu frames from frame %zu of %zu: %zu decoded, %zu concealed in %zu bursts; equal to the "
                "library's decode with exactly these frames erased:",
                frames, start, total, frames - lost.size(), lost.size(), bursts);
    if (lost.empty()) std::printf(" none");
    for (size_t f : lost) std::printf(" %zu", f);
    std::printf("\n");
    if (command == "lossless" && (!lost.empty() || frames != total)) {
        std::printf("FAIL: expected the whole stream without loss\n");
        return 1;
    }
    if (command == "lossy" && lost.empty()) {
        std::printf("FAIL: expected concealed frames\n");
        return 1;
    }
    return 0;
}
