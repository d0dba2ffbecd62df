#pragma once
// The one table of keplo's subcommands: each entry point dispatches on it, and keplo --help's
// usage lines and list are made from it. A new subcommand is a new row in cli/subcommands.cpp.

#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keplo {

// A subcommand's body: the arguments after its name, and the streams; returns the exit status
// (cli/exit_status.h). Most take no standard input; keplo fit reads its table from it.
using CommandRun = int (*)(const std::vector<std::string>& arguments, std::ostream& out,
                           std::ostream& err);
using CommandRunWithInput = int (*)(const std::vector<std::string>& arguments, std::istream& in,
                                    std::ostream& out, std::ostream& err);

struct Subcommand {
  std::string_view name;
  std::string_view synopsis;  // what follows "keplo NAME" in the usage; '\n' breaks a line
  std::string_view summary;   // a line or two for keplo --help's list; '\n' breaks a line
  std::variant<CommandRun, CommandRunWithInput> run;
};

std::span<const Subcommand> subcommands();

// The row named exactly `name`, or none.
const Subcommand* find_subcommand(std::string_view name);

int run_subcommand(const Subcommand& command, const std::vector<std::string>& arguments,
                   std::istream& in, std::ostream& out, std::ostream& err);

// "       keplo NAME SYNOPSIS\n" for each row, continued lines aligned after the name.
std::string subcommand_usage();

// "  NAME   SUMMARY\n" for each row, continued lines aligned with the summary.
std::string subcommand_list();

}  // namespace keplo
