// SPDX-License-Identifier: Apache-2.0
// Writes a capture for the browser test of a capture's page: ten seconds of 20 ms packets with
// 15 lost, 10 that arrive 50 ms late (late for a 40 ms jitter buffer) and a 2 s pause, written
// through libpcap; and, per 10 ms frame of the decoded output, 1 where it must be concealed.
//   capture_call CALL.pcap FRAMES.txt
#include <fstream>
#include <iostream>

#include "rtp_fixture.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: capture_call CALL.pcap FRAMES.txt\n";
        return 2;
    }
    const rtptest::AcceptanceCall call = rtptest::acceptance_call();
    rtptest::write_capture(argv[1], call.s.packets);
    // Decoder frames to output frames: the pause (whole frames) is played as silence.
    const size_t decoderFrames = call.s.decoderBytes.size() / 80;
    std::vector<char> frames;
    for (size_t f = 0; f < decoderFrames; ++f) {
        for (auto [at, bytes] : call.s.silences)
            if (at == f * 80) frames.insert(frames.end(), bytes / 80, '0');
        frames.push_back(call.lostFrames.count(f) || call.lateFrames.count(f) ? '1' : '0');
    }
    std::ofstream out(argv[2]);
    out.write(frames.data(), static_cast<std::streamsize>(frames.size()));
    return out.good() ? 0 : 1;
}
