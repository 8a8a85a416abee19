// SPDX-License-Identifier: Apache-2.0
// The tool as people use it: output targets of every kind, pipes, batches, bounded memory,
// inputs that are not what a command takes, help and usage errors, output formats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>

#include "cli_test_util.h"
#include "codec.h"
#include "loss_model.h"
#include "metrics.h"

namespace {

namespace fs = std::filesystem;
using clitest::Piped;
using clitest::RunSpec;
using clitest::ScratchDir;
using clitest::read_file;
using clitest::run;
using clitest::run_pipeline;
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

void write_wav(const std::string &path, size_t samples, int rate = 16000, int channels = 1) {
    std::vector<double> mono = clitest::voiced_signal(samples), interleaved;
    for (double v : mono)
        for (int c = 0; c < channels; ++c) interleaved.push_back(v * (c + 1) / channels);
    clitest::write_audio_file(path, rate, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, interleaved);
}

// Samples of a WAV held in memory (as it came through a pipe), via a file.
std::vector<int16_t> wav_samples(const ScratchDir &dir, const std::string &bytes) {
    write_file(dir / "from-pipe.wav", bytes);
    return clitest::to_int16(clitest::read_audio_file(dir / "from-pipe.wav").samples);
}

struct stat stat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool running_as_root() { return geteuid() == 0; }

// ---- output targets ----

// Every kind of output target, run as `uid` (0: as this process). The program must write a
// regular file atomically keeping its mode, refuse a read-only one unless --force, honour
// --no-clobber, write through symbolic links, and write devices and FIFOs in place.
void check_targets(uid_t uid) {
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // another user works in it too
    write_wav(dir / "in.wav", 1600);
    fs::permissions(dir / "in.wav", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
    RunSpec as;
    as.uid = uid;
    ASSERT_EQ(run({"encode", dir / "in.wav", dir / "ref.g722"}).status(), 0);
    const std::string expected = read_file(dir / "ref.g722");
    ASSERT_EQ(expected.size(), 800u);
    auto encode = [&](const std::string &out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"encode", dir / "in.wav", out};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args, as);
    };
    auto own = [&](const std::string &path) {
        if (uid != 0) {
            EXPECT_EQ(chown(path.c_str(), uid, uid), 0) << path;
        }
    };

    // A new file gets the mode a new file gets (umask 022).
    Piped r = encode(dir / "new.g722");
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(read_file(dir / "new.g722"), expected);
    EXPECT_EQ(stat_of(dir / "new.g722").st_mode & 07777, 0644u);

    // An existing file is replaced and keeps its mode.
    write_file(dir / "old.g722", "old");
    chmod((dir / "old.g722").c_str(), 0640);
    own(dir / "old.g722");
    r = encode(dir / "old.g722");
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(read_file(dir / "old.g722"), expected);
    EXPECT_EQ(stat_of(dir / "old.g722").st_mode & 07777, 0640u);

    // A read-only file is refused, and replaced (still read-only) with --force.
    write_file(dir / "ro.g722", "keep");
    chmod((dir / "ro.g722").c_str(), 0444);
    own(dir / "ro.g722");
    r = encode(dir / "ro.g722");
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.err(), "ro.g722: is read-only; not replaced (--force replaces it)"))
        << r.err();
    EXPECT_EQ(read_file(dir / "ro.g722"), "keep");
    r = encode(dir / "ro.g722", {"--force"});
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(read_file(dir / "ro.g722"), expected);
    EXPECT_EQ(stat_of(dir / "ro.g722").st_mode & 07777, 0444u);

    // --no-clobber: an existing file stays, a new one is written.
    write_file(dir / "kept.g722", "kept");
    own(dir / "kept.g722");
    for (const char *flag : {"-n", "--no-clobber"}) {
        r = encode(dir / "kept.g722", {flag});
        EXPECT_EQ(r.status(), 1) << flag;
        EXPECT_TRUE(contains(r.err(), "kept.g722: exists; not replaced (--no-clobber)")) << r.err();
        EXPECT_EQ(read_file(dir / "kept.g722"), "kept");
    }
    EXPECT_EQ(encode(dir / "fresh.g722", {"-n"}).status(), 0);
    EXPECT_EQ(read_file(dir / "fresh.g722"), expected);

    // A symbolic link is written through: the link stays, its target gets the output.
    write_file(dir / "target.g722", "old");
    own(dir / "target.g722");
    fs::create_symlink("target.g722", dir / "link.g722");
    fs::create_symlink(dir / "later.g722", dir / "dangling.g722");
    EXPECT_EQ(encode(dir / "link.g722").status(), 0);
    EXPECT_TRUE(S_ISLNK(stat_of(dir / "link.g722").st_mode));
    EXPECT_EQ(read_file(dir / "target.g722"), expected);
    EXPECT_EQ(encode(dir / "dangling.g722").status(), 0);
    EXPECT_TRUE(S_ISLNK(stat_of(dir / "dangling.g722").st_mode));
    EXPECT_EQ(read_file(dir / "later.g722"), expected);
    r = encode(dir / "link.g722", {"-n"});
    EXPECT_EQ(r.status(), 1) << "no-clobber sees through the link";

    // A FIFO is written in place: its reader gets the bytes, and it stays a FIFO. The reading
    // end and a spare writing end are opened first (so that a run that replaced the FIFO could
    // not leave this test waiting); the output fits in the pipe's buffer.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    chmod((dir / "fifo").c_str(), 0666);
    int fifoIn = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    int spare = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifoIn, 0);
    ASSERT_GE(spare, 0);
    r = encode(dir / "fifo");
    close(spare);
    fcntl(fifoIn, F_SETFL, 0);
    std::string fromFifo;
    char buffer[4096];
    for (ssize_t n; (n = read(fifoIn, buffer, sizeof buffer)) > 0;)
        fromFifo.append(buffer, static_cast<size_t>(n));
    close(fifoIn);
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(fromFifo, expected);
    EXPECT_TRUE(S_ISFIFO(stat_of(dir / "fifo").st_mode));

    // Character devices are written in place and stay devices; a full one is a failure. As
    // root, copies of /dev/null and /dev/full made in the folder stand in for them, so that a
    // fault cannot replace the system's; otherwise the system's own are safe to use.
    std::string null = "/dev/null", full = "/dev/full";
    if (running_as_root()) {
        null = dir / "null";
        full = dir / "full";
        if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
            mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
            std::printf("devices not checked: cannot make device nodes here\n");
            return;
        }
        chmod(null.c_str(), 0666);
        chmod(full.c_str(), 0666);
    }
    if (!fs::exists(null) || !fs::exists(full)) return;
    r = encode(null);
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_TRUE(S_ISCHR(stat_of(null).st_mode));
    r = encode(full);
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.err(), "write failed: No space left on device")) << r.err();
    EXPECT_TRUE(S_ISCHR(stat_of(full).st_mode));
    r = run({"roundtrip", dir / "in.wav", null, "--json", full}, as);
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.err(), "write failed")) << r.err();
    EXPECT_TRUE(S_ISCHR(stat_of(null).st_mode));
    EXPECT_TRUE(S_ISCHR(stat_of(full).st_mode));
}

