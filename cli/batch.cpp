// SPDX-License-Identifier: Apache-2.0
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "audio_io.h"
#include "cli_error.h"

namespace g722cli {

int run_batch(const BatchOptions &batch, const std::string &extension, bool quiet,
              const BatchJob &job) {
    namespace fs = std::filesystem;
    if (batch.inputs.empty()) throw usage_error("no input files");
    std::error_code ec;
    fs::path folder(batch.outDir);
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) throw runtime_error(batch.outDir + ": cannot create the folder: " + ec.message());
    }
    // Each input's output name, and no two inputs onto one output.
    std::vector<std::string> outputs;
    std::map<std::string, std::string> taken;
    for (const std::string &input : batch.inputs) {
        if (input == "-") throw usage_error("-: standard input cannot be one of several inputs");
        std::string output = (folder / fs::path(input).stem()).string() + extension;
        auto [it, fresh] = taken.emplace(output, input);
        if (!fresh)
            throw usage_error(input + " and " + it->second + " would both be written to " +
                              output);
        outputs.push_back(output);
    }

    const size_t n = batch.inputs.size();
    struct Outcome {
        bool done = false, ok = false, partial = false;
        std::string line;
        std::vector<std::string> notes;
    };
    std::vector<Outcome> outcomes(n);
    std::mutex mutex;
    size_t printed = 0, failed = 0, partial = 0;
    auto print_ready = [&] {  // in input order, as soon as each is done
        while (printed < n && outcomes[printed].done) {
            Outcome &o = outcomes[printed];
            if (o.ok) std::fprintf(stdout, "%s\n", o.line.c_str());
            else std::fprintf(stderr, "g722: %s\n", o.line.c_str());
            std::fflush(stdout);
            for (const std::string &text : o.notes) std::fprintf(stderr, "g722:   %s\n", text.c_str());
            failed += o.ok ? 0 : 1;
            partial += o.partial ? 1 : 0;
            ++printed;
        }
    };
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < n;) {
            Outcome outcome;
            Notes notes(quiet, true);
            try {
                std::string summary = job(batch.inputs[i], outputs[i], notes);
                outcome.ok = true;
                outcome.line = batch.inputs[i] + " -> " + outputs[i] + ": " + summary;
            } catch (const CliError &e) {
                outcome.line = e.what();
            } catch (const std::exception &e) {
                outcome.line = batch.inputs[i] + ": " + e.what();
            }
            for (char &c : outcome.line)
                if (c == '\n' || c == '\r') c = ' ';
            outcome.notes = notes.kept();
            outcome.partial = notes.partial_frame_seen();
            outcome.done = true;
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(outcome);
            print_ready();
        }
    };
    const size_t threads = std::min(n, static_cast<size_t>(std::max(batch.jobs, 1)));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto &thread : pool) thread.join();
    if (partial > 0 && !quiet)
        std::fprintf(stderr,
                     "g722: %zu of %zu inputs end with a partial frame; each was decoded to "
                     "its own samples, nothing padded\n",
                     partial, n);
    if (failed > 0) std::fprintf(stderr, "g722: %zu of %zu inputs failed\n", failed, n);
    flush_stdout();
    return failed > 0 ? kExitRuntime : 0;
}

std::string batch_extension(const std::string &format, bool raw) {
    if (raw) return ".raw";
    std::string ext = format.empty() ? std::string("wav") : format;
    if (ext.front() == '.') ext.erase(0, 1);
    output_format("x." + ext, false);  // throws for a format nothing writes
    return "." + ext;
}

}  // namespace g722cli
