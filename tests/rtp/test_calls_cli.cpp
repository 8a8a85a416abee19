// SPDX-License-Identifier: Apache-2.0
// End-to-end runs of `g722 calls` and `g722 decode --call` on captures made here: a SIP dialog
// with its media in both directions, and the same media without signalling.
#include <fcntl.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "rtp_fixture.h"
#include "sip_fixture.h"

extern char **environ;

namespace {

using rtptest::Packet;
using rtptest::TempDir;
using rtptest::endpoint;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Result run(const TempDir &dir, std::vector<std::string> args) {
    args.insert(args.begin(), G722_CLI_PROGRAM);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir / ".stdout", err = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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

// The channels of a 16-bit file, one vector each.
std::vector<std::vector<int16_t>> read_channels(const std::string &path) {
    SF_INFO info{};
    SNDFILE *sf = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(sf, nullptr) << path;
    if (!sf) return {};
    EXPECT_EQ(info.samplerate, 16000);
    std::vector<int16_t> frames(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(sf, frames.data(), static_cast<sf_count_t>(frames.size()));
    sf_close(sf);
    std::vector<std::vector<int16_t>> out(static_cast<size_t>(info.channels));
    for (size_t n = 0; n < frames.size(); ++n) out[n % out.size()].push_back(frames[n]);
    return out;
}

std::string json_text(const std::string &json, const std::string &name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\": \"([^\"]*)\""))) return "?";
    return m[1];
}

std::string json_raw(const std::string &json, const std::string &name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\": (\\[[^\\]]*\\]|[^,}]*)"))) return "?";
    return m[1];
}

constexpr int64_t kStart = 1700000000000000000;  // the INVITE
constexpr int64_t kMs = 1000000;

