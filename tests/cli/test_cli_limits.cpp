// SPDX-License-Identifier: Apache-2.0
// The tool against what a hostile or unlucky environment does to it: signals in the middle of
// a run (inherited as ignored, or many temporaries at once), the file size limit, standard
// output that is the input, an input that shrinks while read, headers that claim absurd rates.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_util.h"
#include "loss_model.h"

namespace {

namespace fs = std::filesystem;
using clitest::ScratchDir;
using clitest::read_file;
using clitest::write_file;

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string random_bytes(size_t n, uint64_t seed) {
    g722loss::SplitMix64 rng(seed);
    std::string out(n, '\0');
    for (auto &c : out) c = static_cast<char>(rng.next() & 0xFF);
    return out;
}

// The program started in the background, with control of its standard streams, its inherited
// signal dispositions and its file size limit.
struct Launch {
    std::vector<std::string> args;
    std::string stdinFrom;     // a file for stdin; else a pipe (Child::in)
    std::string stdoutTo;      // a file for stdout; else a pipe (Child::out)
    bool appendStdout = false;  // open stdoutTo as `>>` does
    std::vector<int> ignored;  // signals the parent leaves ignored, as nohup does
    rlim_t fileSize = 0;       // RLIMIT_FSIZE in bytes, when non-zero
    rlim_t addressSpace = 0;   // RLIMIT_AS in bytes, when non-zero
};

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string errFile;
};

Launch with_args(std::vector<std::string> args) {
    Launch l;
    l.args = std::move(args);
    return l;
}

