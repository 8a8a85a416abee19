// SPDX-License-Identifier: Apache-2.0
// Where an output goes, by the kind of target the path names:
//   - a regular file (new or existing): written to a temporary file in its folder and renamed
//     into place by commit(), so a failed run never leaves a half-written file nor touches an
//     existing one; an existing file keeps its mode (and, run as root, its owner). A read-only
//     file is refused unless forced.
//   - a symbolic link: followed to its target, which is then handled by its own kind (the link
//     stays a link).
//   - anything else (character device such as /dev/null, FIFO, block device): opened and
//     written in place.
//   - "-": standard output, written in place.
#ifndef G722_CLI_OUTPUT_FILE_H
#define G722_CLI_OUTPUT_FILE_H

#include <cstddef>
#include <string>

namespace g722cli {

struct OutputPolicy {
    bool force = false;      // replace a read-only regular file
    bool noClobber = false;  // never replace an existing regular file
};

class OutputFile {
public:
    // Opens the target (a temporary for a regular file); throws CliError (runtime) when it
    // cannot be opened or the policy refuses it. Opening a FIFO waits for its reader.
    explicit OutputFile(std::string path, OutputPolicy policy = {});
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }     // as given
    const std::string &target() const { return target_; }  // the file written, links followed
    const std::string &temp_path() const { return tempPath_; }
    bool atomic() const { return !tempPath_.empty(); }
    bool is_stdout() const { return path_ == "-"; }
    // Whether the output may be rewound to finish a header: only a file of our own.
    bool seekable() const { return atomic(); }

    void write_all(const void *data, size_t size);  // throws CliError on a short write
    void commit();  // flushes and closes; renames a temporary into place

private:
    std::string path_, target_, tempPath_;
    OutputPolicy policy_;
    int fd_ = -1;
    bool committed_ = false;
};

// Call once at the start of the program, before any other thread: SIGINT, SIGTERM and SIGHUP
// (each unless the parent left it ignored, as nohup does) are then blocked in every thread and
// taken by a thread of their own, which removes every temporary not yet committed and ends the
// process by that signal. SIGPIPE and SIGXFSZ are ignored, so that such writes fail (EPIPE,
// EFBIG) and the run cleans up; see broken_pipe().
void install_interrupt_cleanup();

// After a write failed with EPIPE: unless the parent left SIGPIPE ignored, removes the
// temporaries and ends the process by SIGPIPE as a write would have; otherwise returns, and the
// write fails as any other.
void broken_pipe();

// Whether standard output is the regular file `input` names (or, for "-", the same regular
// file as standard input): writing it would read back what is written.
bool stdout_is_input(const std::string &input);

// Whether two paths name the same file (also through links or different spellings). "-" (a
// standard stream) is never the same as anything.
bool same_file(const std::string &a, const std::string &b);

}  // namespace g722cli

#endif