// Alice (10.0.0.1) calls Bob (10.0.0.2) offering G.722 as dynamic type 96, receiving on 4000;
// Bob answers at 0.9 s receiving on 6000; at 3 s Alice's re-INVITE moves her to 4002; Bob hangs
// up at 6 s. Media as stream numbers: 1 Bob->Alice:4000 (0.95..3 s), 2 Alice->Bob (1..6 s),
// 3 Bob->Alice:4002 (3.02..5.98 s); each direction loses packets.
class CallCapture : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> frames;
    bool tcp = false;  // the signalling as TCP segments, one message each

    void sip(int64_t ms, bool fromAlice, const std::string &text) {
        g722rtp::FrameSpec spec;
        spec.tcp = tcp;
        spec.source = endpoint(fromAlice ? "10.0.0.1" : "10.0.0.2", 5060);
        spec.destination = endpoint(fromAlice ? "10.0.0.2" : "10.0.0.1", 5060);
        frames.emplace_back(kStart + ms * kMs,
                            g722rtp::build_frame(spec, reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    }

    void signalling(const std::string &from = "\"Alice\" <sip:alice@example.com>") {
        using sipfixture::message;
        sipfixture::Dialog d;
        d.from = from;
        sip(0, true, message(d, "INVITE sip:bob@example.org SIP/2.0", 1, "INVITE",
                             sipfixture::sdp("10.0.0.1", 4000), false));
        sip(5, false, message(d, "SIP/2.0 180 Ringing", 1, "INVITE"));
        sip(900, false, message(d, "SIP/2.0 200 OK", 1, "INVITE", sipfixture::sdp("10.0.0.2", 6000)));
        sip(910, true, message(d, "ACK sip:bob@example.org SIP/2.0", 1, "ACK"));
        sip(950, true, "INVITE sip:bob@example.org SIP/2.0\r\nFrom: <sip:alice@exa");  // cut
        sip(3000, true, message(d, "INVITE sip:bob@example.org SIP/2.0", 2, "INVITE",
                                sipfixture::sdp("10.0.0.1", 4002)));
        sip(3010, false, message(d, "SIP/2.0 200 OK", 2, "INVITE", sipfixture::sdp("10.0.0.2", 6000)));
        sip(3015, true, message(d, "ACK sip:bob@example.org SIP/2.0", 2, "ACK"));
        sip(6000, false, message(d, "BYE sip:alice@pc33.example.com SIP/2.0", 1, "BYE", {}, true, true));
        sip(6010, true, message(d, "SIP/2.0 200 OK", 1, "BYE", {}, true, true));
    }

    // `count` 20 ms packets from `ms` on, every `lossEvery`th one and those in `drop` left out.
    void media(const std::string &from, uint16_t fromPort, const std::string &to, uint16_t toPort,
               uint32_t ssrc, int64_t ms, size_t count, size_t lossEvery, unsigned seed,
               const std::set<size_t> &drop = {}) {
        std::vector<Packet> packets = rtptest::packetize(rtptest::encoded(2 * count, seed), 160,
                                                         static_cast<uint16_t>(seed * 1000), seed * 77777);
        for (size_t k = 0; k < packets.size(); ++k) {
            if (k % lossEvery == lossEvery - 1 || drop.count(k)) continue;
            Packet &p = packets[k];
            p.ssrc = ssrc;
            p.payloadType = 96;
            p.source = endpoint(from, fromPort);
            p.destination = endpoint(to, toPort);
            p.arrivalNs = kStart + ms * kMs + static_cast<int64_t>(k) * 20 * kMs +
                          static_cast<int64_t>((k * 7919) % 5) * kMs;  // up to 4 ms jitter
            frames.emplace_back(p.arrivalNs, rtptest::frame_of(p));
        }
    }

    void all_media(bool third = true) {
        media("10.0.0.2", 6000, "10.0.0.1", 4000, 0xB0B00001, 950, 100, 9, 1);
        media("10.0.0.1", 4000, "10.0.0.2", 6000, 0xA11CE000, 1000, 250, 13, 2);
        if (third) media("10.0.0.2", 6000, "10.0.0.1", 4002, 0xB0B00002, 3020, 148, 11, 3);
    }

    std::string write(const std::string &name) {
        std::stable_sort(frames.begin(), frames.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const std::string path = dir / name;
        g722rtp::CaptureWriter writer(path, g722rtp::kLinkEthernet, true);
        for (const auto &[time, frame] : frames) writer.write(time, frame);
        writer.close();
        return path;
    }

    // The single-stream decode of stream `number`.
    std::vector<int16_t> stream_decode(const std::string &capture, int number) {
        const std::string out = dir / ("stream" + std::to_string(number) + ".wav");
        const Result r = run(dir, {"decode", capture, out, "--stream", std::to_string(number), "--pt", "96"});
        EXPECT_EQ(r.status, 0) << r.err;
        auto channels = read_channels(out);
        return channels.empty() ? std::vector<int16_t>{} : channels[0];
    }
};

TEST_F(CallCapture, SignalledCallHasTwoLegsTimesAndParties) {
    signalling();
    all_media();
    const std::string capture = write("call.pcap");
    const Result r = run(dir, {"calls", capture, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_raw(r.out, "number"), "1");
    EXPECT_EQ(r.out.find("\"number\": 2"), std::string::npos) << r.out;  // one call
    EXPECT_EQ(json_raw(r.out, "signalled"), "true");
    EXPECT_EQ(json_text(r.out, "call_id"), "a84b4c76e66710@pc33.example.com");
    EXPECT_NE(r.out.find(R"("from": "\"Alice\" <sip:alice@example.com>")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("to": "<sip:bob@example.org>")"), std::string::npos) << r.out;
    EXPECT_EQ(json_raw(r.out, "start_ns"), std::to_string(kStart));
    EXPECT_EQ(json_raw(r.out, "answer_s"), "0.900");
    EXPECT_EQ(json_raw(r.out, "duration_s"), "6.000");
    EXPECT_EQ(json_raw(r.out, "ended"), "true");
    EXPECT_EQ(json_raw(r.out, "malformed"), "1");  // the cut INVITE, skipped
    EXPECT_NE(r.out.find("\"kind\": \"re-INVITE\""), std::string::npos) << r.out;
    // The legs, named by who receives them: Bob's two streams (before and after the move) to
    // Alice, hers to him, with their losses.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"to_caller\": \\{\"streams\": \\[([^\\]]*)\\], \"packets\": ([0-9]+), \"expected\": ([0-9]+), \"lost\": ([0-9]+)")));
    EXPECT_EQ(m[1], "1, 3");
    EXPECT_EQ(std::stol(m[2]), (100 - 11) + (148 - 13));
    EXPECT_EQ(std::stol(m[4]), 11 + 13);
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"to_callee\": \\{\"streams\": \\[([^\\]]*)\\], \"packets\": ([0-9]+)")));
    EXPECT_EQ(m[1], "2");
    EXPECT_EQ(std::stol(m[2]), 250 - 19);
    // The text line: the Call-ID, the parties, both legs.
    const Result text = run(dir, {"calls", capture});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("a84b4c76e66710@pc33.example.com"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("to caller: 224 pkts"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("to callee: 231 pkts"), std::string::npos) << text.out;
}

// The same dialog over TCP gives the same call. A segment holding the 180 and the start of a
// 183 (its rest in the next segment) reads the 180 and counts the 183 as split; the RTP streams
// are those of the UDP capture.
TEST_F(CallCapture, SignallingOverTcpGivesTheSameCall) {
    signalling();
    all_media();
    const std::string udpCapture = write("udp.pcap");
    const Result udp = run(dir, {"calls", udpCapture, "--json", "-"});
    ASSERT_EQ(udp.status, 0) << udp.err;
    frames.clear();
    tcp = true;
    signalling();
    sipfixture::Dialog d;
    const std::string progress = sipfixture::message(d, "SIP/2.0 183 Session Progress", 1, "INVITE");
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [](const auto &f) { return f.first == kStart + 5 * kMs; }),
                 frames.end());  // the 180, sent again below with the 183 behind it
    sip(5, false, sipfixture::message(d, "SIP/2.0 180 Ringing", 1, "INVITE") + progress.substr(0, 40));
    sip(6, false, progress.substr(40));
    all_media();
    const std::string tcpCapture = write("tcp.pcap");
    const Result r = run(dir, {"calls", tcpCapture, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t calls = r.out.find("\"calls\": ["), udpCalls = udp.out.find("\"calls\": [");
    ASSERT_NE(calls, std::string::npos);
    ASSERT_NE(udpCalls, std::string::npos);
    EXPECT_EQ(r.out.substr(calls), udp.out.substr(udpCalls));
    EXPECT_EQ(json_raw(r.out, "signalled"), "true");
    EXPECT_EQ(json_raw(r.out, "malformed"), "1");  // the cut INVITE, first in its segment
    EXPECT_NE(r.err.find("skipped 1 SIP messages split over TCP segments"), std::string::npos) << r.err;
    EXPECT_EQ(udp.err.find("split over TCP"), std::string::npos) << udp.err;
    // The streams are read from UDP alone, as before.
    const Result streams = run(dir, {"streams", tcpCapture}), udpStreams = run(dir, {"streams", udpCapture});
    ASSERT_EQ(streams.status, 0) << streams.err;
    EXPECT_EQ(streams.out.substr(streams.out.find('\n')), udpStreams.out.substr(udpStreams.out.find('\n')));
}

TEST_F(CallCapture, StereoChannelsAreTheLegsDecodesAtTheirOffsets) {
    signalling();
    all_media();
    const std::string capture = write("call.pcap");
    const std::string out = dir / "both.wav";
    const Result r = run(dir, {"decode", capture, out, "--call", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto channels = read_channels(out);
    ASSERT_EQ(channels.size(), 2u);
    // The axis starts at the first packet (stream 1, 0.95 s); 16 samples a millisecond.
    const std::vector<std::pair<int, size_t>> left = {{1, 0}, {3, (3020 - 950) * 16}};
    const std::vector<std::pair<int, size_t>> right = {{2, (1000 - 950) * 16}};
    std::vector<int16_t> expected[2];
    for (int side = 0; side < 2; ++side)
        for (const auto &[number, offset] : side == 0 ? left : right) {
            const std::vector<int16_t> one = stream_decode(capture, number);
            ASSERT_FALSE(one.empty());
            if (expected[side].size() < offset + one.size()) expected[side].resize(offset + one.size());
            std::copy(one.begin(), one.end(), expected[side].begin() + static_cast<long>(offset));
        }
    const size_t length = std::max(expected[0].size(), expected[1].size());
    for (auto &e : expected) e.resize(length);
    EXPECT_EQ(channels[0].size(), length);
    EXPECT_TRUE(channels[0] == expected[0]) << "left: what the caller received";
    EXPECT_TRUE(channels[1] == expected[1]) << "right: what the callee received";

    // --split: the same channels as two mono files.
    const Result split = run(dir, {"decode", capture, dir / "call.wav", "--call", "1", "--split"});
    ASSERT_EQ(split.status, 0) << split.err;
    const auto caller = read_channels(dir / "call-caller.wav"), callee = read_channels(dir / "call-callee.wav");
    ASSERT_EQ(caller.size(), 1u);
    ASSERT_EQ(callee.size(), 1u);
    EXPECT_TRUE(caller[0] == channels[0]);
    EXPECT_TRUE(callee[0] == channels[1]);
}

TEST_F(CallCapture, MediaOnlyPairsByReversedAddresses) {
    all_media(false);
    const std::string capture = write("media.pcap");
    const Result r = run(dir, {"calls", capture, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\"number\": 2"), std::string::npos) << r.out;  // one call
    EXPECT_EQ(json_raw(r.out, "signalled"), "false");
    EXPECT_EQ(json_raw(r.out, "call_id"), "null");
    std::smatch caller, callee;
    ASSERT_TRUE(std::regex_search(r.out, caller, std::regex("\"to_caller\": \\{\"streams\": \\[([^\\]]*)\\]")));
    ASSERT_TRUE(std::regex_search(r.out, callee, std::regex("\"to_callee\": \\{\"streams\": \\[([^\\]]*)\\]")));
    EXPECT_EQ(std::set<std::string>({caller[1], callee[1]}), std::set<std::string>({"1", "2"}));
    const Result text = run(dir, {"calls", capture});
    EXPECT_NE(text.out.find("no signalling"), std::string::npos) << text.out;

    // No description maps the dynamic type 96 here: each leg is decoded as its own type, as
    // --pt 96 would; --pt 9 leaves them silent, and says so.
    ASSERT_EQ(run(dir, {"decode", capture, dir / "own.wav", "--call", "1"}).status, 0);
    ASSERT_EQ(run(dir, {"decode", capture, dir / "given.wav", "--call", "1", "--pt", "96"}).status, 0);
    const auto own = read_channels(dir / "own.wav");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_TRUE(own == read_channels(dir / "given.wav"));
    EXPECT_GT(own[0].size(), 16000u * 4);
    const Result nine = run(dir, {"decode", capture, dir / "nine.wav", "--call", "1", "--pt", "9"});
    EXPECT_EQ(nine.status, 0);
    EXPECT_NE(nine.err.find("carries payload type 96, not 9: silent"), std::string::npos) << nine.err;
}

TEST_F(CallCapture, ControlBytesOfTheSignallingReachNoTerminal) {
    signalling("\"Al\x1b]0;owned\x07ice\" <sip:alice@example.com>");
    all_media();
    const std::string capture = write("call.pcap");
    const Result r = run(dir, {"calls", capture});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"Al?]0;owned?ice\""), std::string::npos) << r.out;
    const Result json = run(dir, {"calls", capture, "--json", "-"});
    EXPECT_NE(json.out.find(R"(Al\u001b]0;owned\u0007ice)"), std::string::npos) << json.out;
}

TEST_F(CallCapture, PageOfACallHasBothLegsTheSignallingAndThePlayer) {
    signalling("\"<img src=x onerror=alert(1)>\" <sip:alice@example.com>");
    all_media();
    const std::string capture = write("call.pcap");
    const Result r = run(dir, {"decode", capture, dir / "both.wav", "--call", "1", "--report", dir / "page.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = slurp(dir / "page.html");
    EXPECT_EQ(page.find("<img"), std::string::npos);  // the party's name is text, not markup
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    for (const char *mark : {">INVITE<", ">answer<", ">re-INVITE<", ">BYE<"})
        EXPECT_NE(page.find(mark), std::string::npos) << mark;
    EXPECT_NE(page.find("data-side=\"caller\""), std::string::npos);
    EXPECT_NE(page.find("data-side=\"callee\""), std::string::npos);
    // Every lost packet of both legs is marked (11 + 13 to the caller, 19 to the callee).
    size_t lost = 0;
    for (size_t at = page.find("class=\"lost\""); at != std::string::npos; at = page.find("class=\"lost\"", at + 1)) ++lost;
    EXPECT_EQ(lost, 11u + 13u + 19u);
    EXPECT_NE(page.find("<audio controls preload=\"none\" src=\"both.wav\">"), std::string::npos);
    // With --split, a player per side.
    ASSERT_EQ(run(dir, {"decode", capture, dir / "s.wav", "--call", "1", "--split", "--report", dir / "split.html"}).status, 0);
    const std::string split = slurp(dir / "split.html");
    EXPECT_NE(split.find("src=\"s-caller.wav\""), std::string::npos);
    EXPECT_NE(split.find("src=\"s-callee.wav\""), std::string::npos);
}

// A 40 s call: one leg loses a packet at 5 s and a burst of six at 35 s, the other nothing. The
// page keeps a clip around the late burst, ranked first, and one around the early one; the
// other leg has none.
TEST_F(CallCapture, PageHasClipsAroundEachLegsWorstBurstsAnywhere) {
    media("10.0.0.2", 6000, "10.0.0.1", 4000, 0xB0B00001, 0, 2000, SIZE_MAX, 1,
          {250, 1750, 1751, 1752, 1753, 1754, 1755});
    media("10.0.0.1", 4000, "10.0.0.2", 6000, 0xA11CE000, 0, 2000, SIZE_MAX, 2);
    const std::string capture = write("long.pcap");
    const Result r = run(dir, {"decode", capture, dir / "long.wav", "--call", "1", "--report", dir / "long.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = slurp(dir / "long.html");
    std::vector<std::pair<std::string, double>> clips;  // (rank, burst start) of the lossy leg
    std::string side;
    for (size_t at = page.find("<tr class=\"clip\""); at != std::string::npos;
         at = page.find("<tr class=\"clip\"", at + 1)) {
        std::smatch m;
        const std::string head = page.substr(at, 160);
        ASSERT_TRUE(std::regex_search(head, m, std::regex("data-side=\"(caller|callee)\" data-burst-s=\"([0-9.]+)\" "
                                                          "data-clip-s=\"([0-9.]+)\"><td>([0-9]+)</td>")))
            << head;
        if (side.empty()) side = m[1];
        EXPECT_EQ(m[1], side) << "the other leg lost nothing";
        const double burst = std::stod(m[2]), clip = std::stod(m[3]);
        EXPECT_LE(clip, burst);
        EXPECT_GE(clip, burst - 1.6);  // a clip of a few seconds around its burst
        const size_t data = page.find("base64,", at), end = page.find('"', data);
        ASSERT_NE(end, std::string::npos);
        EXPECT_GT(end - data, 3u * 16000u * 2u * 4u / 3u) << "at least 3 s of 16-bit audio";
        clips.emplace_back(m[4], burst);
    }
    ASSERT_EQ(clips.size(), 2u) << page.substr(page.find("Worst bursts"), 2000);
    EXPECT_EQ(clips[0].first, "1");
    EXPECT_NEAR(clips[0].second, 35.0, 0.05);  // after the first 30 s, and the most audible
    EXPECT_NEAR(clips[1].second, 5.0, 0.05);
}

TEST_F(CallCapture, CallOptionsOutsideTheirPlace) {
    signalling();
    all_media();
    const std::string capture = write("call.pcap");
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"decode", capture, dir / "x.wav", "--call", "2"}, 2, "has 1 call"},
        {{"decode", capture, dir / "x.wav", "--split"}, 2, "--split applies with --call only"},
        {{"decode", capture, dir / "x.wav", "--call", "1", "--stream", "1"}, 2, "no --ssrc, --stream"},
        {{"decode", capture, dir / "x.wav", "--call", "1", "--rate", "8000"}, 2, "16 kHz WAV"},
        {{"decode", capture, dir / "x.flac", "--call", "1"}, 2, "WAV files"},
        {{"decode", capture, "-", "--call", "1"}, 2, "name OUT"},
        {{"decode", capture, capture, "--call", "1"}, 2, "same file"},
        {{"decode", capture, dir / "x.wav", "--call", "1", "--report", dir / "x.wav"}, 2, "name the page .html"},
        {{"decode", capture, dir / "x.wav", "--call", "1", "--json", "-"}, 2, "g722 calls --json"},
    };
    for (const auto &c : cases) {
        const Result r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

}  // namespace
