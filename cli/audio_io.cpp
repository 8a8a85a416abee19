// SPDX-License-Identifier: Apache-2.0
#include "audio_io.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "cli_error.h"
#include "output_file.h"
#include "progress.h"

namespace g722cli {
namespace {

std::string errno_text() { return std::strerror(errno); }

std::string lower_extension(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext.empty() ? ext : ext.substr(1);
}

// Opens a file for reading ("-": standard input); names the file and the problem on failure.
int open_input(const std::string &path, struct stat *st) {
    int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw runtime_error(path + ": cannot open: " + errno_text());
    if (fstat(fd, st) != 0) {
        std::string error = errno_text();
        if (fd != STDIN_FILENO) close(fd);
        throw runtime_error(shown(path, true) + ": cannot read: " + error);
    }
    if (S_ISDIR(st->st_mode)) {
        if (fd != STDIN_FILENO) close(fd);
        throw runtime_error(path + ": cannot read: is a directory");
    }
    return fd;
}

void close_input(int fd) {
    if (fd >= 0 && fd != STDIN_FILENO) close(fd);
}

std::string sample_format_name(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return "8-bit";
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        default: return "compressed";
    }
}

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Streams write WAV headers with no sizes (0 or all ones): they announce nothing.
bool unknown_wav_size(uint64_t bytes) { return bytes == 0 || bytes >= 0xFFFFF000u; }

// The sample frames a RIFF/WAVE header announces in its data chunk, from the first bytes of a
// regular file (read without moving the file offset); -1 when it is not such a file or says
// nothing definite.
int64_t wav_announced_frames(int fd) {
    uint8_t head[4096];
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    size_t at = 12;
    uint32_t blockAlign = 0;
    while (at + 8 <= static_cast<size_t>(n)) {
        uint32_t size = le32(head + at + 4);
        if (std::memcmp(head + at, "fmt ", 4) == 0 && at + 8 + 14 <= static_cast<size_t>(n))
            blockAlign = static_cast<uint32_t>(head[at + 20] | head[at + 21] << 8);
        if (std::memcmp(head + at, "data", 4) == 0) {
            if (blockAlign == 0 || unknown_wav_size(size)) return -1;
            return static_cast<int64_t>(size / blockAlign);
        }
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return -1;
}

}  // namespace

bool is_raw_path(const std::string &path) {
    std::string ext = lower_extension(path);
    return ext == "raw" || ext == "pcm";
}

int16_t to_pcm16(double value, size_t *clipped) {
    double scaled = value * 32768.0;
    if (!(scaled < 32768.0) || scaled < -32768.5) {
        if (clipped) ++*clipped;
        return scaled < 0 ? int16_t(-32768) : int16_t(32767);  // NaN counts as clipped high
    }
    double rounded = std::round(scaled);
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

// ---- resampling ----

struct Resampler16::Soxr {
    soxr_t soxr = nullptr;
    ~Soxr() { soxr_delete(soxr); }
};

Resampler16::Resampler16(int from, int to) : soxr_(std::make_unique<Soxr>()), from_(from), to_(to) {
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_->soxr = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
    if (error || !soxr_->soxr)
        throw runtime_error(std::string("resampler: ") + (error ? error : "cannot start"));
}

Resampler16::~Resampler16() = default;

void Resampler16::emit(const double *values, size_t count, std::vector<int16_t> *out) {
    for (size_t i = 0; i < count; ++i) out->push_back(to_pcm16(values[i], &clipped_));
    out_ += count;
}

void Resampler16::process(const double *in, size_t count, std::vector<int16_t> *out) {
    // The output comes in pieces of at most kRoom samples, whatever the ratio and the block.
    constexpr size_t kRoom = 16384;
    const size_t room = kRoom;
    buffer_.resize(room);
    size_t used = 0;
    in_ += count;
    for (;;) {
        size_t idone = 0, odone = 0;
        soxr_error_t error =
            soxr_process(soxr_->soxr, in ? in + used : nullptr, in ? count - used : 0, &idone,
                         buffer_.data(), room, &odone);
        if (error) throw runtime_error(std::string("resampler: ") + error);
        emit(buffer_.data(), odone, out);
        used += idone;
        if (in ? used >= count : odone == 0) break;
    }
}

void Resampler16::process(const int16_t *in, size_t count, std::vector<int16_t> *out) {
    scratch_.resize(count);
    for (size_t i = 0; i < count; ++i) scratch_[i] = in[i] / 32768.0;
    process(scratch_.data(), count, out);
}

void Resampler16::finish(std::vector<int16_t> *out) {
    const uint64_t exact = static_cast<uint64_t>(
        std::llround(static_cast<double>(in_) * to_ / static_cast<double>(from_)));
    size_t start = out->size();
    process(static_cast<const double *>(nullptr), 0, out);
    // Keep exactly `exact` samples in all: drop what the flush made beyond, pad a short one.
    uint64_t total = out_;
    if (total > exact) {
        uint64_t extra = std::min<uint64_t>(total - exact, out->size() - start);
        out->resize(out->size() - static_cast<size_t>(extra));
        out_ -= extra;
    }
    while (out_ < exact) {
        out->push_back(0);
        ++out_;
    }
}

std::vector<int16_t> resample(const std::vector<int16_t> &samples, int from, int to,
                              size_t *clipped) {
    if (from == to) return samples;
    Resampler16 resampler(from, to);
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(
                    std::llround(static_cast<double>(samples.size()) * to / from)) + 16);
    resampler.process(samples.data(), samples.size(), &out);
    resampler.finish(&out);
    if (clipped) *clipped += resampler.clipped();
    return out;
}

// ---- byte input ----

ByteReader::ByteReader(const std::string &path) : path_(path) {
    struct stat st {};
    fd_ = open_input(path, &st);
    if (S_ISREG(st.st_mode)) size_ = static_cast<int64_t>(st.st_size);
}

ByteReader::~ByteReader() { close_input(fd_); }

size_t ByteReader::read(uint8_t *out, size_t size) {
    constexpr size_t kBlock = 65536;
    size_t got = 0;
    while (got < size) {
        if (bufferAt_ == buffer_.size()) {
            if (eof_) break;
            buffer_.resize(kBlock);
            bufferAt_ = 0;
            ssize_t n = ::read(fd_, buffer_.data(), kBlock);
            if (n < 0 && errno == EINTR) {
                buffer_.clear();
                continue;
            }
            if (n < 0) throw runtime_error(shown(path_, true) + ": cannot read: " + errno_text());
            buffer_.resize(static_cast<size_t>(n));
            consumed_ += n;
            if (n == 0) {
                eof_ = true;
                // Shrunk, not merely shorter than said: sysfs files say 4096 bytes and hold fewer.
                struct stat now {};
                if (consumed_ < size_ && fstat(fd_, &now) == 0 && now.st_size < size_)
                    throw runtime_error(shown(path_, true) + ": the input shrank while it was read (" +
                                        std::to_string(size_) + " bytes when opened, " +
                                        std::to_string(consumed_) + " read)");
                break;
            }
        }
        size_t take = std::min(size - got, buffer_.size() - bufferAt_);
        std::memcpy(out + got, buffer_.data() + bufferAt_, take);
        bufferAt_ += take;
        got += take;
    }
    return got;
}

std::vector<uint8_t> read_bytes(const std::string &path, const std::string &what, bool allowEmpty) {
    ByteReader reader(path);
    std::vector<uint8_t> bytes;
    if (reader.size() > 0) bytes.reserve(static_cast<size_t>(reader.size()));
    uint8_t chunk[65536];
    while (size_t n = reader.read(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.empty() && !allowEmpty)
        throw runtime_error(shown(path, true) + ": empty " + what + " (0 bytes)");
    return bytes;
}

// ---- audio input ----

struct AudioReader::Source {
    virtual ~Source() = default;
    // Up to `frames` interleaved frames in full-scale units; 0 at the end.
    virtual size_t read(double *out, size_t frames) = 0;
    int channels = 1;
};

namespace {

class SndSource : public AudioReader::Source {
public:
    SndSource(const std::string &path, InputInfo *info, double *seconds) : path_(path) {
        struct stat st {};
        fd_ = open_input(path, &st);
        // A size of 0 is not trusted (files of /proc say 0 and hold text): read to see.
        uint8_t first = 0;
        if (S_ISREG(st.st_mode) && st.st_size == 0 && pread(fd_, &first, 1, 0) == 0) {
            close_input(fd_);
            throw runtime_error(path + ": empty input (0 bytes)");
        }
        if (S_ISREG(st.st_mode)) announced_ = wav_announced_frames(fd_);
        SF_INFO sfinfo{};
        sf_ = sf_open_fd(fd_, SFM_READ, &sfinfo, SF_FALSE);
        if (!sf_) {
            close_input(fd_);
            throw runtime_error(shown(path, true) + ": unsupported or unrecognised audio format (" +
                                sf_strerror(nullptr) + ")");
        }
        if (sfinfo.channels <= 0 || sfinfo.samplerate <= 0) {
            close_all();
            throw runtime_error(shown(path, true) +
                                ": unsupported audio format (no channels or no sample rate)");
        }
        bool regular = S_ISREG(st.st_mode);
        if (regular && sfinfo.frames <= 0) {
            close_all();
            throw runtime_error(path + ": empty input (no audio samples)");
        }
        // A stream's header is all libsndfile has seen; a plausible count is what it announces.
        int major = sfinfo.format & SF_FORMAT_TYPEMASK;
        if (!regular && major == SF_FORMAT_WAV && sfinfo.frames > 0 &&
            !unknown_wav_size(static_cast<uint64_t>(sfinfo.frames) * 2u *
                              static_cast<uint64_t>(sfinfo.channels)))
            announced_ = sfinfo.frames;
        channels = sfinfo.channels;
        info->channels = sfinfo.channels;
        info->rate = sfinfo.samplerate;
        info->sampleFormat = sample_format_name(sfinfo.format);
        info->converted = (sfinfo.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16;
        if (regular) *seconds = static_cast<double>(sfinfo.frames) / sfinfo.samplerate;
        sf_command(sf_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    }
    ~SndSource() override { close_all(); }

    size_t read(double *out, size_t frames) override {
        sf_count_t got = sf_readf_double(sf_, out, static_cast<sf_count_t>(frames));
        if (got <= 0) {
            if (sf_error(sf_) != SF_ERR_NO_ERROR)
                throw runtime_error(shown(path_, true) + ": cannot read: " + sf_strerror(sf_));
            return 0;
        }
        return static_cast<size_t>(got);
    }
    int64_t announced() const { return announced_; }

private:
    void close_all() {
        if (sf_) sf_close(sf_);
        sf_ = nullptr;
        close_input(fd_);
        fd_ = -1;
    }
    std::string path_;
    int fd_ = -1;
    SNDFILE *sf_ = nullptr;
    int64_t announced_ = -1;
};

class RawSource : public AudioReader::Source {
public:
    RawSource(const std::string &path, RawFormat format, InputInfo *info, double *seconds)
        : reader_(path) {
        channels = format.channels;
        info->channels = format.channels;
        info->rate = format.rate;
        info->sampleFormat = "16-bit";
        if (reader_.size() >= 0)
            *seconds = static_cast<double>(reader_.size()) / (2.0 * format.channels * format.rate);
        info_ = info;
    }
    size_t read(double *out, size_t frames) override {
        const size_t frameBytes = 2 * static_cast<size_t>(channels);
        bytes_.resize(frames * frameBytes);
        if (!carry_.empty()) std::memcpy(bytes_.data(), carry_.data(), carry_.size());
        size_t have = carry_.size() + reader_.read(bytes_.data() + carry_.size(),
                                                   bytes_.size() - carry_.size());
        size_t whole = have / frameBytes;
        carry_.assign(bytes_.begin() + static_cast<long>(whole * frameBytes),
                      bytes_.begin() + static_cast<long>(have));
        for (size_t i = 0; i < whole * static_cast<size_t>(channels); ++i)
            out[i] = static_cast<int16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8)) / 32768.0;
        if (whole == 0 && !carry_.empty()) {
            info_->oddByte = true;
            info_->trailingBytes = carry_.size();
            carry_.clear();
        }
        return whole;
    }

private:
    ByteReader reader_;
    InputInfo *info_ = nullptr;
    std::vector<uint8_t> bytes_, carry_;
};

}  // namespace

AudioReader::AudioReader(const std::string &path, bool raw, RawFormat rawFormat,
                         bool allowProgress)
    : path_(path) {
    (void)allowProgress;
    if (raw || is_raw_path(path))
        source_ = std::make_unique<RawSource>(path, rawFormat, &info_, &seconds_);
    else
        source_ = std::make_unique<SndSource>(path, &info_, &seconds_);
    if (info_.rate < kMinAudioRate || info_.rate > kMaxAudioRate)
        throw runtime_error(shown(path, true) + ": sample rate " + std::to_string(info_.rate) +
                            " Hz is out of range (" + std::to_string(kMinAudioRate) + " to " +
                            std::to_string(kMaxAudioRate) + " Hz)");
    if (info_.rate != kCodecRate) resampler_ = std::make_unique<Resampler16>(info_.rate, kCodecRate);
}

AudioReader::~AudioReader() = default;

bool AudioReader::refill() {
    constexpr size_t kChunk = 8192;
    pending_.clear();
    pendingAt_ = 0;
    while (pending_.empty() && !ended_) {
        const size_t channels = static_cast<size_t>(source_->channels);
        frames_.resize(kChunk * channels);
        size_t got = source_->read(frames_.data(), kChunk);
        if (got == 0) {
            ended_ = true;
            if (info_.sourceFrames == 0) {
                if (info_.oddByte && info_.trailingBytes < 2 && info_.channels == 1)
                    throw runtime_error(shown(path_, true) +
                                        ": empty input (no whole 16-bit sample)");
                throw runtime_error(shown(path_, true) + ": empty input (no audio samples)");
            }
            if (resampler_) {
                resampler_->finish(&pending_);
                info_.clipped += resampler_->clipped();
            }
            if (auto *snd = dynamic_cast<SndSource *>(source_.get()))
                if (snd->announced() > info_.sourceFrames) info_.claimedFrames = snd->announced();
            if (produced_ + static_cast<int64_t>(pending_.size()) == 0)
                throw runtime_error(shown(path_, true) +
                                    ": empty input (shorter than one sample at 16 kHz)");
            break;
        }
        info_.sourceFrames += static_cast<int64_t>(got);
        mono_.resize(got);
        for (size_t i = 0; i < got; ++i) {
            double sum = 0.0;
            for (size_t c = 0; c < channels; ++c) sum += frames_[i * channels + c];
            mono_[i] = sum / static_cast<double>(channels);
        }
        if (resampler_) {
            resampler_->process(mono_.data(), mono_.size(), &pending_);
        } else {
            for (double v : mono_) pending_.push_back(to_pcm16(v, &info_.clipped));
        }
    }
    return !pending_.empty();
}

size_t AudioReader::read(int16_t *out, size_t max) {
    size_t done = 0;
    while (done < max) {
        if (pendingAt_ >= pending_.size() && !refill()) break;
        size_t n = std::min(max - done, pending_.size() - pendingAt_);
        std::copy_n(pending_.begin() + static_cast<long>(pendingAt_), n, out + done);
        pendingAt_ += n;
        done += n;
        produced_ += static_cast<int64_t>(n);
    }
    return done;
}

std::vector<int16_t> read_audio(const std::string &path, bool raw, InputInfo *info,
                                bool allowProgress, RawFormat rawFormat) {
    AudioReader reader(path, raw, rawFormat, allowProgress);
    std::vector<int16_t> samples;
    int16_t block[4096];
    while (size_t n = reader.read(block, 4096)) samples.insert(samples.end(), block, block + n);
    *info = reader.info();
    return samples;
}

// ---- output formats ----

namespace {

// Extensions libsndfile writes, with the sample coding each gets: 16-bit PCM where the
// container takes it, else its own codec (Vorbis, Opus, MP3).
const std::map<std::string, std::pair<int, std::string>> &writable_formats() {
    static const std::map<std::string, std::pair<int, std::string>> formats = [] {
        std::map<std::string, std::pair<int, std::string>> found;
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        const int subtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS,
                                SF_FORMAT_MPEG_LAYER_III};
        auto add = [&](const std::string &ext, int major, const std::string &name,
                       int only = 0) {
            for (int sub : subtypes) {
                if (only && sub != only) continue;
                SF_INFO info{};
                info.samplerate = kCodecRate;
                info.channels = 1;
                info.format = major | sub;
                if (sf_format_check(&info)) {
                    found.emplace(ext, std::pair{major | sub, name});
                    return;
                }
            }
        };
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO format{};
            format.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format) != 0) continue;
            if (!format.extension || (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) continue;
            std::string name = format.name ? format.name : format.extension;
            name = name.substr(0, name.find(' '));
            add(format.extension, format.format & SF_FORMAT_TYPEMASK, name);
        }
        // Common spellings libsndfile lists under another extension.
        add("aif", SF_FORMAT_AIFF, "AIFF");
        add("snd", SF_FORMAT_AU, "AU");
        add("ogg", SF_FORMAT_OGG, "Ogg");
        add("opus", SF_FORMAT_OGG, "Opus", SF_FORMAT_OPUS);
        add("mp3", SF_FORMAT_MPEG, "MP3");
        return found;
    }();
    return formats;
}

}  // namespace

