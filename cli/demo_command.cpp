// SPDX-License-Identifier: Apache-2.0
#include "demo_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli_error.h"
#include "codec.h"
#include "command_line.h"
#include "demo_signal.h"
#include "page_outputs.h"
#include "progress.h"

namespace g722cli {

void add_demo_command(CLI::App &app, DemoCommand *c) {
    DemoOptions &demo = c->options;
    CLI::App *demoCmd = c->app = app.add_subcommand(
        "demo",
        "round-trip a generated speech-like signal at 5 % bursty loss and report; writes "
        "demo-in.wav, demo-out.wav and the page demo-report.html");
    demoCmd->add_option("--out", demo.outDir, "folder for demo-in.wav, demo-out.wav and the page")
        ->type_name("DIR")
        ->default_val(".");
    demoCmd->add_option("--seed", c->seed, kSeedHelp)->capture_default_str()->type_name("N");
    demoCmd->add_option("--json", demo.json, kJsonHelp)->type_name("FILE");
    demoCmd->add_option("--report", demo.report,
                        "the HTML quality page (default: demo-report.html in the --out folder)")
        ->type_name("FILE.html");
    demoCmd->add_option("--plots", demo.plots, kPlotsHelp)->type_name("DIR");
    add_policy(demoCmd, &demo.policy, &demo.quiet);
    demoCmd->footer(std::string("Examples:\n"
                                "  g722 demo\n"
                                "  g722 demo --out /tmp/demo --seed 2 --json -\n"
                                "  g722 demo --report /tmp/page.html --plots /tmp/figures\n\n") +
                    kExitCodes);
}

void read_demo_command(DemoCommand &c, bool quiet) {
    c.options.quiet = c.options.quiet || quiet;
    c.options.seed = parse_seed(c.seed);
}

int run_demo(const DemoOptions &o, const FrameObserver &observer) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = o.outDir.empty() ? fs::path(".") : fs::path(o.outDir);
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) throw runtime_error(o.outDir + ": cannot create the folder: " + ec.message());
    }
    auto in_folder = [&](const char *name) {
        return o.outDir.empty() || o.outDir == "." ? std::string(name) : (folder / name).string();
    };
    const std::string inPath = in_folder("demo-in.wav");
    const std::string outPath = in_folder("demo-out.wav");
    const std::string pagePath = o.report.empty() ? in_folder("demo-report.html") : o.report;
    Loss loss = parse_loss(kDemoLoss);
    PageOutputs pages(pagePath, o.plots, {inPath, outPath, o.json}, o.policy);

    const std::vector<int16_t> input = make_demo_signal();
    OutputFile in(inPath, o.policy), out(outPath, o.policy);
    const OutFormat wav = output_format("x.wav", false);
    write_audio(in, input, kCodecRate, wav);
    AudioWriter writer(out, kCodecRate, wav);
    size_t at = 0, padding = 0;
    Report report = round_trip(
        [&](int16_t *s, size_t n) {
            n = std::min(n, input.size() - at);
            std::copy_n(input.begin() + static_cast<long>(at), n, s);
            at += n;
            return n;
        },
        static_cast<double>(input.size()) / kCodecRate, 64, loss, o.seed, false,
        progress_wanted(o.quiet, static_cast<double>(input.size()) / kCodecRate),
        [&](const int16_t *s, size_t n) { writer.write(s, n); }, with_page(pages, 64, observer),
        &padding);
    writer.finish();
    report.input = inPath;
    report.output = outPath;

    std::unique_ptr<OutputFile> json = prepare_json(o.json, report, o.policy);
    pages.prepare(report, "Demo: a speech-like signal through G.722 at 64 kbit/s, " +
                              std::string(kDemoLoss) + " loss");
    in.commit();
    out.commit();
    if (json) json->commit();
    pages.commit();
    print_reports(report, o.json, false, o.quiet);
    // Where the page is: on stdout with the text report, or on stderr when stdout has the JSON.
    if (o.json != "-" || !o.quiet)
        std::fprintf(o.json == "-" ? stderr : stdout, "page         %s (open it in a browser)\n",
                     pagePath.c_str());
    if (!o.plots.empty())
        std::fprintf(o.json == "-" ? stderr : stdout, "plots        %s\n", o.plots.c_str());
    flush_stdout();
    return 0;
}

}  // namespace g722cli
