// The use cases as a library: what they give back when they fail (the kind, the file, the line,
// the option) and that the first fault in the command's order is the one reported; a coil from
// traces agrees with keplo fit's on the table of points it writes.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fit_table.h"
#include "analysis/trace_analysis.h"
#include "numeric/float_text.h"
#include "store/input_file.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

// A two-port Touchstone file of a trap with C pF across the coil.
std::string trap_file(double C_pF, std::uint64_t seed) {
  TrapSpec truth;
  truth.C = (C_pF + 10) * 1e-12;
  const double f0 = trap_resonance_hz(truth);
  const Trace t = synth_trace([&](double hz) { return trap_s21(truth, hz); },
                              linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(-70), seed);
  std::string text = "# Hz S RI R 50\n";
  for (std::size_t i = 0; i < t.hz.size(); ++i)
    text += shortest_text(t.hz[i]) + " 0 0 " + shortest_text(t.s[i].real()) + " " +
            shortest_text(t.s[i].imag()) + " 0 0 0 0\n";
  return text;
}

TraceAnalysisRequest of(std::vector<TraceInput> inputs) {
  TraceAnalysisRequest request;
  request.inputs = std::move(inputs);
  return request;
}

// Files by name, as the workbench holds them; any other name is missing.
class Files {
 public:
  std::map<std::string, std::string> text;
  ReadText reader() const {
    return [this](const std::string& path) {
      const auto found = text.find(path);
      if (found == text.end()) throw InputFileError("No such file or directory");
      return found->second;
    };
  }
};

class Analysis : public ::testing::Test {
 protected:
  void SetUp() override {
    files.text["a.s2p"] = trap_file(470, 1);
    files.text["b.s2p"] = trap_file(1000, 2);
    files.text["c.s2p"] = trap_file(2200, 3);
    files.text["flat.s2p"] =
        "# Hz S RI R 50\n1 0 0 1 0 0 0 0 0\n2 0 0 1 0 0 0 0 0\n"
        "3 0 0 1 0 0 0 0 0\n4 0 0 1 0 0 0 0 0\n";
    files.text["bad.s2p"] = "# Hz S RI R 50\n2 0 0 1 0 0 0 0 0\n1 0 0 1 0 0 0 0 0\n";
    files.text["a.txt"] = "f S21\n";  // a scalar sweep's headings without their units
  }
  Outcome<TraceAnalysis> analyse(const TraceAnalysisRequest& request) {
    return analyse_traces(request, files.reader());
  }
  static Failure failure_of(const Outcome<TraceAnalysis>& outcome) {
    EXPECT_TRUE(std::holds_alternative<Failure>(outcome));
    return std::holds_alternative<Failure>(outcome) ? std::get<Failure>(outcome) : Failure{};
  }
  Files files;
};

TEST_F(Analysis, FailuresNameTheirKindFileLineAndOption) {
  struct Case {
    const char* what;
    TraceAnalysisRequest request;
    Failure::Kind kind;
    std::string file;
    long line;
    std::string option;
  };
  TraceAnalysisRequest c_on_notch = of({{"a.s2p", 470}});
  c_on_notch.type = ResonanceType::NOTCH;
  TraceAnalysisRequest window = of({{"a.s2p", {}}});
  window.from = "2MHz";
  window.to = "1MHz";
  TraceAnalysisRequest isolation = of({{"a.s2p", {}}});
  isolation.isolation = "b.s2p";
  const std::vector<Case> cases = {
      {"no such file", of({{"gone.s2p", {}}}), Failure::Kind::UNREADABLE, "gone.s2p", 0, ""},
      {"headings without units", of({{"a.txt", {}}}), Failure::Kind::BAD_LINE, "a.txt", 1, ""},
      {"a line that does not rise", of({{"bad.s2p", {}}}), Failure::Kind::BAD_LINE, "bad.s2p", 3,
       ""},
      {"--c for a notch", c_on_notch, Failure::Kind::REQUEST, "a.s2p", 0, "--c"},
      {"--from above --to", window, Failure::Kind::REQUEST, "", 0, "--from"},
      {"isolation of other frequencies", isolation, Failure::Kind::REQUEST, "b.s2p", 0,
       "--isolation"},
      {"no resonance", of({{"flat.s2p", {}}}), Failure::Kind::UNFITTABLE, "flat.s2p", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Failure f = failure_of(analyse(c.request));
    EXPECT_EQ(f.kind, c.kind) << f.message;
    EXPECT_EQ(f.file, c.file);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.option, c.option);
    EXPECT_FALSE(f.message.empty());
  }
}

