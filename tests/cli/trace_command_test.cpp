// keplo trace: its arguments and their errors, a fit of a synthetic trap against the generator's
// true values, the window in the file's unit, and the --points table read back by keplo fit
// (with a prediction asked of both).

#include "cli/trace_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/fit_command.h"
#include "support/command_outcome.h"
#include "support/json_value.h"
#include "support/temp_dir.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

// Runs the trace command inside the test process on Touchstone files made from a known coil, and
// holds its status, streams and written files against what that coil must give. trap_trace makes a
// noisy sweep, touchstone turns it into file text, and the fixture writes such files into a
// temporary directory before each test. The fixture's trace() puts that directory before the file
// names and captures both streams. The tests then match text, or parse the JSON and compare a
// value with the truth in multiples of its own reported u. L_TRUE and CO_TRUE are that truth, in
// henry and farad.
constexpr double L_TRUE = 100e-6;
constexpr double CO_TRUE = 10e-12;

using Outcome = test::CommandOutcome;
using test::count_lines;

// A trace as a .s2p file in RI with every digit: S21 in its place (second, in a version 1
// file's order S11, S21, S12, S22), the rest zeros as the small analysers write what they did
// not measure. Frequencies in `unit`, of `scale` Hz.
std::string touchstone(const Trace& trace, const char* unit = "Hz", double scale = 1) {
  // The unit in the option line tells the reader how to scale the first column, so `unit` and
  // `scale` have to agree: with "MHz" and 1e6, 500000 Hz is written as 0.5.
  std::string text = std::string("! synthetic trap\n# ") + unit + " S RI R 50\n";
  char line[200];
  for (std::size_t i = 0; i < trace.hz.size(); ++i) {
    // Seventeen significant digits bring a double back unchanged, so the fitted values are the
    // generated ones. Such a number takes at most 24 characters, so three of them and the zeros
    // stay far inside the 200 bytes.
    std::snprintf(line, sizeof line, "%.17g 0 0 %.17g %.17g 0 0 0 0\n", trace.hz[i] / scale,
                  trace.s[i].real(), trace.s[i].imag());
    text += line;
  }
  return text;
}

// The coil of L_TRUE and CO_TRUE with `C` across it, 401 points over +-10 % of its notch.
Trace trap_trace(double C, std::uint64_t seed, double noise_dB = -70) {
  // The capacitor and the coil's own capacitance lie in parallel and add up: C = 1000 pF gives
  // 1010 pF and a notch near 500.8 kHz. The sweep is centred on the notch it will have, so its
  // points then lie about 250 Hz apart.
  TrapSpec truth;
  truth.L = L_TRUE;
  truth.C = C + CO_TRUE;
  truth.Q0 = 118;
  const double f0 = trap_resonance_hz(truth);
  return synth_trace([&](double hz) { return trap_s21(truth, hz); },
                     linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(noise_dB), seed);
}

class TraceCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("trap.s2p", touchstone(trap_trace(1000e-12, 1)));
    Trace flat = trap_trace(1000e-12, 2);
    for (Complex& s : flat.s) s = 0.9;
    dir.write("flat.s2p", touchstone(flat));
    dir.write("bad.s2p",
              "# MHz S RI R 50\n1 0 0 1 0 0 0 0 0\n2 0 0 1 0 0 0 0 0\n1.5 0 0 1 0 0 0 0 0\n");
    dir.write("one.s1p", "# MHz S RI R 50\n1 0.5 0\n2 0.5 0\n");
    dir.write("other.s2p", "# MHz S RI R 50\n1 0 0 0 0 1 0 0 0\n2 0 0 0 0 1 0 0 0\n");
    dir.write("trap.txt", "");
    dir.write("\x1b[2Jbad\xe2\x80\xae.s2p",
              "# MHz S RI R 50\n2 0 0 1 0 0 0 0 0\n1 0 0 1 0 0 0 0 0\n");
  }
  // Runs keplo trace in the test's directory (the file names relative to it).
  Outcome trace(std::vector<std::string> arguments) {
    for (std::string& a : arguments)
      if (a.find(".s") != std::string::npos || a.ends_with(".txt") || a.ends_with(".csv") ||
          a.ends_with(".svg"))
        a = dir.file(a);
    return test::run_command([&](std::ostream& out, std::ostream& err) {
      return run_trace_command(arguments, out, err);
    });
  }
  test::TempDir dir;
};

