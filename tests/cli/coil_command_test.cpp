// keplo coil end to end in-process: a synthetic coil's sweep as a Touchstone file, measured in
// each format against the generator's truth, with a fixture's delay and open/short files, and
// every way its input can be bad answered with one line and its exit status.

#include "cli/coil_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/command_outcome.h"
#include "support/json_value.h"
#include "support/temp_dir.h"
#include "support/test_name.h"
#include "support/xml_reader.h"
#include "synth/coil_synth.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

using Outcome = test::CommandOutcome;

const CoilSpec COIL{CoilModel::WOUND, {10e-6, 5e-12, 0.5, 1.16e-3}, 50};

// A sweep as a version 1 file in RI, frequencies in MHz; .s1p holds S11 only.
std::string touchstone(const CoilSweepData& d) {
  std::string text = "! synthetic coil\n# MHz S RI R 50\n";
  char line[240];
  for (std::size_t i = 0; i < d.hz.size(); ++i) {
    if (d.s21.empty())
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", d.hz[i] / 1e6, d.s11[i].real(),
                    d.s11[i].imag());
    else
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
                    d.hz[i] / 1e6, d.s11[i].real(), d.s11[i].imag(), d.s21[i].real(),
                    d.s21[i].imag(), d.s21[i].real(), d.s21[i].imag(), d.s11[i].real(),
                    d.s11[i].imag());
    text += line;
  }
  return text;
}

std::vector<double> grid() {
  const double f0 = *model_srf(COIL.model, COIL.p, 1e3, 1e10);
  return linear_grid(0.3 * f0, 1.6 * f0, 401);
}

Outcome coil(const std::vector<std::string>& arguments) {
  return test::run_command(
      [&](std::ostream& out, std::ostream& err) { return run_coil_command(arguments, out, err); });
}

class CoilCommand : public testing::Test {
 protected:
  test::TempDir dir;
  std::string write(const std::string& name, const CoilSweepData& d) {
    dir.write(name, touchstone(d));
    return dir.file(name);
  }
};

