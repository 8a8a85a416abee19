// SPDX-License-Identifier: Apache-2.0
#include "capture.h"

#include "net_packet.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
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
    // Looked at before opening: opening a FIFO to peek would take its writer's one reader.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[4];
    bool capture = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, 4) == 4 &&
                   looks_like_capture(head, 4);
    ::close(fd);
    return capture;
}

bool has_capture_name(const std::string &path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "pcap" || ext == "pcapng";
}

bool capture_time_ns(uint64_t units, uint64_t unitsPerSecond, int64_t offsetSeconds,
                     int64_t *out) {
    using Wide = __int128;
    const Wide seconds = static_cast<Wide>(units / unitsPerSecond) + offsetSeconds;
    const Wide fraction = static_cast<Wide>(units % unitsPerSecond) * 1000000000 /
                          static_cast<Wide>(unitsPerSecond);
    const Wide ns = seconds * 1000000000 + fraction;
    if (ns > kMaxTimeNs || ns < -kMaxTimeNs) return false;
    *out = static_cast<int64_t>(ns);
    return true;
}

namespace {

constexpr uint32_t kPcapngSection = 0x0A0D0D0A, kPcapngInterface = 1, kPcapngOldPacket = 2,
                   kPcapngSimplePacket = 3, kPcapngEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr size_t kReadChunk = 65536;

uint32_t load_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

CaptureReader::CaptureReader(const std::string &path) : path_(path) {
    if (path == "-") {
        fd_ = 0;
        path_ = "standard input";
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
        ownFd_ = true;
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    try {
        start();
    } catch (...) {
        if (ownFd_) ::close(fd_);
        throw;
    }
}

CaptureReader::CaptureReader(int fd, const std::string &name) : path_(name), fd_(fd), readAt_(0) {
    struct stat st {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    start();
}

CaptureReader::CaptureReader(const uint8_t *data, size_t size, const std::string &name)
    : path_(name), memory_(data), memorySize_(size), size_(size) {
    start();
}

CaptureReader::~CaptureReader() {
    if (ownFd_) ::close(fd_);
}

bool CaptureReader::fill(size_t bytes) {
    if (end_ - at_ >= bytes) return true;
    if (memory_) {
        // The whole input is the buffer.
        if (buffer_.empty() && memorySize_ > 0) {
            buffer_.assign(memory_, memory_ + memorySize_);
            end_ = memorySize_;
        }
        return end_ - at_ >= bytes;
    }
    if (at_ > 0) {
        std::copy(buffer_.begin() + static_cast<long>(at_), buffer_.begin() + static_cast<long>(end_),
                  buffer_.begin());
        end_ -= at_;
        at_ = 0;
    }
    if (buffer_.size() < bytes + kReadChunk) buffer_.resize(bytes + kReadChunk);
    while (end_ < bytes && !eof_) {
        const ssize_t n = readAt_ >= 0 ? ::pread(fd_, buffer_.data() + end_, buffer_.size() - end_, readAt_)
                                       : ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            if (readAt_ >= 0) readAt_ += n;
        } else if (n == 0) {
            eof_ = true;
        } else if (errno != EINTR) {
            throw std::runtime_error(path_ + ": read failed: " + std::strerror(errno));
        }
    }
    return end_ >= bytes;
}

uint32_t CaptureReader::u32(const uint8_t *p) const {
    const uint32_t be = load_be32(p);
    return bigEndian_ ? be : __builtin_bswap32(be);
}

uint16_t CaptureReader::u16(const uint8_t *p) const {
    return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

bool CaptureReader::broken(const std::string &why) {
    truncated_ = true;
    problem_ = why;
    at_ = end_;
    eof_ = true;
    return false;
}

void CaptureReader::start() {
    if (!fill(4) || !looks_like_capture(buffer_.data() + at_, 4))
        throw std::runtime_error(path_ + ": not a readable capture: not a pcap or pcapng file");
    const uint32_t magic = load_be32(buffer_.data() + at_);
    if (magic == kPcapngSection) {
        pcapng_ = true;
        if (!fill(12))
            throw std::runtime_error(path_ + ": not a readable capture: the section header is cut short");
        const uint32_t order = load_be32(buffer_.data() + at_ + 8);
        if (order != kByteOrderMagic && order != __builtin_bswap32(kByteOrderMagic))
            throw std::runtime_error(path_ + ": not a readable capture: bad pcapng byte-order magic");
        // The first record's read validates the section header itself.
        bigEndian_ = order == kByteOrderMagic;
        CaptureRecord probe;
        // Read blocks up to the first interface so that link_type() is known.
        while (interfaces_.empty() && !truncated_) {
            if (!fill(8)) break;
            const uint8_t *head = buffer_.data() + at_;
            const uint32_t type = u32(head);
            if (type != kPcapngSection && type != kPcapngInterface) break;
            if (!next_pcapng(&probe)) break;
        }
        if (truncated_ && interfaces_.empty())
            throw std::runtime_error(path_ + ": not a readable capture: " + problem_);
        linkType_ = interfaces_.empty() ? 0 : interfaces_[0].linkType;
        return;
    }
    if (!fill(24))
        throw std::runtime_error(path_ + ": not a readable capture: the file header is cut short");
    const uint8_t *h = buffer_.data() + at_;
    bigEndian_ = magic == 0xA1B2C3D4 || magic == 0xA1B23C4D;
    nanosecond_ = magic == 0xA1B23C4D || magic == 0x4D3CB2A1;
    const uint16_t major = u16(h + 4), minor = u16(h + 6);
    if (major != 2)
        throw std::runtime_error(path_ + ": not a readable capture: pcap version " +
                                 std::to_string(major) + "." + std::to_string(minor));
    snaplen_ = u32(h + 16);
    linkType_ = static_cast<int>(u32(h + 20) & 0x0FFFFFFF);  // the top bits tell of an FCS
    linkTypes_.push_back(linkType_);
    take(24);
}

bool CaptureReader::next(CaptureRecord *record) {
    for (;;) {
        const bool got = pcapng_ ? next_pcapng(record) : next_pcap(record);
        if (!got) return false;
        if (record->data) return true;
    }
}

// One pcap record; record->data stays null for a record that is skipped.
bool CaptureReader::next_pcap(CaptureRecord *record) {
    record->data = nullptr;
    if (!fill(16)) {
        if (end_ > at_)
            return broken("truncated record header: " + std::to_string(end_ - at_) + " of 16 bytes");
        return false;
    }
    const uint8_t *h = buffer_.data() + at_;
    const uint32_t seconds = u32(h), fraction = u32(h + 4), captured = u32(h + 8), length = u32(h + 12);
    // As libpcap: up to the snapshot length or 256 KiB, whichever is more (16 MiB at most).
    const uint32_t most = std::min(std::max(snaplen_, kMaxRecordBytes), kMaxBlockBytes);
    if (captured > most)
        return broken("record of " + std::to_string(captured) + " captured bytes, more than " +
                      std::to_string(most));
    if (!fill(16 + size_t{captured}))
        return broken("truncated record: " + std::to_string(end_ - at_ - 16) + " of " +
                      std::to_string(captured) + " bytes");
    take(16);
    int64_t time = 0;
    if (!capture_time_ns(uint64_t{seconds} * (nanosecond_ ? 1000000000u : 1000000u) + fraction,
                         nanosecond_ ? 1000000000u : 1000000u, 0, &time)) {
        ++badTimes_;
        take(captured);
        return true;
    }
    record->timeNs = time;
    record->linkType = linkType_;
    record->data = buffer_.data() + at_;
    record->offset = consumed_;
    record->captured = captured;
    record->length = length;
    take(captured);
    return true;
}

bool CaptureReader::section_header(const uint8_t *block, uint32_t length) {
    if (length < 28) return broken("section header block of " + std::to_string(length) + " bytes");
    const uint32_t order = load_be32(block + 8);
    if (order != kByteOrderMagic && order != __builtin_bswap32(kByteOrderMagic))
        return broken("bad pcapng byte-order magic");
    const uint16_t major = u16(block + 12);
    if (major != 1) return broken("pcapng version " + std::to_string(major));
    interfaces_.clear();  // a new section numbers its interfaces afresh
    return true;
}

bool CaptureReader::interface_block(const uint8_t *block, uint32_t length) {
    if (length < 20) return broken("interface block of " + std::to_string(length) + " bytes");
    Interface iface;
    iface.linkType = u16(block + 8);
    // Options: code, length, value padded to 4 bytes; end of options (code 0) or the block's end.
    const uint8_t *end = block + length - 4;
    for (const uint8_t *p = block + 16; end - p >= 4;) {
        const uint16_t code = u16(p), size = u16(p + 2);
        const size_t padded = (size_t{size} + 3) / 4 * 4;
        if (code == 0) break;
        if (static_cast<size_t>(end - p - 4) < padded)
            return broken("interface option runs past its block");
        const uint8_t *value = p + 4;
        if (code == 9 && size >= 1) {  // if_tsresol
            const unsigned exponent = value[0] & 0x7F;
            const bool binary = value[0] & 0x80;
            if (binary ? exponent > 63 : exponent > 19)
                return broken("interface timestamp resolution " + std::string(binary ? "2^-" : "10^-") +
                              std::to_string(exponent) + " is out of range");
            uint64_t units = 1;
            for (unsigned k = 0; k < exponent; ++k) units *= binary ? 2 : 10;
            iface.unitsPerSecond = units;
        } else if (code == 14 && size >= 8) {  // if_tsoffset, seconds
            const uint64_t high = u32(value), low = u32(value + 4);
            const uint64_t both = bigEndian_ ? (high << 32 | low) : (low << 32 | high);
            iface.offsetSeconds = static_cast<int64_t>(both);
        }
        p += 4 + padded;
    }
    interfaces_.push_back(iface);
    linkTypes_.push_back(iface.linkType);
    return true;
}

// One pcapng block; record->data stays null for a block that holds no packet.
bool CaptureReader::next_pcapng(CaptureRecord *record) {
    record->data = nullptr;
    if (!fill(12)) {
        if (end_ > at_)
            return broken("truncated block header: " + std::to_string(end_ - at_) + " bytes");
        return false;
    }
    const uint8_t *head = buffer_.data() + at_;
    if (load_be32(head) == kPcapngSection) {
        // The byte order may change with every section.
        const uint32_t order = load_be32(head + 8);
        if (order != kByteOrderMagic && order != __builtin_bswap32(kByteOrderMagic))
            return broken("bad pcapng byte-order magic");
        bigEndian_ = order == kByteOrderMagic;
    }
    const uint32_t type = u32(head), length = u32(head + 4);
    if (length < 12 || length % 4 != 0 || length > kMaxBlockBytes)
        return broken("block of " + std::to_string(length) + " bytes");
    if (!fill(length))
        return broken("truncated block: " + std::to_string(end_ - at_) + " of " +
                      std::to_string(length) + " bytes");
    const uint8_t *block = buffer_.data() + at_;
    const uint32_t body = length - 12;  // between the two length fields
    switch (type) {
        case kPcapngSection:
            if (!section_header(block, length)) return false;
            break;
        case kPcapngInterface:
            if (!interface_block(block, length)) return false;
            break;
        case kPcapngEnhancedPacket:
        case kPcapngOldPacket: {
            const bool enhanced = type == kPcapngEnhancedPacket;
            if (body < 20) return broken("packet block of " + std::to_string(length) + " bytes");
            const uint32_t id = enhanced ? u32(block + 8) : u16(block + 8);
            const uint64_t high = u32(block + 12), low = u32(block + 16);
            const uint32_t captured = u32(block + 20), wire = u32(block + 24);
            if (id >= interfaces_.size())
                return broken("packet on interface " + std::to_string(id) + " of " +
                              std::to_string(interfaces_.size()));
            if (captured > body - 20)
                return broken("packet of " + std::to_string(captured) + " bytes in a block of " +
                              std::to_string(length));
            const Interface &iface = interfaces_[id];
            int64_t time = 0;
            if (!capture_time_ns(high << 32 | low, iface.unitsPerSecond, iface.offsetSeconds, &time)) {
                ++badTimes_;
                break;
            }
            record->timeNs = time;
            record->linkType = iface.linkType;
            record->data = block + 28;
            record->offset = consumed_ + 28;
            record->captured = captured;
            record->length = wire;
            break;
        }
        case kPcapngSimplePacket: {
            if (body < 4) return broken("packet block of " + std::to_string(length) + " bytes");
            if (interfaces_.empty()) return broken("packet before any interface");
            const uint32_t wire = u32(block + 8);
            record->timeNs = 0;  // a simple packet block has no time
            record->linkType = interfaces_[0].linkType;
            record->data = block + 12;
            record->offset = consumed_ + 12;
            record->captured = std::min<size_t>(wire, body - 4);
            record->length = wire;
            break;
        }
        default: break;  // statistics, name resolution, custom blocks
    }
    take(length);
    return true;
}

CaptureInput::CaptureInput(const std::string &path) : name_(path == "-" ? "standard input" : path) {
    int from = 0;
    if (path != "-") {
        from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
        struct stat st {};
        if (fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
            fd_ = from;
            return;
        }
    } else {
        // A file given as standard input from its start (< CALL.pcap) is read in place as well;
        // one read from partway (a shell that read some of it first) is copied from there.
        struct stat st {};
        if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(0, 0, SEEK_CUR) == 0) {
            fd_ = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
            if (fd_ >= 0) return;
        }
    }
    try {
        copy(from);
    } catch (...) {
        if (path != "-") ::close(from);
        throw;
    }
    if (path != "-") ::close(from);
}

CaptureInput::~CaptureInput() {
    if (fd_ >= 0) ::close(fd_);
}

void CaptureInput::copy(int from) {
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    // An unnamed file: no name to guess or to race for, nothing left behind.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a new file of a random name, unlinked at once.
        std::string name = dir + "/g722-capture-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0)
        throw std::runtime_error(name_ + ": cannot make a temporary copy in " + dir + ": " +
                                 std::strerror(errno));
    auto fail = [&](const std::string &what) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(name_ + ": " + what + ": " + std::strerror(error));
    };
    std::vector<uint8_t> chunk(kReadChunk);
    uint8_t head[4];
    size_t headBytes = 0;
    for (;;) {
        const ssize_t n = ::read(from, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("read failed");
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, chunk.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                fail("cannot write its temporary copy in " + dir);
            }
            done += w;
        }
        if (headBytes < 4) {
            const size_t more = std::min(size_t{4} - headBytes, static_cast<size_t>(n));
            std::memcpy(head + headBytes, chunk.data(), more);
            headBytes += more;
            if (headBytes == 4 && !looks_like_capture(head, 4)) break;  // refused as it is
        }
    }
    fd_ = fd;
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