TEST_F(TraceCommand, BadArgumentsAndFilesGetOneLineAndTheirStatus) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err_start;  // DIR/ stands for the test's directory
  };
  const std::vector<Case> cases = {
      {{}, 2, "keplo: trace: no FILE"},
      {{"--bogus", "trap.s2p"}, 2, "keplo: trace: unknown option '--bogus' (try 'keplo trace"},
      {{"trap.s2p", "--c"}, 2, "keplo: trace: option '--c' needs a value"},
      {{"--type", "bogus", "trap.s2p"}, 2, "keplo: trace: --type 'bogus': one of trap, notch"},
      {{"--type=trap", "--param", "s12", "trap.s2p"}, 2, "keplo: trace: --param 's12': s11 or s21"},
      {{"trap.s2p", "--c", "470pF"}, 2, "keplo: trace: --c '470pF' is not followed by a FILE"},
      {{"--c", "1nF", "--c=2nF", "trap.s2p"}, 2, "keplo: trace: two capacitors for"},
      {{"--c", "1nF", "trap.s2p", "trap.s2p"}, 2, "keplo: trace: a --c for every FILE or for none"},
      {{"--c", "-5pF", "trap.s2p"}, 2, "keplo: trace: --c '-5pF': the capacitor must be > 0"},
      {{"--c", "5xF", "trap.s2p"}, 2, "keplo: trace: --c '5xF': unknown unit 'xF'"},
      {{"--from", "abc", "trap.s2p"}, 2, "keplo: trace: --from 'abc' is not a frequency"},
      {{"--to=5THz", "trap.s2p"}, 2, "keplo: trace: --to '5THz' is not a frequency"},
      {{"--from", "600kHz", "--to", "400kHz", "trap.s2p"},
       2,
       "keplo: trace: --from 600kHz lies above --to 400kHz"},
      {{"--thru-gain", "0", "trap.s2p"}, 2, "keplo: trace: --thru-gain '0': the gain must be > 0"},
      {{"--weighting", "even", "trap.s2p"}, 2, "keplo: trace: --weighting 'even': uniform or npl"},
      {{"--delay", "5", "trap.s2p"}, 2, "keplo: trace: --delay '5' is not a delay (such as 5ns"},
      {{"--delay=5xs", "trap.s2p"}, 2, "keplo: trace: --delay '5xs' is not a delay"},
      {{"--delay=-1ns", "trap.s2p"}, 2, "keplo: trace: --delay '-1ns': the delay must be >= 0"},
      {{"--type", "notch", "--delay=1ns", "trap.s2p"},
       2,
       "keplo: trace: DIR/trap.s2p: --delay is for a trap, and the trace is fitted as a notch"},
      {{"--json", "--csv", "trap.s2p"}, 2, "keplo: trace: choose one of --json and --csv"},
      {{"--at", "1nF", "--c", "1nF", "trap.s2p"}, 2, "keplo: trace: --at and --for ask the coil"},
      {{"--for=x", "trap.s2p"}, 2, "keplo: trace: option '--for': 'x' is not a number"},
      {{"--points", "p.csv", "trap.s2p"}, 2, "keplo: trace: --points needs a --c for every FILE"},
      {{"--points", "-", "--svg", "-", "--c", "1nF", "trap.s2p"},
       2,
       "keplo: trace: only one of --points and --svg can be '-'"},
      {{"--param", "s21", "one.s1p"}, 2, "keplo: trace: DIR/one.s1p: a one-port file has no S21"},
      {{"--type", "reflection", "trap.s2p"},
       2,
       "keplo: trace: DIR/trap.s2p: a reflection is fitted on S11, not S21"},
      {{"--type", "notch", "--c", "1nF", "trap.s2p"},
       2,
       "keplo: trace: DIR/trap.s2p: --c is for a trap, and the trace is fitted as a notch"},
      {{"missing.s2p"}, 2, "keplo: trace: cannot read 'DIR/missing.s2p': No such file"},
      {{"trap.txt"}, 2, "DIR/trap.txt:1: no row of headings naming the units"},
      {{"bad.s2p"}, 2, "DIR/bad.s2p:4: frequency 1.5 MHz does not rise"},
      // A file's name reaches the terminal with its control and format characters escaped.
      {{"\x1b[2Jbad\xe2\x80\xae.s2p"}, 2, "DIR/\\x1B[2Jbad\\u202E.s2p:3: frequency"},
      {{"\x1b[2Jgone.s2p"}, 2, "keplo: trace: cannot read 'DIR/\\x1B[2Jgone.s2p': No such"},
      {{"--isolation", "other.s2p", "trap.s2p"},
       2,
       "keplo: trace: DIR/other.s2p: its frequencies are not those of DIR/trap.s2p"},
      {{"flat.s2p"}, 3, "keplo: trace: DIR/flat.s2p: "},
      {{"--type", "trap", "flat.s2p"}, 3, "keplo: trace: DIR/flat.s2p: no notch in the window"},
      {{"--from", "1Hz", "--to", "2Hz", "trap.s2p"}, 3, "keplo: trace: DIR/trap.s2p: "},
  };
  for (const Case& c : cases) {
    const Outcome o = trace(c.arguments);
    std::string expected = c.err_start;
    for (std::size_t at; (at = expected.find("DIR/")) != std::string::npos;)
      expected.replace(at, 4, dir.path() + "/");
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(o.status, c.status) << shown << ": " << o.err;
    EXPECT_EQ(o.out, "") << shown;
    EXPECT_EQ(o.err.rfind(expected, 0), 0u) << shown << ": " << o.err;
    EXPECT_EQ(count_lines(o.err), 1u) << shown << ": " << o.err;
  }
  EXPECT_FALSE(dir.exists("p.csv"));
}

// The fit of the generator's trap gives its true values within their reported uncertainties.
TEST_F(TraceCommand, SyntheticTrapGivesTheGeneratorsValues) {
  // --c gives the known 1000 pF, which lets the fitted total of 1010 pF be split into the
  // capacitor and the coil's 10 pF. No --type is given, so the detection is tested along with the
  // fit.
  const Outcome o = trace({"--json", "--c=1000pF", "trap.s2p"});
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue t = test::parse_json(o.out)["traces"][0];
  EXPECT_EQ(t["type"].text, "trap");
  EXPECT_TRUE(t["type_detected"].boolean);
  EXPECT_EQ(t["parameter"].text, "S21");
  // Only C is set; L and Q0 come from TrapSpec's defaults. The checks below therefore need those
  // defaults to agree with L_TRUE and the 118 used by trap_trace.
  TrapSpec truth;
  truth.C = 1010e-12;
  // The largest u each may have: a few times the statistical limit of such a trace. Co is
  // C + Co less the capacitor, so its u is that of C + Co.
  const struct {
    const char* name;
    double truth;
    double u_limit;
  } checks[] = {{"f0_Hz", trap_resonance_hz(truth), 100e-6 * trap_resonance_hz(truth)},
                {"Q0", 118, 0.03 * 118},
                {"Rp_ohm", 118 * std::sqrt(L_TRUE / truth.C), 0.03 * 118 * 315},
                {"L_uH", 100, 5},
                {"C_total_pF", 1010, 50},
                {"Co_pF", 10, 50}};
  for (const auto& c : checks) {
    const double value = t[c.name]["value"].number(), u = t[c.name]["u"].number();
    // u is bounded on both sides before it serves as the yardstick, because a very large u would
    // let a wrong value pass the 4 u test.
    EXPECT_GT(u, 0) << c.name;
    EXPECT_LT(u, c.u_limit) << c.name;
    EXPECT_LT(std::fabs(value - c.truth), 4 * u) << c.name << " " << value << " +- " << u;
  }
  // The noise the generator added, its complex standard deviation, and the fit's estimate of it.
  const Trace made = trap_trace(1000e-12, 1);
  // `made` repeats the C, seed and noise level of trap.s2p, so taking off the noiseless curve
  // leaves the noise that was really fitted. Comparing with this sample and not with the nominal
  // level keeps the scatter of 401 draws out of the 5 % tolerance. norm() is the squared
  // magnitude, hence the root at the end.
  double sum = 0;
  for (std::size_t i = 0; i < made.hz.size(); ++i)
    sum += norm(made.s[i] - trap_s21(truth, made.hz[i]));
  const double added = std::sqrt(sum / static_cast<double>(made.hz.size()));
  EXPECT_NEAR(t["sigma"].number(), added, 0.05 * added);
}

