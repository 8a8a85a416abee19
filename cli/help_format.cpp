// SPDX-License-Identifier: Apache-2.0
#include "help_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace g722cli {
namespace {

// Wraps one paragraph to `width` columns: the first line starts with `first`, the others with
// `indent` spaces.
std::string wrap(const std::string &text, size_t width, const std::string &first, size_t indent) {
    std::string out, line = first;
    bool empty = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = std::string(indent, ' ');
            empty = true;
        }
        if (!empty) line += ' ';
        line += word;
        empty = false;
    }
    return out + line + "\n";
}

// Wraps a block line by line; a line's continuation hangs under its text (after its leading
// spaces, and after a two-space gap that follows its first word, as in "  2  usage error").
std::string wrap_block(const std::string &block, size_t width) {
    std::string out;
    size_t at = 0;
    while (at <= block.size()) {
        size_t end = block.find('\n', at);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(at, end - at);
        at = end + 1;
        size_t lead = line.find_first_not_of(' ');
        if (lead == std::string::npos) {
            out += "\n";
            continue;
        }
        size_t hang = lead;
        size_t gap = line.find("  ", lead);
        if (gap != std::string::npos && lead > 0) hang = line.find_first_not_of(' ', gap);
        if (hang == std::string::npos) hang = lead;
        std::string head = line.substr(0, hang);
        out += wrap(line.substr(hang), width, head, hang);
    }
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n") out.pop_back();
    return out;
}

}  // namespace

int help_width() {
    struct winsize ws {};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return std::max(40, static_cast<int>(ws.ws_col));
    return 80;
}

std::string HelpFormatter::make_option(const CLI::Option *opt, bool positional) const {
    return layout("  " + make_option_name(opt, positional) + make_option_opts(opt),
                  make_option_desc(opt));
}

std::string HelpFormatter::make_subcommand(const CLI::App *sub) const {
    return layout("  " + sub->get_display_name(), sub->get_description());
}

std::string HelpFormatter::make_description(const CLI::App *app) const {
    std::string desc = app->get_description();
    return desc.empty() ? std::string() : wrap(desc, width_, "", 0) + "\n";
}

std::string HelpFormatter::make_usage(const CLI::App *app, std::string name) const {
    auto it = usage_.find(app);
    if (it == usage_.end()) return CLI::Formatter::make_usage(app, name);
    return wrap_block(it->second, width_);
}

std::string HelpFormatter::make_footer(const CLI::App *app) const {
    std::string footer = app->get_footer();
    return footer.empty() ? std::string() : wrap_block(footer, width_);
}

std::string HelpFormatter::layout(const std::string &name, const std::string &desc) const {
    const size_t column = get_column_width();
    if (desc.empty()) return name + "\n";
    if (name.size() + 2 > column) return name + "\n" + wrap(desc, width_, std::string(column, ' '), column);
    return wrap(desc, width_, name + std::string(column - name.size(), ' '), column);
}

}  // namespace g722cli
