// Writes the page of a made-up capture to the file named by argv[1]: three seconds of a tone
// in 20 ms packets with some jitter, two late and three lost packets and a silence gap, for
// the browser test of the packet timeline.
#include <cmath>
#include <cstdio>

#include "collector.h"
#include "page.h"

int main(int argc, char **argv) {
    using namespace g722report;
    if (argc != 2) return 2;
    Collector c(22);
    int16_t tone[kFrameSamples];
    const int16_t silence[kFrameSamples] = {};
    for (size_t f = 0; f < 300; ++f) {
        const bool quiet = f >= 150 && f < 180;
        const bool lost = f == 60 || f == 61 || f == 200 || f == 201 || f == 250 || f == 251;
        for (size_t i = 0; i < kFrameSamples; ++i)
            tone[i] = static_cast<int16_t>(
                std::lround(8000.0 * std::sin(static_cast<double>(f * kFrameSamples + i) * 0.2)));
        const int16_t *signal = quiet ? silence : tone;
        c.add_frame(signal, signal, lost ? silence : signal, kFrameSamples, lost);
    }
    for (int p = 0; p < 150; ++p) {
        if (p >= 75 && p < 90) continue;  // the silence gap sends nothing
        PacketEvent e;
        e.timeSeconds = 0.02 * p + 0.002 * std::sin(p * 0.7);
        e.jitterMs = 1.0 + std::fabs(std::sin(p * 0.3)) * 3.0;
        e.kind = (p == 30 || p == 100 || p == 125) ? PacketEvent::kLost
                 : (p == 40 || p == 41)            ? PacketEvent::kLate
                                                   : PacketEvent::kOnTime;
        c.add_packet(e);
    }
    c.add_silence_gap({1.5, 0.3});
    c.finish();
    PageInfo info;
    info.title = "capture.pcap: RTP stream of a tone";
    info.figures = {{"input", "capture.pcap"},
                    {"packets", "150 sent, 3 lost, 2 late"},
                    {"duration", "3.00 s"},
                    {"mode", "64 kbit/s"},
                    {"loss", "6 frames"}};
    info.histogram = {{2, 3}};
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    std::string page = render_page(c, info);
    bool ok = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