TEST(OutputTargets, EveryKindOfTargetAsThisUser) { check_targets(0); }

TEST(OutputTargets, EveryKindOfTargetAsAnotherUser) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
    check_targets(65534);
}

TEST(OutputTargets, AnotherUsersFileIsReadOnlyToUs) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    write_wav(dir / "in.wav", 800);
    chmod((dir / "in.wav").c_str(), 0644);
    write_file(dir / "roots.g722", "root's");
    chmod((dir / "roots.g722").c_str(), 0644);
    RunSpec nobody;
    nobody.uid = 65534;
    Piped r = run({"encode", dir / "in.wav", dir / "roots.g722"}, nobody);
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.err(), "is read-only")) << r.err();
    EXPECT_EQ(read_file(dir / "roots.g722"), "root's");
    r = run({"encode", "--force", dir / "in.wav", dir / "roots.g722"}, nobody);
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(read_file(dir / "roots.g722").size(), 400u);
}

// ---- pipes ----

TEST(Pipes, DashIsStandardInputAndOutputForEveryCommand) {
    ScratchDir dir;
    write_wav(dir / "in.wav", 16000 + 40);
    const std::string wav = read_file(dir / "in.wav");
    ASSERT_EQ(run({"encode", dir / "in.wav", dir / "ref.g722"}).status(), 0);
    ASSERT_EQ(run({"decode", dir / "ref.g722", dir / "ref.wav"}).status(), 0);
    const std::string code = read_file(dir / "ref.g722");
    const auto decoded = clitest::to_int16(clitest::read_audio_file(dir / "ref.wav").samples);

    RunSpec feed;
    feed.input = wav;
    Piped enc = run({"encode", "-", "-"}, feed);
    ASSERT_EQ(enc.status(), 0) << enc.err();
    EXPECT_EQ(enc.out, code);
    EXPECT_FALSE(fs::exists("-"));

    feed.input = code;
    Piped dec = run({"decode", "-", "-"}, feed);
    ASSERT_EQ(dec.status(), 0) << dec.err();
    EXPECT_EQ(dec.out.substr(0, 4), "RIFF");
    EXPECT_EQ(wav_samples(dir, dec.out), decoded);
    Piped devStdout = run({"decode", "-", "/dev/stdout"}, feed);
    EXPECT_EQ(devStdout.status(), 0) << devStdout.err();
    EXPECT_EQ(devStdout.out, dec.out);
    Piped raw = run({"decode", "--raw", "-", "-"}, feed);
    ASSERT_EQ(raw.status(), 0);
    EXPECT_EQ(raw.out, dec.out.substr(44));

    // A pipeline of three: the WAV that decode streams is read by the next encode.
    Piped chain = run_pipeline({{"encode", dir / "in.wav", "-"}, {"decode", "-", "-"},
                                {"encode", "-", "-"}});
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(chain.status(i), 0) << i << ": " << chain.err(i);
    ASSERT_EQ(run({"encode", dir / "ref.wav", dir / "again.g722"}).status(), 0);
    EXPECT_EQ(chain.out, read_file(dir / "again.g722"));

    // roundtrip: the audio on stdout, the text report on stderr.
    feed.input = wav;
    Piped rt = run({"roundtrip", "-", "-", "--loss", "every:5"}, feed);
    ASSERT_EQ(rt.status(), 0) << rt.err();
    EXPECT_TRUE(contains(rt.err(), "input        standard input")) << rt.err();
    EXPECT_TRUE(contains(rt.err(), "decoded vs input")) << rt.err();
    ASSERT_EQ(run({"roundtrip", "--loss", "every:5", dir / "in.wav", dir / "rt.wav"}).status(), 0);
    EXPECT_EQ(wav_samples(dir, rt.out),
              clitest::to_int16(clitest::read_audio_file(dir / "rt.wav").samples));
    Piped both = run({"roundtrip", "-", "-", "--json", "-"}, feed);
    EXPECT_EQ(both.status(), 2);
    EXPECT_TRUE(contains(both.err(), "standard output already carries the audio")) << both.err();

    // Raw PCM in from a pipe; an output format that must rewind cannot go to one.
    feed.input = random_bytes(3200, 1);
    Piped pcm = run({"encode", "--raw", "-", "-"}, feed);
    EXPECT_EQ(pcm.status(), 0) << pcm.err();
    EXPECT_EQ(pcm.out.size(), 800u);
    feed.input = code;
    Piped au = run({"decode", "-", "-", "--format", "au"}, feed);
    EXPECT_EQ(au.status(), 0) << au.err();
    EXPECT_EQ(au.out.substr(0, 4), ".snd");
    Piped caf = run({"decode", "-", "-", "--format", "caf"}, feed);
    EXPECT_EQ(caf.status(), 1);
    EXPECT_TRUE(contains(caf.err(), "standard output: cannot write CAF here (it must rewind its file")) << caf.err();
}

