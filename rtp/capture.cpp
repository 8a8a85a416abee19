// SPDX-License-Identifier: Apache-2.0
#include "capture.h"

#include "net_packet.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace g722rtp {

bool looks_like_capture(const uint8_t *head, size_t size) {
    if (size < 4) return false;
    const uint32_t be = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                        static_cast<uint32_t>(head[2]) << 8 | head[3];
    switch (be) {
        case 0xA1B2C3D4: case 0xD4C3B2A1:  // pcap, microseconds
        case 0xA1B23C4D: case 0x4D3CB2A1:  // pcap, nanoseconds
        case 0x0A0D0D0A:                   // pcapng section header block
            return true;
        default: return false;
    }
}

bool is_capture_file(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    uint8_t head[4];
    bool capture = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, 4) == 4 &&
                   looks_like_capture(head, 4);
    ::close(fd);
    return capture;
}

CaptureReader::CaptureReader(const std::string &path) : path_(path) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_ = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_NANO,
                                                    error);
    if (!pcap_) throw std::runtime_error(path + ": not a readable capture: " + error);
    linkType_ = pcap_datalink(pcap_);
    if (linkType_ == DLT_RAW) linkType_ = kLinkRaw;  // the platform's DLT for LINKTYPE_RAW
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
}

CaptureReader::~CaptureReader() {
    if (pcap_) pcap_close(pcap_);
}

bool CaptureReader::next(CaptureRecord *record) {
    if (!pcap_) return false;
    struct pcap_pkthdr *header = nullptr;
    const u_char *data = nullptr;
    const int status = pcap_next_ex(pcap_, &header, &data);
    if (status == 1) {
        record->timeNs = static_cast<int64_t>(header->ts.tv_sec) * 1000000000 +
                         static_cast<int64_t>(header->ts.tv_usec);  // nanoseconds, as opened
        record->data = data;
        record->captured = header->caplen;
        record->length = header->len;
        return true;
    }
    if (status == PCAP_ERROR) {
        truncated_ = true;
        problem_ = pcap_geterr(pcap_);
    }
    return false;
}

uint64_t CaptureReader::position() const {
    if (!pcap_) return 0;
    std::FILE *file = pcap_file(pcap_);
    if (!file) return 0;
    long at = std::ftell(file);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

CaptureWriter::CaptureWriter(int fd, int linkType, bool nanosecond) : name_("capture") {
    int copy = dup(fd);
    if (copy < 0) throw std::runtime_error(std::string("capture: ") + std::strerror(errno));
    std::FILE *file = fdopen(copy, "wb");
    if (!file) {
        ::close(copy);
        throw std::runtime_error(std::string("capture: ") + std::strerror(errno));
    }
    open(file, linkType, nanosecond);
}

CaptureWriter::CaptureWriter(const std::string &path, int linkType, bool nanosecond)
    : name_(path) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error(path + ": cannot create the file: " + std::strerror(errno));
    open(file, linkType, nanosecond);
}

void CaptureWriter::open(std::FILE *file, int linkType, bool nanosecond) {
    nanosecond_ = nanosecond;
    pcap_ = pcap_open_dead_with_tstamp_precision(
        linkType == kLinkRaw ? DLT_RAW : linkType, 262144, nanosecond ? PCAP_TSTAMP_PRECISION_NANO : PCAP_TSTAMP_PRECISION_MICRO);
    if (pcap_) dumper_ = pcap_dump_fopen(pcap_, file);
    if (!dumper_) {
        std::string why = pcap_ ? pcap_geterr(pcap_) : "out of memory";
        std::fclose(file);
        if (pcap_) pcap_close(pcap_);
        pcap_ = nullptr;
        throw std::runtime_error(name_ + ": cannot write a capture: " + why);
    }
}

CaptureWriter::~CaptureWriter() {
    if (dumper_) pcap_dump_close(dumper_);
    if (pcap_) pcap_close(pcap_);
}

void CaptureWriter::write(int64_t timeNs, const uint8_t *frame, size_t size) {
    struct pcap_pkthdr header {};
    header.ts.tv_sec = static_cast<time_t>(timeNs / 1000000000);
    const int64_t fraction = timeNs % 1000000000;
    header.ts.tv_usec = static_cast<suseconds_t>(nanosecond_ ? fraction : fraction / 1000);
    header.caplen = header.len = static_cast<bpf_u_int32>(size);
    pcap_dump(reinterpret_cast<u_char *>(dumper_), &header, frame);
}

void CaptureWriter::close() {
    if (!dumper_) return;
    const bool failed = pcap_dump_flush(dumper_) != 0 || std::ferror(pcap_dump_file(dumper_));
    const int savedErrno = errno;
    pcap_dump_close(dumper_);
    dumper_ = nullptr;
    pcap_close(pcap_);
    pcap_ = nullptr;
    if (failed)
        throw std::runtime_error(name_ + ": write failed: " + std::strerror(savedErrno));
}

}  // namespace g722rtp
