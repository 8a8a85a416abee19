// SPDX-License-Identifier: Apache-2.0
// Capture files: pcap and pcapng read here (recognised by their content; every interface of a
// pcapng whatever its link type; from files, pipes and standard input), pcap written through
// libpcap. Errors are thrown as std::runtime_error with a one-line message naming the file.
#ifndef G722_RTP_CAPTURE_H
#define G722_RTP_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct pcap;
struct pcap_dumper;

namespace g722rtp {

// Whether the first bytes are those of a pcap (either byte order, micro- or nanosecond) or a
// pcapng file.
bool looks_like_capture(const uint8_t *head, size_t size);
// The same for a file: false when it cannot be read or is shorter than 4 bytes.
bool is_capture_file(const std::string &path);
// Whether a name ends in .pcap or .pcapng (any case): a file that says it is a capture.
bool has_capture_name(const std::string &path);

// Nanoseconds of `units` ticks of 1/unitsPerSecond s plus offsetSeconds; false when the sum
// lies outside +-kMaxTimeNs.
bool capture_time_ns(uint64_t units, uint64_t unitsPerSecond, int64_t offsetSeconds,
                     int64_t *out);

// Arrival times are kept within +-2^62 ns of the epoch (about 146 years), so that the
// difference of any two fits in 64 bits; records stamped outside are skipped and counted.
constexpr int64_t kMaxTimeNs = int64_t{1} << 62;
// The largest record (pcap) or block (pcapng) accepted; a longer one ends the file as broken.
constexpr uint32_t kMaxRecordBytes = 262144;
constexpr uint32_t kMaxBlockBytes = 16 * 1024 * 1024;

struct CaptureRecord {
    int64_t timeNs = 0;             // arrival time, nanoseconds since the epoch
    int linkType = 0;               // of the record's interface
    const uint8_t *data = nullptr;  // the captured bytes, valid until the next call
    size_t captured = 0;            // bytes captured
    size_t length = 0;              // bytes on the wire
    uint64_t offset = 0;            // where the captured bytes lie in the file
};

class CaptureReader {
public:
    // path "-" is standard input. Throws when the file cannot be opened or does not start as
    // a capture.
    explicit CaptureReader(const std::string &path);
    // Reads an open regular file from its start, by position (the descriptor is not moved,
    // nor closed), as two readers of one file may go on side by side. name: for messages.
    CaptureReader(int fd, const std::string &name);
    // Reads a capture held in memory (name for messages).
    CaptureReader(const uint8_t *data, size_t size, const std::string &name = "capture");
    ~CaptureReader();
    CaptureReader(const CaptureReader &) = delete;
    CaptureReader &operator=(const CaptureReader &) = delete;

    // The link type of the first interface (pcap: the file's).
    int link_type() const { return linkType_; }
    bool pcapng() const { return pcapng_; }
    // The next record; false at the end of the file or where the file breaks off (then
    // truncated() is true and problem() says what was found).
    bool next(CaptureRecord *record);
    bool truncated() const { return truncated_; }
    const std::string &problem() const { return problem_; }
    // Records skipped because their time lies outside +-kMaxTimeNs.
    uint64_t bad_times() const { return badTimes_; }
    // The link types of the interfaces seen, in order (pcap: one).
    const std::vector<int> &interfaces_seen() const { return linkTypes_; }
    // Bytes of the file consumed so far and its size, for progress (0 when unknown).
    uint64_t position() const { return consumed_; }
    uint64_t size() const { return size_; }

private:
    struct Interface {
        int linkType = 0;
        uint64_t unitsPerSecond = 1000000;
        int64_t offsetSeconds = 0;
    };
    void start();
    bool fill(size_t bytes);  // at least `bytes` unread bytes buffered; false at the end
    void take(size_t bytes) { at_ += bytes, consumed_ += bytes; }
    uint32_t u32(const uint8_t *p) const;
    uint16_t u16(const uint8_t *p) const;
    bool broken(const std::string &why);
    bool next_pcap(CaptureRecord *record);
    bool next_pcapng(CaptureRecord *record);
    bool section_header(const uint8_t *block, uint32_t length);
    bool interface_block(const uint8_t *block, uint32_t length);

    std::string path_;
    int fd_ = -1;
    bool ownFd_ = false;
    int64_t readAt_ = -1;  // where the next read starts, when reading by position
    const uint8_t *memory_ = nullptr;
    size_t memorySize_ = 0;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;  // unread bytes: buffer_[at_, end_)
    bool eof_ = false;
    bool bigEndian_ = false;
    bool pcapng_ = false;
    bool nanosecond_ = false;
    int linkType_ = 0;
    uint32_t snaplen_ = 0;
    std::vector<Interface> interfaces_;
    std::vector<int> linkTypes_;
    bool truncated_ = false;
    std::string problem_;
    uint64_t badTimes_ = 0;
    uint64_t consumed_ = 0;
    uint64_t size_ = 0;
};

// A capture opened to be read more than once: a regular file as it is; a pipe, a FIFO or
// standard input copied as it is read into an unlinked temporary file (in $TMPDIR, else
// /tmp), which vanishes with its descriptor. So a capture from a pipe is read as a file is,
// its payloads left in the copy.
class CaptureInput {
public:
    // path "-" is standard input. Throws, naming the input, when it cannot be opened or read,
    // or when the copy cannot be made or written (naming the directory: a full disk). Input
    // whose first bytes are not those of a capture is copied no further (CaptureReader then
    // refuses it).
    explicit CaptureInput(const std::string &path);
    ~CaptureInput();
    CaptureInput(const CaptureInput &) = delete;
    CaptureInput &operator=(const CaptureInput &) = delete;

    int fd() const { return fd_; }
    // The path, or "standard input", for messages.
    const std::string &name() const { return name_; }

private:
    void copy(int from);

    std::string name_;
    int fd_ = -1;
};

class CaptureWriter {
public:
    // Writes to an open file descriptor (duplicated; the caller keeps and closes its own), or
    // creates the file at path. Microsecond timestamps unless nanosecond.
    CaptureWriter(int fd, int linkType, bool nanosecond = false);
    CaptureWriter(const std::string &path, int linkType, bool nanosecond = false);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    void write(int64_t timeNs, const uint8_t *frame, size_t size);
    void write(int64_t timeNs, const std::vector<uint8_t> &frame) {
        write(timeNs, frame.data(), frame.size());
    }
    // Flushes and closes; throws when anything could not be written.
    void close();

private:
    void open(std::FILE *file, int linkType, bool nanosecond);

    std::string name_;
    pcap *pcap_ = nullptr;
    pcap_dumper *dumper_ = nullptr;
    bool nanosecond_ = false;
};

}  // namespace g722rtp

#endif