TEST(Pipes, OutputFlowsBeforeTheInputEnds) {
    // Streaming: with the input pipe still open, the first output already arrives.
    ScratchDir dir;
    for (auto [args, chunk] :
         {std::pair{std::vector<std::string>{"decode", "-", "-"}, random_bytes(8000 * 3, 2)},
          {std::vector<std::string>{"encode", "--raw", "-", "-"}, random_bytes(32000 * 3, 3)}}) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            std::vector<std::string> strings = {G722_CLI_PROGRAM};
            strings.insert(strings.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &a : strings) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(G722_CLI_PROGRAM, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        struct pollfd p {out[0], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 20000), 1) << args[0] << ": no output while the input is open";
        close(in[1]);
        char buffer[4096];
        while (read(out[0], buffer, sizeof buffer) > 0) {
        }
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << args[0];
    }
}

// ---- bounded memory ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define G722_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define G722_TEST_SANITIZED 1
#endif
#endif

TEST(BoundedMemory, TenMinutesDecodeAt48kAndRoundTripIn64MB) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    // Holding ten minutes at 48 kHz as doubles alone takes 230 MB; streamed, the tool fits
    // in a few MB whatever the length.
    ScratchDir dir;
    write_file(dir / "long.g722", random_bytes(80 * 60000, 4));
    RunSpec limited;
    limited.addressSpace = 64u << 20;
    Piped dec = run({"decode", "-q", "--rate", "48000", dir / "long.g722", dir / "long48.wav"},
                    limited);
    EXPECT_EQ(dec.status(), 0) << dec.err();
    SF_INFO info{};
    SNDFILE *sf = sf_open((dir / "long48.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(info.frames, 48000 * 600);
    sf_close(sf);
    ASSERT_EQ(run({"decode", "-q", dir / "long.g722", dir / "long.wav"}).status(), 0);
    Piped rt = run({"roundtrip", "-q", dir / "long.wav", dir / "rt.wav"}, limited);
    EXPECT_EQ(rt.status(), 0) << rt.err();
    EXPECT_TRUE(contains(rt.out, "duration     600.00 s")) << rt.out;
}

// ---- inputs that decode does not take ----

TEST(DecodeInput, AudioFilesAreRefusedSayingWhatToRun) {
    ScratchDir dir;
    write_wav(dir / "speech.wav", 1600);
    clitest::write_audio_file(dir / "speech.flac", 16000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                              clitest::voiced_signal(1600));
    clitest::write_audio_file(dir / "speech.ogg", 16000, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                              clitest::voiced_signal(1600));
    struct Case {
        const char *name;
        const char *what;
        const char *instead;
    };
    const Case cases[] = {
        {"speech.wav", "this is a WAV audio file, not raw G.722", "run: g722 encode "},
        {"speech.flac", "this is a FLAC audio file, not raw G.722", "run: g722 encode "},
        {"speech.ogg", "this is an Ogg audio file, not raw G.722", "run: g722 encode "},
    };
    for (const auto &c : cases) {
        write_file(dir / "out.wav", "precious");
        Piped r = run({"decode", dir / c.name, dir / "out.wav"});
        EXPECT_EQ(r.status(), 1) << c.name;
        EXPECT_TRUE(contains(r.err(), c.what)) << r.err();
        EXPECT_TRUE(contains(r.err(), c.instead)) << r.err();
        EXPECT_EQ(std::count(r.err().begin(), r.err().end(), '\n'), 1) << r.err();
        EXPECT_EQ(read_file(dir / "out.wav"), "precious") << c.name;
        // Through a pipe too.
        RunSpec feed;
        feed.input = read_file(dir / c.name);
        Piped piped = run({"decode", "-", "-"}, feed);
        EXPECT_EQ(piped.status(), 1) << c.name;
        EXPECT_TRUE(contains(piped.err(), "standard input: " + std::string(c.what))) << piped.err();
        EXPECT_EQ(piped.out, "");
    }
}

// A capture named on the command line is decoded as a call, recognised by its content whatever
// its name; on standard input or among several inputs it is refused, saying what to run.
TEST(DecodeInput, CapturesByNameAreDecodedAndRefusedElsewhere) {
    ScratchDir dir;
    write_wav(dir / "speech.wav", 3200);
    ASSERT_EQ(run({"encode", dir / "speech.wav", dir / "speech.g722"}).status(), 0);
    ASSERT_EQ(run({"encode", "-q", dir / "speech.wav", dir / "call.pcap"}).status(), 0);
    std::filesystem::copy_file(dir / "call.pcap", dir / "call.bin");
    // The capture commands' outputs follow the output policy.
    const std::string pcap = read_file(dir / "call.pcap");
    write_file(dir / "kept.json", "kept");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"encode", "-n", dir / "speech.wav", dir / "call.pcap"},
          {"streams", "-n", dir / "call.pcap", "--json", dir / "kept.json"},
          {"calls", "-n", dir / "call.pcap", "--json", dir / "kept.json"},
          {"decode", "-n", dir / "call.pcap", dir / "new.wav", "--json", dir / "kept.json"}}) {
        Piped r = run(args);
        EXPECT_EQ(r.status(), 1) << args[0];
        EXPECT_TRUE(contains(r.err(), "exists; not replaced (--no-clobber)")) << r.err();
    }
    EXPECT_EQ(read_file(dir / "call.pcap"), pcap);
    EXPECT_EQ(read_file(dir / "kept.json"), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.wav"));
    ASSERT_EQ(run({"decode", dir / "speech.g722", dir / "raw.wav"}).status(), 0);
    for (const char *name : {"call.pcap", "call.bin"}) {
        Piped r = run({"decode", dir / name, dir / "out.wav"});
        EXPECT_EQ(r.status(), 0) << name << ": " << r.err();
        EXPECT_TRUE(contains(r.out, "concealed   0 of 20 frames")) << r.out;
        EXPECT_EQ(read_file(dir / "out.wav"), read_file(dir / "raw.wav")) << name;
    }
    // OUT - : the audio on stdout, the stream report on stderr.
    Piped toStdout = run({"decode", dir / "call.pcap", "-"});
    EXPECT_EQ(toStdout.status(), 0) << toStdout.err();
    EXPECT_EQ(toStdout.out.substr(0, 4), "RIFF");
    EXPECT_TRUE(contains(toStdout.err(), "concealed   0 of 20 frames")) << toStdout.err();

    // Captures that hold no call fail as captures, leaving the output alone.
    write_file(dir / "le.pcap", std::string("\xD4\xC3\xB2\xA1\x02\x00\x04\x00", 8) + random_bytes(200, 1));
    write_file(dir / "be.pcap", std::string("\xA1\xB2\xC3\xD4\x00\x02\x00\x04", 8) + random_bytes(200, 2));
    write_file(dir / "ns.pcap", std::string("\x4D\x3C\xB2\xA1\x02\x00\x04\x00", 8) + random_bytes(200, 3));
    write_file(dir / "ng.pcapng", std::string("\x0A\x0D\x0D\x0A\x1C\x00\x00\x00", 8) + random_bytes(200, 4));
    for (const char *name : {"le.pcap", "be.pcap", "ns.pcap", "ng.pcapng"}) {
        write_file(dir / "out.wav", "precious");
        Piped r = run({"decode", dir / name, dir / "out.wav"});
        EXPECT_EQ(r.status(), 1) << name;
        EXPECT_TRUE(contains(r.err(), dir / name + ": ")) << r.err();
        EXPECT_FALSE(contains(r.err(), "not raw G.722")) << r.err();
        EXPECT_EQ(read_file(dir / "out.wav"), "precious") << name;
    }

    for (const char *name : {"call.pcap", "le.pcap", "ng.pcapng"}) {
        RunSpec feed;
        feed.input = read_file(dir / name);
        Piped piped = run({"decode", "-", "-"}, feed);
        EXPECT_EQ(piped.status(), 1) << name;
        EXPECT_EQ(piped.err(), "g722: standard input: this is a pcap packet capture, not raw "
                               "G.722; to decode a capture from a pipe, say so: g722 decode "
                               "--capture - OUT.wav\n");
        EXPECT_EQ(piped.out, "");
    }
    // A capture on a FIFO named on its own: the hint names the FIFO, and --capture reads it.
    const std::string fifo = dir / "capture.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool flagged : {false, true}) {
        std::thread feed([&] {
            sigset_t pipe;  // a reader that stops early gives EPIPE here, not a dead test
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = open(fifo.c_str(), O_WRONLY);
            const std::string bytes = read_file(dir / "call.pcap");
            if (fd >= 0 && write(fd, bytes.data(), bytes.size()) < 0) {}
            if (fd >= 0) close(fd);
        });
        Piped r = flagged ? run({"decode", "--capture", fifo, dir / "fifo.wav"})
                          : run({"decode", fifo, dir / "fifo.wav"});
        // A tool that closed the FIFO before the feed opened it leaves the feed waiting for a
        // reader: be one, so that it finishes.
        const int drain = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        feed.join();
        if (drain >= 0) close(drain);
        if (flagged) {
            EXPECT_EQ(r.status(), 0) << r.err();
            EXPECT_EQ(read_file(dir / "fifo.wav"), read_file(dir / "raw.wav"));
        } else {
            EXPECT_EQ(r.status(), 1);
            EXPECT_TRUE(contains(r.err(), "to decode a capture from a pipe, say so: g722 decode --capture " +
                                              fifo + " OUT.wav\n"))
                << r.err();
        }
    }
    // A batch decodes the captures among its inputs as captures, a line each.
    Piped batch = run({"decode", "-o", dir / "batch", dir / "speech.g722", dir / "call.pcap"});
    EXPECT_EQ(batch.status(), 0) << batch.err();
    EXPECT_TRUE(contains(batch.out, dir / "call.pcap" + " -> " + (dir / "batch/call.wav") +
                                        ": 1 stream, 0.200 s, lost 0 of 10 packets, 0 of 20 frames concealed\n"))
        << batch.out;
    EXPECT_EQ(batch.err(), "");
    EXPECT_EQ(read_file(dir / "batch/speech.wav"), read_file(dir / "raw.wav"));
    EXPECT_EQ(read_file(dir / "batch/call.wav"), read_file(dir / "raw.wav"));
}

