// keplo calc: the same characters as the form for the same values, its failures with the form's
// message, bad arguments, exact JSON values, and the data file only ever read.

#include "cli/calc_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "coil/coil.h"
#include "coil/number_syntax.h"
#include "form/driver.h"
#include "support/command_outcome.h"
#include "support/json_value.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace keplo {
namespace {

using test::ch;
using test::ScriptedConsole;
using test::ScriptExhausted;

const KeyCode F1 = KeyCode::extended(59);
const KeyCode ENTER = KeyCode::character(13);
const KeyCode ESC = KeyCode::character(27);

using Outcome = test::CommandOutcome;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where the main screen shows each of calc's sixteen lines, in calc's order.
struct Place {
  int row;
  int column;
};
constexpr Place PLACES[16] = {{7, 8},   {8, 8},   {9, 8},  {7, 38}, {8, 38},  {9, 38},
                              {13, 8},  {14, 8},  {15, 8}, {17, 8}, {13, 38}, {14, 38},
                              {15, 38}, {17, 38}, {19, 8}, {20, 8}};

class CalcCommand : public ::testing::Test {
 protected:
  Outcome calc(const std::vector<std::string>& arguments) {
    return test::run_command([&](std::ostream& out, std::ostream& err) {
      return run_calc_command(arguments, out, err, data_path());
    });
  }
  std::string data_path() const { return dir.file("keplo1.dat"); }

  // The form started without a data file, the assignments typed in one after the other; then
  // F1 and Esc draw the main screen again and Space calculates once more. What the user saw
  // last, or nullopt when the form ended.
  std::pair<std::optional<int>, TextScreen> form(const std::vector<std::string>& assignments) {
    TextScreen screen;
    ScriptedConsole console;
    console.watch(screen);
    for (const std::string& a : assignments) {
      console.press(ch(static_cast<char>(std::tolower(a[0])))).press(ch(a[1]));
      console.type_text(a.substr(3)).press(ENTER);
    }
    console.press(F1).press(ESC).press(ch(' '));
    console.press(ch('x'));  // the "Hit any key" after a failure
    std::optional<int> status;
    try {
      status = exit_status(run_program(screen, console, data_path()));
    } catch (const ScriptExhausted&) {
    }
    return {status, console.seen()};
  }