// A trap behind 10 ns of uncalibrated cable (2 m of coax): its delay is many times what the
// report says would move Rp by its u, so left in it biases Rp; taken out, Rp is the generator's.
TEST_F(TraceCommand, DelayTakenOutGivesTheGeneratorsRpAndLeftInBiasesIt) {
  constexpr double DELAY = 10e-9;
  TrapSpec truth;
  truth.L = L_TRUE;
  truth.C = 1000e-12 + CO_TRUE;
  const double f0 = trap_resonance_hz(truth);
  const double Rp = truth.Q0 * std::sqrt(truth.L / truth.C);
  dir.write("cable.s2p", touchstone(synth_trace(
                             [&](double hz) {
                               // A delay turns the phase in proportion to the frequency and leaves
                               // the magnitude alone. At 500.8 kHz, 10 ns is 0.005 of a turn,
                               // about 1.8 degrees.
                               return trap_s21(truth, hz) *
                                      std::polar(1.0, -2 * 3.141592653589793 * hz * DELAY);
                             },
                             linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(-70), 7)));
  struct Case {
    std::vector<std::string> delay;
    bool unbiased;
  };
  for (const Case& c :
       {Case{{"--delay=10ns"}, true}, Case{{"--delay", "1e-8s"}, true}, Case{{}, false}}) {
    std::vector<std::string> arguments = c.delay;
    arguments.insert(arguments.end(), {"--json", "cable.s2p"});
    const Outcome o = trace(arguments);
    ASSERT_EQ(o.status, 0) << o.err;
    const test::JsonValue t = test::parse_json(o.out)["traces"][0];
    const double value = t["Rp_ohm"]["value"].number(), u = t["Rp_ohm"]["u"].number();
    const double tolerance = t["delay_tolerance_s"].number();
    EXPECT_GT(tolerance, 0.1e-9);
    EXPECT_LT(tolerance, DELAY / 4) << "the delay must be far over what Rp tolerates";
    // Compared exactly: "10ns" and "1e-8s" must both parse to the same double as 10e-9 and survive
    // the JSON. Without the option the delay is reported as 0.
    EXPECT_EQ(t["delay_s"].number(), c.unbiased ? DELAY : 0);
    // The biased case guards the other two. Without it, a delay too small to matter would pass as
    // one correctly taken out.
    if (c.unbiased)
      EXPECT_LT(std::fabs(value - Rp), 3 * u) << value << " +- " << u;
    else
      EXPECT_GT(std::fabs(value - Rp), 4 * u) << value << " +- " << u;
  }
  const Outcome text = trace({"--delay=10ns", "cable.s2p"});
  EXPECT_TRUE(std::regex_search(
      text.out, std::regex("\n  a cable delay over [0-9.]+ ns before the trap biases Rp by "
                           "more than its u \\(10 ns taken out\\)\n")))
      << text.out;
}