TEST(EncodeInput, ATruncatedWavIsAWarningWithTheCounts) {
    ScratchDir dir;
    write_wav(dir / "whole.wav", 48000);
    std::string bytes = read_file(dir / "whole.wav");
    ASSERT_EQ(bytes.substr(36, 4), "data");
    write_file(dir / "cut.wav", bytes.substr(0, 44 + 2 * 16000));  // 1 s of the 3 announced
    Piped r = run({"encode", dir / "cut.wav", dir / "cut.g722"});
    EXPECT_EQ(r.status(), 0) << r.err();
    EXPECT_TRUE(contains(r.err(), "warning: " + (dir / "cut.wav") +
                                      " is truncated: its header announces 48000 samples, the "
                                      "file holds 16000; coded those 16000"))
        << r.err();
    EXPECT_EQ(read_file(dir / "cut.g722").size(), 8000u);
    EXPECT_EQ(read_file(dir / "cut.g722"), read_file(dir / "cut.g722"));
    // The same from a pipe, and nothing said about a whole file or with -q.
    RunSpec feed;
    feed.input = read_file(dir / "cut.wav");
    Piped piped = run({"encode", "-", "-"}, feed);
    EXPECT_EQ(piped.status(), 0);
    EXPECT_TRUE(contains(piped.err(), "warning: standard input is truncated: its header "
                                      "announces 48000 samples, the file holds 16000"))
        << piped.err();
    EXPECT_EQ(piped.out, read_file(dir / "cut.g722"));
    EXPECT_EQ(run({"encode", dir / "whole.wav", dir / "whole.g722"}).err(), "");
    EXPECT_EQ(run({"encode", "-q", dir / "cut.wav", dir / "q.g722"}).err(), "");
}