  test::TempDir dir;
};

// Typed in this order from the defaults, only the last assignment of a failing set fails.
const std::vector<std::vector<std::string>> SETS = {
    {"C1=1000", "f1=500.8", "A1=20", "C2=2000", "f2=355", "A2=20"},
    {"f1=355", "f2=355"},     // equal frequencies: f1 is moved apart
    {"C1=1500", "C2=1500"},   // equal capacitors: C2 is moved apart
    {"A1=-12.5", "A2=-0.4"},  // depths are made positive
    {"C1=47", "f1=7.2E3", "C2=2.2e3", "f2=1 234", "A1=&H20", "A2=33.3333"},
    {"C1=1e-3", "f1=123456789", "C2=2e-3", "f2=1e8"},  // "%" and exponent renderings
    {"f1=-500", "f2=700", "A1=60"},
    {"C1=0", "C2=0"},  // Division by zero in the calculation of L
    {"f1=0"},          // Division by zero in the calculation of L
    {"A1=0"},          // Division by zero in the calculation of Rs1
    {"C1=3E+38"},      // Overflow in the calculation of Co
    {"f2=1000"},       // equal to the default f1, which is moved apart
};

TEST_F(CalcCommand, PrintsWhatTheFormShowsForTheSameValues) {
  for (const auto& set : SETS) {
    SCOPED_TRACE(::testing::PrintToString(set));
    const Outcome calculated = calc(set);
    const auto [status, seen] = form(set);
    if (calculated.status == 0) {
      ASSERT_FALSE(status.has_value()) << "the form ended";
      EXPECT_EQ(calculated.err, "");
      const std::vector<std::string> lines = lines_of(calculated.out);
      ASSERT_EQ(lines.size(), 17u) << calculated.out;
      for (std::size_t i = 0; i < 16; ++i) {
        const Place p = PLACES[i];
        const std::string row = seen.row_text(p.row);
        const std::size_t from = static_cast<std::size_t>(p.column - 1);
        const std::size_t to = p.column == 8 ? 37 : 80;  // up to the next column or the edge
        EXPECT_EQ(row.substr(from, to - from),
                  lines[i] + std::string(to - from - lines[i].size(), ' '))
            << "line " << i + 1;
      }
    } else {
      EXPECT_EQ(calculated.status, code(ExitStatus::UNFITTABLE));
      EXPECT_EQ(calculated.out, "");
      ASSERT_EQ(status, EXIT_UNCAUGHT) << "the form did not fail";
      ASSERT_EQ(calculated.err.rfind("keplo: ", 0), 0u);
      const std::string message = calculated.err.substr(7, calculated.err.size() - 8);
      bool shown = false;
      for (int row = 1; row <= TextScreen::ROWS; ++row)
        shown = shown || seen.row_text(row).rfind(message, 0) == 0;
      EXPECT_TRUE(shown) << "the form did not show '" << message << "'";
    }
  }
}

TEST_F(CalcCommand, FailuresNameTheStep) {
  EXPECT_EQ(calc({"f1=0"}).err, "keplo: Division by zero in the calculation of L\n");
  EXPECT_EQ(calc({"A1=0"}).err, "keplo: Division by zero in the calculation of Rs1\n");
}

TEST_F(CalcCommand, SelfResonanceFromLAndCo) {
  const Outcome coil = calc({"C1=1000", "f1=500.8", "A1=20", "C2=2000", "f2=355", "A2=20"});
  EXPECT_EQ(lines_of(coil.out).back(), "SRF=  5029.8 kHz");
  EXPECT_EQ(lines_of(calc({}).out).back(), "SRF=    none (L <= 0)");
  EXPECT_EQ(lines_of(calc({"f2=500"}).out).back(), "SRF=    none (Co <= 0)");
}

TEST_F(CalcCommand, BadArgumentsGetOneLineAndStatusTwo) {
  const std::string names = " (the names are C1 f1 A1 C2 f2 A2)";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"C1=1e39"}, "keplo: C1: Overflow"},
      {{"f2=1.5%"}, "keplo: f2: Type mismatch"},
      {{"C1=12x"}, "keplo: C1: '12x' is not a number"},
      {{"A2=1,5"}, "keplo: A2: '1,5' is not a number"},
      {{"C1="}, "keplo: C1: no value after '='"},
      {{"x1=3"}, "keplo: unknown value 'x1'" + names},
      {{"L=3"}, "keplo: unknown value 'L'" + names},
      {{"C1=1", "c1=2"}, "keplo: C1 is given twice"},
      {{"C1"}, "keplo: 'C1' is not NAME=VALUE" + names},
      {{"--", "--json"}, "keplo: '--json' is not NAME=VALUE" + names},
      {{"--jsn"}, "keplo: calc: unknown option '--jsn' (try 'keplo calc --help')"},
      {{"--json=yes"}, "keplo: calc: option '--json' takes no value (try 'keplo calc --help')"},
      {{"C1=1", "-x", "--json"}, "keplo: calc: unknown option '-x' (try 'keplo calc --help')"},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome o = calc(arguments);
    EXPECT_EQ(o.status, code(ExitStatus::USAGE)) << message;
    EXPECT_EQ(o.err, message + "\n");
    EXPECT_EQ(o.out, "") << message;
  }
}

