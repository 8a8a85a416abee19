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
#include <memory>

#include "cli_error.h"
#include "output_file.h"
#include "progress.h"

namespace g722cli {
namespace {

std::string errno_text() { return std::strerror(errno); }

// A file descriptor that closes itself.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Opens a regular file for reading; names the file and the problem on failure.
void open_input(const std::string &path, Fd *file, struct stat *st) {
    file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) throw runtime_error(path + ": cannot open: " + errno_text());
    if (fstat(file->fd, st) != 0) throw runtime_error(path + ": cannot read: " + errno_text());
    if (S_ISDIR(st->st_mode)) throw runtime_error(path + ": cannot read: is a directory");
}

// A streaming mono resampler at libsoxr's high quality.
class Resampler {
public:
    Resampler(double from, double to) : ratio_(to / from) {
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_ = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
        if (error || !soxr_) throw runtime_error(std::string("resampler: ") + soxr_strerror(error));
    }
    ~Resampler() { soxr_delete(soxr_); }
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Feeds samples (nullptr, 0 to flush) and appends what comes out.
    void process(const double *in, size_t count, std::vector<double> *out) {
        size_t room = static_cast<size_t>(static_cast<double>(count) * ratio_) + 4096;
        buffer_.resize(room);
        size_t used = 0;
        for (;;) {
            size_t idone = 0, odone = 0;
            soxr_error_t error =
                soxr_process(soxr_, in ? in + used : nullptr, in ? count - used : 0, &idone,
                             buffer_.data(), room, &odone);
            if (error) throw runtime_error(std::string("resampler: ") + error);
            out->insert(out->end(), buffer_.begin(), buffer_.begin() + static_cast<long>(odone));
            used += idone;
            if (in ? used >= count : odone == 0) break;
        }
    }

private:
    soxr_t soxr_ = nullptr;
    double ratio_;
    std::vector<double> buffer_;
};

size_t resampled_length(int64_t frames, int from, int to) {
    return static_cast<size_t>(std::llround(static_cast<double>(frames) * to / from));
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

std::vector<int16_t> read_raw(const std::string &path, InputInfo *info) {
    std::vector<uint8_t> bytes = read_bytes(path, "input", false);
    if (bytes.size() < 2) throw runtime_error(path + ": empty input (no whole 16-bit sample)");
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    info->channels = 1;
    info->rate = kCodecRate;
    info->sourceFrames = static_cast<int64_t>(samples.size());
    info->sampleFormat = "16-bit";
    info->oddByte = bytes.size() % 2 != 0;
    return samples;
}

}  // namespace

int16_t to_pcm16(double value, size_t *clipped) {
    double scaled = value * 32768.0;
    if (!(scaled < 32768.0) || scaled < -32768.5) {
        if (clipped) ++*clipped;
        return scaled < 0 ? int16_t(-32768) : int16_t(32767);  // NaN counts as clipped high
    }
    double rounded = std::round(scaled);
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

std::vector<uint8_t> read_bytes(const std::string &path, const std::string &what, bool allowEmpty) {
    Fd file;
    struct stat st {};
    open_input(path, &file, &st);
    std::vector<uint8_t> bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw runtime_error(path + ": cannot read: " + errno_text());
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (bytes.empty() && !allowEmpty) throw runtime_error(path + ": empty " + what + " (0 bytes)");
    return bytes;
}

std::vector<int16_t> read_audio(const std::string &path, bool raw, InputInfo *info,
                                bool allowProgress) {
    if (raw) return read_raw(path, info);

    Fd file;
    struct stat st {};
    open_input(path, &file, &st);
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        throw runtime_error(path + ": empty input (0 bytes)");

    SF_INFO sfinfo{};
    SNDFILE *sf = sf_open_fd(file.fd, SFM_READ, &sfinfo, SF_FALSE);
    if (!sf)
        throw runtime_error(path + ": unsupported or unrecognised audio format (" +
                            sf_strerror(nullptr) + ")");
    struct Closer {
        SNDFILE *sf;
        ~Closer() { sf_close(sf); }
    } closer{sf};

    if (sfinfo.frames <= 0) throw runtime_error(path + ": empty input (no audio samples)");
    if (sfinfo.channels <= 0 || sfinfo.samplerate <= 0)
        throw runtime_error(path + ": unsupported audio format (no channels or no sample rate)");
    info->channels = sfinfo.channels;
    info->rate = sfinfo.samplerate;
    info->sampleFormat = sample_format_name(sfinfo.format);
    info->converted = (sfinfo.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16;
    info->clipped = 0;
    sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);

    const bool resampling = sfinfo.samplerate != kCodecRate;
    std::unique_ptr<Resampler> resampler;
    if (resampling) resampler = std::make_unique<Resampler>(sfinfo.samplerate, kCodecRate);

    constexpr sf_count_t kChunk = 8192;
    const size_t channels = static_cast<size_t>(sfinfo.channels);
    std::vector<double> frames(static_cast<size_t>(kChunk) * channels), mono, resampled;
    std::vector<int16_t> samples;
    samples.reserve(resampled_length(sfinfo.frames, sfinfo.samplerate, kCodecRate) + 16);
    auto emit = [&](const std::vector<double> &values) {
        for (double v : values) samples.push_back(to_pcm16(v, &info->clipped));
    };

    double seconds = static_cast<double>(sfinfo.frames) / sfinfo.samplerate;
    Progress progress("reading", static_cast<size_t>(sfinfo.frames),
                      progress_wanted(!allowProgress, seconds));
    int64_t total = 0;
    for (;;) {
        sf_count_t got = sf_readf_double(sf, frames.data(), kChunk);
        if (got <= 0) break;
        mono.resize(static_cast<size_t>(got));
        for (size_t i = 0; i < mono.size(); ++i) {
            double sum = 0.0;
            for (size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
            mono[i] = sum / static_cast<double>(channels);
        }
        total += got;
        if (resampling) {
            resampled.clear();
            resampler->process(mono.data(), mono.size(), &resampled);
            emit(resampled);
        } else {
            emit(mono);
        }
        progress.update(static_cast<size_t>(total));
    }
    if (sf_error(sf) != SF_ERR_NO_ERROR)
        throw runtime_error(path + ": cannot read: " + sf_strerror(sf));
    if (total == 0) throw runtime_error(path + ": empty input (no audio samples)");
    if (resampling) {
        resampled.clear();
        resampler->process(nullptr, 0, &resampled);
        emit(resampled);
        // The resampler's flush may run a sample long or short; keep the exact duration.
        samples.resize(resampled_length(total, sfinfo.samplerate, kCodecRate), 0);
    }
    progress.finish();
    info->sourceFrames = total;
    if (samples.empty())
        throw runtime_error(path + ": empty input (shorter than one sample at 16 kHz)");
    return samples;
}

OutFormat output_format(const std::string &path, bool raw) {
    if (raw) return OutFormat::Raw;
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".wav") return OutFormat::Wav;
    if (ext == ".flac") return OutFormat::Flac;
    throw usage_error(path + ": unsupported output format '" + ext +
                      "' (use .wav or .flac, or --raw for headerless PCM)");
}

void write_audio(OutputFile &file, const std::vector<int16_t> &samples, int rate,
                 OutFormat format) {
    if (format == OutFormat::Raw) {
        std::vector<uint8_t> bytes(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            uint16_t v = static_cast<uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        file.write_all(bytes.data(), bytes.size());
        return;
    }
    SF_INFO sfinfo{};
    sfinfo.samplerate = rate;
    sfinfo.channels = 1;
    sfinfo.format = (format == OutFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open_fd(file.fd(), SFM_WRITE, &sfinfo, SF_FALSE);
    if (!sf) throw runtime_error(file.path() + ": cannot write: " + sf_strerror(nullptr));
    sf_count_t want = static_cast<sf_count_t>(samples.size());
    sf_count_t wrote = sf_writef_short(sf, samples.data(), want);
    std::string error = sf_strerror(sf);
    int closed = sf_close(sf);
    if (wrote != want || closed != 0) throw runtime_error(file.path() + ": write failed: " + error);
}

std::vector<int16_t> resample(const std::vector<int16_t> &samples, int from, int to,
                              size_t *clipped) {
    if (from == to) return samples;
    Resampler resampler(from, to);
    std::vector<double> in(samples.size()), out;
    for (size_t i = 0; i < samples.size(); ++i) in[i] = samples[i] / 32768.0;
    out.reserve(resampled_length(static_cast<int64_t>(samples.size()), from, to) + 4096);
    resampler.process(in.data(), in.size(), &out);
    resampler.process(nullptr, 0, &out);
    out.resize(resampled_length(static_cast<int64_t>(samples.size()), from, to), 0.0);
    std::vector<int16_t> result(out.size());
    for (size_t i = 0; i < out.size(); ++i) result[i] = to_pcm16(out[i], clipped);
    return result;
}

}  // namespace g722cli