Child start(const Launch &l) {
    Child c;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (l.stdinFrom.empty() && pipe(inPipe) != 0) throw std::runtime_error("pipe");
    if (l.stdoutTo.empty() && pipe(outPipe) != 0) throw std::runtime_error("pipe");
    c.errFile = (fs::temp_directory_path() / "g722cli-err-XXXXXX").string();
    int errFd = mkstemp(c.errFile.data());
    c.pid = fork();
    if (c.pid == 0) {
        int in = l.stdinFrom.empty() ? inPipe[0] : open(l.stdinFrom.c_str(), O_RDONLY);
        int out = l.stdoutTo.empty()
                      ? outPipe[1]
                      : open(l.stdoutTo.c_str(),
                             O_WRONLY | O_CREAT | (l.appendStdout ? O_APPEND : O_TRUNC), 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errFd, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        umask(022);
        for (int sig : l.ignored) signal(sig, SIG_IGN);
        if (l.fileSize) {
            struct rlimit limit {l.fileSize, l.fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (l.addressSpace) {
            struct rlimit limit {l.addressSpace, l.addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<std::string> strings = {G722_CLI_PROGRAM};
        strings.insert(strings.end(), l.args.begin(), l.args.end());
        std::vector<char *> argv;
        for (auto &a : strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(G722_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    close(errFd);
    if (l.stdinFrom.empty()) {
        close(inPipe[0]);
        c.in = inPipe[1];
    }
    if (l.stdoutTo.empty()) {
        close(outPipe[1]);
        c.out = outPipe[0];
    }
    return c;
}

void send(const Child &c, const std::string &bytes) {
    signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = write(c.in, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
}

std::string read_some(const Child &c, size_t bytes) {
    std::string got;
    char buffer[4096];
    while (got.size() < bytes) {
        ssize_t n = read(c.out, buffer, std::min(sizeof buffer, bytes - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

struct Ended {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Closes stdin, reads the rest of stdout and waits.
Ended finish(Child &c) {
    Ended e;
    if (c.in >= 0) close(c.in);
    c.in = -1;
    if (c.out >= 0) {
        char buffer[65536];
        for (ssize_t n; (n = read(c.out, buffer, sizeof buffer)) > 0;)
            e.out.append(buffer, static_cast<size_t>(n));
        close(c.out);
        c.out = -1;
    }
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.err = read_file(c.errFile);
    unlink(c.errFile.c_str());
    return e;
}

Ended run(const Launch &l) {
    Child c = start(l);
    return finish(c);
}

// Names in a folder that are temporaries of an output (".NAME.tmp-XXXXXX").
std::vector<std::string> temporaries(const fs::path &folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        if (contains(entry.path().filename().string(), ".tmp-")) found.push_back(entry.path());
    return found;
}

// Waits until the folder holds at least `count` temporaries; false when the child ended first.
bool wait_for_temporaries(const Child &c, const fs::path &folder, size_t count) {
    for (int i = 0; i < 200000; ++i) {
        if (temporaries(folder).size() >= count) return true;
        if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

size_t wav_frames(const std::string &path) {
    SF_INFO info{};
    SNDFILE *sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) return 0;
    sf_close(sf);
    return static_cast<size_t>(info.frames);
}

// ---- signals ----

TEST(Interrupts, ASignalTheParentIgnoresStaysIgnored) {
    // Under nohup (SIGHUP) or as a script's background job (SIGINT) the run goes on to the end.
    for (int sig : {SIGHUP, SIGINT}) {
        ScratchDir dir;
        Launch l;
        l.args = {"decode", "-q", "-", dir / "out.wav"};
        l.ignored = {sig};
        Child c = start(l);
        send(c, random_bytes(80 * 100, 1));
        ASSERT_TRUE(wait_for_temporaries(c, dir.path(), 1)) << strsignal(sig);
        kill(c.pid, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(c, random_bytes(80 * 100, 2));
        Ended e = finish(c);
        EXPECT_EQ(e.status, 0) << strsignal(sig) << ": " << e.err;
        EXPECT_EQ(wav_frames(dir / "out.wav"), 200u * 160u) << strsignal(sig);
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
    // Not ignored, the same signals end the run by themselves, leaving nothing behind.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        ScratchDir dir;
        write_file(dir / "out.wav", "kept");
        Child c = start(with_args({"decode", "-q", "-", dir / "out.wav"}));
        send(c, random_bytes(80 * 100, 1));
        ASSERT_TRUE(wait_for_temporaries(c, dir.path(), 1)) << strsignal(sig);
        kill(c.pid, sig);
        Ended e = finish(c);
        EXPECT_EQ(e.status, 128 + sig) << strsignal(sig) << ": " << e.err;
        EXPECT_EQ(read_file(dir / "out.wav"), "kept") << strsignal(sig);
        EXPECT_TRUE(temporaries(dir.path()).empty()) << strsignal(sig);
    }
}

// A classic pcap of `streams` RTP streams of G.722 (payload type 9), each `packets` packets
// of 20 ms, on their own UDP ports and SSRCs, interleaved in time.
std::string capture_of_streams(int streams, int packets) {
    std::string out;
    auto put = [&out](uint64_t value, int bytes, bool big) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(value >> (8 * (big ? bytes - 1 - i : i))));
    };
    put(0xA1B2C3D4u, 4, false);
    put(2, 2, false);
    put(4, 2, false);
    put(0, 4, false);
    put(0, 4, false);
    put(65535, 4, false);
    put(1, 4, false);  // Ethernet
    const std::string payload = random_bytes(160, 9);
    for (int p = 0; p < packets; ++p) {
        for (int s = 0; s < streams; ++s) {
            const uint64_t usec = static_cast<uint64_t>(p) * 20000 + static_cast<uint64_t>(s);
            const size_t length = 14 + 20 + 8 + 12 + payload.size();
            put(1700000000 + usec / 1000000, 4, false);
            put(usec % 1000000, 4, false);
            put(length, 4, false);
            put(length, 4, false);
            out.append(12, '\x02');  // addresses
            put(0x0800, 2, true);
            // IPv4 header with its checksum.
            std::string ip;
            std::swap(ip, out);
            put(0x4500, 2, true);
            put(20 + 8 + 12 + payload.size(), 2, true);
            put(0, 4, true);
            put(0x4011, 2, true);  // TTL 64, UDP
            put(0, 2, true);
            put(0xC0000201u, 4, true);
            put(0xC6336414u, 4, true);
            uint32_t sum = 0;
            for (size_t i = 0; i < out.size(); i += 2)
                sum += static_cast<uint32_t>(static_cast<uint8_t>(out[i]) << 8 |
                                             static_cast<uint8_t>(out[i + 1]));
            while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
            out[10] = static_cast<char>(~sum >> 8);
            out[11] = static_cast<char>(~sum);
            std::swap(ip, out);
            out += ip;
            put(20000 + s, 2, true);
            put(30000 + s, 2, true);
            put(8 + 12 + payload.size(), 2, true);
            put(0, 2, true);
            put(0x8009, 2, true);  // RTP version 2, payload type 9
            put(static_cast<uint64_t>(p), 2, true);
            put(static_cast<uint64_t>(p) * 160, 4, true);
            put(0x10000000u + static_cast<uint32_t>(s), 4, true);
            out += payload;
        }
    }
    return out;
}

TEST(Interrupts, NoTemporaryOutlivesATerminatedDecodeOfEveryStream) {
    // 2,000 streams are 2,000 temporaries open at once; a signal while they are written removes
    // every one, and no file appears after it.
    ScratchDir dir;
    write_file(dir / "call.pcap", capture_of_streams(2000, 50));
    fs::create_directory(dir.path() / "out");
    Child c = start(with_args({"decode", "-q", "--all", dir / "call.pcap", dir / "out/call.wav"}));
    ASSERT_TRUE(wait_for_temporaries(c, dir.path() / "out", 300));
    kill(c.pid, SIGTERM);
    Ended e = finish(c);
    EXPECT_EQ(e.status, 128 + SIGTERM) << e.err;
    EXPECT_TRUE(temporaries(dir.path() / "out").empty()) << temporaries(dir.path() / "out").size();
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
}

TEST(Interrupts, ABatchInterruptedLeavesEachOutputWhollyWrittenOrAbsent) {
    ScratchDir dir;
    std::vector<std::string> args = {"decode", "-q", "-j", "8", "-o", dir / "out"};
    const std::string bytes = random_bytes(80 * 300, 3);
    for (int i = 0; i < 400; ++i) {
        write_file(dir / ("in" + std::to_string(i) + ".g722"), bytes);
        args.push_back(dir / ("in" + std::to_string(i) + ".g722"));
    }
    fs::create_directory(dir.path() / "out");
    for (int trial = 0; trial < 3; ++trial) {
        Child c = start(with_args(args));
        ASSERT_TRUE(wait_for_temporaries(c, dir.path() / "out", 1));
        kill(c.pid, trial == 1 ? SIGTERM : SIGINT);
        Ended e = finish(c);
        EXPECT_EQ(e.status, 128 + (trial == 1 ? SIGTERM : SIGINT)) << e.err;
        EXPECT_TRUE(temporaries(dir.path() / "out").empty()) << "trial " << trial;
        for (const auto &entry : fs::directory_iterator(dir.path() / "out"))
            EXPECT_EQ(wav_frames(entry.path()), 300u * 160u) << entry.path();
    }
}

// ---- limits of the system ----

TEST(SystemLimits, TheFileSizeLimitIsAFailureSaidWithNothingLeftBehind) {
    // Under `ulimit -f` the write fails with EFBIG instead of SIGXFSZ ending the run.
    ScratchDir dir;
    write_file(dir / "ten.g722", random_bytes(80 * 1000, 4));
    Launch l;
    l.args = {"decode", "-q", dir / "ten.g722", dir / "ten.wav"};
    l.stdinFrom = "/dev/null";
    l.fileSize = 64 * 1024;
    Ended e = run(l);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_TRUE(contains(e.err, "ten.wav: write failed")) << e.err;
    EXPECT_TRUE(contains(e.err, "File too large")) << e.err;
    EXPECT_FALSE(fs::exists(dir / "ten.wav"));
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(SystemLimits, StandardOutputThatIsTheInputIsRefused) {
    // `g722 decode IN - >> IN` would read its own output back until the disk is full.
    ScratchDir dir;
    const std::string code = random_bytes(80 * 50, 5);
    write_file(dir / "in.g722", code);
    clitest::write_audio_file(dir / "in.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                              clitest::voiced_signal(8000));
    const std::string wav = read_file(dir / "in.wav");
    Launch capture;
    capture.args = {"encode", "-q", dir / "in.wav", dir / "in.pcap"};
    ASSERT_EQ(run(capture).status, 0);
    const std::string pcap = read_file(dir / "in.pcap");
    struct Case {
        std::vector<std::string> args;
        std::string file, stdinFrom;
    };
    const Case cases[] = {
        {{"decode", dir / "in.g722", "-"}, dir / "in.g722", "/dev/null"},
        {{"decode", "-", "-"}, dir / "in.g722", dir / "in.g722"},
        {{"encode", dir / "in.wav", "-"}, dir / "in.wav", "/dev/null"},
        {{"roundtrip", dir / "in.wav", "-"}, dir / "in.wav", "/dev/null"},
        {{"decode", dir / "in.pcap", "-"}, dir / "in.pcap", "/dev/null"},  // a capture as well
    };
    for (const Case &k : cases) {
        Launch l;
        l.args = k.args;
        l.stdinFrom = k.stdinFrom;
        l.stdoutTo = k.file;
        l.appendStdout = true;
        l.fileSize = 1 << 20;  // a run that reads its own output back stops at 1 MB
        Ended e = run(l);
        EXPECT_EQ(e.status, 2) << k.args[0] << " " << k.args[1] << ": " << e.err;
        EXPECT_TRUE(contains(e.err, "standard output is the input file")) << e.err;
        EXPECT_EQ(read_file(k.file), k.file == dir / "in.wav" ? wav : k.file == dir / "in.pcap" ? pcap : code);
    }
    // Another regular file on stdout is written as ever.
    Launch l;
    l.args = {"decode", "-q", dir / "in.g722", "-"};
    l.stdinFrom = "/dev/null";
    l.stdoutTo = dir / "other.wav";
    EXPECT_EQ(run(l).status, 0);
    EXPECT_EQ(wav_frames(dir / "other.wav"), 50u * 160u);
}

TEST(SystemLimits, AnInputThatShrinksWhileReadIsAFailure) {
    // The output pipe is left full, so the tool waits with most of its input unread; the
    // input is cut meanwhile.
    ScratchDir dir;
    write_file(dir / "long.g722", random_bytes(80 * 10000, 6));
    Launch l;
    l.args = {"decode", "-q", dir / "long.g722", "-"};
    l.stdinFrom = "/dev/null";
    Child c = start(l);
    ASSERT_EQ(read_some(c, 44).size(), 44u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(truncate((dir / "long.g722").c_str(), 8000), 0);
    Ended e = finish(c);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_TRUE(contains(e.err, "long.g722: the input shrank while it was read (800000 bytes "
                                "when opened"))
        << e.err;
}

TEST(SystemLimits, HeaderRatesOutsideTheRangeAreRefusedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    // 32 KB of a 1 Hz WAV would be 512 M samples at 16 kHz.
    struct Case {
        int rate;
        size_t samples;
        bool taken;
    };
    const Case cases[] = {
        {1, 16000, false}, {999, 16000, false}, {1000, 16000, true},
        {384000, 38400, true}, {384001, 38400, false}, {2000000, 16000, false},
    };
    for (const Case &k : cases) {
        ScratchDir dir;
        clitest::write_audio_file(dir / "in.wav", k.rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                  clitest::voiced_signal(k.samples));
        for (const char *command : {"encode", "roundtrip"}) {
            Launch l;
            l.args = {command, "-q", dir / "in.wav",
                      dir / (std::string(command) == "encode" ? "out.g722" : "out.wav")};
            l.stdinFrom = "/dev/null";
            l.addressSpace = 64u << 20;
            Ended e = run(l);
            if (k.taken) {
                EXPECT_EQ(e.status, 0) << command << " at " << k.rate << " Hz: " << e.err;
            } else {
                EXPECT_EQ(e.status, 1) << command << " at " << k.rate << " Hz";
                EXPECT_TRUE(contains(e.err, "in.wav: sample rate " + std::to_string(k.rate) +
                                                " Hz is out of range (1000 to 384000 Hz)"))
                    << e.err;
            }
        }
    }
}

TEST(SystemLimits, AFileThatClaimsZeroBytesIsReadToItsEnd) {
    // Files of /proc say 0 bytes and hold text: not empty, and not audio either.
    std::ifstream probe("/proc/cpuinfo");
    if (!probe) GTEST_SKIP() << "no /proc/cpuinfo";
    ScratchDir dir;
    Launch l;
    l.args = {"encode", "/proc/cpuinfo", dir / "cpu.g722"};
    l.stdinFrom = "/dev/null";
    Ended e = run(l);
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(contains(e.err, "/proc/cpuinfo: unsupported or unrecognised audio format")) << e.err;
    l.args = {"encode", "-q", "--raw", "/proc/cpuinfo", dir / "cpu.g722"};
    e = run(l);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_GT(fs::file_size(dir / "cpu.g722"), 0u);
    // A sysfs file says 4096 bytes and holds fewer: shorter than said is not shrinking.
    const char *sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
    if (fs::exists(sysfs)) {
        l.args = {"decode", "-q", sysfs, dir / "sys.wav"};
        e = run(l);
        EXPECT_EQ(e.status, 0) << e.err;
    }
}

}  // namespace
