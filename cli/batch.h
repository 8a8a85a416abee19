// SPDX-License-Identifier: Apache-2.0
// Several inputs in one call (-o DIR IN...): each coded to its own output in a folder, a few at
// a time, with one summary line per input in input order.
#ifndef G722_CLI_BATCH_H
#define G722_CLI_BATCH_H

#include <functional>
#include <string>
#include <vector>

#include "command_support.h"

namespace g722cli {

// The file arguments of encode, decode and roundtrip as given: IN OUT, or -o DIR with the
// inputs (command_line.h reads them).
struct FileArgs {
    std::vector<std::string> names;
    std::string outDir;
    std::string jobs = "1";
};

// Outputs in outDir under derived names, `jobs` at a time.
struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outDir;
    int jobs = 1;
};

// Codes one input to one output and returns its summary line; its notes go to `notes`.
using BatchJob = std::function<std::string(const std::string &in, const std::string &out,
                                           Notes &notes)>;

// Each input to outDir as its name with `extension`, one summary line per input on stdout (an
// error line on stderr for a failed one); returns 1 when any failed, after doing all the
// others. Two inputs onto one output, or "-" among them, is a usage error before any work.
int run_batch(const BatchOptions &batch, const std::string &extension, bool quiet,
              const BatchJob &job);

// The extension of decoded batch outputs: ".raw", or the --format extension (".wav" when none);
// throws for a format nothing writes.
std::string batch_extension(const std::string &format, bool raw);

}  // namespace g722cli

#endif