TEST_F(TraceCommand, TextNamesWhatWasFittedAndRoundsToTheUncertainty) {
  const Outcome o = trace({"trap.s2p"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(": S21, trap (read from the data), Z0 50 ohm\n  401 points from "),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("\n  Q0     = 11"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("\n  Co "), std::string::npos) << "no Co without --c";
  // Two digits of u: "f0     = 503.292 ± 0.013 kHz".
  const std::size_t f0 = o.out.find("f0     = ");
  ASSERT_NE(f0, std::string::npos);
  const std::string line = o.out.substr(f0, o.out.find('\n', f0) - f0);
  // The sign ± is two bytes in UTF-8 and the space a third, so + 3 lands on the first digit of u.
  const std::string u = line.substr(line.find("± ") + 3);
  EXPECT_EQ(u.substr(u.find(' ')), " kHz") << line;
  // Zeros are not counted, so the leading ones of 0.013 do no harm: 1 and 3 make two digits, and
  // 0.10 makes one.
  EXPECT_EQ(std::count_if(u.begin(), u.end(), [](char c) { return c >= '1' && c <= '9'; }) <= 2,
            true)
      << line;
}

// Noise data after the S parameters is skipped, and the report says so.
TEST_F(TraceCommand, SkippedNoiseDataIsNoted) {
  // In a version 1 file, noise data starts where the frequency falls back: 100000 Hz after a sweep
  // that ended near 551 kHz. These rows have five numbers; in bad.s2p a fall in a row of nine is
  // an error.
  dir.write("noisy.s2p", touchstone(trap_trace(1000e-12, 1)) +
                             "! noise parameters\n100000 1.5 0.5 10 0.4\n200000 1.6 0.5 10 0.4\n");
  const Outcome o = trace({"noisy.s2p"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\nnote: noise data (2 frequencies from line "), std::string::npos) << o.out;
  const Outcome json = trace({"--json", "noisy.s2p"});
  EXPECT_EQ(test::parse_json(json.out)["traces"][0]["notes"][0].text.rfind("noise data", 0), 0u);
}

// A notch of Q 20000 at 11 MHz swept in 4.7 Hz steps by an analyser that prints 7 significant
// digits of MHz: half its frequencies are written twice. Read as two points at one frequency,
// with a note, it gives the generator's f_L and Q_L, as the same sweep written in full does.
TEST_F(TraceCommand, RepeatedFrequenciesOfARoundingAnalyserAreRead) {
  const CircleSpec truth = circle_for(ResonanceType::NOTCH, 11e6, 20000, 1, Complex(0.9, 0.2));
  const Trace exact = synth_trace([&](double hz) { return circle_s(truth, hz); },
                                  linear_grid(11e6 - 940, 11e6 + 940, 401), sigma_from_dB(-60), 4);
  std::string rounded = "! an analyser's 7 digits\n# MHz S RI R 50\n";
  char line[200];
  for (std::size_t i = 0; i < exact.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.7g 0 0 %.9g %.9g 0 0 0 0\n", exact.hz[i] / 1e6,
                  exact.s[i].real(), exact.s[i].imag());
    rounded += line;
  }
  dir.write("rounded.s2p", rounded);
  const Outcome o = trace({"--json", "--type", "notch", "rounded.s2p"});
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue t = test::parse_json(o.out)["traces"][0];
  EXPECT_EQ(t["points"].number(), 401);
  EXPECT_NE(t["notes"][0].text.find("frequencies are written twice"), std::string::npos);
  for (const auto& [name, value] : {std::pair{"f_L_Hz", truth.f_L}, {"Q_L", truth.Q_L}}) {
    const double got = t[name]["value"].number(), u = t[name]["u"].number();
    EXPECT_LT(std::fabs(got - value), 4 * u) << name << " " << got << " +- " << u;
  }
  EXPECT_NE(trace({"--type", "notch", "rounded.s2p"}).out.find("\nnote: "), std::string::npos)
      << "the note is printed";
  dir.write("falls.s2p", "# MHz S RI R 50\n11.00001 0 0 1 0 0 0 0 0\n11 0 0 1 0 0 0 0 0\n");
  EXPECT_NE(trace({"falls.s2p"}).err.find("falls.s2p:3: frequency 11 MHz does not rise"),
            std::string::npos);
}

// An uncalibrated microwave notch (12 ns of cable turn it 75 times across the window) is a dip
// in S21 that the trap's lumped model cannot describe: fitted as the general notch, with a note,
// the same as with --type notch. Behind 3 ns the trap's fit converges but leaves 3 times the
// notch's residual; behind 1 ns the notch fits it far better and the trap's refits on the
// window's sides disagree: a notch each. Traps stay traps.
TEST_F(TraceCommand, ADipTheTrapDoesNotDescribeIsFittedAsANotch) {
  const CircleSpec truth = circle_for(ResonanceType::NOTCH, 3e9, 3000, 2, std::polar(0.7, -0.3));
  for (const double delay : {12e-9, 3e-9, 1e-9}) {
    const double half = delay > 5e-9 ? 10e6 : 1e6;
    dir.write("uncal.s2p", touchstone(synth_trace(
                               [&](double hz) {
                                 return circle_s(truth, hz) *
                                        std::polar(1.0, -2 * 3.141592653589793 * hz * delay);
                               },
                               linear_grid(3e9 - half, 3e9 + half, 401), sigma_from_dB(-60), 3)));
    const Outcome chosen = trace({"--json", "uncal.s2p"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    const test::JsonValue t = test::parse_json(chosen.out)["traces"][0];
    EXPECT_EQ(t["type"].text, "notch");
    EXPECT_TRUE(t["type_detected"].boolean);
    EXPECT_EQ(t["notes"][0].text.rfind("fitted as a notch, not a trap: the trap's lumped model "
                                       "does not describe the dip (",
                                       0),
              0u)
        << t["notes"][0].text;
    const Outcome named = trace({"--json", "--type", "notch", "uncal.s2p"});
    ASSERT_EQ(named.status, 0) << named.err;
    const test::JsonValue n = test::parse_json(named.out)["traces"][0];
    EXPECT_EQ(t["f_L_Hz"]["value"].number(), n["f_L_Hz"]["value"].number());
    EXPECT_LT(std::fabs(t["Q_L"]["value"].number() - 3000), 4 * t["Q_L"]["u"].number());
    const Outcome text = trace({"uncal.s2p"});
    EXPECT_NE(text.out.find(": S21, notch (read from the data)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nnote: fitted as a notch, not a trap"), std::string::npos);
  }
  // Traps of every capacitor and noise stay traps.
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    dir.write("t.s2p", touchstone(trap_trace(100e-12 * double(seed), seed, seed % 2 ? -70 : -50)));
    const Outcome trap = trace({"--json", "t.s2p"});
    EXPECT_EQ(test::parse_json(trap.out)["traces"][0]["type"].text, "trap") << seed;
  }
}

// A trap beside the skirt of a second resonance: its model u in text (beside u, and a line with
// several traces), JSON (u_model) and CSV (u_model_* columns), and a warning in each.
TEST_F(TraceCommand, TheModelUIsInEveryFormat) {
  TrapSpec truth, neighbour;
  truth.L = neighbour.L = L_TRUE;
  truth.C = 1000e-12 + CO_TRUE;
  neighbour.L = L_TRUE / 20;
  const double f0 = trap_resonance_hz(truth);
  neighbour.C = 1 / (std::pow(2 * 3.141592653589793 * 1.3 * f0, 2) * neighbour.L);
  neighbour.Q0 = 30;
  dir.write("skirt.s2p",
            touchstone(synth_trace(
                [&](double hz) { return trap_s21(truth, hz) * trap_s21(neighbour, hz); },
                linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(-70), 7)));
  const Outcome text = trace({"skirt.s2p"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(std::regex_search(text.out, std::regex("\n  Rp     = [0-9 ±]+ ohm \\(model u ")))
      << text.out;
  EXPECT_NE(text.out.find("warning: the model lacks a shape the data have"), std::string::npos);
  const Outcome rows = trace({"skirt.s2p", "trap.s2p"});
  EXPECT_NE(rows.out.find("skirt.s2p: model u f0 "), std::string::npos) << rows.out;
  EXPECT_EQ(rows.out.find("trap.s2p: model u"), std::string::npos) << rows.out;
  const Outcome json = trace({"--json", "skirt.s2p"});
  const test::JsonValue t = test::parse_json(json.out)["traces"][0];
  EXPECT_GT(t["Rp_ohm"]["u_model"].number(), t["Rp_ohm"]["u"].number());
  const Outcome csv = trace({"--csv", "skirt.s2p"});
  const std::string header = csv.out.substr(0, csv.out.find('\n'));
  EXPECT_TRUE(header.ends_with(",u_model_f_Hz,u_model_Q_L,u_model_Q0,u_model_A_dB,u_model_Rp_ohm"));
  const std::string row =
      csv.out.substr(header.size() + 1, csv.out.find('\n', header.size() + 1) - header.size() - 1);
  EXPECT_FALSE(row.ends_with(",")) << row;
  EXPECT_NE(csv.out.find(",residual_pattern,the model lacks a shape"), std::string::npos);
}

// Each message says what was tried and what may help, on files as the tools write them.
TEST_F(TraceCommand, FailuresSayWhatWasTriedAndWhatMayHelp) {
  // A small analyser's .s2p of a one-port measurement: S11 and zeros for the rest.
  const CircleSpec cavity = circle_for(ResonanceType::REFLECTION, 3.65e9, 700, 0.8, 0.9);
  const Trace reflection = synth_trace([&](double hz) { return circle_s(cavity, hz); },
                                       linear_grid(3.64e9, 3.66e9, 201), sigma_from_dB(-60), 8);
  std::string only_s11 = "! S11 only\r\n# Hz S RI R 50\r\n";
  char line[200];
  for (std::size_t i = 0; i < reflection.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.0f %.6f %.6f 0 0 0 0 0 0\r\n", reflection.hz[i],
                  reflection.s[i].real(), reflection.s[i].imag());
    only_s11 += line;
  }
  dir.write("s11.s2p", only_s11);
  // A trap's S21 saved by a one-port program as a .s1p.
  std::string trap_s1p = "# Hz S RI R 50\n";
  const Trace trap = trap_trace(1000e-12, 1);
  for (std::size_t i = 0; i < trap.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", trap.hz[i], trap.s[i].real(),
                  trap.s[i].imag());
    trap_s1p += line;
  }
  dir.write("trap.s1p", trap_s1p);
  // Two deep notches of Q 2000, 1 % apart, in one window.
  const CircleSpec a = circle_for(ResonanceType::NOTCH, 1e9, 2000, 10, 1);
  const CircleSpec b = circle_for(ResonanceType::NOTCH, 1.01e9, 2000, 10, 1);
  dir.write("two.s2p",
            touchstone(synth_trace([&](double hz) { return circle_s(a, hz) * circle_s(b, hz); },
                                   linear_grid(0.98e9, 1.03e9, 401), sigma_from_dB(-60), 9)));
  dir.write("mhz.s2p", touchstone(trap, "MHz", 1e6));
  // Notepad's "Unicode": UTF-16 little-endian after its mark.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("# Hz S RI R 50\r\n1 0 0 1 0 0 0 0 0\r\n")) utf16 += {c, '\0'};
  dir.write("unicode.s2p", utf16);

  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // a part of the one line
  };
  const Case cases[] = {
      {{"--from", "1Hz", "--to", "2Hz", "trap.s2p"},
       3,
       "trap.s2p: the window from 1 Hz to 2 Hz holds 0 of the sweep's 401 points (450714.9 Hz "
       "to 550873.8 Hz), fewer than 8; a bare --from or --to is in the file's unit, Hz"},
      {{"--from", "500", "--to", "510", "mhz.s2p"},
       3,
       "the window from 500 MHz to 510 MHz holds 0 of the sweep's 401 points (0.4507149 MHz "
       "to 0.5508738 MHz), fewer than 8; a bare --from or --to is in the file's unit, MHz "
       "(give a unit to say another: 510kHz)"},
      {{"s11.s2p"},
       3,
       "s11.s2p: S21 is the same at every frequency and S11 is not: the analyser measured only "
       "S11 (--param s11)"},
      {{"trap.s1p"}, 3, "(fitted as a reflection, as S11 is; a trap or a notch is measured as S21"},
      {{"--type", "trap", "trap.s1p"}, 2, "trap.s1p: a trap is fitted on S21, not S11"},
      {{"two.s2p"}, 3, "as a trap (a dip in S21): no notch in the window: "},
      {{"two.s2p"}, 3, "the window holds two resonances, near 999.875 MHz and 1.01 GHz: --from"},
      {{"--type", "notch", "two.s2p"}, 3, "(fitted as a notch; the window holds two resonances"},
      {{"unicode.s2p"}, 2, "unicode.s2p:1: UTF-16 text (a Windows program's \"Unicode\")"},
      {{"--thru-gain", "0.9", "trap.s2p"},
       2,
       "trap.s2p: --thru-gain is for a transmission's or a notch's Q0, and the trace is fitted as "
       "a trap"},
  };
  for (const Case& c : cases) {
    const Outcome o = trace(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(o.status, c.status) << shown << ": " << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << shown << ": " << o.err;
    EXPECT_EQ(count_lines(o.err), 1u) << shown << ": " << o.err;
  }
  EXPECT_EQ(trace({"--param", "s11", "s11.s2p"}).status, 0);
}

// The text report shows a file's name as the messages do: its control characters escaped.
TEST_F(TraceCommand, TheTextReportEscapesTheFileName) {
  const std::string name = "a\x1b[2J\nb.s2p";
  dir.write(name, touchstone(trap_trace(1000e-12, 1)));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{name}, {name, "trap.s2p"}}) {
    const Outcome o = trace(arguments);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("a\\x1B[2J\\x0Ab.s2p"), std::string::npos) << o.out;
  }
}

// A scalar sweep of the trap of 1 uH with C + 10 pF, Q0 100, 401 points over +-50 %: |S21| in dB
// with 0.05 dB of noise, as a log detector leaves it.
struct ScalarSweepPoints {
  std::vector<double> hz, dB;
  TrapSpec truth;
};

ScalarSweepPoints scalar_points(double C, std::uint64_t seed) {
  ScalarSweepPoints p;
  p.truth.L = 1e-6;
  p.truth.C = C + CO_TRUE;
  p.truth.Q0 = 100;
  const double f0 = trap_resonance_hz(p.truth);
  NormalSource noise(seed);
  p.hz = linear_grid(0.5 * f0, 1.5 * f0, 401);
  for (double hz : p.hz)
    p.dB.push_back(20 * std::log10(abs(trap_s21(p.truth, hz))) + 0.05 * noise.next());
  return p;
}

// A generator and a power meter logged by a script: a note, headings with units, Hz and dBm,
// the generator at -10 dBm; the thru measured the same way, 0.3 dB of cable loss in both.
std::string power_meter_csv(const ScalarSweepPoints& p, bool thru) {
  std::string text =
      "# signal generator sweep, power meter readings\r\nFrequency (Hz),Power (dBm)\r\n";
  char line[100];
  for (std::size_t i = 0; i < p.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.0f,%.3f\r\n", p.hz[i], -10.3 + (thru ? 0 : p.dB[i]));
    text += line;
  }
  return text;
}

TEST_F(TraceCommand, ScalarSweepsGiveTheGeneratorsTrap) {
  const ScalarSweepPoints p = scalar_points(1000e-12, 21);
  dir.write("meter.csv", power_meter_csv(p, false));
  dir.write("thru.csv", power_meter_csv(p, true));
  // A spectrum analyser's tracking generator in a European locale: semicolons, decimal commas,
  // MHz, |S21| already normalised in dB, and its own lines before the table.
  std::string analyser = "Model;SA\nTrace;1\nFrequency [MHz];S21 [dB]\n";
  char line[100];
  for (std::size_t i = 0; i < p.hz.size(); ++i) {
    std::snprintf(line, sizeof line, "%.6f;%.3f\n", p.hz[i] / 1e6, p.dB[i]);
    std::string row = line;
    std::replace(row.begin(), row.end(), '.', ',');
    analyser += row;
  }
  dir.write("analyser.csv", analyser);
  const double f0 = trap_resonance_hz(p.truth), Rp = p.truth.Q0 * std::sqrt(p.truth.L / p.truth.C);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--json", "--thru", "thru.csv", "meter.csv"},
        {"--json", "--thru-level=-10.3dBm", "meter.csv"},
        {"--json", "analyser.csv"}}) {
    const Outcome o = trace(arguments);
    const std::string shown = ::testing::PrintToString(arguments);
    ASSERT_EQ(o.status, 0) << shown << o.err;
    const test::JsonValue t = test::parse_json(o.out)["traces"][0];
    EXPECT_EQ(t["type"].text, "trap");
    EXPECT_EQ(t["parameter"].text, "|S21|");
    EXPECT_TRUE(t["magnitude_only"].boolean);
    for (const auto& [name, value] : {std::pair{"f0_Hz", f0}, {"Q0", p.truth.Q0}, {"Rp_ohm", Rp}}) {
      const double got = t[name]["value"].number(), u = t[name]["u"].number();
      EXPECT_LT(std::fabs(got - value), 4 * u) << shown << name << " " << got << " +- " << u;
    }
    EXPECT_NEAR(t["sigma"].number(), 0.05, 0.01) << "in dB";
    bool phase_note = false;
    for (std::size_t k = 0; k < t["notes"].items.size(); ++k)
      phase_note = phase_note || t["notes"][k].text.starts_with("the phase was not measured");
    EXPECT_TRUE(phase_note) << o.out;
  }
  const Outcome text = trace({"analyser.csv"});
  EXPECT_NE(text.out.find(": |S21|, trap (read from the data)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" dB, noise sigma 0.0"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("note: 2 lines before the headings skipped"), std::string::npos);
  struct Bad {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  dir.write("nounits.csv", "freq,level\n1,2\n");
  for (const Bad& b : {Bad{{"meter.csv"}, 2, "the levels are in dBm: give the thru's"},
                       Bad{{"--thru-level", "-10dBm", "analyser.csv"}, 2, "--thru-level is for"},
                       Bad{{"--param", "s11", "analyser.csv"}, 2, "is |S21|, not S11"},
                       Bad{{"--delay", "1ns", "analyser.csv"}, 2, "has no phase: --delay"},
                       Bad{{"nounits.csv"}, 2, "nounits.csv:1: the headings 'freq' and 'level'"},
                       Bad{{"--thru", "thru.csv", "trap.s2p"}, 2, "--thru and --thru-level are"}}) {
    const Outcome o = trace(b.arguments);
    EXPECT_EQ(o.status, b.status) << o.err;
    EXPECT_NE(o.err.find(b.err), std::string::npos) << o.err;
    EXPECT_EQ(count_lines(o.err), 1u) << o.err;
  }
}

// Three scalar sweeps with their capacitors give the coil as complex ones do: the generator's
// L and Co within their u.
TEST_F(TraceCommand, ScalarSweepsWithCapacitorsGiveTheCoil) {
  std::vector<std::string> arguments = {"--json"};
  const double capacitors[] = {470e-12, 1000e-12, 2200e-12};
  for (std::size_t i = 0; i < 3; ++i) {
    const ScalarSweepPoints p = scalar_points(capacitors[i], 30 + i);
    std::string table = "f [kHz]\t|S21| [dB]\n";
    char line[100];
    for (std::size_t k = 0; k < p.hz.size(); ++k) {
      std::snprintf(line, sizeof line, "%.6f\t%.4f\n", p.hz[k] / 1e3, p.dB[k]);
      table += line;
    }
    const std::string name = "c" + std::to_string(i) + ".txt";
    dir.write(name, table);
    arguments.insert(arguments.end(), {"--c", std::to_string(capacitors[i] * 1e12) + "pF", name});
  }
  const Outcome o = trace(arguments);
  ASSERT_EQ(o.status, 0) << o.err;
  const test::JsonValue c = test::parse_json(o.out)["coil"];
  EXPECT_LT(std::fabs(c["L_uH"]["value"].number() - 1), 4 * c["L_uH"]["u"].number()) << o.out;
  EXPECT_LT(std::fabs(c["Co_pF"]["value"].number() - 10), 4 * c["Co_pF"]["u"].number());
}

// A bare --from or --to is in the unit of the file's option line; with a unit, in that unit.
TEST_F(TraceCommand, TheWindowIsInTheFilesUnitOrTheOneGiven) {
  const Trace full = trap_trace(1000e-12, 3);
  dir.write("mhz.s2p", touchstone(full, "MHz", 1e6));
  const double from = full.hz[100], to = full.hz[300];
  const auto count = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--json", "mhz.s2p"});
    const Outcome o = trace(arguments);
    EXPECT_EQ(o.status, 0) << o.err;
    // The -1 can equal none of the expected counts, and a failed run's output is not parsed as
    // JSON.
    return o.status == 0 ? test::parse_json(o.out)["traces"][0]["points"].number() : -1;
  };
  char mhz_from[40], mhz_to[40], khz_from[40];
  // The texts are rounded to 1 mHz, which can move a limit by 0.5 mHz past the point it should
  // include. Widening the window by 1 mHz at each end keeps both end points in, and the neighbours
  // some 250 Hz away stay out.
  std::snprintf(mhz_from, sizeof mhz_from, "%.9f", from / 1e6 - 1e-9);
  std::snprintf(mhz_to, sizeof mhz_to, "%.9f", to / 1e6 + 1e-9);
  std::snprintf(khz_from, sizeof khz_from, "%.6fkHz", from / 1e3 - 1e-6);
  // Both ends count: indexes 100 to 300 are 201 points, 100 to 400 and 0 to 300 are 301 each.
  EXPECT_EQ(count({"--from", mhz_from, "--to", mhz_to}), 201);
  EXPECT_EQ(count({std::string("--from=") + khz_from}), 301);
  EXPECT_EQ(count({"--to", std::string(mhz_to) + "MHz"}), 301);
}

// The coil from three traces is what keplo fit prints for the table --points writes.
TEST_F(TraceCommand, PointsReadBackByKeploFitGiveTheSameCoil) {
  const double capacitors[] = {100e-12, 220e-12, 470e-12};
  // These four must stay first, since the JSON run below drops them with begin() + 4 and keeps
  // only the capacitors and files.
  std::vector<std::string> arguments = {"--points", "points.csv", "--at", "330pF"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = "c" + std::to_string(i) + ".s2p";
    dir.write(name, touchstone(trap_trace(capacitors[i], 10 + i)));
    // Each --c goes directly before its file, which is how the command pairs them. std::to_string
    // writes six decimals, so the first is "100.000000pF".
    arguments.insert(arguments.end(), {"--c", std::to_string(capacitors[i] * 1e12) + "pF", name});
  }
  const Outcome traced = trace(arguments);
  ASSERT_EQ(traced.status, 0) << traced.err;
  const std::string table = dir.read("points.csv");
  EXPECT_EQ(table.substr(0, table.find('\n')), "C [pF], f [kHz], A [dB], uf [kHz], uA [dB]");
  EXPECT_EQ(count_lines(table), 4u);

  std::istringstream no_input;
  std::ostringstream fit_out, fit_err;
  ASSERT_EQ(run_fit_command({dir.file("points.csv"), "--at", "330pF"}, no_input, fit_out, fit_err),
            0)
      << fit_err.str();
  const std::size_t coil = traced.out.find("Coil from 3 measurements");
  ASSERT_NE(coil, std::string::npos) << traced.out;
  // The tail of the trace report must equal the whole output of keplo fit, byte for byte. The
  // table therefore has to carry enough digits for the second fit to print the same numbers.
  EXPECT_EQ(traced.out.substr(coil), fit_out.str());
  EXPECT_NE(fit_out.str().find("f at 330 pF = "), std::string::npos) << fit_out.str();
  // The coil it found is the generator's.
  const Outcome json = trace([&] {
    std::vector<std::string> a(arguments.begin() + 4, arguments.end());
    a.push_back("--json");
    return a;
  }());
  ASSERT_EQ(json.status, 0) << json.err;
  const test::JsonValue c = test::parse_json(json.out)["coil"];
  EXPECT_LT(std::fabs(c["L_uH"]["value"].number() - 100), 4 * c["L_uH"]["u"].number());
  EXPECT_LT(std::fabs(c["Co_pF"]["value"].number() - 10), 4 * c["Co_pF"]["u"].number());
}

// The fixture's leakage, measured with the trap removed, is taken off the data before the fit.
TEST_F(TraceCommand, TheIsolationIsSubtracted) {
  const Trace trap = trap_trace(1000e-12, 1);
  Trace leaky = trap, isolation = trap;
  for (std::size_t i = 0; i < trap.hz.size(); ++i) {
    // The leak grows by 10 % from the first point to the last (i = 400), so it has to be
    // subtracted point by point; taking off one constant would leave a rest.
    const Complex leak = Complex(0.002, -0.001) * (1 + 0.1 * static_cast<double>(i) / 400);
    leaky.s[i] += leak;
    // isolation began as a copy of trap, so its frequencies match those of leaky.s2p, which
    // --isolation requires.
    isolation.s[i] = leak;
  }
  dir.write("leaky.s2p", touchstone(leaky));
  dir.write("isolation.s2p", touchstone(isolation));
  const auto f0 = [&](std::vector<std::string> arguments) {
    arguments.push_back("--json");
    const Outcome o = trace(arguments);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.status == 0 ? test::parse_json(o.out)["traces"][0]["f0_Hz"]["value"].number() : 0;
  };
  const double clean = f0({"trap.s2p"});
  // leaky.s2p carries the same noise as trap.s2p, so the subtraction restores the same data up to
  // rounding. That allows a tolerance of 1e-9, about 0.5 mHz, where two separate noise draws would
  // not.
  EXPECT_NEAR(f0({"--isolation", "isolation.s2p", "leaky.s2p"}), clean, 1e-9 * clean);
  EXPECT_GT(std::fabs(f0({"leaky.s2p"}) - clean), 1e-6 * clean) << "the leak moves the notch";
}

// Whatever the numbers in a readable file, the command ends with a fit or one line and 3.
TEST_F(TraceCommand, RandomSweepsGetAFitOrOneLine) {
  // The fixed seed makes the same sweeps come back on each run, so a failing round can be repeated
  // by its number.
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> value(-1.5, 1.5);
  std::uniform_int_distribution<int> count(0, 60);
  // The word boundaries limit the match to nan and inf standing alone, so a word that merely
  // contains those letters is no failure.
  const std::regex NOT_A_NUMBER(R"(\b-?(nan|inf)\b)", std::regex::icase);
  for (int round = 0; round < 60; ++round) {
    Trace t;
    // The count can be 0, which gives a file with an option line and no data.
    const int points = count(random);
    for (int i = 0; i < points; ++i) {
      t.hz.push_back(1e6 + 1e3 * i);
      // Every third round has no imaginary part, a degenerate set that lies on one line of the
      // complex plane.
      t.s.emplace_back(value(random), round % 3 == 0 ? 0.0 : value(random));
    }
    dir.write("random.s2p", touchstone(t));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"random.s2p"},
          {"--svg=-", "--type", "trap", "random.s2p"},
          {"--json", "--type", "transmission", "random.s2p"}}) {
      const Outcome o = trace(arguments);
      const std::string shown = std::to_string(round) + " " + ::testing::PrintToString(arguments);
      ASSERT_TRUE(o.status == 0 || o.status == 3) << shown << ": " << o.err;
      if (o.status == 3) {
        EXPECT_EQ(o.out, "") << shown;
        EXPECT_EQ(count_lines(o.err), 1u) << shown << ": " << o.err;
      } else {
        EXPECT_EQ(o.err, "") << shown;
        EXPECT_FALSE(std::regex_search(o.out, NOT_A_NUMBER)) << shown << ": " << o.out;
      }
    }
  }
}

