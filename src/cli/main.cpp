// tarnu-cli: the workbench's core on the command line, for batch work, tests and benchmarks.
// Exit status 0 on success, 2 with a one-line message on stderr for any error.
//
// The subcommands come from the command table (command.h); CLI11 parses the command line into
// the chosen one's arguments and options, and the help texts are laid out here.
#include "base/byte_source.h"
#include "cli/cli_common.h"
#include "cli/command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tarnu;
using namespace tarnu::cli;

namespace tarnu::cli {

namespace {

constexpr std::array kCommands{
#define TARNU_CLI_COMMAND(row) &row,
#include "cli/command_table.inc"
#undef TARNU_CLI_COMMAND
};

} // namespace

std::span<const Command* const> commands() { return kCommands; }

} // namespace tarnu::cli

namespace {

constexpr std::size_t kHelpWidth = 100;   // the widest line of the help texts
constexpr std::size_t kOptionColumn = 24; // where the descriptions of arguments and options start

/// text folded at spaces into lines of at most `width - indent` characters, each line after the
/// first indented; its own line breaks are kept.
std::string fold(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        while (true) {
            if (!out.empty()) out += '\n' + std::string(indent, ' ');
            if (line.size() + indent <= width) {
                out += line;
                break;
            }
            std::size_t cut = line.rfind(' ', width - indent);
            if (cut == std::string::npos || cut == 0) cut = line.find(' ');
            if (cut == std::string::npos) {
                out += line;
                break;
            }
            out += line.substr(0, cut);
            line = line.substr(cut + 1);
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

/// The help of tarnu-cli and of each subcommand. A subcommand's starts with its description
/// (usage lines first), then lists its arguments and its options, each at the start of a line
/// with its description beside it, and ends with the footer.
class HelpFormatter final : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        if (!app->get_parent()) return overallHelp();
        std::string out = app->get_description();
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += section("Arguments", app->get_options([](const CLI::Option* o) { return o->get_positional(); }), true);
        for (const std::string& group : app->get_groups()) {
            if (group == kUnlistedGroup) continue;
            std::vector<const CLI::Option*> options = app->get_options(
                [&group](const CLI::Option* o) { return o->nonpositional() && o->get_group() == group; });
            // --help closes the list.
            std::stable_partition(options.begin(), options.end(),
                                  [app](const CLI::Option* o) { return o != app->get_help_ptr(); });
            out += section(group, options, false);
        }
        const std::string footer = app->get_footer();
        if (!footer.empty()) out += '\n' + footer + (footer.back() == '\n' ? "" : "\n");
        return out;
    }

    std::string make_option(const CLI::Option* opt, bool positional) const override {
        std::string left;
        if (positional) {
            left = opt->get_option_text().empty() ? opt->get_name(true) : opt->get_option_text();
        } else {
            left = opt->get_name(false, true);
            for (std::size_t at = left.find(','); at != std::string::npos; at = left.find(',', at + 2))
                left.replace(at, 1, ", ");
            if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) left += ' ' + opt->get_type_name();
        }
        const std::string& description = opt->get_description();
        if (description.empty()) return left + '\n';
        if (left.size() + 2 > kOptionColumn) left += '\n' + std::string(kOptionColumn, ' ');
        else left.resize(kOptionColumn, ' ');
        return left + fold(description, kOptionColumn, kHelpWidth) + '\n';
    }

private:
    std::string section(const std::string& title, const std::vector<const CLI::Option*>& options,
                        bool positional) const {
        if (options.empty()) return {};
        std::string out = '\n' + title + ":\n";
        for (const CLI::Option* o : options) out += make_option(o, positional);
        return out;
    }

    static std::string overallHelp() {
        std::string out = "usage: tarnu-cli COMMAND [ARGS]   (COMMAND --help for details)\n";
        // Summaries start in one column, two spaces after the longest name and arguments.
        std::size_t column = 0;
        for (const Command* c : commands()) column = std::max(column, c->name.size() + c->arguments.size() + 5);
        for (const Command* c : commands()) {
            std::string line = "  " + std::string(c->name) + " " + std::string(c->arguments);
            line.resize(column, ' ');
            out += line + std::string(c->summary) + '\n';
        }
        return out;
    }
};

/// The one-line message of a parse error, in the words tarnu-cli has always used where it had
/// its own.
std::string parseErrorText(const CLI::ParseError& e) {
    std::string text = e.what();
    // "--flat: 1 required H,W,... missing": an option at the end of the line without its value.
    const std::size_t colon = text.find(": ");
    if (e.get_name() == "ArgumentMismatch" && colon != std::string::npos && text.ends_with(" missing"))
        return "option " + text.substr(0, colon) + " needs a value";
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

/// Whether a word the command did not take was meant as an option. A minus before a digit
/// makes a negative number, which CLI11 takes for an argument too.
bool looksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

} // namespace

int main(int argc, char** argv) {
    // Ctrl+C or a kill while saving must not leave a half-written temporary file behind.
    removeTemporaryFilesOnSignals();
    if (argc < 2) die("no command given (try tarnu-cli --help)");

    CLI::App app{"", "tarnu-cli"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help");
    // An option given twice takes its last value; what a command does not know is its own to
    // refuse (below), in its own words.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.require_subcommand(0, 1);
    app.allow_extras();
    std::vector<std::pair<CLI::App*, CommandRun>> runs;
    for (const Command* c : commands()) {
        CLI::App* sub = app.add_subcommand(std::string(c->name), std::string(c->summary));
        sub->allow_extras();
        runs.emplace_back(sub, c->declare(*sub));
    }

    if (std::string(argv[1]) == "help") {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        die(parseErrorText(e));
    }
    // The command comes first: whatever stands before it is no command.
    const std::vector<std::string> before = app.remaining();
    if (!before.empty()) die("unknown command " + before.front() + " (try --help)");
    for (auto& [sub, run] : runs) {
        if (!sub->parsed()) continue;
        for (const std::string& word : sub->remaining())
            if (looksLikeOption(word)) die("unknown option " + word);
        return run();
    }
    die("no command given (try tarnu-cli --help)");
}
