// Audio files in and out: anything libsndfile reads, turned into the codec's 16 kHz mono
// 16-bit signal, and WAV, FLAC or headerless PCM written back.
#ifndef G722_CLI_AUDIO_IO_H
#define G722_CLI_AUDIO_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace g722cli {

constexpr int kCodecRate = 16000;

// What was done to the input on its way to 16 kHz mono 16-bit.
struct InputInfo {
    int channels = 1;
    int rate = kCodecRate;
    int64_t sourceFrames = 0;
    std::string sampleFormat;  // the file's sample coding, e.g. "16-bit", "32-bit float"
    bool converted = false;    // not 16-bit integer PCM: rounded to 16 bits
    size_t clipped = 0;        // samples beyond full scale, clipped
    bool oddByte = false;      // raw input: a trailing odd byte was ignored
};

// Reads `path` as 16 kHz mono 16-bit samples: with raw, headerless 16-bit little-endian PCM at
// 16 kHz; otherwise any file libsndfile reads, downmixed (channel mean) and resampled. Throws
// CliError (runtime) on a missing, unreadable, unsupported or empty file. allowProgress: a long
// file may show a progress bar on a terminal.
std::vector<int16_t> read_audio(const std::string &path, bool raw, InputInfo *info,
                                bool allowProgress);

// Reads a whole file as bytes; an empty file is an error unless allowEmpty.
std::vector<uint8_t> read_bytes(const std::string &path, const std::string &what, bool allowEmpty);

enum class OutFormat { Wav, Flac, Raw };

// The output form: --raw, else by extension (.wav, .flac). Throws CliError (usage) otherwise.
OutFormat output_format(const std::string &path, bool raw);

class OutputFile;

// Writes mono 16-bit samples at `rate` into an open output file.
void write_audio(OutputFile &file, const std::vector<int16_t> &samples, int rate, OutFormat format);

// Resamples 16-bit mono audio; the result has round(n * to / from) samples. Rounds and clips to
// 16 bits, adding the number of clipped samples to *clipped.
std::vector<int16_t> resample(const std::vector<int16_t> &samples, int from, int to,
                              size_t *clipped);

// A double in full-scale units (1.0 = 32768) rounded and clipped to 16 bits; counts clipping
// beyond full scale in *clipped.
int16_t to_pcm16(double value, size_t *clipped);

}  // namespace g722cli

#endif
