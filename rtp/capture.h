// SPDX-License-Identifier: Apache-2.0
// Capture files through libpcap: pcap and pcapng read (recognised by their content), pcap
// written. Errors are thrown as std::runtime_error with a one-line message naming the file.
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

struct CaptureRecord {
    int64_t timeNs = 0;             // arrival time, nanoseconds since the epoch
    const uint8_t *data = nullptr;  // the captured bytes, valid until the next call
    size_t captured = 0;            // bytes captured
    size_t length = 0;              // bytes on the wire
};

class CaptureReader {
public:
    explicit CaptureReader(const std::string &path);
    ~CaptureReader();
    CaptureReader(const CaptureReader &) = delete;
    CaptureReader &operator=(const CaptureReader &) = delete;

    int link_type() const { return linkType_; }
    // The next record; false at the end of the file or where the file breaks off (then
    // truncated() is true and problem() says what libpcap found).
    bool next(CaptureRecord *record);
    bool truncated() const { return truncated_; }
    const std::string &problem() const { return problem_; }
    // Bytes of the file consumed so far and its size, for progress (0 when unknown).
    uint64_t position() const;
    uint64_t size() const { return size_; }

private:
    std::string path_;
    pcap *pcap_ = nullptr;
    int linkType_ = 0;
    bool truncated_ = false;
    std::string problem_;
    uint64_t size_ = 0;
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
