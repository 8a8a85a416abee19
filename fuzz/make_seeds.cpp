// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus: make_seeds OUTDIR creates OUTDIR/decoder, OUTDIR/encoder,
// OUTDIR/loss_pattern, OUTDIR/sip and OUTDIR/rtp, and checks that every decoder and encoder seed
// passes the harness.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "seeds.h"
#include "sip_seeds.h"

namespace fs = std::filesystem;

namespace {

// Capture files for fuzz_rtp's capture case (selector byte 3): RTP over Ethernet/IPv4/UDP in
// pcap and in pcapng with several interfaces, clock resolutions and offsets.
class Bytes {
public:
    explicit Bytes(bool bigEndian = false) : big_(bigEndian) {}
    void u8(uint8_t v) { b_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void be16(uint16_t v) { u8(static_cast<uint8_t>(v >> 8)), u8(static_cast<uint8_t>(v)); }
    void be32(uint32_t v) { be16(static_cast<uint16_t>(v >> 16)), be16(static_cast<uint16_t>(v)); }
    void append(const std::vector<uint8_t> &v) { b_.insert(b_.end(), v.begin(), v.end()); }
    std::vector<uint8_t> &bytes() { return b_; }

private:
    void put(uint64_t v, int n) {
        for (int k = 0; k < n; ++k) u8(static_cast<uint8_t>(v >> (8 * (big_ ? n - 1 - k : k))));
    }
    bool big_;
    std::vector<uint8_t> b_;
};

std::vector<uint8_t> rtp_frame(uint16_t seq, uint32_t ts, bool cooked) {
    Bytes f;
    if (cooked) {
        f.be16(0), f.be16(1), f.be16(6);
        for (int k = 0; k < 8; ++k) f.u8(0);
        f.be16(0x0800);
    } else {
        for (int k = 0; k < 12; ++k) f.u8(static_cast<uint8_t>(k));
        f.be16(0x0800);
    }
    const uint16_t udpLength = 8 + 12 + 160;
    f.u8(0x45), f.u8(0), f.be16(20 + udpLength), f.be16(seq), f.be16(0), f.u8(64), f.u8(17), f.be16(0);
    f.be32(0xC0000201), f.be32(0xC0000202);
    f.be16(40000), f.be16(40002), f.be16(udpLength), f.be16(0);
    f.u8(0x80), f.u8(9), f.be16(seq), f.be32(ts), f.be32(0x1234ABCD);
    for (int k = 0; k < 160; ++k) f.u8(static_cast<uint8_t>(0x55 + k));
    return f.bytes();
}

// fuzz_rtp's frame case (selector byte 1, Ethernet): a SIP message in one TCP segment over IPv4.
std::vector<uint8_t> tcp_sip_frame() {
    const std::string sip = "OPTIONS sip:bob@example.org SIP/2.0\r\nCall-ID: a@b\r\n"
                            "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    Bytes f;
    f.u8(1), f.u8(0);
    for (int k = 0; k < 12; ++k) f.u8(static_cast<uint8_t>(k));
    f.be16(0x0800);
    f.u8(0x45), f.u8(0), f.be16(static_cast<uint16_t>(20 + 20 + sip.size())), f.be16(1), f.be16(0x4000);
    f.u8(64), f.u8(6), f.be16(0);
    f.be32(0xC0000201), f.be32(0xC0000202);
    f.be16(5060), f.be16(40000), f.be32(1), f.be32(1), f.be16(0x5018), f.be16(0xFFFF), f.be16(0), f.be16(0);
    for (char c : sip) f.u8(static_cast<uint8_t>(c));
    return f.bytes();
}

std::vector<g722fuzz::Seed> rtp_capture_seeds() {
    std::vector<g722fuzz::Seed> seeds;
    seeds.push_back({"frame-tcp-sip", tcp_sip_frame()});
    {
        Bytes p;
        p.u8(3);
        p.u32(0xA1B23C4D), p.u16(2), p.u16(4), p.u32(0), p.u32(0), p.u32(65535), p.u32(1);
        for (uint16_t k = 0; k < 4; ++k) {
            const std::vector<uint8_t> frame = rtp_frame(k, 160u * k, false);
            p.u32(1700000000), p.u32(20000000u * k), p.u32(uint32_t(frame.size())), p.u32(uint32_t(frame.size()));
            p.append(frame);
        }
        seeds.push_back({"capture-pcap-ns", p.bytes()});
    }
    for (bool big : {false, true}) {
        Bytes p(big);
        p.u8(3);
        p.be32(0x0A0D0D0A), p.u32(28), p.u32(0x1A2B3C4D), p.u16(1), p.u16(0), p.u32(~0u), p.u32(~0u), p.u32(28);
        // Ethernet in microseconds; cooked in 2^-20 s with an offset; cooked in nanoseconds.
        p.u32(1), p.u32(24), p.u16(1), p.u16(0), p.u32(0), p.u32(0), p.u32(24);
        p.u32(1), p.u32(44), p.u16(113), p.u16(0), p.u32(0), p.u16(9), p.u16(1), p.u8(0x80 | 20),
            p.u8(0), p.u8(0), p.u8(0), p.u16(14), p.u16(8), p.u32(1700000000), p.u32(0), p.u32(0), p.u32(44);
        p.u32(1), p.u32(32), p.u16(113), p.u16(0), p.u32(0), p.u16(9), p.u16(1), p.u8(9), p.u8(0),
            p.u8(0), p.u8(0), p.u32(0), p.u32(32);
        for (uint16_t k = 0; k < 6; ++k) {
            const uint32_t id = k % 3;
            const std::vector<uint8_t> frame = rtp_frame(k, 160u * k, id != 0);
            const uint64_t units = id == 0 ? 1700000000000000ull + 20000ull * k
                                 : id == 1 ? (uint64_t{20} * k << 20) / 1000
                                           : 1700000000000000000ull + 20000000ull * k;
            const uint32_t padded = static_cast<uint32_t>((frame.size() + 3) / 4 * 4);
            p.u32(6), p.u32(32 + padded), p.u32(id), p.u32(static_cast<uint32_t>(units >> 32)),
                p.u32(static_cast<uint32_t>(units)), p.u32(uint32_t(frame.size())), p.u32(uint32_t(frame.size()));
            p.append(frame);
            for (size_t pad = frame.size(); pad < padded; ++pad) p.u8(0);
            p.u32(32 + padded);
        }
        seeds.push_back({big ? "capture-pcapng-be" : "capture-pcapng-le", p.bytes()});
    }
    return seeds;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    int failures = 0;
    auto write = [&](const char *sub, const std::vector<g722fuzz::Seed> &seeds, auto check) {
        fs::create_directories(out / sub);
        for (const auto &seed : seeds) {
            const fs::path path = out / sub / seed.name;
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char *>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
            if (!file) {
                std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
                std::exit(1);
            }
            if (const std::string failure = check(seed.bytes); !failure.empty()) {
                std::fprintf(stderr, "make_seeds: seed %s fails: %s\n", path.c_str(), failure.c_str());
                ++failures;
            }
        }
    };
    auto none = [](const std::vector<uint8_t> &) { return std::string(); };
    write("decoder", g722fuzz::decoder_seeds(),
          [](const std::vector<uint8_t> &b) { return g722fuzz::run_decoder_case(b.data(), b.size()); });
    write("encoder", g722fuzz::encoder_seeds(),
          [](const std::vector<uint8_t> &b) { return g722fuzz::run_encoder_case(b.data(), b.size()); });
    write("loss_pattern", g722fuzz::loss_pattern_seeds(), none);
    write("sip", g722fuzz::sip_seeds(), none);
    write("rtp", rtp_capture_seeds(), none);
    return failures == 0 ? 0 : 1;
}