bool OutFormat::wav() const { return !raw && (sndfile & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV; }

std::string output_extensions() {
    std::string list;
    for (const auto &[ext, format] : writable_formats()) list += (list.empty() ? "" : ", ") + ext;
    return list + ", raw";
}

OutFormat output_format(const std::string &path, bool raw, const std::string &streamFormat) {
    OutFormat format;
    if (path == "-" && !streamFormat.empty())
        return output_format("-." + (streamFormat[0] == '.' ? streamFormat.substr(1) : streamFormat),
                             raw);
    if (raw || is_raw_path(path)) {
        format.raw = true;
        format.name = "raw PCM";
        return format;
    }
    if (path == "-") {
        format.sndfile = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        format.name = "WAV";
        return format;
    }
    std::string ext = lower_extension(path);
    struct stat st {};
    if (ext.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        ext = "wav";  // a device or FIFO named without extension: a stream, as for "-"
    auto it = writable_formats().find(ext);
    if (it == writable_formats().end())
        throw usage_error(path + ": unsupported output format '" + (ext.empty() ? "" : "." + ext) +
                          "' (use one of " + output_extensions() +
                          ", or --raw for headerless PCM)");
    format.sndfile = it->second.first;
    format.name = it->second.second;
    return format;
}

// ---- audio output ----

struct AudioWriter::Sndfile {
    SNDFILE *sf = nullptr;
    ~Sndfile() {
        if (sf) sf_close(sf);
    }
};

namespace {

void put_le(std::vector<uint8_t> *bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

AudioWriter::AudioWriter(OutputFile &file, int rate, const OutFormat &format)
    : file_(file), format_(format) {
    if (format_.raw) return;
    if (format_.wav() && !file_.seekable()) {
        // A stream cannot be rewound to fill in the sizes: a 16-bit mono WAV header that leaves
        // them open (all ones), as streaming tools write and read.
        std::vector<uint8_t> h;
        for (char c : std::string("RIFF")) h.push_back(static_cast<uint8_t>(c));
        put_le(&h, 0xFFFFFFFFu, 4);
        for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<uint8_t>(c));
        put_le(&h, 16, 4);
        put_le(&h, 1, 2);  // PCM
        put_le(&h, 1, 2);  // mono
        put_le(&h, static_cast<uint32_t>(rate), 4);
        put_le(&h, static_cast<uint32_t>(rate) * 2, 4);
        put_le(&h, 2, 2);
        put_le(&h, 16, 2);
        for (char c : std::string("data")) h.push_back(static_cast<uint8_t>(c));
        put_le(&h, 0xFFFFFFFFu, 4);
        file_.write_all(h.data(), h.size());
        format_.raw = true;  // from here on the samples as they are
        return;
    }
    SF_INFO sfinfo{};
    sfinfo.samplerate = rate;
    sfinfo.channels = 1;
    sfinfo.format = format_.sndfile;
    sndfile_ = std::make_unique<Sndfile>();
    sndfile_->sf = sf_open_fd(file_.fd(), SFM_WRITE, &sfinfo, SF_FALSE);
    if (!sndfile_->sf) {
        std::string where = file_.is_stdout() ? std::string("standard output") : file_.path();
        std::string why = sf_strerror(nullptr);
        if (!file_.seekable())
            throw runtime_error(where + ": cannot write " + format_.name +
                                " here (it must rewind its file; WAV, AU, FLAC, Ogg and raw stream): " +
                                why);
        throw runtime_error(where + ": cannot write " + format_.name + ": " + why);
    }
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const int16_t *samples, size_t count) {
    constexpr size_t kBlock = 16384;
    pending_.insert(pending_.end(), samples, samples + count);
    if (pending_.size() >= kBlock) flush();
}

void AudioWriter::flush() {
    const int16_t *samples = pending_.data();
    const size_t count = pending_.size();
    if (count == 0) return;
    struct Clear {
        std::vector<int16_t> &v;
        ~Clear() { v.clear(); }
    } clear{pending_};
    if (format_.raw) {
        bytes_.resize(count * 2);
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = static_cast<uint16_t>(samples[i]);
            bytes_[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        file_.write_all(bytes_.data(), bytes_.size());
        return;
    }
    sf_count_t want = static_cast<sf_count_t>(count);
    if (sf_writef_short(sndfile_->sf, samples, want) != want) {
        std::string where = file_.is_stdout() ? std::string("standard output") : file_.path();
        throw runtime_error(where + ": write failed: " + sf_strerror(sndfile_->sf));
    }
}

void AudioWriter::finish() {
    if (finished_) return;
    finished_ = true;
    flush();
    if (!sndfile_) return;
    std::string error = sf_strerror(sndfile_->sf);
    int closed = sf_close(sndfile_->sf);
    sndfile_->sf = nullptr;
    if (closed != 0) {
        std::string where = file_.is_stdout() ? std::string("standard output") : file_.path();
        throw runtime_error(where + ": write failed: " + error);
    }
}

void write_audio(OutputFile &file, const std::vector<int16_t> &samples, int rate,
                 const OutFormat &format) {
    AudioWriter writer(file, rate, format);
    writer.write(samples.data(), samples.size());
    writer.finish();
}

}  // namespace g722cli
