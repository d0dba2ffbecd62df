// The table of subcommands: every entry point finds a subcommand by its whole name, and the usage
// keplo --help makes of the table names every option each subcommand's own --help lists.

#include "cli/subcommands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace keplo {
namespace {

// The options a subcommand's --help lists ("  --tol-c T    ..."), but --help and "--".
std::vector<std::string> listed_options(const std::string& help) {
  std::vector<std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  --") || line.starts_with("  -- ")) continue;
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    if (option != "--help") options.push_back(option);
  }
  return options;
}

// Whether `text` holds `option` whole: "--to" is not in "--tol-c T".
bool names(std::string_view text, const std::string& option) {
  for (std::size_t at = text.find(option); at != std::string_view::npos;
       at = text.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    if (end == text.size() || text[end] == ' ' || text[end] == ']' || text[end] == '\n')
      return true;
  }
  return false;
}

TEST(Subcommands, TheUsageNamesEveryOptionOfEachOwnHelp) {
  const std::string usage = subcommand_usage();
  for (const Subcommand& command : subcommands()) {
    std::istringstream no_input;
    std::ostringstream out, err;
    ASSERT_EQ(run_subcommand(command, {"--help"}, no_input, out, err), 0) << command.name;
    const std::vector<std::string> options = listed_options(out.str());
    EXPECT_FALSE(options.empty()) << command.name;
    for (const std::string& option : options)
      EXPECT_TRUE(names(command.synopsis, option))
          << command.name << " " << option << " is not in its usage line";
    EXPECT_NE(usage.find("       keplo " + std::string(command.name) + " ["), std::string::npos);
  }
  std::istringstream lines(usage + subcommand_list());
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST(Subcommands, OnlyAWholeNameFindsOne) {
  for (const char* name : {"calc", "fit", "trace", "sweep", "cal"})
    EXPECT_NE(find_subcommand(name), nullptr) << name;
  for (const char* name : {"", "c", "cat", "f", "tracer", "Fit", "--help"})
    EXPECT_EQ(find_subcommand(name), nullptr) << name;
}

// keplo fit reads its table from standard input; the others are given none.
TEST(Subcommands, StandardInputGoesToTheSubcommandThatReadsIt) {
  std::istringstream table("C f\n100 1517.68\n220 1049.59\n470 726.44\n");
  std::ostringstream out, err;
  EXPECT_EQ(run_subcommand(*find_subcommand("fit"), {"--csv"}, table, out, err), 0) << err.str();
  EXPECT_TRUE(out.str().starts_with("C_pF,f_kHz,")) << out.str();
}

}  // namespace
}  // namespace keplo
