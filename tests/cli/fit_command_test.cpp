// keplo fit: its options in both forms, bad options and lines, and the three formats.

#include "cli/fit_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/fd_stream.h"
#include "support/command_outcome.h"
#include "support/json_value.h"
#include "support/temp_dir.h"

namespace keplo {
namespace {

// Five capacitors across a 100 uH coil of 10 pF, the notches as a bench would read them.
const std::string COIL =
    "# five capacitors across one coil\n"
    "C [pF], f [kHz], A [dB]\n"
    "100, 1517.68, 26\n"
    "220, 1049.59, 24\n"
    "470, 726.44, 22\n"
    "1000, 500.76, 20\n"
    "2200, 338.51, 18\n";

using Outcome = test::CommandOutcome;
using test::count_lines;

class FitCommand : public ::testing::Test {
 protected:
  Outcome fit(const std::vector<std::string>& arguments, const std::string& input = COIL) {
    std::istringstream in(input);
    return test::run_command([&](std::ostream& out, std::ostream& err) {
      return run_fit_command(arguments, in, out, err);
    });
  }
  // The '#' lines of the CSV that name the tolerances used.
  std::string tolerances_of(std::vector<std::string> arguments) {
    arguments.push_back("--csv");
    const Outcome o = fit(arguments);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string lines;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("# tol_")) lines += line.substr(6) + " ";
    return lines;
  }
  test::TempDir dir;
};

TEST_F(FitCommand, TolerancesTakeTheirValueEitherWay) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "C,1% f,100ppm A,0.5dB "},
      {{"--tol-c", "2pF"}, "C,2pF f,100ppm A,0.5dB "},
      {{"--tol-c=2pF"}, "C,2pF f,100ppm A,0.5dB "},
      {{"--tol-c=0.5%", "--tol-f", "0.05kHz"}, "C,0.5% f,0.05kHz A,0.5dB "},
      {{"--tol-f=50Hz"}, "C,1% f,0.05kHz A,0.5dB "},
      {{"--tol-f", "0.01%", "--tol-a=1dB"}, "C,1% f,100ppm A,1dB "},
      {{"--tol-a", "0.25"}, "C,1% f,100ppm A,0.25dB "},
  };
  for (const auto& [arguments, expected] : cases)
    EXPECT_EQ(tolerances_of(arguments), expected) << ::testing::PrintToString(arguments);
}

TEST_F(FitCommand, BadOptionsGetOneLineAndStatusTwo) {
  const std::string hint = " (try 'keplo fit --help')";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--tol-c"}, "keplo: fit: option '--tol-c' needs a value" + hint},
      {{"--tol-x=1%"}, "keplo: fit: unknown option '--tol-x'" + hint},
      {{"--json=yes"}, "keplo: fit: option '--json' takes no value" + hint},
      {{"--tol-c", "1 %", "--tol-c", "3pf"}, "keplo: fit: option '--tol-c' is given twice" + hint},
      {{"--tol-c", "2"}, "keplo: fit: --tol-c: '2' needs a unit (1%, 100ppm or 2pF)"},
      {{"--tol-c=2kHz"}, "keplo: fit: --tol-c: '2kHz' is not a tolerance (1%, 100ppm or 2pF)"},
      {{"--tol-f", "fast"},
       "keplo: fit: --tol-f: 'fast' is not a tolerance (100ppm, 0.01% or 0.05kHz)"},
      {{"--tol-f=-1ppm"}, "keplo: fit: --tol-f: a tolerance cannot be negative"},
      {{"--tol-a", "inf"}, "keplo: fit: --tol-a: 'inf' is not a tolerance (0.5 or 0.5dB)"},
      {{"--json", "--csv"}, "keplo: fit: choose one of --json and --csv"},
      {{"--svg="}, "keplo: fit: option '--svg' needs a file name"},
      {{"a.csv", "b.csv"}, "keplo: fit: one FILE at most, but 'b.csv' follows 'a.csv'"},
      {{"--tol-c", "\x1b[2J"},
       "keplo: fit: --tol-c: '\\x1B[2J' is not a tolerance (1%, 100ppm or 2pF)"},
      {{"no\xe2\x80\xaeway.csv"},
       "keplo: fit: cannot read 'no\\u202Eway.csv': No such file or directory"},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome o = fit(arguments);
    EXPECT_EQ(o.status, code(ExitStatus::USAGE)) << message;
    EXPECT_EQ(o.err, message + "\n");
    EXPECT_EQ(o.out, "") << message;
  }
}