// Whatever the levels of a readable scalar table, the command ends with a fit or one line.
TEST_F(TraceCommand, RandomScalarSweepsGetAFitOrOneLine) {
  std::mt19937_64 random(20270102);
  std::uniform_real_distribution<double> level(-60, 10);
  std::uniform_int_distribution<int> count(0, 60);
  for (int round = 0; round < 60; ++round) {
    std::string table = "f [kHz], S21 [dB]\n";
    const int points = count(random);
    for (int i = 0; i < points; ++i)
      table += std::to_string(100 + (round % 4 == 0 ? i / 2 : i)) + ", " +
               std::to_string(round % 5 == 0 ? -3.0 : level(random)) + "\n";
    dir.write("random.csv", table);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"random.csv"},
          {"--svg=-", "--type", "notch", "random.csv"},
          {"--json", "--type", "transmission", "random.csv"}}) {
      const Outcome o = trace(arguments);
      const std::string shown = std::to_string(round) + " " + ::testing::PrintToString(arguments);
      // A table without a row of data is a file that cannot be read (2), not a failed fit.
      ASSERT_TRUE(o.status == 0 || o.status == 3 || (o.status == 2 && points == 0))
          << shown << ": " << o.err;
      EXPECT_EQ(count_lines(o.err), o.status == 0 ? 0u : 1u) << shown << ": " << o.err;
      if (o.status != 0) {
        EXPECT_EQ(o.out, "") << shown;
      } else {
        EXPECT_FALSE(std::regex_search(o.out, std::regex(R"(\b-?(nan|inf)\b)", std::regex::icase)))
            << shown << ": " << o.out;
      }
    }
  }
}

