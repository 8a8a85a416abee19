// SPDX-License-Identifier: Apache-2.0
// Failures of the command-line tool: a one-line message and the exit status it maps to.
#ifndef G722_CLI_ERROR_H
#define G722_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace g722cli {

constexpr int kExitUsage = 2;    // bad arguments: nothing was read or written
constexpr int kExitRuntime = 1;  // a file could not be read, decoded or written

class CliError : public std::runtime_error {
public:
    CliError(int status, const std::string &message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

inline CliError usage_error(const std::string &message) { return CliError(kExitUsage, message); }
inline CliError runtime_error(const std::string &message) {
    return CliError(kExitRuntime, message);
}

// A path as messages name it: "-" is standard input or standard output.
inline std::string shown(const std::string &path, bool input) {
    if (path != "-") return path;
    return input ? "standard input" : "standard output";
}

}  // namespace g722cli

#endif
