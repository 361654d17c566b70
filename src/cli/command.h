#pragma once
// The subcommands of tarnu-cli in one ordered table. Each subcommand is a `Command` row defined
// in its own source file (`kInfoCommand` in info_cmd.cpp) and listed in command_table.inc;
// main.cpp makes a CLI11 subcommand of each row, lets the row declare its arguments and options
// with their help, parses the command line and runs the one chosen. A new subcommand is one new
// source file and one line in command_table.inc.
#include <CLI/CLI.hpp>

#include <functional>
#include <span>
#include <string_view>

namespace tarnu::cli {

/// Runs a subcommand once its command line is parsed and returns the exit status (errors exit
/// through die()).
using CommandRun = std::function<int()>;

struct Command {
    /// The word after tarnu-cli: "info".
    std::string_view name;
    /// Its line in tarnu-cli --help: its arguments in short, then what it does.
    std::string_view arguments;
    std::string_view summary;
    /// Declares the arguments and options on the command's CLI11 subcommand and sets its help
    /// text (the description, which starts with "usage: tarnu-cli NAME"); returns what runs it.
    CommandRun (*declare)(CLI::App& app);
};

// Every row of the table, defined in its command's source file.
#define TARNU_CLI_COMMAND(row) extern const Command row;
#include "cli/command_table.inc"
#undef TARNU_CLI_COMMAND

/// The subcommands in the order of tarnu-cli --help.
std::span<const Command* const> commands();

} // namespace tarnu::cli