// '-' puts the picture or the table on standard output instead of the report.
TEST_F(TraceCommand, DashWritesThePictureOrTheTableToStandardOutput) {
  const Outcome svg = trace({"--svg", "-", "trap.s2p"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
  EXPECT_TRUE(svg.out.ends_with("</svg>\n"));
  const Outcome points = trace({"--points=-", "--svg", "t.svg", "--c", "1nF", "trap.s2p"});
  ASSERT_EQ(points.status, 0) << points.err;
  EXPECT_EQ(points.out.rfind("C [pF], f [kHz]", 0), 0u) << points.out;
  // The heading and one row. The picture goes to its own file at the same time, so nothing of it
  // may appear here.
  EXPECT_EQ(count_lines(points.out), 2u);
  EXPECT_TRUE(dir.read("t.svg").ends_with("</svg>\n"));
}

TEST_F(TraceCommand, CsvHasARowPerTraceAndAWarningLineEach) {
  // 41 points over +-10 %: too few within f0/Q0 of f0.
  TrapSpec truth;
  // f0 is taken from TrapSpec's defaults, and the sweep is built around it. 41 points over +-10 %
  // lie 0.005 f0 apart, so with a Q0 of 118 only three of them fall within f0/Q0 = 0.0085 f0 of
  // the notch.
  const double f0 = trap_resonance_hz(truth);
  dir.write("sparse.s2p",
            touchstone(synth_trace([&](double hz) { return trap_s21(truth, hz); },
                                   linear_grid(0.9 * f0, 1.1 * f0, 41), sigma_from_dB(-70), 5)));
  const Outcome o = trace({"--csv", "trap.s2p", "sparse.s2p"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // The heading, one row per trace and at least one warning line. ASSERT is needed here because
  // rows[1] and rows[2] are read next.
  ASSERT_GE(rows.size(), 4u) << o.out;
  EXPECT_EQ(rows[0].rfind("file,parameter,type,points,", 0), 0u);
  // Counts commas, so equal counts mean equal columns only while no field contains a comma itself.
  const auto fields = [](const std::string& r) { return std::count(r.begin(), r.end(), ','); };
  EXPECT_EQ(fields(rows[1]), fields(rows[0]));
  EXPECT_EQ(fields(rows[2]), fields(rows[0]));
  EXPECT_NE(o.out.find("sparse.s2p,few_points,"), std::string::npos) << o.out;
  const Outcome text = trace({"trap.s2p", "sparse.s2p"});
  EXPECT_NE(text.out.find("\nwarning: " + dir.file("sparse.s2p") + ": "), std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace keplo
