// Output written through a temporary file in the destination's folder and renamed into place
// by commit(), so a failed run never leaves a half-written file nor touches an existing one.
#ifndef G722_CLI_OUTPUT_FILE_H
#define G722_CLI_OUTPUT_FILE_H

#include <cstddef>
#include <string>

namespace g722cli {

class OutputFile {
public:
    // Creates the temporary file; throws CliError (runtime) when the folder does not take it.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    const std::string &temp_path() const { return tempPath_; }

    void write_all(const void *data, size_t size);  // throws CliError on a short write
    void commit();                                  // flushes, closes and renames into place

private:
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// Whether two paths name the same file (also through links or different spellings).
bool same_file(const std::string &a, const std::string &b);

}  // namespace g722cli

#endif