TEST_F(CoilCommand, MeasuresASeriesSweepInJson) {
  const std::string file = write(
      "coil.s2p", synth_coil_sweep(COIL, Connection::SERIES, grid(), {}, {}, {1e-3, 3e-4}, 1));
  const Outcome o = coil({file, "--json", "--at", "10MHz"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const test::JsonValue j = test::parse_json(o.out);
  EXPECT_EQ(j["connection"].text, "series");
  EXPECT_EQ(j["model"].text, "wound");
  const double L = j["L_H"]["value"].number(), uL = j["L_H"]["u_noise"].number();
  EXPECT_NEAR(L, COIL.p[0], 4 * uL);
  EXPECT_NEAR(j["Co_F"]["value"].number(), COIL.p[1], 4 * j["Co_F"]["u_noise"].number());
  // The combined u holds the calibration's part, which dominates L's.
  EXPECT_GT(j["L_H"]["u"].number(), 10 * uL);
  EXPECT_NEAR(j["at"][0]["f_Hz"].number(), 10e6, 1e-3);
}

TEST_F(CoilCommand, TextCsvAndSvgAgree) {
  const std::string file = write(
      "coil.s2p", synth_coil_sweep(COIL, Connection::SERIES, grid(), {}, {}, {1e-3, 3e-4}, 2));
  const Outcome text = coil({file});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("series-thru (read from the data)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("model wound (by BIC)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("L      = 10.00"), std::string::npos) << text.out;
  const Outcome csv = coil({file, "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("\nL,H,"), std::string::npos);
  EXPECT_NE(csv.out.find("f_Hz,Z_re_ohm"), std::string::npos);
  const std::string svg = dir.file("coil.svg");
  const Outcome drawn = coil({file, "--svg", svg});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const std::string picture = dir.read("coil.svg");
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  EXPECT_EQ(picture.find("nan"), std::string::npos);
  EXPECT_NE(picture.find("L_eff"), std::string::npos);
  const test::Document doc = test::parse_svg(picture);
  ASSERT_EQ(doc.error, "");
  // The measured points and the model in each of |Z|, phase and L_eff; the model's Q; residuals.
  EXPECT_EQ(test::of_class(doc, "model").size(), 4u);
  EXPECT_EQ(test::of_class(doc, "measured").size(), 3u);
  EXPECT_EQ(test::of_class(doc, "residual-re").size(), 1u);
}

// The fixture's delay and its open and short sweeps, taken out: the coil comes back.
TEST_F(CoilCommand, TakesTheFixtureOut) {
  const FixtureSpec jig{45e-12, 1e-7, 0.4e-12, 0.05, 2e-9};
  const std::vector<double> hz = grid();
  const std::vector<double> wide = linear_grid(0.9 * hz.front(), 1.1 * hz.back(), 201);
  const std::string file =
      write("coil.s2p", synth_coil_sweep(COIL, Connection::SERIES, hz, jig, {}, {1e-3, 3e-4}, 3));
  const std::string open =
      write("open.s2p", synth_fixture(true, Connection::SERIES, wide, jig, {}, {1e-4, 3e-5}, 4));
  const std::string shorted =
      write("short.s2p", synth_fixture(false, Connection::SERIES, wide, jig, {}, {1e-4, 3e-5}, 5));
  const Outcome o =
      coil({file, "--json", "--delay", "45ps", "--open", open, "--short", shorted, "--cal-u=0"});
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue j = test::parse_json(o.out);
  EXPECT_NEAR(j["L_H"]["value"].number(), COIL.p[0], 5 * j["L_H"]["u"].number());
  EXPECT_NEAR(j["Co_F"]["value"].number(), COIL.p[1], 5 * j["Co_F"]["u"].number());
  // Without the correction the open's 0.4 pF is in Co.
  const Outcome raw = coil({file, "--json", "--delay", "45ps", "--cal-u=0"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_GT(test::parse_json(raw.out)["Co_F"]["value"].number(), COIL.p[1] + 0.3e-12);
}

// The worse connections of the same coil work, and say which would be better.
TEST_F(CoilCommand, NamesTheBetterConnection) {
  CoilSweepData s11 =
      synth_coil_sweep(COIL, Connection::REFLECTION, grid(), {}, {}, {1e-3, 3e-4}, 6);
  const Outcome o = coil({write("coil.s1p", s11), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue j = test::parse_json(o.out);
  EXPECT_EQ(j["connection"].text, "s11");
  bool named = false;
  for (const test::JsonValue& w : j["warnings"].items)
    if (w["kind"].text == "better_connection") named = w["connection"].text == "series";
  EXPECT_TRUE(named) << o.out;
}

// A candidate given up for a collapse says how in its JSON score: behind an analyser's residual
// errors the ferrite of this wound coil ends with beta pinned at the search's bound.
TEST_F(CoilCommand, CollapsedCandidateSaysHowInItsScore) {
  const ErrorBox box = random_error_box({}, 1, 7062);
  const std::string file = write(
      "coil.s2p", synth_coil_sweep(COIL, Connection::SERIES, grid(), {}, box, {1e-3, 3e-4}, 62));
  const Outcome o = coil({file, "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue j = test::parse_json(o.out);
  EXPECT_NE(j["model"].text, "ferrite");
  EXPECT_NE(j["runner_up"].text, "ferrite");
  bool said = false;
  for (const test::JsonValue& s : j["scores"].items)
    if (s["model"].text == "ferrite")
      said = s.members.count("collapsed") && s["collapsed"].text == "alpha-at-bound" &&
             !s["fitted"].boolean;
  EXPECT_TRUE(said) << o.out;
}

using test::PrintTo;

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;  // "@" is the good .s2p file, "%" the .s1p
  int status;
  const char* message;  // a part of the one line on standard error
};

class CoilCommandBad : public CoilCommand, public testing::WithParamInterface<BadCase> {};

TEST_P(CoilCommandBad, AnswersWithOneLine) {
  const std::string s2p = write(
      "coil.s2p", synth_coil_sweep(COIL, Connection::SERIES, grid(), {}, {}, {1e-3, 3e-4}, 1));
  const std::string s1p = write(
      "coil.s1p", synth_coil_sweep(COIL, Connection::REFLECTION, grid(), {}, {}, {1e-3, 0}, 1));
  dir.write("bad.s2p", "# MHz S RI R 50\n1 0 0 1 0 1 0 0 0\n0.5 0 0 1 0 1 0 0 0\n");
  dir.write(
      "flat.s2p", "# MHz S RI R 50\n" + [] {
        std::string t;
        for (int i = 1; i <= 40; ++i) t += std::to_string(i) + " 0 0 0 0 0 0 0 0\n";
        return t;
      }());
  // A coil's sweep whose top is none (S21 swinging by half its scale above 0.8 of the SRF):
  // no model describes it.
  CoilSweepData junk = synth_coil_sweep(COIL, Connection::SERIES, grid(), {}, {}, {1e-3, 3e-4}, 4);
  const double f0 = *model_srf(COIL.model, COIL.p, 1e3, 1e10);
  for (std::size_t i = 0; i < junk.hz.size(); ++i)
    if (junk.hz[i] > 0.8 * f0) junk.s21[i] += polar(0.5, 0.7 * double(i));
  write("junk.s2p", junk);
  std::vector<std::string> arguments;
  for (const std::string& a : GetParam().arguments) {
    const bool named = a.rfind("bad", 0) == 0 || a.rfind("flat", 0) == 0 || a.rfind("junk", 0) == 0;
    arguments.push_back(a == "@" ? s2p : a == "%" ? s1p : named ? dir.file(a) : a);
  }
  const Outcome o = coil(arguments);
  EXPECT_EQ(o.status, GetParam().status) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(test::count_lines(o.err), 1u) << o.err;
  EXPECT_NE(o.err.find(GetParam().message), std::string::npos) << o.err;
}

const BadCase BAD_CASES[] = {
    {"no_file", {}, 2, "no FILE"},
    {"two_files", {"@", "%"}, 2, "one FILE"},
    {"unknown_option", {"@", "--colour"}, 2, "--colour"},
    {"bad_connection", {"@", "--connection", "parallel"}, 2, "series, shunt, s11"},
    {"bad_model", {"@", "--model", "toroid"}, 2, "wound, wound-rp"},
    {"bare_delay", {"@", "--delay", "5"}, 2, "not a delay"},
    {"bad_dcr", {"@", "--dcr", "-1"}, 2, "--dcr"},
    {"bad_cal", {"@", "--cal-u", "x"}, 2, "--cal-u"},
    {"bad_window", {"@", "--from", "30MHz", "--to", "10MHz"}, 2, "lies above"},
    {"not_touchstone", {"coil.txt"}, 2, "no Touchstone file name"},
    {"missing", {"nothere.s2p"}, 2, "cannot read"},
    {"unreadable", {"bad.s2p"}, 2, "bad.s2p:3:"},
    {"thru_of_one_port", {"%", "--connection", "series"}, 2, "S21"},
    {"open_not_covering", {"@", "--open", "%"}, 2, ""},
    {"no_coil", {"flat.s2p"}, 3, "keplo: coil:"},
    {"described_by_none", {"junk.s2p"}, 3, "no model describes the sweep"},
    {"described_by_none_forced", {"junk.s2p", "--model", "wound"}, 3, "(--from, --to)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CoilCommandBad, testing::ValuesIn(BAD_CASES), test::BY_NAME);

TEST(CoilCommandHelp, DescribesConnectionsModelsAndU) {
  const Outcome o = coil({"--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* word : {"series", "shunt", "s11", "wound", "ferrite", "chip", "noise", "window",
                           "calibration", "Exit status"})
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace keplo