TEST_F(FitCommand, ALineThatIsNoMeasurementNamesFileAndLine) {
  const std::string table = "C f\n100 1500\nabc 1000\n";
  dir.write("points.txt", table);
  const Outcome from_file = fit({dir.file("points.txt")});
  EXPECT_EQ(from_file.status, code(ExitStatus::USAGE));
  EXPECT_EQ(from_file.err.rfind(dir.file("points.txt") + ":3: ", 0), 0u) << from_file.err;
  EXPECT_EQ(count_lines(from_file.err), 1u);
  EXPECT_EQ(from_file.out, "");
  const Outcome from_stdin = fit({"-"}, table);
  EXPECT_EQ(from_stdin.err.rfind("<stdin>:3: ", 0), 0u) << from_stdin.err;
  EXPECT_EQ(from_stdin.out, "");
}

TEST_F(FitCommand, AFileThatCannotBeReadIsOneLine) {
  for (const std::string& path : {dir.file("missing.csv"), dir.path()}) {
    const Outcome o = fit({path});
    EXPECT_EQ(o.status, code(ExitStatus::USAGE)) << path;
    EXPECT_EQ(o.err.rfind("keplo: fit: cannot read '" + path + "': ", 0), 0u) << o.err;
    EXPECT_EQ(count_lines(o.err), 1u);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(FitCommand, MeasurementsThatCannotBeFittedEndWithStatusThree) {
  const Outcome o = fit({}, "100 1500\n100 1400\n");
  EXPECT_EQ(o.status, code(ExitStatus::UNFITTABLE));
  EXPECT_EQ(o.err, "keplo: fit: needs at least two measurements with different capacitors\n");
  EXPECT_EQ(o.out, "");
}

TEST_F(FitCommand, TheTableShowsEachQuantityWithItsUncertainty) {
  const Outcome o = fit({});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const char* pattern :
       {"\n  L   = 100\\.02 \u00b1 0\\.65 uH\n", "\n  Co  = 9\\.9 \u00b1 1\\.3 pF\n",
        "\n  SRF = 5050 \u00b1 330 kHz\n", "C 1%, f 100ppm, A 0\\.5dB",
        "reduced chi-square = [0-9.]+ \\(3 degrees of freedom\\)",
        "\n   100  1517\\.68    26    1517\\.75  ",
        "\n  1000     900 \u00b1 58   314\\.7 \u00b1 2\\.0"})
    EXPECT_TRUE(std::regex_search(o.out, std::regex(pattern))) << pattern << "\n" << o.out;
  EXPECT_TRUE(std::regex_search(o.out, std::regex("\n  correlation of L and Co = -0\\.[0-9]{3}\n")))
      << o.out;
  EXPECT_EQ(o.out.find("outlier"), std::string::npos);
  EXPECT_EQ(o.out.find("chi-square is far above"), std::string::npos);
}

TEST_F(FitCommand, AnOutlierAndTheChiSquareAreFlagged) {
  std::string table = COIL;
  table.replace(table.find("726.44"), 6, "728.60");  // one notch read 0.3 % off
  const Outcome o = fit({"--tol-c", "0.1%"}, table);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::regex_search(o.out, std::regex("\n   470 .* outlier\n"))) << o.out;
  EXPECT_NE(o.out.find("the tolerances are too small or a point is wrong"), std::string::npos);
  EXPECT_NE(o.out.find("warning: 1 point is more than 3 sigma off the line"), std::string::npos);
}