TEST_F(CalcCommand, NamesInEitherCaseAndOptionsAnywhere) {
  const Outcome upper = calc({"C1=1000", "F1=500.8", "--json", "A2=20"});
  const Outcome lower = calc({"c1=1000", "--json", "f1=500.8", "a2=20"});
  EXPECT_EQ(upper.status, 0);
  EXPECT_EQ(upper.out, lower.out);
  EXPECT_EQ(calc({"--help", "x1=3"}).status, 0);
  EXPECT_NE(calc({"--help"}).out.find("Usage: keplo calc"), std::string::npos);
}

TEST_F(CalcCommand, JsonHoldsTheStoredFloatsExactly) {
  const std::vector<std::string> set = {"C1=47",    "f1=7.2E3", "A1=-20",
                                        "C2=2.2e3", "f2=1 234", "A2=33.3333"};
  std::vector<std::string> arguments = set;
  arguments.push_back("--json");
  const Outcome o = calc(arguments);
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue json = test::parse_json(o.out);

  MeasurementSet m = default_measurements();
  const Quantity order[] = {Quantity::C1, Quantity::f1, Quantity::A1,
                            Quantity::C2, Quantity::f2, Quantity::A2};
  for (std::size_t i = 0; i < set.size(); ++i)
    field_of(m, order[i]) = parse_number(set[i].substr(3)).value;
  m.A1 = -m.A1;
  CoilResults r;
  compute_results(m, r);
  const std::pair<const char*, float> expected[] = {
      {"C1_pF", m.C1},    {"f1_kHz", m.f1},   {"A1_dB", m.A1},  {"C2_pF", m.C2},
      {"f2_kHz", m.f2},   {"A2_dB", m.A2},    {"L_uH", r.L},    {"Co_pF", r.Co},
      {"Rp1_ohm", r.Rp1}, {"Rs1_ohm", r.Rs1}, {"X1_ohm", r.X1}, {"Q1", r.Q1},
      {"Rp2_ohm", r.Rp2}, {"Rs2_ohm", r.Rs2}, {"X2_ohm", r.X2}, {"Q2", r.Q2}};
  for (const auto& [name, value] : expected) {
    const std::string& text = json[name].text;
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << name << " " << text;
  }
  EXPECT_EQ(json.members.size(), 17u);
  const double srf = 1e6 / (2 * double{PI} * std::sqrt(double{r.L} * double{r.Co}));
  EXPECT_EQ(std::strtof(json["SRF_kHz"].text.c_str(), nullptr), static_cast<float>(srf));
  EXPECT_TRUE(test::parse_json(calc({"--json"}).out)["SRF_kHz"].is_null());
}

TEST_F(CalcCommand, MissingNamesComeFromTheDataFileWhichStaysUntouched) {
  const std::string saved = "500.8,355,20,20,1000,2000\r\n";
  dir.write("keplo1.dat", saved);
  const Outcome from_file = calc({});
  EXPECT_EQ(from_file.out,
            calc({"C1=1000", "f1=500.8", "A1=20", "C2=2000", "f2=355", "A2=20"}).out);
  EXPECT_EQ(calc({"f2=355", "f1=355"}).status, 0);  // would be saved moved apart by the form
  EXPECT_EQ(dir.read("keplo1.dat"), saved);
}

TEST_F(CalcCommand, WithoutADataFileTheDefaultsAndNoFileWritten) {
  const Outcome o = calc({"C1=1000"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(lines_of(o.out).at(1), "f1 =  1000.0 kHz");
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(CalcCommand, AnUnreadableDataFileWarnsOnceAndGivesTheDefaults) {
  const Outcome defaults = calc({});
  dir.write("keplo1.dat", "500.8,355\r\n");  // ends before the sixth value
  const Outcome short_file = calc({});
  EXPECT_EQ(short_file.status, 0);
  EXPECT_EQ(short_file.out, defaults.out);
  EXPECT_EQ(lines_of(short_file.err).size(), 1u) << short_file.err;
  EXPECT_EQ(short_file.err.rfind("keplo: warning: ", 0), 0u) << short_file.err;
}

}  // namespace
}  // namespace keplo
