// SPDX-License-Identifier: Apache-2.0
// The tool's help layout: option and command columns, paragraphs wrapped to the terminal, and
// a usage block of its own for each command.
#ifndef G722_CLI_HELP_FORMAT_H
#define G722_CLI_HELP_FORMAT_H

#include <CLI/CLI.hpp>

#include <map>
#include <string>

namespace g722cli {

// The terminal's width when stdout is one, else 80.
int help_width();

class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(int width) : width_(static_cast<size_t>(width)) { column_width(28); }

    void set_usage(const CLI::App *app, std::string usage) { usage_[app] = std::move(usage); }

    std::string make_option(const CLI::Option *opt, bool positional) const override;
    std::string make_subcommand(const CLI::App *sub) const override;
    std::string make_description(const CLI::App *app) const override;
    std::string make_usage(const CLI::App *app, std::string name) const override;
    std::string make_footer(const CLI::App *app) const override;

private:
    // The name in the first column, the description wrapped beside it (or under it when the
    // name is wider than the column).
    std::string layout(const std::string &name, const std::string &desc) const;
    size_t width_;
    std::map<const CLI::App *, std::string> usage_;
};

}  // namespace g722cli

#endif