TEST_F(FitCommand, JsonHoldsTheSameContent) {
  const Outcome o = fit({"--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue json = test::parse_json(o.out);
  EXPECT_NEAR(json["L_uH"]["value"].number(), 100.0, 1.0);
  EXPECT_GT(json["L_uH"]["u"].number(), 0.0);
  EXPECT_GT(json["SRF_kHz"]["value"].number(), 4000.0);
  EXPECT_GE(json["chi2_reduced"].number(), 0.0);
  EXPECT_EQ(json["tolerances"]["C_relative"].text, "0.01");
  const test::JsonValue& points = json["points"];
  ASSERT_EQ(points.items.size(), 5u);
  EXPECT_EQ(points[0]["C_pF"].text, "100");
  EXPECT_EQ(points[0]["f_kHz"].text, "1517.68");
  EXPECT_EQ(points[0]["outlier"].boolean, false);
  EXPECT_GT(points[0]["Rp_ohm"]["value"].number(), 0.0);
  const test::JsonValue two = test::parse_json(fit({"--json"}, "100 1500\n200 1000\n").out);
  EXPECT_TRUE(two["chi2_reduced"].is_null());
  EXPECT_TRUE(two["points"][1]["A_dB"].is_null());
  EXPECT_TRUE(two["points"][1]["Q"].is_null());
  EXPECT_EQ(two["points"][1]["f_kHz"].text, "1000");
}

TEST_F(FitCommand, CsvHasAHeaderARowPerPointAndTheCoilInComments) {
  const Outcome o = fit({"--csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream in(o.out);
  std::vector<std::string> rows, comments;
  for (std::string line; std::getline(in, line);)
    (line.starts_with("#") ? comments : rows).push_back(line);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].rfind("C_pF,f_kHz,A_dB,f_fit_kHz,", 0), 0u);
  for (const std::string& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 14) << row;
  EXPECT_EQ(comments.at(0).rfind("# L_uH,100.0", 0), 0u) << comments.at(0);
  for (const char* name : {"# SRF_interval_kHz,", "# correlation_L_Co,-0.", "# tol_C,1%"}) {
    EXPECT_TRUE(std::any_of(comments.begin(), comments.end(), [&](const std::string& c) {
      return c.starts_with(name);
    })) << name;
  }
}

// What --csv writes reads back as the same measurements: the same fit, to the last digit.
TEST_F(FitCommand, ItsOwnCsvReadsBack) {
  const Outcome csv = fit({"--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const Outcome again = fit({}, csv.out);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, fit({}).out);
}

// Per-point uncertainties are part of the measurements: the CSV carries them, so the fit read
// back weighs the points as the first did (without them it moved L by 0.05 %).
TEST_F(FitCommand, ItsOwnCsvReadsBackWithEachPointsUncertainties) {
  const std::string table =
      "C,f,A,uC,uf,uA\n100,1511.6,59.1,1,0.2,0.3\n220,1054.16,56.7,2,,0.3\n"
      "1000,502.37,,10,0.05,\n";
  const Outcome csv = fit({"--csv"}, table);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const Outcome again = fit({"--json"}, csv.out);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, fit({"--json"}, table).out);
}

// The table of the README's kind as a spreadsheet in a European locale writes it.
TEST_F(FitCommand, DecimalCommasGiveTheSameFit) {
  std::string commas = COIL;
  for (char& c : commas) c = c == ',' ? ';' : c == '.' ? ',' : c;
  const Outcome o = fit({}, commas);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, fit({}).out);
}

TEST_F(FitCommand, PredictionsInEveryFormat) {
  const std::vector<std::string> asked = {"--at", "330", "--at=1nF", "--for", "455kHz"};
  const Outcome text = fit(asked);
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* pattern : {"\n  f at 330 pF = 8[0-9]{2}\\.[0-9] \u00b1 [0-9.]+ kHz\n",
                              "\n  f at 1000 pF = 50[0-9]\\.[0-9] \u00b1 [0-9.]+ kHz\n",
                              "\n  C for 455 kHz = 12[0-9]{2}(\\.[0-9])? \u00b1 [0-9.]+ pF\n"})
    EXPECT_TRUE(std::regex_search(text.out, std::regex(pattern))) << pattern << "\n" << text.out;

  std::vector<std::string> json_args = asked;
  json_args.push_back("--json");
  const test::JsonValue json = test::parse_json(fit(json_args).out);
  const test::JsonValue& p = json["predictions"];
  ASSERT_EQ(p.items.size(), 3u);
  EXPECT_EQ(p[0]["C_pF"].text, "330");
  EXPECT_GT(p[0]["f_kHz"]["u"].number(), 0.0);
  EXPECT_EQ(p[1]["C_pF"].text, "1000");
  EXPECT_EQ(p[2]["f_kHz"].text, "455");
  EXPECT_NEAR(p[2]["C_pF"]["value"].number(), 1220, 30);
  EXPECT_NE(json["correlation_L_Co"].number(), 0.0);

  std::vector<std::string> csv_args = asked;
  csv_args.push_back("--csv");
  const std::string csv = fit(csv_args).out;
  EXPECT_NE(csv.find("\n# f_kHz_at_C_pF,330,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n# C_pF_for_f_kHz,455,"), std::string::npos) << csv;

  std::vector<std::string> svg_args = asked;
  svg_args.insert(svg_args.end(), {"--svg", "-"});
  const std::string svg = fit(svg_args).out;
  EXPECT_NE(svg.find(">f at 330 pF = "), std::string::npos);
  EXPECT_NE(svg.find(">C for 455 kHz = "), std::string::npos);
  EXPECT_NE(svg.find(">correlation of L and Co = −0."), std::string::npos);
}

TEST_F(FitCommand, PredictionsWithoutAnAnswerOrABadValue) {
  const Outcome above = fit({"--for", "9MHz"});
  EXPECT_EQ(above.status, code(ExitStatus::UNFITTABLE));
  EXPECT_EQ(above.err,
            "keplo: fit: no capacitor puts the notch at 9000 kHz: it is above what the coil "
            "reaches with C = 0\n");
  const Outcome bad = fit({"--at", "330xF"});
  EXPECT_EQ(bad.status, code(ExitStatus::USAGE));
  EXPECT_EQ(bad.err, "keplo: fit: option '--at': '330xF': unknown unit 'xF' (pF, nF, uF)\n");
}

// Every warning the text gives is in the JSON, the CSV and the SVG too.
TEST_F(FitCommand, WarningsInEveryFormat) {
  std::string table = COIL;
  table.replace(table.find("726.44"), 6, "728.60");  // one notch read 0.3 % off
  const std::string text = fit({"--tol-c", "0.1%"}, table).out;
  const test::JsonValue json = test::parse_json(fit({"--tol-c", "0.1%", "--json"}, table).out);
  const std::string csv = fit({"--tol-c", "0.1%", "--csv"}, table).out;
  const std::string svg = fit({"--tol-c", "0.1%", "--svg", "-"}, table).out;
  std::vector<std::string> warnings;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("warning: ")) warnings.push_back(line.substr(9));
  ASSERT_GE(warnings.size(), 2u) << text;
  ASSERT_EQ(json["warnings"].items.size(), warnings.size());
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    EXPECT_EQ(json["warnings"][i].text, warnings[i]);
    EXPECT_NE(csv.find("# warning,\"" + warnings[i] + "\"\n"), std::string::npos) << warnings[i];
    EXPECT_NE(svg.find(">warning: " + warnings[i] + "<"), std::string::npos) << warnings[i];
  }
}