TEST(DecodeInput, APartialLastFrameIsNotedOnceAndTruly) {
    ScratchDir dir;
    write_file(dir / "cut.g722", random_bytes(1000, 5));
    Piped r = run({"decode", dir / "cut.g722", dir / "cut.wav"});
    ASSERT_EQ(r.status(), 0) << r.err();
    EXPECT_EQ(r.err(), "g722: " + (dir / "cut.g722") +
                           ": the last frame is partial (40 of 80 bytes); decoded to its 80 "
                           "samples, nothing padded\n");
    EXPECT_EQ(clitest::read_audio_file(dir / "cut.wav").frames(), 2000u);

    // A batch says it once for all its inputs.
    write_file(dir / "a.g722", random_bytes(1000, 6));
    write_file(dir / "b.g722", random_bytes(800, 7));
    write_file(dir / "c.g722", random_bytes(1001, 8));
    Piped batch = run({"decode", "-o", dir / "out", dir / "a.g722", dir / "b.g722", dir / "c.g722"});
    ASSERT_EQ(batch.status(), 0) << batch.err();
    EXPECT_EQ(batch.err(), "g722: 2 of 3 inputs end with a partial frame; each was decoded to its "
                           "own samples, nothing padded\n");
}

// ---- help and usage ----

// The program's help on a pseudo-terminal of the given width.
std::string help_on_terminal(const std::vector<std::string> &args, unsigned short columns) {
    struct winsize ws {};
    ws.ws_col = columns;
    ws.ws_row = 50;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        std::vector<std::string> strings = {G722_CLI_PROGRAM};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(G722_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(master);
    waitpid(pid, nullptr, 0);
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    return shown;
}

size_t widest_line(const std::string &text) {
    size_t widest = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        widest = std::max(widest, end - at);
        at = end + 1;
    }
    return widest;
}

