// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the command-line tests: a scratch folder, generated audio files, file reads.
#ifndef G722_CLI_TEST_UTIL_H
#define G722_CLI_TEST_UTIL_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace clitest {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string base = (fs::temp_directory_path() / "g722cli-XXXXXX").string();
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
        path_ = name.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// Audio as read back: interleaved samples in full-scale units.
struct Audio {
    int rate = 0, channels = 0, format = 0;
    std::vector<double> samples;
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

inline void write_audio_file(const std::string &path, int rate, int channels, int format,
                             const std::vector<double> &interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    // Integer files get full scale = 2^(bits-1) exactly (libsndfile's own scaling writes with
    // 2^(bits-1) - 1); float files take the values as they are, beyond full scale too.
    double scale = 0.0;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: scale = 128.0; break;
    case SF_FORMAT_PCM_16: scale = 32768.0; break;
    case SF_FORMAT_PCM_24: scale = 8388608.0; break;
    case SF_FORMAT_PCM_32: scale = 2147483648.0; break;
    default: break;
    }
    std::vector<double> values = interleaved;
    if (scale > 0.0) {
        sf_command(sf, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        for (double &v : values) v = std::clamp(std::round(v * scale), -scale, scale - 1.0);
    }
    sf_count_t frames = static_cast<sf_count_t>(values.size()) / channels;
    EXPECT_EQ(sf_writef_double(sf, values.data(), frames), frames);
    sf_close(sf);
}

inline Audio read_audio_file(const std::string &path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE *sf = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!sf) return audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(sf, audio.samples.data(), info.frames);
    sf_close(sf);
    return audio;
}

inline std::vector<int16_t> to_int16(const std::vector<double> &samples) {
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(samples[i] * 32768.0));
    return out;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A voiced, speech-like test signal at 16 kHz: smooth glottal-like pulses through two
// resonances with a gliding pitch, in full-scale units.
inline std::vector<double> voiced_signal(size_t samples, double level = 0.2) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> out(samples);
    double phase = 0.0, y1 = 0.0, y2 = 0.0, z1 = 0.0, z2 = 0.0;
    for (size_t n = 0; n < samples; ++n) {
        double t = static_cast<double>(n) / 16000.0;
        phase += (120.0 + 30.0 * std::sin(2 * kPi * 0.7 * t)) / 16000.0;
        phase -= std::floor(phase);
        double x = phase < 0.1 ? 0.5 * (1.0 - std::cos(2 * kPi * phase / 0.1)) : 0.0;
        double r1 = 0.97, c1 = 2 * r1 * std::cos(2 * kPi * 700 / 16000.0);
        double y = x + c1 * y1 - r1 * r1 * y2;
        y2 = y1;
        y1 = y;
        double r2 = 0.95, c2 = 2 * r2 * std::cos(2 * kPi * 1800 / 16000.0);
        double z = y + c2 * z1 - r2 * r2 * z2;
        z2 = z1;
        z1 = z;
        out[n] = z;
    }
    double energy = 0.0;
    for (double v : out) energy += v * v;
    double gain = level / std::sqrt(energy / static_cast<double>(samples));
    for (double &v : out) v *= gain;
    return out;
}

inline double rms(const std::vector<double> &samples, size_t from, size_t to) {
    double energy = 0.0;
    for (size_t i = from; i < to; ++i) energy += samples[i] * samples[i];
    return std::sqrt(energy / static_cast<double>(to - from));
}

// ---- running the program ----

// How to run the program: where its standard streams go, as whom, with what limits.
struct RunSpec {
    std::string input;         // written to its stdin through a pipe
    std::string stdoutTo;      // a file for its stdout instead of a pipe read back
    std::string cwd;           // its working folder
    uid_t uid = 0;             // run as this user (and group) when non-zero; needs root
    rlim_t addressSpace = 0;   // limit of its address space in bytes, when non-zero
};

struct Stage {
    int status = -1;
    std::string err;
};

struct Piped {
    std::vector<Stage> stages;
    std::string out;  // the last stage's stdout (unless stdoutTo)
    int status(size_t i = 0) const { return stages.at(i).status; }
    const std::string &err(size_t i = 0) const { return stages.at(i).err; }
};

// Runs the program once per stage, each stage's stdout piped into the next one's stdin, as a
// shell pipeline does; spec.input goes into the first through a real pipe.
inline Piped run_pipeline(const std::vector<std::vector<std::string>> &stages,
                          const RunSpec &spec = {}) {
    Piped result;
    const size_t n = stages.size();
    int inPipe[2];
    if (pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::array<int, 2>> links(n);  // links[i]: stage i's stdout
    for (auto &link : links)
        if (pipe(link.data()) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> errFiles;
    std::vector<pid_t> pids;
    for (size_t i = 0; i < n; ++i) {
        std::string errFile = (fs::temp_directory_path() / "g722cli-err-XXXXXX").string();
        std::vector<char> name(errFile.begin(), errFile.end());
        name.push_back('\0');
        int errFd = mkstemp(name.data());
        errFiles.push_back(name.data());
        pid_t pid = fork();
        if (pid == 0) {
            dup2(i == 0 ? inPipe[0] : links[i - 1][0], 0);
            if (i + 1 == n && !spec.stdoutTo.empty()) {
                int fd = open(spec.stdoutTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, 1);
            } else {
                dup2(links[i][1], 1);
            }
            dup2(errFd, 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            umask(022);
            if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) _exit(126);
            if (spec.addressSpace) {
                struct rlimit limit {spec.addressSpace, spec.addressSpace};
                setrlimit(RLIMIT_AS, &limit);
            }
            if (spec.uid != 0 && (setgid(spec.uid) != 0 || setuid(spec.uid) != 0)) _exit(126);
            std::vector<std::string> strings = {G722_CLI_PROGRAM};
            strings.insert(strings.end(), stages[i].begin(), stages[i].end());
            std::vector<char *> argv;
            for (auto &a : strings) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(G722_CLI_PROGRAM, argv.data());
            _exit(127);
        }
        close(errFd);
        pids.push_back(pid);
    }
    close(inPipe[0]);
    for (size_t i = 0; i < n; ++i) {
        close(links[i][1]);
        if (i + 1 < n) close(links[i][0]);
    }
    // Feed stdin from a thread while the last stage's output is read here.
    std::thread feeder([fd = inPipe[1], &spec] {
        signal(SIGPIPE, SIG_IGN);
        size_t at = 0;
        while (at < spec.input.size()) {
            ssize_t w = write(fd, spec.input.data() + at, spec.input.size() - at);
            if (w <= 0) break;
            at += static_cast<size_t>(w);
        }
        close(fd);
    });
    char buffer[65536];
    for (;;) {
        ssize_t r = read(links[n - 1][0], buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        result.out.append(buffer, static_cast<size_t>(r));
    }
    close(links[n - 1][0]);
    feeder.join();
    for (size_t i = 0; i < n; ++i) {
        int status = 0;
        while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
        }
        Stage stage;
        stage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        stage.err = read_file(errFiles[i]);
        unlink(errFiles[i].c_str());
        result.stages.push_back(stage);
    }
    return result;
}

inline Piped run(const std::vector<std::string> &args, const RunSpec &spec = {}) {
    return run_pipeline({args}, spec);
}

}  // namespace clitest

#endif
