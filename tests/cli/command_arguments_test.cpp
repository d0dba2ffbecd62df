#include "cli/command_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

constexpr OptionSpec SPECS[] = {
    {"--json", false}, {"--svg", true}, {"--tol-c", true}, {"--at", true, true}};

struct SplitCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string expected;  // the options as NAME[=VALUE] and the operands, or "error: MESSAGE"
};

// The split in one line: "--svg=p.svg --json | a b".
std::string shown(const SplitArguments& split) {
  std::string text;
  for (const GivenOption& o : split.options)
    text += o.name + (o.value.empty() ? "" : "=" + o.value) + " ";
  text += "|";
  for (const std::string& operand : split.operands) text += " " + operand;
  return text;
}

std::string split_text(const std::vector<std::string>& arguments) {
  try {
    return shown(split_arguments(arguments, SPECS));
  } catch (const UsageError& error) {
    return std::string("error: ") + error.what();
  }
}

const SplitCase CASES[] = {
    {"nothing", {}, "|"},
    {"operands only", {"a", "b"}, "| a b"},
    {"options anywhere", {"a", "--json", "b"}, "--json | a b"},
    {"value as the next argument", {"--svg", "p.svg", "t.csv"}, "--svg=p.svg | t.csv"},
    {"value after equals", {"--svg=p.svg", "t.csv"}, "--svg=p.svg | t.csv"},
    {"empty value after equals", {"--svg=", "t.csv"}, "--svg | t.csv"},
    {"value that looks like an option", {"--svg", "--json"}, "--svg=--json |"},
    {"in the order given",
     {"--at", "100", "--json", "--tol-c", "2pF", "--at", "220"},
     "--at=100 --json --tol-c=2pF --at=220 |"},
    // A second value would silently replace the first: which one the user meant is unknown.
    {"value option given twice",
     {"--tol-c", "1%", "--json", "--tol-c", "2pF"},
     "error: option '--tol-c' is given twice"},
    {"value option given twice after equals",
     {"--svg=a.svg", "--svg=b.svg"},
     "error: option '--svg' is given twice"},
    {"flag given twice", {"--json", "--json"}, "--json --json |"},
    {"double dash ends the options", {"--json", "--", "--svg", "-"}, "--json | --svg -"},
    {"lone dash is an operand", {"-", "--json"}, "--json | -"},
    {"NAME=VALUE is an operand", {"C1=100", "f1=2e3"}, "| C1=100 f1=2e3"},
    {"unknown option", {"--jsn"}, "error: unknown option '--jsn'"},
    {"unknown short option", {"-x"}, "error: unknown option '-x'"},
    {"unknown option with a value", {"--out=x"}, "error: unknown option '--out'"},
    {"flag given a value", {"--json=yes"}, "error: option '--json' takes no value"},
    {"value missing at the end", {"t.csv", "--svg"}, "error: option '--svg' needs a value"},
    {"option names are exact", {"--JSON"}, "error: unknown option '--JSON'"},
};

class SplitArgumentsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitArgumentsTest, SplitsAsUnixToolsDo) {
  EXPECT_EQ(split_text(GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitArgumentsTest, testing::ValuesIn(CASES), test::BY_NAME);

TEST(SameLetters, IgnoresTheCaseOfLettersOnly) {
  EXPECT_TRUE(same_letters("C1", "c1"));
  EXPECT_TRUE(same_letters("pF", "PF"));
  EXPECT_TRUE(same_letters("", ""));
  EXPECT_FALSE(same_letters("C1", "C2"));
  EXPECT_FALSE(same_letters("kHz", "kHz "));
  EXPECT_FALSE(same_letters("µ", "Μ"));  // no case folding beyond ASCII
}

}  // namespace
}  // namespace keplo