// The files are read and fitted in order, so the first one at fault is the one reported.
TEST_F(Analysis, TheFirstFaultInOrderIsReported) {
  EXPECT_EQ(failure_of(analyse(of({{"flat.s2p", {}}, {"gone.s2p", {}}}))).file, "flat.s2p");
  EXPECT_EQ(failure_of(analyse(of({{"gone.s2p", {}}, {"flat.s2p", {}}}))).file, "gone.s2p");
}

TEST_F(Analysis, EachTraceHoldsTheResultOfItsType) {
  files.text["circle.s1p"] = "# Hz S RI R 50\n";  // a reflection resonance, S11 only
  const CircleSpec circle = circle_for(ResonanceType::REFLECTION, 3.6e9, 700, 0.2, {0.9, -0.3});
  const Trace t =
      synth_trace([&](double hz) { return circle_s(circle, hz); },
                  linear_grid(3.6e9 * (1 - 3e-3), 3.6e9 * (1 + 3e-3), 201), sigma_from_dB(-60), 4);
  for (std::size_t i = 0; i < t.hz.size(); ++i)
    files.text["circle.s1p"] += shortest_text(t.hz[i]) + " " + shortest_text(t.s[i].real()) + " " +
                                shortest_text(t.s[i].imag()) + "\n";
  const Outcome<TraceAnalysis> outcome = analyse(of({{"a.s2p", {}}, {"circle.s1p", {}}}));
  ASSERT_TRUE(std::holds_alternative<TraceAnalysis>(outcome)) << failure_of(outcome).message;
  const TraceAnalysis& a = std::get<TraceAnalysis>(outcome);
  ASSERT_EQ(a.traces.size(), 2u);
  EXPECT_TRUE(a.traces[0].is_trap());
  EXPECT_EQ(a.traces[1].type(), ResonanceType::REFLECTION);
  EXPECT_FALSE(a.coil);  // no capacitors given
}

// keplo trace's coil and keplo fit's of the --points table it writes are one fit.
TEST_F(Analysis, TheCoilOfTracesIsTheFitOfItsPointsTable) {
  TraceAnalysisRequest request = of({{"a.s2p", 470}, {"b.s2p", 1000}, {"c.s2p", 2200}});
  request.predictions = {{true, 330, {}}, {false, 600, {}}};
  const Outcome<TraceAnalysis> outcome = analyse(request);
  ASSERT_TRUE(std::holds_alternative<TraceAnalysis>(outcome)) << failure_of(outcome).message;
  const CoilFit& coil = *std::get<TraceAnalysis>(outcome).coil;

  std::stringstream table;
  write_trace_points(table, coil_points(std::get<TraceAnalysis>(outcome).traces));
  Outcome<std::vector<FitPoint>> points = read_table(table, "points.csv");
  ASSERT_TRUE(std::holds_alternative<std::vector<FitPoint>>(points));
  const Outcome<CoilFit> fitted =
      fit_table(std::get<std::vector<FitPoint>>(points), coil.tolerances, request.predictions);
  ASSERT_TRUE(std::holds_alternative<CoilFit>(fitted));
  const CoilFit& again = std::get<CoilFit>(fitted);
  EXPECT_EQ(again.fit.L.value, coil.fit.L.value);
  EXPECT_EQ(again.fit.Co.u, coil.fit.Co.u);
  ASSERT_EQ(again.predictions.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(again.predictions[i].answer.value, coil.predictions[i].answer.value);
    EXPECT_EQ(again.predictions[i].answer.u, coil.predictions[i].answer.u);
    EXPECT_GT(coil.predictions[i].answer.u, 0);
  }
}

TEST(FitTable, ATableFailsAtItsLineAndAnUnfittableOneWithoutOne) {
  std::istringstream bad("C, f\n100, 1500\n220, abc\n");
  const Outcome<std::vector<FitPoint>> read = read_table(bad, "t.csv");
  ASSERT_TRUE(std::holds_alternative<Failure>(read));
  EXPECT_EQ(std::get<Failure>(read).kind, Failure::Kind::BAD_LINE);
  EXPECT_EQ(std::get<Failure>(read).file, "t.csv");
  EXPECT_EQ(std::get<Failure>(read).line, 3);

  const Outcome<CoilFit> one = fit_table({{100, 1500, {}}, {100, 1400, {}}}, {}, {});
  ASSERT_TRUE(std::holds_alternative<Failure>(one));
  EXPECT_EQ(std::get<Failure>(one).kind, Failure::Kind::UNFITTABLE);
  EXPECT_EQ(std::get<Failure>(one).line, 0);
}

}  // namespace
}  // namespace keplo