TEST(Help, WrappedWithExamplesAndExitCodesForEveryCommand) {
    for (const char *command : {"", "encode", "decode", "roundtrip", "demo", "streams", "calls"}) {
        std::vector<std::string> args;
        if (*command) args.push_back(command);
        args.push_back("--help");
        Piped r = run(args);
        EXPECT_EQ(r.status(), 0) << command;
        EXPECT_LE(widest_line(r.out), 80u) << command << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "Examples:\n  g722 ")) << command;
        EXPECT_TRUE(contains(r.out, "Exit codes:\n  0  success\n  1  ")) << command;
        EXPECT_TRUE(contains(r.out, "\n  2  usage error")) << command;
        if (*command) {
            EXPECT_TRUE(contains(r.out, "-q,--quiet")) << command;
            EXPECT_TRUE(contains(r.out, "Usage: g722 " + std::string(command))) << r.out;
        }
        std::string narrow = help_on_terminal(args, 60);
        EXPECT_LE(widest_line(narrow), 60u) << command << "\n" << narrow;
        EXPECT_TRUE(contains(narrow, "Exit codes:")) << narrow;
    }
    Piped decode = run({"decode", "--help"});
    EXPECT_TRUE(contains(decode.out, "burst:P:B")) << decode.out;
    EXPECT_TRUE(contains(decode.out, "delay of 22 samples")) << decode.out;
    for (const char *format : {"aiff", "au", "flac", "ogg", "wav", "raw"})
        EXPECT_TRUE(contains(decode.out, format)) << format;
    // The capture forms, and the page of roundtrip and demo.
    EXPECT_TRUE(contains(decode.out, "Usage: g722 decode [OPTIONS] IN OUT\n       g722 decode "
                                     "[OPTIONS] CALL.pcap OUT\n")) << decode.out;
    EXPECT_TRUE(contains(decode.out, "--jitter-buffer")) << decode.out;
    EXPECT_TRUE(contains(run({"encode", "--help"}).out, "IN OUT.pcap"));
    EXPECT_TRUE(contains(run({"--help"}).out, "\n  streams ")) << "streams in the command list";
    for (const char *command : {"roundtrip", "demo"}) {
        Piped r = run({command, "--help"});
        EXPECT_TRUE(contains(r.out, "--report FILE.html")) << r.out;
        EXPECT_TRUE(contains(r.out, "--plots DIR")) << r.out;
    }
}

TEST(Help, VersionSaysWhichNumberIsWhich) {
    for (const char *flag : {"--version", "-V"}) {
        Piped r = run({flag});
        EXPECT_EQ(r.status(), 0) << flag;
        EXPECT_EQ(r.out, std::string("g722 ") + G722_PACKAGE_VERSION +
                             " (package version, as pkg-config and CMake report it)\n"
                             "codec library version 2.00 (G722_GetVer() = 200)\n")
            << flag;
    }
}

