// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <cerrno>
#include <cstdlib>

#include "cli_error.h"
#include "codec.h"

namespace g722cli {

std::string trim_delay_help() {
    return "remove the codec's fixed delay of " + std::to_string(kCodecDelay) +
           " samples (1.375 ms) at the start, so that the output lines up with the input sample "
           "for sample";
}

std::string output_formats_help() {
    return "by OUT's extension: " + output_extensions() +
           " (16-bit where the format has it); - is WAV on stdout";
}

long long parse_number(const std::string &option, const std::string &text, long long min,
                       long long max, const std::string &unit) {
    bool digits = !text.empty() && text.size() <= 18;
    for (size_t i = 0; i < text.size() && digits; ++i)
        digits = (text[i] >= '0' && text[i] <= '9') || (i == 0 && text[i] == '-' && text.size() > 1);
    if (!digits)
        throw usage_error(option + ": '" + text + "' is not a number" +
                          (unit.empty() ? std::string() : " (" + unit + ")"));
    long long value = std::stoll(text);
    if (value < min || value > max)
        throw usage_error(option + ": " + text + " is out of range (" + std::to_string(min) +
                          " to " + std::to_string(max) + (unit.empty() ? "" : " " + unit) + ")");
    return value;
}

int parse_kbps(const std::string &text) {
    int kbps = static_cast<int>(parse_number("--mode", text, 0, 1000, "kbit/s"));
    if (!g722::mode_for_kbps(kbps))
        throw usage_error("--mode: " + text + " is not one of 64, 56 or 48 (kbit/s)");
    return kbps;
}

uint64_t parse_seed(const std::string &text) {
    bool ok = !text.empty() && text.size() <= 20;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    errno = 0;
    unsigned long long value = ok ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!ok || errno == ERANGE)
        throw usage_error("--seed: '" + text +
                          "' is not a whole number from 0 to 18446744073709551615");
    return value;
}

void add_files(CLI::App *sub, FileArgs *files, const std::string &what, const char *naming) {
    sub->add_option("FILES", files->names, what)->type_name("");
    sub->add_option("-o,--output-dir", files->outDir,
                    std::string("several inputs: every FILE is an input, each written to DIR "
                                "under its own name (") + naming + ")")
        ->type_name("DIR");
    sub->add_option("-j,--jobs", files->jobs, "with -o DIR: code N inputs at a time")
        ->type_name("N")
        ->capture_default_str();
}

void add_policy(CLI::App *sub, OutputPolicy *policy, bool *quiet) {
    sub->add_flag("-f,--force", policy->force, "replace an output file even if it is read-only");
    sub->add_flag("-n,--no-clobber", policy->noClobber,
                  "never replace an existing output file (fail instead)");
    sub->add_flag("-q,--quiet", *quiet, "print no notes and no progress bar on stderr");
}

bool single_files(const CLI::App &sub, const FileArgs &files, std::string *in, std::string *out) {
    const std::string name = sub.get_name();
    if (!files.outDir.empty()) {
        if (files.names.empty())
            throw usage_error(name + " -o DIR needs at least one input; see g722 " + name + " --help");
        return false;
    }
    if (files.jobs != "1")
        throw usage_error("-j applies to several inputs with -o DIR; see g722 " + name + " --help");
    if (files.names.size() != 2)
        throw usage_error(name + (files.names.size() < 2 ? " needs IN and OUT" : " takes one IN and one OUT") +
                          " (several inputs: -o DIR IN...); see g722 " + name + " --help");
    *in = files.names[0];
    *out = files.names[1];
    return true;
}

RawFormat raw_format(const std::string &rate, const std::string &channels, bool raw,
                     const FileArgs &files) {
    RawFormat format;
    format.rate = static_cast<int>(parse_number("--raw-rate", rate, kMinAudioRate, kMaxAudioRate, "Hz"));
    format.channels = static_cast<int>(parse_number("--raw-channels", channels, 1, 64));
    bool rawNamed = !files.names.empty() && is_raw_path(files.names.front());
    if ((format.rate != kCodecRate || format.channels != 1) && !raw && !rawNamed)
        throw usage_error(std::string(format.rate != kCodecRate ? "--raw-rate" : "--raw-channels") +
                          " describes raw input: add --raw");
    return format;
}

BatchOptions batch_of(const FileArgs &files) {
    BatchOptions batch;
    batch.inputs = files.names;
    batch.outDir = files.outDir;
    batch.jobs = static_cast<int>(parse_number("--jobs", files.jobs, 1, 256));
    return batch;
}

}  // namespace g722cli
