// SPDX-License-Identifier: Apache-2.0
// End-to-end runs of the tool's capture commands on captures written here through libpcap:
// encode -> pcap -> decode against the raw .g722 path, the acceptance call, stream selection,
// reports, and the errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <regex>

#include "playout.h"
#include "rtp_fixture.h"
#include "stream.h"
#include "windowed.h"

extern char **environ;

namespace {

using namespace rtptest;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Result run(const TempDir &dir, std::vector<std::string> args, const std::string &stdinFrom = "/dev/null") {
    args.insert(args.begin(), G722_CLI_PROGRAM);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir / ".stdout", err = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinFrom.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Result result;
    const int rc = posix_spawn(&pid, G722_CLI_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

// Runs the program under a limit of its address space.
Result run_limited(const TempDir &dir, std::vector<std::string> args, rlim_t addressSpace) {
    args.insert(args.begin(), G722_CLI_PROGRAM);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir / ".stdout", err = dir / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1), dup2(e, 2);
        struct rlimit limit {addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &limit);
        execv(G722_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

// Runs the program with the file `feed` given to its standard input through a pipe, under
// limits of its address space and of the size of a file it writes (0: none), with TMPDIR set
// when tmpdir is given.
Result run_piped(const TempDir &dir, std::vector<std::string> args, const std::string &feed,
                 rlim_t addressSpace = 0, rlim_t fileSize = 0, const std::string &tmpdir = "") {
    args.insert(args.begin(), G722_CLI_PROGRAM);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    if (!tmpdir.empty()) env.push_back("TMPDIR=" + tmpdir);
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = dir / ".stdout", err = dir / ".stderr";
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading early
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[0], 0), dup2(o, 1), dup2(e, 2);
        close(fds[0]), close(fds[1]);
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        if (addressSpace) {
            struct rlimit limit {addressSpace, addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (fileSize) {
            struct rlimit limit {fileSize, fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(G722_CLI_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    close(fds[0]);
    {
        std::ifstream in(feed, std::ios::binary);
        std::vector<char> chunk(1 << 16);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            const char *p = chunk.data();
            size_t left = static_cast<size_t>(in.gcount());
            while (left > 0) {
                const ssize_t n = write(fds[1], p, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                p += n, left -= static_cast<size_t>(n);
            }
            if (left > 0) break;
        }
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

// Whether two files hold the same bytes, compared a chunk at a time.
bool same_file(const std::string &a, const std::string &b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 16), q(1 << 16);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount()) return false;
        if (!std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
        if (x.gcount() == 0) return true;
    }
}

// Runs the program with stderr on a pseudo-terminal; returns what the terminal showed.
std::string run_on_terminal(std::vector<std::string> args) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    args.insert(args.begin(), G722_CLI_PROGRAM);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        execv(G722_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return shown;
}

void write_wav(const std::string &path, const std::vector<int16_t> &samples, int rate = 16000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    sf_write_short(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(sf);
}

std::vector<int16_t> read_wav(const std::string &path, int *rate = nullptr) {
    SF_INFO info{};
    SNDFILE *sf = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(sf, nullptr) << path;
    if (!sf) return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_read_short(sf, samples.data(), info.frames);
    sf_close(sf);
    if (rate) *rate = info.samplerate;
    return samples;
}

// A JSON number field of the report (the first one with that name).
long json_field(const std::string &json, const std::string &name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\": (-?[0-9]+)"))) return -1;
    return std::stol(m[1]);
}

TEST(PcapCli, EncodeThenDecodeEqualsTheG722Path) {
    TempDir dir;
    write_wav(dir / "x.wav", test_signal(16000 + 1234));  // not whole frames
    ASSERT_EQ(run(dir, {"encode", dir / "x.wav", dir / "x.g722"}).status, 0);
    struct Case {
        std::vector<std::string> encode, decode;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--ptime", "30"}, {"--mode", "56"}},
        {{"--ptime", "25", "--pt", "96", "--ssrc", "0xCAFE"}, {"--pt", "96", "--ssrc", "51966"}},
        {{"--ptime", "60"}, {"--mode", "48"}},
        {{"--ptime", "7", "--seed", "99"}, {"--rate", "8000"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> enc = {"encode", dir / "x.wav", dir / "x.pcap"};
        enc.insert(enc.end(), c.encode.begin(), c.encode.end());
        Result e = run(dir, enc);
        ASSERT_EQ(e.status, 0) << e.err;
        std::vector<std::string> viaPcap = {"decode", dir / "x.pcap", dir / "p.wav"};
        std::vector<std::string> viaRaw = {"decode", dir / "x.g722", dir / "r.wav"};
        for (const auto &a : c.decode) {
            viaPcap.push_back(a);
            if (a != "--pt" && a != "96" && a != "--ssrc" && a != "51966") viaRaw.push_back(a);
        }
        Result d = run(dir, viaPcap);
        ASSERT_EQ(d.status, 0) << d.err;
        ASSERT_EQ(run(dir, viaRaw).status, 0);
        int rate = 0;
        const std::vector<int16_t> got = read_wav(dir / "p.wav", &rate);
        EXPECT_EQ(got.size(), c.decode.size() > 1 && c.decode[0] == "--rate" ? 8640u : 17280u);  // 108 whole frames
        EXPECT_TRUE(got == read_wav(dir / "r.wav")) << e.err;
        EXPECT_NE(d.out.find("lost 0 (0.00 %)"), std::string::npos) << d.out;
    }
}

TEST(PcapCli, LostPacketsAreTheFramesErasedOnTheG722Path) {
    TempDir dir;
    write_wav(dir / "x.wav", test_signal(32000));  // 100 packets of 20 ms
    ASSERT_EQ(run(dir, {"encode", dir / "x.wav", dir / "x.g722"}).status, 0);
    Result e = run(dir, {"encode", dir / "x.wav", dir / "x.pcap", "--loss", "every:7", "--jitter",
                         "50", "--seed", "5"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("14 of 100 packets left out"), std::string::npos) << e.err;
    // Packets 6, 13, ..., 97 are left out: frames 2k and 2k+1 of each are concealed.
    std::string pattern;
    for (int k = 0; k < 100; ++k) pattern += (k % 7 == 6) ? "11" : "00";
    std::ofstream(dir / "pattern.txt") << pattern;
    ASSERT_EQ(run(dir, {"decode", dir / "x.g722", dir / "r.wav", "--loss",
                        "pattern:" + (dir / "pattern.txt")}).status, 0);
    Result d = run(dir, {"decode", dir / "x.pcap", dir / "p.wav", "--json", "-"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(read_wav(dir / "p.wav") == read_wav(dir / "r.wav"));
    EXPECT_EQ(json_field(d.out, "packets"), 86);
    EXPECT_EQ(json_field(d.out, "expected"), 100);
    EXPECT_EQ(json_field(d.out, "lost"), 14);
    EXPECT_EQ(json_field(d.out, "concealed_frames"), 28);
    EXPECT_EQ(json_field(d.out, "duplicates"), 0);
    EXPECT_GT(json_field(d.out, "reordered"), 0) << "50 ms of jitter on 20 ms packets reorders";
    EXPECT_NE(d.err.find("concealed   28 of 200 frames"), std::string::npos) << d.err;
}

TEST(PcapCli, AcceptanceCall) {
    TempDir dir;
    const AcceptanceCall call = acceptance_call();
    write_capture(dir / "call.pcap", call.s.packets);
    Result d = run(dir, {"decode", dir / "call.pcap", dir / "out.wav", "--json", dir / "r.json"});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::vector<int16_t> heard = read_wav(dir / "out.wav");
    EXPECT_EQ(heard.size(), 192000u);  // 10 s of packets and the 2 s pause
    EXPECT_TRUE(heard == reference(call.s.decoderBytes, call.lostFrames, call.s.silences));
    const std::string json = slurp(dir / "r.json");
    EXPECT_EQ(json_field(json, "packets"), 485);
    EXPECT_EQ(json_field(json, "expected"), 500);
    EXPECT_EQ(json_field(json, "lost"), 15);
    EXPECT_NE(json.find("\"lost_percent\": 3.000"), std::string::npos);
    EXPECT_EQ(json_field(json, "reordered"), 10);
    EXPECT_EQ(json_field(json, "late"), 0);
    EXPECT_EQ(json_field(json, "concealed_frames"), 30);
    EXPECT_EQ(json_field(json, "samples"), 192000);
    EXPECT_NE(json.find("\"silence_s\": 2.000"), std::string::npos);
    EXPECT_NE(d.out.find("packets     485, expected 500, lost 15 (3.00 %), duplicates 0, "
                         "reordered 10, late 0"),
              std::string::npos)
        << d.out;

    Result b = run(dir, {"decode", dir / "call.pcap", dir / "out40.wav", "--jitter-buffer", "40",
                         "--json", "-", "-q"});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(json_field(b.out, "late"), 10);
    EXPECT_EQ(json_field(b.out, "concealed_frames"), 50);
    std::set<size_t> both = call.lostFrames;
    both.insert(call.lateFrames.begin(), call.lateFrames.end());
    EXPECT_TRUE(read_wav(dir / "out40.wav") == reference(call.s.decoderBytes, both, call.s.silences));
}

// Three streams: one each way of a call over IPv6 in a VLAN, and an unrelated one.
std::vector<Packet> three_streams() {
    std::vector<Packet> packets;
    auto add = [&](const char *from, const char *to, uint32_t ssrc, size_t frames, int64_t offset) {
        std::vector<Packet> p = packetize(encoded(frames, ssrc), 160, 1, 1, 1700000000000000000 + offset);
        for (Packet &q : p) {
            q.source = endpoint(from, 5004);
            q.destination = endpoint(to, 5006);
            q.ssrc = ssrc;
        }
        packets.insert(packets.end(), p.begin(), p.end());
    };
    add("2001:db8::1", "2001:db8::2", 0x11111111, 40, 0);
    add("2001:db8::2", "2001:db8::1", 0x22222222, 30, 5000000);
    add("2001:db8::3", "2001:db8::4", 0x11111111, 20, 7000000);
    return packets;
}

// A sender whose RTP clock runs at 16 kHz (two ticks per byte): the same call with every
// timestamp doubled decodes to the same samples, and the reports say what was found.
TEST(PcapCli, ASixteenKilohertzClockIsFoundAndHalved) {
    TempDir dir;
    AcceptanceCall call = acceptance_call();
    call.s.packets[0].timestamp = 0xFFFFF000u;  // wraps in the doubled copy
    for (size_t k = 1; k < call.s.packets.size(); ++k)
        call.s.packets[k].timestamp += call.s.packets[0].timestamp - 9000;
    write_capture(dir / "right.pcap", call.s.packets);
    for (Packet &p : call.s.packets) p.timestamp *= 2;
    write_capture(dir / "doubled.pcap", call.s.packets);
    Result right = run(dir, {"decode", dir / "right.pcap", dir / "right.wav", "--json", "-"});
    ASSERT_EQ(right.status, 0) << right.err;
    Result doubled = run(dir, {"decode", dir / "doubled.pcap", dir / "doubled.wav", "--json", "-",
                               "--report", dir / "doubled.html"});
    ASSERT_EQ(doubled.status, 0) << doubled.err;
    EXPECT_EQ(read_wav(dir / "right.wav").size(), 192000u);
    EXPECT_TRUE(read_wav(dir / "doubled.wav") == read_wav(dir / "right.wav"));
    EXPECT_NE(right.out.find("\"clock_rate\": 8000, \"clock_found_by\": \"bytes\""), std::string::npos) << right.out;
    EXPECT_NE(doubled.out.find("\"clock_rate\": 16000, \"clock_found_by\": \"bytes\""), std::string::npos) << doubled.out;
    for (const char *figure : {"lost", "reordered", "concealed_frames", "samples", "mean_jitter_ms"})
        EXPECT_EQ(json_field(doubled.out, figure), json_field(right.out, figure)) << figure;
    EXPECT_TRUE(std::regex_search(doubled.err, std::regex(R"(clock       16000 Hz \(from the bytes: ([0-9]+) of \1 packet pairs\), two ticks per byte: timestamps halved to G.722's 8000 Hz)")))
        << doubled.err;
    EXPECT_NE(doubled.err.find("the sender's RTP clock runs at 16000 Hz"), std::string::npos) << doubled.err;
    EXPECT_NE(slurp(dir / "doubled.html").find("16000 Hz, found by bytes"), std::string::npos);

    // Given, the rate is used as it is: 8000 on the doubled call plays it at half speed.
    Result forced = run(dir, {"decode", dir / "doubled.pcap", dir / "forced.wav", "--clock-rate", "8000", "-q"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_GT(read_wav(dir / "forced.wav").size(), 2 * 192000u - 1000);
    EXPECT_EQ(run(dir, {"decode", dir / "right.pcap", dir / "x.wav", "--clock-rate", "11025"}).status, 2);
}

TEST(PcapCli, StreamsAndSelection) {
    TempDir dir;
    write_capture(dir / "calls.pcap", three_streams(), g722rtp::kLinkEthernet, {42});
    Result s = run(dir, {"streams", dir / "calls.pcap"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("  1 0x11111111   9       20       0   0.00%       0     20.00     0.00"
                         "    0.00    8k     +0.00\n    [2001:db8::1]:5004 -> [2001:db8::2]:5006\n"),
              std::string::npos)
        << s.out;
    EXPECT_TRUE(std::regex_search(s.out, std::regex(R"(\n  2 0x22222222   9       15 .*\n    \[2001:db8::2\]:5004 -> )"))) << s.out;
    EXPECT_TRUE(std::regex_search(s.out, std::regex(R"(\n  3 0x11111111   9       10 .*\n    \[2001:db8::3\]:5004 -> )"))) << s.out;
    size_t widest = 0;
    for (size_t at = 0, next; at < s.out.size(); at = next + 1) {
        next = s.out.find('\n', at);
        widest = std::max(widest, next - at);
    }
    EXPECT_LE(widest, 100u) << s.out;

    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;  // a part of the message
        std::vector<std::pair<std::string, size_t>> outputs;  // files and their samples
    };
    const Case cases[] = {
        {{}, 2, "3 streams to choose from: pick one with --stream N (or --ssrc, --flow), or decode each with --all", {}},
        // Two flows with one SSRC, told apart by number and by flow.
        {{"--stream", "3"}, 0, "", {{"out.wav", 3200}}},
        {{"--flow", "[2001:db8::3]:5004-[2001:db8::4]:5006"}, 0, "", {{"out.wav", 3200}}},
        {{"--flow", "[2001:db8::1]:5004-[2001:db8::2]:5006", "--ssrc", "0x11111111"}, 0, "", {{"out.wav", 6400}}},
        {{"--stream", "1,3"}, 2, "2 streams to choose from", {}},
        {{"--stream", "3", "--stream", "2", "--all"}, 0, "", {{"out-22222222.wav", 4800}, {"out-11111111.wav", 3200}}},
        {{"--stream", "4"}, 1, "no stream 4 (the capture has 3", {}},
        {{"--stream", "0"}, 2, "--stream", {}},
        {{"--flow", "[2001:db8::3]:5004-[2001:db8::4]:5007"}, 1, "no stream on flow", {}},
        {{"--flow", "2001:db8::3-5004"}, 2, "--flow '2001:db8::3-5004': expected SRC:PORT-DST:PORT", {}},
        {{"--ssrc", "0x22222222"}, 0, "", {{"out.wav", 4800}}},
        {{"--ssrc", "0x11111111"}, 2, "2 streams to choose from", {}},
        {{"--ssrc", "0x33333333"}, 1, "no stream with SSRC 0x33333333", {}},
        {{"--pt", "96"}, 1, "(the streams carry payload types 9, 9, 9; name one with --pt)", {}},
        {{"--all"}, 0, "",
         {{"out-11111111.wav", 6400}, {"out-22222222.wav", 4800}, {"out-11111111-2.wav", 3200}}},
        {{"--ssrc", "0x11111111", "--all"}, 0, "",
         {{"out-11111111.wav", 6400}, {"out-11111111-2.wav", 3200}}},
        {{"--ssrc", "12x"}, 2, "--ssrc '12x'", {}},
        {{"--jitter-buffer", "soon"}, 2, "--jitter-buffer 'soon'", {}},
        {{"--loss", "random:5"}, 2, "--loss applies to raw G.722 input only", {}},
    };
    for (const Case &c : cases) {
        TempDir out;
        std::vector<std::string> args = {"decode", dir / "calls.pcap", out / "out.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(out, args);
        const std::string name = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << name << ": " << r.err;
        size_t files = 0;
        for (const auto &entry : fs::directory_iterator(fs::path(out / "")))
            files += entry.path().filename().string()[0] != '.';
        EXPECT_EQ(files, c.outputs.size()) << name << ": no other file, no temporary left";
        for (const auto &[file, samples] : c.outputs)
            EXPECT_EQ(read_wav(out / file).size(), samples) << name << ": " << file;
    }
    // A stream number takes one list: the output named after it is not taken as another number.
    TempDir out;
    Result r = run(out, {"decode", dir / "calls.pcap", "--stream", "3", out / "out.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_wav(out / "out.wav").size(), 3200u);
}

// The packet analysers' figures on a mangled stream, computed by hand: sequence numbers as
// they arrive 0 1 2 2 4 3 6 7 (5 lost, 2 twice, 3 late), 20 ms packets.
TEST(PcapCli, StreamFiguresAsThePacketAnalysersGiveThem) {
    TempDir dir;
    const std::vector<Packet> all = packetize(encoded(16), 160, 0, 0);
    const struct { size_t index; int arrivalMs; } order[] = {{0, 0}, {1, 20}, {2, 40}, {2, 45},
                                                            {4, 80}, {3, 85}, {6, 120}, {7, 140}};
    std::vector<Packet> packets;
    for (auto [index, ms] : order) {
        packets.push_back(all[index]);
        packets.back().arrivalNs = all[0].arrivalNs + int64_t{ms} * 1000000;
    }
    write_capture(dir / "mangled.pcap", packets);
    Result r = run(dir, {"streams", dir / "mangled.pcap", "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Expected 8 (0..7), received 8 with the duplicate: lost 0, as the analysers count it.
    // Jitter (ms): transits 0 0 0 0 25 0 0, J = J + (|D| - J)/16 after each packet but the
    // first: 0 0 0 1.5625 3.0273 2.8381, mean 1.2380.
    const struct { const char *name; long value; } counts[] = {
        {"packets", 8}, {"expected", 8}, {"lost", 0}, {"missing", 1}, {"duplicates", 1},
        {"reordered", 1}, {"sequence_errors", 4}, {"clock_votes_8000", 3}};
    for (auto [name, value] : counts) EXPECT_EQ(json_field(r.out, name), value) << name;
    for (const char *figure : {"\"max_delta_ms\": 35.000", "\"mean_jitter_ms\": 1.238",
                               "\"max_jitter_ms\": 3.027", "\"max_skew_ms\": 25.000",
                               "\"drift_ms\": 0.000", "\"clock_rate\": 8000"})
        EXPECT_NE(r.out.find(figure), std::string::npos) << figure << "\n" << r.out;
    EXPECT_EQ(r.out.find("SSRC"), std::string::npos) << "--json -: the JSON alone on stdout";
    EXPECT_NE(r.err.find("  1 0x1234ABCD   9        8       0   0.00%       4     35.00     1.24"
                         "    3.03    8k     +0.00\n"),
              std::string::npos)
        << r.err;
}

// A capture with a snapshot length of 100 bytes holds the headers and the start of each
// payload: the statistics are the full capture's, the audio concealed, the cut said.
TEST(PcapCli, HeaderOnlyPacketsKeepTheirStatistics) {
    TempDir dir;
    const AcceptanceCall call = acceptance_call();
    write_capture(dir / "full.pcap", call.s.packets, g722rtp::kLinkEthernet, {}, false);
    const std::string full = slurp(dir / "full.pcap");
    std::string cut = full.substr(0, 24);
    size_t records = 0;
    for (size_t at = 24; at + 16 <= full.size(); ++records) {
        uint32_t captured = 0;
        std::memcpy(&captured, full.data() + at + 8, 4);
        const uint32_t kept = std::min<uint32_t>(captured, 100);
        std::string header = full.substr(at, 16);
        std::memcpy(header.data() + 8, &kept, 4);
        cut += header + full.substr(at + 16, kept);
        at += 16 + captured;
    }
    std::ofstream(dir / "cut.pcap", std::ios::binary) << cut;
    Result f = run(dir, {"decode", dir / "full.pcap", dir / "full.wav", "--json", "-"});
    Result c = run(dir, {"decode", dir / "cut.pcap", dir / "cut.wav", "--json", "-"});
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_EQ(c.status, 0) << c.err;
    const auto tail = [](const std::string &json, const char *from) { return json.substr(json.find(from)); };
    for (const char *name : {"packets", "expected", "lost", "missing", "duplicates", "reordered",
                             "sequence_errors", "samples", "clock_votes_8000"})
        EXPECT_EQ(json_field(c.out, name), json_field(f.out, name)) << name;
    // From max delta to drift: the arrival figures, as one string.
    const auto arrival = [&](const std::string &json) {
        const std::string t = tail(json, "\"max_delta_ms\"");
        return t.substr(0, t.find(", \"segments\""));
    };
    EXPECT_EQ(arrival(c.out), arrival(f.out));
    EXPECT_EQ(json_field(c.out, "header_only"), static_cast<long>(records));
    EXPECT_EQ(json_field(c.out, "cut_bytes"), static_cast<long>(records * (160 - 46)));
    EXPECT_EQ(json_field(c.out, "concealed_frames"), json_field(c.out, "frames"));
    EXPECT_NE(c.err.find("cut off     485 packets captured without all their payload (a snapshot "
                         "length): 55290 bytes not captured, their frames concealed"),
              std::string::npos)
        << c.err;
    EXPECT_EQ(read_wav(dir / "cut.wav").size(), read_wav(dir / "full.wav").size());
}

// --json writes valid UTF-8 whatever bytes a file name holds, and says what it replaced.
TEST(PcapCli, JsonOfNamesThatAreNotUtf8) {
    TempDir dir;
    const struct { const char *name; const char *written; bool replaced; } cases[] = {
        {"caf\xC3\xA9.pcap", "caf\xC3\xA9.pcap", false},       // UTF-8 kept as it is
        {"latin\xE9.pcap", "latin\\ufffd.pcap", true},           // a Latin-1 byte
        {"cut\xE2\x82.pcap", "cut\\ufffd\\ufffd.pcap", true},   // a sequence cut short
        {"over\xC0\xAF.pcap", "over\\ufffd\\ufffd.pcap", true},  // an overlong '/'
        {"sur\xED\xA0\x80.pcap", "sur\\ufffd\\ufffd\\ufffd.pcap", true},  // a surrogate
    };
    for (const auto &c : cases) {
        write_capture(dir / c.name, packetize(encoded(4), 160, 1, 1));
        Result r = run(dir, {"streams", dir / c.name, "--json", "-"});
        EXPECT_EQ(r.status, 0) << c.written;
        EXPECT_NE(r.out.find(std::string("\"input\": \"") + (dir / "") + c.written + "\""), std::string::npos)
            << c.written << "\n" << r.out;
        EXPECT_EQ(r.err.find("is not UTF-8") != std::string::npos, c.replaced) << c.written << r.err;
        Result d = run(dir, {"decode", dir / c.name, dir / "x.wav", "--json", dir / "x.json"});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_NE(slurp(dir / "x.json").find(c.written), std::string::npos) << c.written;
    }
}

// decode -o DIR *.pcap: every capture, every stream (or the chosen ones), a line each.
TEST(PcapCli, BatchOfCaptures) {
    TempDir dir;
    write_capture(dir / "calls.pcap", three_streams());
    std::vector<Packet> one = packetize(encoded(10), 160, 1, 1);
    one.erase(one.begin() + 2);
    write_capture(dir / "one.pcap", one);
    Result r = run(dir, {"decode", "-o", dir / "out", dir / "calls.pcap", dir / "one.pcap"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no note per file";
    EXPECT_NE(r.out.find("calls.pcap -> " + (dir / "out/calls.wav") + ": 3 streams, 0.900 s, lost 0 "
                         "of 45 packets, 0 of 90 frames concealed (3 files, calls-11111111.wav ...)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("one.pcap -> " + (dir / "out/one.wav") + ": 1 stream, 0.100 s, lost 1 of 5 "
                         "packets, 2 of 10 frames concealed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_wav(dir / "out/calls-11111111.wav").size(), 6400u);
    EXPECT_EQ(read_wav(dir / "out/calls-11111111-2.wav").size(), 3200u);
    EXPECT_EQ(read_wav(dir / "out/calls-22222222.wav").size(), 4800u);
    EXPECT_EQ(read_wav(dir / "out/one.wav").size(), 1600u);
    Result chosen = run(dir, {"decode", "-o", dir / "chosen", dir / "calls.pcap", "--stream", "2"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(read_wav(dir / "chosen/calls.wav").size(), 4800u);
    Result json = run(dir, {"decode", "-o", dir / "j", dir / "calls.pcap", "--json", dir / "r.json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.err.find("--json takes one capture"), std::string::npos) << json.err;
}

TEST(PcapCli, SsrcChangeOnOneFlowPlaysAsSegments) {
    TempDir dir;
    std::vector<Packet> packets = packetize(encoded(40), 160, 1, 1);
    for (size_t k = 10; k < packets.size(); ++k) packets[k].ssrc = 0xBEEF;
    write_capture(dir / "call.pcap", packets, g722rtp::kLinkLinuxSll2);
    Result d = run(dir, {"decode", dir / "call.pcap", dir / "out.wav", "--json", "-", "-q"});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(read_wav(dir / "out.wav") == reference(encoded(40), {}, {}, {1600}));
    EXPECT_NE(d.out.find("\"ssrc\": \"0x1234ABCD\""), std::string::npos);
    EXPECT_NE(d.out.find("\"ssrc\": \"0x0000BEEF\""), std::string::npos);

    // Two SSRCs at once on the flow are two streams, not segments of one.
    for (size_t k = 0; k < packets.size(); ++k) {
        packets[k].ssrc = k % 2 ? 0xBEEF : 0x1234ABCD;
        packets[k].sequence = static_cast<uint16_t>(k / 2 + (k % 2) * 1000);
        packets[k].timestamp = static_cast<uint32_t>(k / 2 * 160);
    }
    write_capture(dir / "mixed.pcap", packets);
    Result m = run(dir, {"decode", dir / "mixed.pcap", dir / "mixed.wav"});
    EXPECT_EQ(m.status, 2);
    EXPECT_NE(m.err.find("2 streams to choose from"), std::string::npos) << m.err;
}

TEST(PcapCli, BrokenCaptures) {
    TempDir dir;
    write_capture(dir / "call.pcap", packetize(encoded(40), 160, 1, 1), g722rtp::kLinkEthernet, {},
                  false);
    std::string data = slurp(dir / "call.pcap");
    data.resize(data.size() - 100);
    std::ofstream(dir / "cut.pcap", std::ios::binary) << data;
    Result d = run(dir, {"decode", dir / "cut.pcap", dir / "out.wav"});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.err.find("cut.pcap: the capture breaks off"), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("used the packets before that"), std::string::npos) << d.err;
    EXPECT_EQ(read_wav(dir / "out.wav").size(), 19u * 320);

    // Only the file header: a capture without streams.
    std::ofstream(dir / "empty.pcap", std::ios::binary) << data.substr(0, 24);
    Result e = run(dir, {"decode", dir / "empty.pcap", dir / "e.wav"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("empty.pcap: no RTP streams"), std::string::npos) << e.err;
    EXPECT_FALSE(fs::exists(dir / "e.wav"));
    // A pcap magic followed by garbage.
    std::ofstream(dir / "bad.pcap", std::ios::binary) << data.substr(0, 4) << std::string(40, '\x7f');
    Result b = run(dir, {"streams", dir / "bad.pcap"});
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.err.find("bad.pcap: not a readable capture"), std::string::npos) << b.err;
    EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << "one line";
}

// A pcapng record stamped near the top of 64 bits at nanoseconds (584 years) is skipped and
// said, not wrapped into the arrival figures.
TEST(PcapCli, OverflowingPcapngStampsAreSkipped) {
    TempDir dir;
    const std::vector<Packet> packets = packetize(encoded(20), 160, 1, 1);
    rtptest::PcapngFile file;
    file.add_interface(g722rtp::kLinkEthernet, 9);
    for (size_t k = 0; k < packets.size(); ++k)
        file.add_packet(0, k == 4 ? UINT64_MAX - 1000 : static_cast<uint64_t>(packets[k].arrivalNs),
                        frame_of(packets[k]));
    std::ofstream(dir / "stamps.pcapng", std::ios::binary) << file.bytes();
    Result r = run(dir, {"decode", dir / "stamps.pcapng", dir / "out.wav", "--json", "-",
                         "--jitter-buffer", "adaptive"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("skipped 1 records stamped more than 146 years from 1970"), std::string::npos) << r.err;
    EXPECT_EQ(json_field(r.out, "packets"), 9);
    EXPECT_EQ(json_field(r.out, "max_delta_ms"), 40);
    EXPECT_EQ(json_field(r.out, "max_jitter_ms"), 0);
}

// What is named a capture must be one; captures come through pipes and FIFOs as from files.
TEST(PcapCli, CaptureInputsOfEveryKind) {
    TempDir dir;
    std::string noise(2 << 20, '\0');
    std::mt19937 rng(5);
    for (char &c : noise) c = static_cast<char>(rng());
    noise[0] = 0x11;  // no capture magic by chance
    std::ofstream(dir / "x.pcap", std::ios::binary) << noise;
    for (const char *command : {"decode", "streams"}) {
        Result r = command == std::string("decode") ? run(dir, {"decode", dir / "x.pcap", dir / "x.wav"})
                                                    : run(dir, {"streams", dir / "x.pcap"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find(dir / "x.pcap" + ": not a readable capture"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.wav"));
    }

    write_capture(dir / "call.pcap", packetize(encoded(60), 160, 1, 1));
    Result file = run(dir, {"decode", dir / "call.pcap", dir / "file.wav", "--json", dir / "file.json"});
    ASSERT_EQ(file.status, 0) << file.err;
    Result piped = run(dir, {"decode", "--capture", "-", dir / "pipe.wav"}, dir / "call.pcap");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(slurp(dir / "pipe.wav"), slurp(dir / "file.wav"));
    ASSERT_EQ(mkfifo((dir / "fifo.pcap").c_str(), 0600), 0);
    std::thread feeder([&] { std::ofstream(dir / "fifo.pcap", std::ios::binary) << slurp(dir / "call.pcap"); });
    Result fifo = run(dir, {"decode", dir / "fifo.pcap", dir / "fifo.wav"});
    feeder.join();
    ASSERT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(slurp(dir / "fifo.wav"), slurp(dir / "file.wav"));
    Result listed = run(dir, {"streams", "-"}, dir / "call.pcap");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, run(dir, {"streams", dir / "call.pcap"}).out);

    // Nothing read at all (the file header alone) is a failure; a flow of RTP-like datagrams
    // that are all malformed says why there are no streams.
    std::ofstream(dir / "header.pcap", std::ios::binary) << slurp(dir / "call.pcap").substr(0, 24);
    Result empty = run(dir, {"streams", dir / "header.pcap"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("nothing could be read"), std::string::npos) << empty.err;
    std::vector<Packet> bad = packetize(encoded(10), 160, 1, 1);
    for (Packet &p : bad) p.payload.assign(1, 0);  // filled in below as a bad version
    {
        g722rtp::CaptureWriter writer(dir / "bad.pcap", g722rtp::kLinkEthernet);
        for (const Packet &p : bad) {
            std::vector<uint8_t> frame = frame_of(p);
            frame[14 + 20 + 8] = 0x40;  // RTP version 1
            writer.write(p.arrivalNs, frame);
        }
        writer.close();
    }
    Result malformed = run(dir, {"decode", dir / "bad.pcap", dir / "bad.wav"});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_NE(malformed.err.find("no RTP streams (5 records, 5 UDP datagrams, 5 of them malformed "
                                 "as RTP: 5 not RTP version 2)"),
              std::string::npos)
        << malformed.err;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define G722_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define G722_TEST_SANITIZED 1
#endif
#endif

// A few packets whose timestamps each jump ten minutes announce twelve hours of silence: the
// capture's output is bounded by its size, all streams together, before anything is laid out.
TEST(PcapCli, TinyCapturesCannotDecodeToGigabytes) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    TempDir dir;
    std::vector<Packet> packets;
    for (uint32_t ssrc : {1u, 2u, 3u, 4u}) {
        std::vector<Packet> stream = packetize(encoded(144), 160, 1, 1);
        for (size_t k = 0; k < stream.size(); ++k) {
            stream[k].ssrc = ssrc;
            stream[k].timestamp = static_cast<uint32_t>(k * 8000 * 600);
            stream[k].arrivalNs += static_cast<int64_t>(ssrc);
        }
        packets.insert(packets.end(), stream.begin(), stream.end());
        if (ssrc == 1) write_capture(dir / "one.pcap", stream);
    }
    write_capture(dir / "four.pcap", packets);
    EXPECT_LT(fs::file_size(dir / "one.pcap"), 20000u);
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"decode", dir / "one.pcap", dir / "out.wav"}},
        {{"decode", dir / "four.pcap", dir / "out.wav", "--all"}},
    };
    for (const auto &c : cases) {
        Result r = run_limited(dir, c.args, 64u << 20);
        EXPECT_EQ(r.status, 1) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find("would decode to more audio than 60 s plus 12.5 ms per byte of capture allow"),
                  std::string::npos)
            << r.err;
        size_t files = 0;
        for (const auto &entry : fs::directory_iterator(fs::path(dir / "")))
            files += entry.path().extension() == ".wav";
        EXPECT_EQ(files, 0u) << "nothing written";
    }
    // A pause of a few minutes in a short call is still played.
    std::vector<Packet> hold = packetize(encoded(100), 160, 1, 1);
    for (size_t k = 25; k < hold.size(); ++k) hold[k].timestamp += 8000 * 200, hold[k].arrivalNs += 200000000000;
    write_capture(dir / "hold.pcap", hold);
    Result h = run_limited(dir, {"decode", dir / "hold.pcap", dir / "hold.wav"}, 64u << 20);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(read_wav(dir / "hold.wav").size(), 16000u * 201);
}

// 200 concurrent streams of a minute (138 MB): `streams` keeps the payloads' lengths only and lays
// out one stream at a time, within a 64 MB address space.
TEST(PcapCli, StreamsOfTwoHundredCallsInBoundedMemory) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    TempDir dir;
    const std::vector<uint8_t> payload = encoded(2);
    {
        g722rtp::CaptureWriter writer(dir / "trunk.pcap", g722rtp::kLinkEthernet);
        g722rtp::FrameSpec spec;
        spec.source = endpoint("192.0.2.1", 0);
        spec.destination = endpoint("192.0.2.2", 40000);
        for (uint32_t k = 0; k < 3000; ++k) {
            for (uint32_t s = 0; s < 200; ++s) {
                g722rtp::RtpPacket h;
                h.sequence = static_cast<uint16_t>(k), h.timestamp = 160 * k, h.ssrc = 0x1000 + s;
                const std::vector<uint8_t> rtp = g722rtp::build_rtp(h, payload.data(), payload.size());
                spec.source.port = static_cast<uint16_t>(20000 + 2 * s);
                writer.write(1700000000000000000 + int64_t{k} * 20000000 + s * 50000,
                             g722rtp::build_frame(spec, rtp.data(), rtp.size()));
            }
        }
        writer.close();
    }
    Result r = run_limited(dir, {"streams", dir / "trunk.pcap", "--json", "-"}, 64u << 20);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_field(r.out.substr(r.out.rfind("\"number\": 200")), "packets"), 3000);
    EXPECT_EQ(json_field(r.out.substr(r.out.rfind("\"number\": 200")), "samples"), 960000);
}

// An hour of one call (180000 packets, 41 MB): the payloads stay in the file and the layout is
// kept as runs, so decoding and listing it fit a 64 MB address space.
TEST(PcapCli, AnHourLongCallInBoundedMemory) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    TempDir dir;
    const std::vector<uint8_t> payload = encoded(2);
    {
        g722rtp::CaptureWriter writer(dir / "hour.pcap", g722rtp::kLinkEthernet);
        g722rtp::FrameSpec spec;
        spec.source = endpoint("192.0.2.1", 40000);
        spec.destination = endpoint("192.0.2.2", 40000);
        for (uint32_t k = 0; k < 180000; ++k) {
            if (k % 1000 == 500) continue;  // a packet lost now and then
            g722rtp::RtpPacket h;
            h.payloadType = 9, h.sequence = static_cast<uint16_t>(k), h.timestamp = 160 * k, h.ssrc = 0x1234;
            const std::vector<uint8_t> rtp = g722rtp::build_rtp(h, payload.data(), payload.size());
            writer.write(1700000000000000000 + int64_t{k} * 20000000, g722rtp::build_frame(spec, rtp.data(), rtp.size()));
        }
        writer.close();
    }
    Result d = run_limited(dir, {"-q", "decode", dir / "hour.pcap", dir / "hour.wav", "--jitter-buffer", "60",
                                 "--json", "-"}, 64u << 20);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(json_field(d.out, "samples"), 57600000);
    EXPECT_EQ(json_field(d.out, "concealed_frames"), 360);
    EXPECT_EQ(fs::file_size(dir / "hour.wav"), 44u + 2u * 57600000u);
    Result l = run_limited(dir, {"streams", dir / "hour.pcap", "--json", "-"}, 64u << 20);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(json_field(l.out, "lost"), 180);
}

// A stream the window cannot serve, a packet put in its place 8 s late, is laid out whole: the
// tool's audio and figures are the whole-stream playout's, with the jitter buffer and without,
// alone and beside a stream the window serves.
TEST(PcapCli, StreamsTheWindowCannotServeAreLaidOutWhole) {
    TempDir dir;
    std::vector<Packet> packets = packetize(encoded(2000), 160, 65000, 4000000000u);  // 20 s
    packets[300].arrivalNs += 8000000000;
    packets.erase(packets.begin() + 600);
    write_capture(dir / "late.pcap", packets);
    const g722rtp::Capture capture = g722rtp::read_capture(dir / "late.pcap");
    ASSERT_EQ(capture.streams.size(), 1u);
    for (const std::vector<std::string> &jitter : {std::vector<std::string>{}, {"--jitter-buffer", "60"}}) {
        g722rtp::PlayoutOptions options;
        if (!jitter.empty()) options.jitterBuffer = {g722rtp::JitterMode::Fixed, 60};
        const g722rtp::Playout playout = g722rtp::plan_playout(capture.streams[0], options);
        std::vector<std::string> args = {"-q", "decode", dir / "late.pcap", dir / "late.wav", "--json", "-"};
        args.insert(args.end(), jitter.begin(), jitter.end());
        const Result d = run(dir, args);
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_TRUE(read_wav(dir / "late.wav") == g722rtp::decode_playout(playout)) << jitter.size();
        EXPECT_EQ(json_field(d.out, "reordered"), 1);
        EXPECT_EQ(json_field(d.out, "late"), static_cast<long>(playout.report.late));
        EXPECT_EQ(json_field(d.out, "concealed_frames"), static_cast<long>(playout.report.concealedFrames));
    }
    Result l = run(dir, {"streams", dir / "late.pcap", "--json", "-"});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(json_field(l.out, "reordered"), 1);
    EXPECT_EQ(json_field(l.out, "lost"), 1);

    // Beside a stream the window serves, with --all: each as laid out whole.
    std::vector<Packet> other = packetize(encoded(1500, 7), 160, 100, 0);
    for (Packet &p : other) p.ssrc = 0x22, p.arrivalNs += 3000000;
    other.erase(other.begin() + 100);
    packets.insert(packets.end(), other.begin(), other.end());
    write_capture(dir / "two.pcap", packets);
    const g722rtp::Capture two = g722rtp::read_capture(dir / "two.pcap");
    ASSERT_EQ(two.streams.size(), 2u);
    const Result a = run(dir, {"-q", "decode", "--all", dir / "two.pcap", dir / "all.wav"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(read_wav(dir / "all-1234ABCD.wav") == g722rtp::decode_playout(g722rtp::plan_playout(two.streams[0], {})));
    EXPECT_TRUE(read_wav(dir / "all-00000022.wav") == g722rtp::decode_playout(g722rtp::plan_playout(two.streams[1], {})));

    // More such streams than are read alone: all of them from one more pass.
    std::vector<Packet> many;
    for (uint32_t ssrc = 1; ssrc <= 6; ++ssrc) {
        std::vector<Packet> one = packetize(encoded(1000, ssrc), 160, 5, 0);
        for (Packet &p : one) p.ssrc = ssrc, p.arrivalNs += ssrc * 1000;
        one[100 + ssrc].arrivalNs += 8000000000;
        many.insert(many.end(), one.begin(), one.end());
    }
    write_capture(dir / "many.pcap", many);
    const g722rtp::Capture six = g722rtp::read_capture(dir / "many.pcap");
    ASSERT_EQ(six.streams.size(), 6u);
    {
        const g722rtp::CaptureInput input(dir / "many.pcap");
        const g722rtp::Capture outline = g722rtp::outline_capture(input);
        for (const auto &report : g722rtp::windowed_reports(input, outline.streams, std::vector<g722rtp::PlayoutOptions>(6)))
            EXPECT_EQ(report, nullptr);  // each needs its whole stream
    }
    const Result m = run(dir, {"-q", "decode", "--all", dir / "many.pcap", dir / "m.wav"});
    ASSERT_EQ(m.status, 0) << m.err;
    const Result ml = run(dir, {"streams", dir / "many.pcap", "--json", "-"});
    ASSERT_EQ(ml.status, 0) << ml.err;
    EXPECT_EQ(json_field(ml.out, "reordered"), 1);
    for (const g722rtp::Stream &st : six.streams) {
        char name[32];
        std::snprintf(name, sizeof name, "m-%08X.wav", st.key.ssrc);
        const g722rtp::Playout playout = g722rtp::plan_playout(st, {});
        EXPECT_EQ(playout.report.reordered, 1u);
        EXPECT_TRUE(read_wav(dir / name) == g722rtp::decode_playout(playout)) << name;
    }
}

// As many packets as a 4 h call of 20 ms packets holds (720000), each of 2.5 ms so that the
// capture stays small: what is held per packet bounds the memory, not the audio. Some arrive
// out of order, some are lost. Holding 100 bytes a packet, as the tool once did, needs more
// than the 64 MB address space given here.
TEST(PcapCli, FourHoursOfPacketsInBoundedMemory) {
#ifdef G722_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#endif
    TempDir dir;
    const std::vector<uint8_t> payload(20, 0x55);
    constexpr uint32_t kPackets = 720000;
    {
        g722rtp::CaptureWriter writer(dir / "long.pcap", g722rtp::kLinkEthernet);
        g722rtp::FrameSpec spec;
        spec.source = endpoint("192.0.2.1", 40000);
        spec.destination = endpoint("192.0.2.2", 40000);
        for (uint32_t n = 0; n < kPackets; ++n) {
            // Every 100th pair swapped; every 1000th packet lost.
            const uint32_t k = n % 100 == 10 ? n + 1 : n % 100 == 11 ? n - 1 : n;
            if (k % 1000 == 500) continue;
            g722rtp::RtpPacket h;
            h.payloadType = 9, h.sequence = static_cast<uint16_t>(k), h.timestamp = 20 * k, h.ssrc = 0x1234;
            const std::vector<uint8_t> rtp = g722rtp::build_rtp(h, payload.data(), payload.size());
            writer.write(1700000000000000000 + int64_t{n} * 2500000, g722rtp::build_frame(spec, rtp.data(), rtp.size()));
        }
        writer.close();
    }
    Result d = run_limited(dir, {"-q", "decode", dir / "long.pcap", dir / "long.wav", "--jitter-buffer", "60",
                                 "--json", "-"}, 64u << 20);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(json_field(d.out, "packets"), 719280);
    EXPECT_EQ(json_field(d.out, "reordered"), 7200);
    EXPECT_EQ(json_field(d.out, "samples"), 28800000);
    EXPECT_EQ(json_field(d.out, "concealed_frames"), 720);
    EXPECT_EQ(fs::file_size(dir / "long.wav"), 44u + 2u * 28800000u);
    Result l = run_limited(dir, {"streams", dir / "long.pcap", "--json", "-"}, 64u << 20);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(json_field(l.out, "lost"), 720);

    // Nor does what the tool holds grow with the packets: half the bound is room enough, as a
    // window of them is held, not the stream (laid out whole, these packets take more).
    Result half = run_limited(dir, {"-q", "decode", dir / "long.pcap", dir / "long.wav", "--jitter-buffer", "60",
                                    "--json", "-"}, 32u << 20);
    ASSERT_EQ(half.status, 0) << half.err;
    EXPECT_EQ(half.out, d.out);
    EXPECT_EQ(fs::file_size(dir / "long.wav"), 44u + 2u * 28800000u);
    Result halfList = run_limited(dir, {"streams", dir / "long.pcap", "--json", "-"}, 32u << 20);
    ASSERT_EQ(halfList.status, 0) << halfList.err;
    EXPECT_EQ(halfList.out, l.out);

    // Through a pipe the same, in the same bound: the capture is copied aside, not held.
    const auto unnamed = [](const std::string &json) {
        return std::regex_replace(json, std::regex("\"(input|output)\": \"[^\"]*\""), "");
    };
    fs::create_directory(dir / "tmp");
    Result pd = run_piped(dir, {"-q", "decode", "--capture", "-", dir / "piped.wav", "--jitter-buffer",
                                "60", "--json", "-"}, dir / "long.pcap", 64u << 20, 0, dir / "tmp");
    ASSERT_EQ(pd.status, 0) << pd.err;
    EXPECT_EQ(unnamed(pd.out), unnamed(d.out));
    EXPECT_TRUE(same_file(dir / "piped.wav", dir / "long.wav"));
    Result pl = run_piped(dir, {"streams", "-", "--json", "-"}, dir / "long.pcap", 64u << 20, 0, dir / "tmp");
    ASSERT_EQ(pl.status, 0) << pl.err;
    EXPECT_EQ(unnamed(pl.out), unnamed(l.out));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));  // the copy had no name and is gone

    // A call (here the flow without its reverse) decodes with its payloads left in the file.
    Result c = run_limited(dir, {"-q", "decode", dir / "long.pcap", dir / "call.wav", "--call", "1",
                                 "--jitter-buffer", "60"}, 64u << 20);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(fs::file_size(dir / "call.wav"), 44u + 4u * 28800000u);  // stereo: no stream to the caller
}

// A piped capture that cannot be copied aside is an error naming the input and what failed,
// with nothing written.
TEST(PcapCli, PipedCaptureThatCannotBeCopied) {
    TempDir dir;
    write_capture(dir / "call.pcap", packetize(encoded(3000), 160, 1, 1));  // 30 s, 300 kB
    fs::create_directory(dir / "spool");
    struct Case {
        const char *name;
        std::string tmpdir;
        rlim_t fileSize;
        std::string message;
    } cases[] = {
        {"no such directory", dir / "missing", 0,
         "standard input: cannot make a temporary copy in " + dir / "missing" + ": No such file or directory"},
        {"the disk fills", dir / "spool", 65536,
         "standard input: cannot write its temporary copy in " + dir / "spool" + ": File too large"},
    };
    for (const Case &c : cases) {
        Result r = run_piped(dir, {"streams", "-", "--json", "-"}, dir / "call.pcap", 0, c.fileSize, c.tmpdir);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
    // A file given as standard input from its start is read in place: there is no copy to make.
    const char *before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    setenv("TMPDIR", (dir / "missing").c_str(), 1);
    Result redirected = run(dir, {"streams", "-", "--json", "-"}, dir / "call.pcap");
    if (before) setenv("TMPDIR", kept.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_NE(redirected.out.find("\"packets\": 1500"), std::string::npos) << redirected.out;
}

TEST(PcapCli, ProgressOnLongCaptures) {
    TempDir dir;
    write_capture(dir / "long.pcap", packetize(encoded(3000), 160, 1, 1));  // 30 s
    const std::string shown = run_on_terminal({"decode", dir / "long.pcap", dir / "out.wav"});
    EXPECT_NE(shown.find("reading"), std::string::npos) << shown;
    EXPECT_NE(shown.find("decoding"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    EXPECT_EQ(run_on_terminal({"-q", "decode", dir / "long.pcap", dir / "out.wav"}), "");
    write_capture(dir / "short.pcap", packetize(encoded(300), 160, 1, 1));  // 3 s: no bar
    EXPECT_EQ(run_on_terminal({"decode", dir / "short.pcap", dir / "out.wav"}).find("decoding"),
              std::string::npos);
}

// The data of a report page (the JSON in its g722-data element).
std::string page_data(const std::string &page) {
    const std::string open = "id=\"g722-data\">";
    const size_t at = page.find(open);
    if (at == std::string::npos) return "";
    return page.substr(at + open.size(), page.find("</script>", at) - at - open.size());
}

// The frames of the bursts of a page: [start, length, ...] pairs expanded.
std::set<size_t> page_lost_frames(const std::string &data) {
    std::set<size_t> frames;
    const size_t from = data.find("\"bursts\":["), to = data.find("]]", from);
    const std::string bursts = data.substr(from, to - from + 1);
    const std::regex burst(R"(\[([0-9]+),([0-9]+),)");
    for (auto it = std::sregex_iterator(bursts.begin(), bursts.end(), burst); it != std::sregex_iterator(); ++it)
        for (size_t f = std::stoul((*it)[1]); f < std::stoul((*it)[1]) + std::stoul((*it)[2]); ++f)
            frames.insert(f);
    return frames;
}

TEST(PcapCli, ReportPageOfACapture) {
    TempDir dir;
    const AcceptanceCall call = acceptance_call();
    write_capture(dir / "call.pcap", call.s.packets);
    Result d = run(dir, {"decode", dir / "call.pcap", dir / "out.wav", "--jitter-buffer", "40",
                         "--report", dir / "page.html", "--plots", dir / "figs", "-q"});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::string page = slurp(dir / "page.html");
    const std::string data = page_data(page);
    ASSERT_FALSE(data.empty());
    EXPECT_NE(data.find("\"capture\":true"), std::string::npos);
    EXPECT_EQ(data.find("\"lossFree\""), std::string::npos) << "the decoded signal only";
    EXPECT_NE(data.find("\"frames\":1200,"), std::string::npos) << "12 s of 10 ms frames";

    // The shaded frames are exactly the frames of the lost and the late packets, on the
    // output's time axis (the 2 s pause, 200 frames, after packet 250).
    std::set<size_t> concealed;
    for (const std::set<size_t> *frames : {&call.lostFrames, &call.lateFrames})
        for (size_t f : *frames) concealed.insert(f < 500 ? f : f + 200);
    EXPECT_EQ(page_lost_frames(data), concealed);

    // The packet timeline: every packet once, each lost or late one inside concealed frames,
    // and the pause as silence.
    size_t kinds[3] = {};
    const std::regex event(R"(\[([0-9.]+),[0-9.]+,([012]),[0-9.]+\])");
    const size_t from = data.find("\"events\":["), to = data.find("],\"gaps\"", from);
    const std::string events = data.substr(from, to - from);
    for (auto it = std::sregex_iterator(events.begin(), events.end(), event); it != std::sregex_iterator(); ++it) {
        const int kind = std::stoi((*it)[2]);
        ++kinds[kind];
        const auto frame = static_cast<size_t>(std::stod((*it)[1]) * 100 + 1e-6);
        if (kind != 0) {
            EXPECT_TRUE(concealed.count(frame)) << "packet at frame " << frame;
        }
    }
    EXPECT_EQ(kinds[0], 475u);
    EXPECT_EQ(kinds[1], 10u);
    EXPECT_EQ(kinds[2], 15u);
    EXPECT_NE(data.find("\"gaps\":[[5.0000,2.0000]]"), std::string::npos);

    // The stream report as figures, and what is not compared.
    for (const char *row : {"<th>lost</th><td>15 (3.00 %)</td>", "<th>late at the jitter buffer</th><td>10</td>",
                            "<td>50 of 1000 frames of 10 ms given to the decoder</td>",
                            "no loss-free decode"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    EXPECT_TRUE(fs::exists(dir / "figs/waveform.svg"));
    EXPECT_TRUE(fs::exists(dir / "figs/spectrogram-decoded.png"));
    EXPECT_FALSE(fs::exists(dir / "figs/spectrogram-input.png"));

    // A pause of 1234 ticks moves the 10 ms decoder frames off the page's 10 ms grid: the
    // concealed frames 24 and 25 (ticks 1920..2079) play at ticks 3154..3313, in the page's
    // frames 39 to 41, of which the first and the last only partly.
    Scenario odd = talkspurts(10, 10, 1234);
    drop(odd, {12});
    write_capture(dir / "odd.pcap", odd.packets);
    ASSERT_EQ(run(dir, {"decode", dir / "odd.pcap", dir / "odd.wav", "--report", dir / "odd.html", "-q"}).status, 0);
    const std::string oddPage = slurp(dir / "odd.html");
    EXPECT_EQ(page_lost_frames(page_data(oddPage)), (std::set<size_t>{39, 40, 41}));
    EXPECT_NE(oddPage.find("2 of the page's 10 ms frames are only partly concealed"), std::string::npos);
}

TEST(PcapCli, ReportPagesOfEveryStreamAreNamedAsTheirFiles) {
    TempDir dir;
    write_capture(dir / "calls.pcap", three_streams());
    Result d = run(dir, {"decode", dir / "calls.pcap", dir / "out.wav", "--all", "--report",
                         dir / "page.html", "--plots", dir / "figs", "-q"});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::pair<const char *, size_t> pages[] = {{"11111111", 40}, {"22222222", 30}, {"11111111-2", 20}};
    for (const auto &[name, frames] : pages) {
        const std::string data = page_data(slurp(dir / ("page-" + std::string(name) + ".html")));
        EXPECT_NE(data.find("\"frames\":" + std::to_string(frames) + ","), std::string::npos) << name;
        EXPECT_TRUE(fs::exists(dir / ("figs-" + std::string(name) + "/waveform.svg"))) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "page.html"));
}

TEST(PcapCli, BadReportPathsFailWithOneLineAndLeaveNoFile) {
    TempDir dir;
    write_capture(dir / "call.pcap", packetize(encoded(40), 160, 1, 1));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    TempDir out;
    const Case cases[] = {
        {{"--report", out / "missing/p.html"}, 1,
         out / "missing/p.html: cannot create the report: no folder " + (out / "missing")},
        {{"--all", "--report", out / "missing/p.html"}, 1, "cannot create the report: no folder"},
        {{"--plots", dir / "call.pcap"}, 1, dir / "call.pcap: --plots needs a folder"},
        {{"--report", out / "out.wav"}, 2, "--report file is the same file as"},
        {{"--plots", out / "figs/sub"}, 1, "figs/sub: cannot create the folder"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"decode", dir / "call.pcap", out / "out.wav"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(out, args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        size_t files = 0;
        for (const auto &entry : fs::directory_iterator(fs::path(out / "")))
            files += entry.path().filename().string()[0] != '.';
        EXPECT_EQ(files, 0u) << c.args.back() << ": no output, no temporary left";
    }
}

TEST(PcapCli, OptionsOutsideTheirPlace) {
    TempDir dir;
    write_wav(dir / "x.wav", test_signal(3200));
    ASSERT_EQ(run(dir, {"encode", dir / "x.wav", dir / "x.g722"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    const Case cases[] = {
        {{"decode", dir / "x.g722", dir / "y.wav", "--ssrc", "1"},
         "--ssrc applies to a capture input (pcap or pcapng) only"},
        {{"decode", dir / "x.g722", dir / "y.wav", "--all"}, "--all applies to a capture input"},
        {{"decode", dir / "x.g722", dir / "y.wav", "--report", dir / "y.html"},
         "--report applies to a capture input"},
        {{"encode", dir / "x.wav", dir / "y.g722", "--ptime", "30"},
         "--ptime applies to a capture output (OUT.pcap) only"},
        {{"encode", dir / "x.wav", dir / "y.pcapng"}, "captures are written as pcap only"},
        {{"encode", dir / "x.wav", dir / "y.pcap", "--pt", "72"}, "clash with RTCP"},
        {{"encode", dir / "x.wav", dir / "y.pcap", "--loss", "sometimes"}, "--loss 'sometimes'"},
        {{"encode", dir / "x.wav", dir / "y.pcap", "--seed", "-1"}, "--seed: '-1'"},
        {{"encode", dir / "x.wav", dir / "y.pcap", "--ptime", "0"}, "--ptime"},
    };
    for (const Case &c : cases) {
        Result r = run(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args[3] << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "y.wav") || fs::exists(dir / "y.pcap") ||
                     fs::exists(dir / "y.g722"));
    }
}

}  // namespace