TEST(Help, QuietOnEveryCommandAndUsageErrorsPointAtTheCommandsHelp) {
    ScratchDir dir;
    write_wav(dir / "in.wav", 1000, 48000, 2);  // notes: downmixed, resampled, padded
    ASSERT_EQ(run({"encode", dir / "in.wav", dir / "in.g722"}).status(), 0);
    write_file(dir / "cut.g722", random_bytes(1000, 1));
    const std::vector<std::vector<std::string>> quiet = {
        {"encode", "-q", dir / "in.wav", dir / "a.g722"},
        {"decode", "-q", "--loss", "every:3", "--rate", "8000", dir / "cut.g722", dir / "a.wav"},
        {"roundtrip", "--quiet", dir / "in.wav", dir / "b.wav", "--json", "-"},
        {"demo", "-q", "--out", dir / "demo", "--json", "-"},
        {"-q", "encode", dir / "in.wav", dir / "c.g722"},
    };
    for (const auto &args : quiet) {
        Piped r = run(args);
        EXPECT_EQ(r.status(), 0) << args[0] << ": " << r.err();
        EXPECT_EQ(r.err(), "") << args[0];
    }

    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole one-line error, after "g722: "
    };
    const std::string in = dir / "in.wav", g = dir / "in.g722", out = dir / "o.wav";
    const Case cases[] = {
        {{"encode", in, dir / "b.g722", "--mode", "56"}, "encode has no --mode; see g722 encode --help"},
        {{"encode", "--rate=8000", in, dir / "b.g722"}, "encode has no --rate; see g722 encode --help"},
        {{"demo", "-x"}, "demo has no -x; see g722 demo --help"},
        {{"streams", "-x", "call.pcap"}, "streams has no -x; see g722 streams --help"},
        // The capture options, given where no capture is read or written.
        {{"encode", "--loss=every:2", in, dir / "b.g722"}, "--loss applies to a capture output (OUT.pcap) only; see g722 encode --help"},
        {{"decode", g, out, "--ssrc", "1"}, "--ssrc applies to a capture input (pcap or pcapng) only; see g722 decode --help"},
        {{"decode", g, out, "--rate", "8k"}, "--rate: '8k' is not a number (Hz); see g722 decode --help"},
        {{"decode", g, out, "--rate", "500"}, "--rate: 500 is out of range (1000 to 384000 Hz); see g722 decode --help"},
        {{"decode", g, out, "--mode", "32"}, "--mode: 32 is not one of 64, 56 or 48 (kbit/s); see g722 decode --help"},
        {{"roundtrip", in, out, "--mode", "fast"}, "--mode: 'fast' is not a number (kbit/s); see g722 roundtrip --help"},
        {{"encode", in}, "encode needs IN and OUT (several inputs: -o DIR IN...); see g722 encode --help"},
        {{"encode", in, g, out}, "encode takes one IN and one OUT (several inputs: -o DIR IN...); see g722 encode --help"},
        {{"encode", "-j", "2", in, g}, "-j applies to several inputs with -o DIR; see g722 encode --help"},
        {{"encode", "-o", dir / "x", "-j", "0", in}, "--jobs: 0 is out of range (1 to 256); see g722 encode --help"},
        {{"encode", "--raw-rate", "8000", in, g}, "--raw-rate describes raw input: add --raw; see g722 encode --help"},
        {{"roundtrip", "-o", dir / "x", in, "--report", "r.html"}, "--report takes one input; with -o DIR each input gets a summary line; see g722 roundtrip --help"},
        {{"transcode", in, out}, "unknown command 'transcode' (expected encode, decode, roundtrip, demo, streams or calls; see g722 --help)"},
    };
    for (const auto &c : cases) {
        Piped r = run(c.args);
        EXPECT_EQ(r.status(), 2) << c.message;
        EXPECT_EQ(r.err(), "g722: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// ---- output formats ----

TEST(OutputFormats, ByExtensionForWhatLibsndfileWritesAndRaw) {
    ScratchDir dir;
    write_file(dir / "in.g722", random_bytes(8000, 9));  // 1 s
    ASSERT_EQ(run({"decode", dir / "in.g722", dir / "ref.wav"}).status(), 0);
    const auto ref = clitest::to_int16(clitest::read_audio_file(dir / "ref.wav").samples);
    struct Case {
        const char *name;
        int major, subtype;
        bool lossless;
    };
    const Case cases[] = {
        {"out.aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},
        {"out.aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, true},
        {"out.au", SF_FORMAT_AU, SF_FORMAT_PCM_16, true},
        {"out.caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16, true},
        {"out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, true},
        {"out.w64", SF_FORMAT_W64, SF_FORMAT_PCM_16, true},
        {"OUT.WAV", SF_FORMAT_WAV, SF_FORMAT_PCM_16, true},
        {"out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},
    };
    for (const auto &c : cases) {
        Piped r = run({"decode", dir / "in.g722", dir / c.name});
        ASSERT_EQ(r.status(), 0) << c.name << ": " << r.err();
        clitest::Audio audio = clitest::read_audio_file(dir / c.name);
        EXPECT_EQ(audio.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
        EXPECT_EQ(audio.format & SF_FORMAT_SUBMASK, c.subtype) << c.name;
        EXPECT_EQ(audio.rate, 16000) << c.name;
        EXPECT_EQ(audio.frames(), 16000u) << c.name;
        if (c.lossless) {
            EXPECT_EQ(clitest::to_int16(audio.samples), ref) << c.name;
        }
    }
    for (const char *name : {"out.raw", "out.pcm"}) {
        ASSERT_EQ(run({"decode", dir / "in.g722", dir / name}).status(), 0) << name;
        std::string raw = read_file(dir / name);
        ASSERT_EQ(raw.size(), 32000u) << name;
        EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(raw[2]) | static_cast<uint8_t>(raw[3]) << 8), ref[1]);
    }
    Piped bad = run({"decode", dir / "in.g722", dir / "out.xyz"});
    EXPECT_EQ(bad.status(), 2);
    EXPECT_TRUE(contains(bad.err(), "out.xyz: unsupported output format '.xyz' (use one of aif, aiff, au"))
        << bad.err();
    // roundtrip writes the same formats.
    write_wav(dir / "voice.wav", 3200);
    ASSERT_EQ(run({"roundtrip", dir / "voice.wav", dir / "rt.aiff"}).status(), 0);
    EXPECT_EQ(clitest::read_audio_file(dir / "rt.aiff").frames(), 3200u);
}

TEST(OutputFormats, RawInputRateAndChannels) {
    // Raw stereo 8 kHz PCM encodes as the same audio in a WAV does.
    ScratchDir dir;
    std::vector<double> mono = clitest::voiced_signal(8000);
    std::vector<double> stereo;
    std::string raw;
    for (double v : mono) {
        for (double s : {v, -0.5 * v}) {
            stereo.push_back(s);
            auto q = static_cast<int16_t>(std::lround(s * 32768.0));
            raw += static_cast<char>(q & 0xFF);
            raw += static_cast<char>((q >> 8) & 0xFF);
        }
    }
    clitest::write_audio_file(dir / "in.wav", 8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo);
    write_file(dir / "in.pcm", raw);
    ASSERT_EQ(run({"encode", dir / "in.wav", dir / "wav.g722"}).status(), 0);
    for (auto args : {std::vector<std::string>{"--raw", "--raw-rate", "8000", "--raw-channels", "2"},
                      std::vector<std::string>{"--raw-channels", "2", "--raw-rate", "8000"}}) {
        args.insert(args.begin(), "encode");
        args.push_back(dir / "in.pcm");
        args.push_back(dir / "raw.g722");
        Piped r = run(args);
        ASSERT_EQ(r.status(), 0) << r.err();
        EXPECT_TRUE(contains(r.err(), "downmixed 2 channels")) << r.err();
        EXPECT_EQ(read_file(dir / "raw.g722"), read_file(dir / "wav.g722"));
    }
    // A partial sample frame at the end is ignored and said so.
    write_file(dir / "odd.pcm", raw + "abc");
    Piped odd = run({"encode", "--raw-channels", "2", "--raw-rate", "8000", dir / "odd.pcm", dir / "odd.g722"});
    EXPECT_TRUE(contains(odd.err(), "ignored 3 trailing bytes that make no whole sample frame")) << odd.err();
    EXPECT_EQ(read_file(dir / "odd.g722"), read_file(dir / "wav.g722"));
}

// ---- batch ----

TEST(Batch, SeveralInputsToAFolderInParallelAsOneByOne) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    std::vector<std::string> inputs;
    for (size_t i = 0; i < names.size(); ++i) {
        write_wav(dir / ("in/" + names[i] + ".wav"), 1600 * (i + 1) + 7 * i);
        inputs.push_back(dir / ("in/" + names[i] + ".wav"));
    }
    for (const char *jobs : {"1", "3"}) {
        std::string out = dir / (std::string("out") + jobs);
        std::vector<std::string> args = {"encode", "-q", "-o", out, "-j", jobs};
        args.insert(args.end(), inputs.begin(), inputs.end());
        Piped r = run(args);
        ASSERT_EQ(r.status(), 0) << r.err();
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(contains(r.out, inputs[i] + " -> " + out + "/" + names[i] + ".g722: ")) << r.out;
            ASSERT_EQ(run({"encode", inputs[i], dir / "one.g722"}).status(), 0);
            EXPECT_EQ(read_file(out + "/" + names[i] + ".g722"), read_file(dir / "one.g722")) << names[i];
        }
    }

    // decode and roundtrip: the same as one by one, in the format asked for.
    std::vector<std::string> coded;
    for (const auto &n : names) coded.push_back(dir / ("out1/" + n + ".g722"));
    std::vector<std::string> args = {"decode", "-o", dir / "dec", "-j", "4", "--format", "flac",
                                     "--loss", "random:20", "--seed", "5"};
    args.insert(args.end(), coded.begin(), coded.end());
    ASSERT_EQ(run(args).status(), 0);
    args = {"roundtrip", "-o", dir / "rt", "-j", "2", "--loss", "every:3"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    Piped rt = run(args);
    ASSERT_EQ(rt.status(), 0) << rt.err();
    EXPECT_TRUE(std::regex_search(rt.out, std::regex(R"(a\.wav: 0\.10 s, SNR [0-9.]+ dB, 3 of 10 frames lost)")))
        << rt.out;
    for (const auto &n : names) {
        ASSERT_EQ(run({"decode", "--loss", "random:20", "--seed", "5", dir / ("out1/" + n + ".g722"),
                       dir / "one.flac"}).status(), 0);
        EXPECT_EQ(read_file(dir / ("dec/" + n + ".flac")), read_file(dir / "one.flac")) << n;
        ASSERT_EQ(run({"roundtrip", "--loss", "every:3", dir / ("in/" + n + ".wav"), dir / "one.wav"}).status(), 0);
        EXPECT_EQ(read_file(dir / ("rt/" + n + ".wav")), read_file(dir / "one.wav")) << n;
    }
}

TEST(Batch, AFailedInputFailsTheRunButTheOthersAreDone) {
    ScratchDir dir;
    write_wav(dir / "a.wav", 800);
    write_wav(dir / "c.wav", 800);
    write_file(dir / "b.wav", "not audio");
    Piped r = run({"encode", "-o", dir / "out", "-j", "2", dir / "a.wav", dir / "b.wav",
                   dir / "missing.wav", dir / "c.wav"});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_TRUE(contains(r.err(), "b.wav: unsupported or unrecognised audio format")) << r.err();
    EXPECT_TRUE(contains(r.err(), "missing.wav: cannot open")) << r.err();
    EXPECT_TRUE(contains(r.err(), "g722: 2 of 4 inputs failed\n")) << r.err();
    EXPECT_TRUE(fs::exists(dir / "out/a.g722"));
    EXPECT_TRUE(fs::exists(dir / "out/c.g722"));
    EXPECT_FALSE(fs::exists(dir / "out/b.g722"));

    // Two inputs of one name would overwrite each other: refused before anything is done.
    fs::create_directory(dir / "sub");
    write_wav(dir / "sub/a.wav", 800);
    Piped clash = run({"encode", "-o", dir / "o2", dir / "a.wav", dir / "sub/a.wav"});
    EXPECT_EQ(clash.status(), 2);
    EXPECT_TRUE(contains(clash.err(), "would both be written to")) << clash.err();
    EXPECT_FALSE(fs::exists(dir / "o2/a.g722"));
}

// ---- the codec delay ----

TEST(TrimDelay, OutputLinesUpWithTheInputSampleForSample) {
    ScratchDir dir;
    write_wav(dir / "voice.wav", 16000 + 150);  // the tail's delay reaches past the last frame
    const auto input = clitest::to_int16(clitest::read_audio_file(dir / "voice.wav").samples);
    for (const char *loss : {"", "every:7"}) {
        std::vector<std::string> args = {"roundtrip", dir / "voice.wav", dir / "plain.wav"};
        if (*loss) args.insert(args.end(), {"--loss", loss});
        ASSERT_EQ(run(args).status(), 0);
        args[2] = dir / "trim.wav";
        args.push_back("--trim-delay");
        ASSERT_EQ(run(args).status(), 0);
        const auto plain = clitest::to_int16(clitest::read_audio_file(dir / "plain.wav").samples);
        const auto trim = clitest::to_int16(clitest::read_audio_file(dir / "trim.wav").samples);
        ASSERT_EQ(trim.size(), input.size()) << loss;
        EXPECT_TRUE(std::equal(plain.begin() + g722cli::kCodecDelay, plain.end(), trim.begin())) << loss;
        EXPECT_EQ(g722cli::measure_delay(input, plain, 60), g722cli::kCodecDelay) << loss;
        EXPECT_EQ(g722cli::measure_delay(input, trim, 60), 0) << loss;
    }
    // decode drops the same first samples; there is nothing after the stream to bring out.
    ASSERT_EQ(run({"encode", dir / "voice.wav", dir / "v.g722"}).status(), 0);
    ASSERT_EQ(run({"decode", dir / "v.g722", dir / "d.raw"}).status(), 0);
    ASSERT_EQ(run({"decode", "--trim-delay", dir / "v.g722", dir / "dt.raw"}).status(), 0);
    EXPECT_EQ(read_file(dir / "dt.raw"), read_file(dir / "d.raw").substr(2 * g722cli::kCodecDelay));
}

}  // namespace