// One capacitor measured twice is one part: the report says from how many.
TEST_F(FitCommand, RepeatedCapacitorsAreCountedAsParts) {
  const Outcome o = fit({}, COIL + "470, 726.40, 22\n1000, 500.80, 20\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("Coil from 7 measurements with 5 capacitors; ", 0), 0u) << o.out;
  EXPECT_EQ(fit({}).out.rfind("Coil from 5 measurements; ", 0), 0u);
  const test::JsonValue json = test::parse_json(fit({"--json"}, COIL + "470, 726.40, 22\n").out);
  EXPECT_EQ(json["capacitors"].text, "5");
}

TEST_F(FitCommand, ATableThatMakesNoCoilEndsWithStatusThree) {
  const Outcome rising = fit({}, "C,f\n100,500\n220,700\n470,900\n");
  EXPECT_EQ(rising.status, code(ExitStatus::UNFITTABLE));
  EXPECT_EQ(rising.err,
            "keplo: fit: the notch frequency rises with the capacitor, so L would be negative: "
            "no coil does that (are the columns C and f swapped?)\n");
  EXPECT_EQ(rising.out, "");
}

TEST_F(FitCommand, TheSvgIsWrittenWholeOrNotAtAll) {
  const Outcome drawn = fit({"--svg", dir.file("fit.svg")});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_NE(dir.read("fit.svg").find("<svg"), std::string::npos);
  EXPECT_NE(drawn.out.find("L   ="), std::string::npos);

  // The system's reason, as other tools give it.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {dir.file("no/such/dir/fit.svg"), "No such file or directory"},
      {dir.path(), "Is a directory"},
      {"/dev/full", "No space left on device"},
  };
  for (const auto& [unwritable, reason] : refusals) {
    if (unwritable == "/dev/full" && !std::filesystem::exists("/dev/full")) continue;
    const Outcome refused = fit({"--svg=" + unwritable});
    EXPECT_EQ(refused.status, code(ExitStatus::OUTPUT));
    EXPECT_EQ(refused.err, "keplo: " + unwritable + ": " + reason + "\n");
    EXPECT_EQ(refused.out, "");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary was left behind";
}

TEST_F(FitCommand, SvgToStandardOutputInPlaceOfTheReport) {
  const Outcome o = fit({"--svg", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("<?xml", 0), 0u) << o.out.substr(0, 80);
  EXPECT_EQ(o.out.find("L   ="), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// A directory as standard input is a read error with its reason, not an empty table.
TEST_F(FitCommand, StandardInputThatCannotBeReadSaysWhy) {
  const int fd = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FdInputBuffer buffer(fd);
  std::istream in(&buffer);
  std::ostringstream out, err;
  EXPECT_EQ(run_fit_command({}, in, out, err), code(ExitStatus::USAGE));
  ::close(fd);
  EXPECT_EQ(err.str(), "<stdin>:1: cannot read: Is a directory\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(FitCommand, HelpDescribesInputOptionsAndStatuses) {
  const Outcome o = fit({"--json", "--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* part :
       {"Usage: keplo fit", "--tol-c", "--svg FILE", "'#'", "Exit status", "--at C", "--for F",
        "limit/sqrt(3)", "measured minus fitted", "Decimal commas", "uC, uf, uA"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

// numpy's savetxt of SI arrays: farads and hertz without a unit, read as pF and kHz, describe a
// coil of 1e8 uH. Without units that is refused (one line, nothing on standard output); with the
// user's own units the fit is shown, with the warning.
TEST_F(FitCommand, ACoilNoBenchHoldsIsRefusedWithoutUnitsAndWarnedOfWithThem) {
  const std::string si_lines =
      "1.000000000000000036e-10,1.511600000000000000e+06\n"
      "2.199999999999999899e-10,1.054160000000000000e+06\n"
      "1.000000000000000062e-09,5.023700000000000000e+05\n";
  const Outcome unitless = fit({}, "# C,f\n" + si_lines);
  EXPECT_EQ(unitless.status, code(ExitStatus::UNFITTABLE));
  EXPECT_EQ(unitless.out, "");
  EXPECT_EQ(count_lines(unitless.err), 1u) << unitless.err;
  EXPECT_NE(unitless.err.find("give the units (C [F], f [Hz])"), std::string::npos) << unitless.err;

  const Outcome named = fit({}, "# C [F],f [Hz]\n" + si_lines);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");

  const Outcome mislabelled = fit({}, "C [pF],f [Hz]\n100,1511.6\n220,1054.16\n1000,502.37\n");
  EXPECT_EQ(mislabelled.status, 0);
  EXPECT_NE(mislabelled.out.find("L   = "), std::string::npos);
  EXPECT_TRUE(mislabelled.err.starts_with("keplo: fit: warning: no plausible coil: L = "))
      << mislabelled.err;
}

}  // namespace
}  // namespace keplo
