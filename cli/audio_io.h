// SPDX-License-Identifier: Apache-2.0
// Audio in and out, streamed in blocks: anything libsndfile reads (or headerless PCM) turned
// into the codec's 16 kHz mono 16-bit signal, and whatever libsndfile writes (or headerless
// PCM) written back. "-" is standard input or output.
#ifndef G722_CLI_AUDIO_IO_H
#define G722_CLI_AUDIO_IO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace g722cli {

constexpr int kCodecRate = 16000;

// The sample rates taken from a file header or --raw-rate and written by --rate: telephone
// rates and below to the highest rate of studio audio. A rate beyond them is a broken or
// hostile header (a 1 Hz header makes each input sample 16,000 output samples).
constexpr int kMinAudioRate = 1000;
constexpr int kMaxAudioRate = 384000;

// What was done to the input on its way to 16 kHz mono 16-bit.
struct InputInfo {
    int channels = 1;
    int rate = kCodecRate;
    int64_t sourceFrames = 0;  // frames read from the file
    std::string sampleFormat;  // the file's sample coding, e.g. "16-bit", "32-bit float"
    bool converted = false;    // not 16-bit integer PCM: rounded to 16 bits
    size_t clipped = 0;        // samples beyond full scale, clipped
    bool oddByte = false;      // raw input: trailing bytes that make no whole sample frame
    size_t trailingBytes = 0;  // ... and how many were ignored
    int64_t claimedFrames = -1;  // WAV: frames its header announces, when more than it holds
};

// Headerless input: 16-bit little-endian PCM at this rate with interleaved channels.
struct RawFormat {
    int rate = kCodecRate;
    int channels = 1;
};

// Whether a path names headerless PCM by its extension (.raw, .pcm).
bool is_raw_path(const std::string &path);

// A streaming 16-bit mono resampler (libsoxr, high quality) whose whole output has exactly
// round(n * to / from) samples for n samples in. Rounds and clips to 16 bits.
class Resampler16 {
public:
    Resampler16(int from, int to);
    ~Resampler16();
    Resampler16(const Resampler16 &) = delete;
    Resampler16 &operator=(const Resampler16 &) = delete;

    // Appends to *out what comes out for these samples in full-scale units (1.0 = 32768).
    void process(const double *in, size_t count, std::vector<int16_t> *out);
    void process(const int16_t *in, size_t count, std::vector<int16_t> *out);
    void finish(std::vector<int16_t> *out);  // the rest, to the exact length
    size_t clipped() const { return clipped_; }

private:
    void emit(const double *values, size_t count, std::vector<int16_t> *out);
    struct Soxr;
    std::unique_ptr<Soxr> soxr_;
    int from_, to_;
    uint64_t in_ = 0, out_ = 0;
    size_t clipped_ = 0;
    std::vector<double> buffer_, scratch_;
};

// Reads 16 kHz mono 16-bit samples in blocks from an audio file or standard input: with raw,
// headerless PCM as rawFormat says; otherwise any file libsndfile reads. Downmixes (channel
// mean) and resamples. Throws CliError (runtime) on a missing, unreadable, unsupported or empty
// input. allowProgress: a long file may show a progress bar on a terminal.
class AudioReader {
public:
    AudioReader(const std::string &path, bool raw, RawFormat rawFormat, bool allowProgress);
    ~AudioReader();
    AudioReader(const AudioReader &) = delete;
    AudioReader &operator=(const AudioReader &) = delete;

    // Fills up to `max` samples; fewer only at the end, 0 after it.
    size_t read(int16_t *out, size_t max);
    // Complete once read() has returned 0.
    const InputInfo &info() const { return info_; }
    // Length of the input in seconds when known before reading (0 when not).
    double seconds() const { return seconds_; }

    struct Source;  // a file's frames, before downmixing and resampling

private:
    bool refill();
    std::unique_ptr<Source> source_;
    std::unique_ptr<Resampler16> resampler_;
    std::string path_;
    InputInfo info_;
    double seconds_ = 0.0;
    std::vector<int16_t> pending_;
    size_t pendingAt_ = 0;
    bool ended_ = false;
    int64_t produced_ = 0;
    std::vector<double> frames_, mono_;
};

// Reads 16 kHz mono samples of a whole file (tests and small inputs).
std::vector<int16_t> read_audio(const std::string &path, bool raw, InputInfo *info,
                                bool allowProgress, RawFormat rawFormat = {});

// Reads a whole file as bytes ("-": standard input); an empty file is an error unless allowEmpty.
std::vector<uint8_t> read_bytes(const std::string &path, const std::string &what, bool allowEmpty);

// A byte stream from a file or standard input, read in blocks.
class ByteReader {
public:
    explicit ByteReader(const std::string &path);
    ~ByteReader();
    ByteReader(const ByteReader &) = delete;
    ByteReader &operator=(const ByteReader &) = delete;
    // Reads up to `size` bytes, fewer only at the end; throws CliError on a read error, and
    // when a regular file ends before the size it had when opened (it shrank while read).
    size_t read(uint8_t *out, size_t size);
    int64_t size() const { return size_; }  // a regular file's size, -1 otherwise

private:
    std::string path_;
    int fd_ = -1;
    int64_t size_ = -1;
    std::vector<uint8_t> buffer_;  // read ahead in large blocks
    size_t bufferAt_ = 0;
    int64_t consumed_ = 0;  // bytes read from the file so far
    bool eof_ = false;
};

// An output format: headerless little-endian PCM or one libsndfile writes.
struct OutFormat {
    bool raw = false;
    int sndfile = 0;   // libsndfile format word (major | subtype)
    std::string name;  // e.g. "WAV", "FLAC"
    bool wav() const;
};

// The output form: --raw, .raw/.pcm, else by extension among what libsndfile writes; "-" is
// `streamFormat` (an extension such as "au"), WAV when that is empty. Throws CliError (usage)
// for an extension nothing writes.
OutFormat output_format(const std::string &path, bool raw, const std::string &streamFormat = "");

// The extensions output_format takes, for help and errors: "aiff, au, flac, ...".
std::string output_extensions();

class OutputFile;

// Writes mono 16-bit samples at `rate` into an open output, block by block. WAV into a pipe or
// device gets a header without sizes (as for any stream); other formats that need to rewind
// cannot go there.
class AudioWriter {
public:
    AudioWriter(OutputFile &file, int rate, const OutFormat &format);
    ~AudioWriter();
    AudioWriter(const AudioWriter &) = delete;
    AudioWriter &operator=(const AudioWriter &) = delete;
    void write(const int16_t *samples, size_t count);  // buffered
    void finish();  // writes the rest and completes the header; the file is then ready to commit

private:
    void flush();
    OutputFile &file_;
    std::vector<int16_t> pending_;
    OutFormat format_;
    struct Sndfile;
    std::unique_ptr<Sndfile> sndfile_;
    std::vector<uint8_t> bytes_;
    bool finished_ = false;
};

// Writes a whole signal (tests and the demo).
void write_audio(OutputFile &file, const std::vector<int16_t> &samples, int rate,
                 const OutFormat &format);

// Resamples a whole 16-bit mono signal; the result has round(n * to / from) samples.
std::vector<int16_t> resample(const std::vector<int16_t> &samples, int from, int to,
                              size_t *clipped);

// A double in full-scale units (1.0 = 32768) rounded and clipped to 16 bits; counts clipping
// beyond full scale in *clipped.
int16_t to_pcm16(double value, size_t *clipped);

}  // namespace g722cli

#endif
