// SPDX-License-Identifier: Apache-2.0
// What the commands' command lines share: the help texts said by several commands, the checked
// parsing of numbers, and the file arguments (IN OUT, or -o DIR IN...) with the output policy.
#ifndef G722_CLI_COMMAND_LINE_H
#define G722_CLI_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "audio_io.h"
#include "batch.h"
#include "output_file.h"

namespace g722cli {

constexpr const char *kExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  an input could not be read or coded, or an output could not be written (with -o "
    "DIR: some input failed; all the others were still done)\n"
    "  2  usage error: bad or missing arguments; nothing was read or written";

constexpr const char *kJsonHelp =
    "also write the report as JSON to this file (-: JSON on stdout, the text report on stderr)";

constexpr const char *kReportHelp =
    "also write a self-contained HTML page: figures, waveforms with the lost frames shaded, "
    "spectrograms, per-frame segmental SNR, the worst bursts and the audio";

constexpr const char *kPlotsHelp =
    "also write the waveforms (waveform.svg) and spectrograms (spectrogram-*.png) to this folder";

constexpr const char *kLossHelp =
    "simulated frame loss: random:P (each frame lost with probability P %), burst:P:B "
    "(Gilbert-Elliott, P % on average in bursts of B frames on average), every:N (every N-th "
    "frame), pattern:FILE (0/1 text or a G.192 erasure pattern, repeated)";

constexpr const char *kSeedHelp = "seed of the loss generator (a whole number)";

// --trim-delay and the output formats, as decode and roundtrip describe them.
std::string trim_delay_help();
std::string output_formats_help();

// A whole number from text, with a message naming the option when it is none or out of range.
long long parse_number(const std::string &option, const std::string &text, long long min,
                       long long max, const std::string &unit = "");
// --mode: 64, 56 or 48.
int parse_kbps(const std::string &text);
// A seed: a whole number that fits 64 bits, without sign (CLI11 would wrap "-1").
uint64_t parse_seed(const std::string &text);

void add_files(CLI::App *sub, FileArgs *files, const std::string &what, const char *naming);
void add_policy(CLI::App *sub, OutputPolicy *policy, bool *quiet);

// IN and OUT of a single run (true), or the inputs of a batch (false).
bool single_files(const CLI::App &sub, const FileArgs &files, std::string *in, std::string *out);
// --raw-rate and --raw-channels describe raw input: --raw, or a .raw/.pcm IN.
RawFormat raw_format(const std::string &rate, const std::string &channels, bool raw,
                     const FileArgs &files);
BatchOptions batch_of(const FileArgs &files);

}  // namespace g722cli

#endif
