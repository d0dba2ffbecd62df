// keplo coil as a library: each way its input fails comes back as a Failure naming its kind, its
// file, its line and its option, in the order the command reads (the coil's file, the open, the
// short), and a good sweep gives the report without touching the file system.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "analysis/coil_sweep.h"
#include "numeric/float_text.h"
#include "store/input_file.h"
#include "synth/coil_synth.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

const CoilSpec COIL{CoilModel::WOUND, {10e-6, 5e-12, 0.5, 1.16e-3}, 50};

std::string touchstone(const CoilSweepData& d) {
  std::string text = "# Hz S RI R 50\n";
  for (std::size_t i = 0; i < d.hz.size(); ++i) {
    text += shortest_text(d.hz[i]) + ' ' + shortest_text(d.s11[i].real()) + ' ' +
            shortest_text(d.s11[i].imag());
    if (!d.s21.empty())
      text += ' ' + shortest_text(d.s21[i].real()) + ' ' + shortest_text(d.s21[i].imag()) + ' ' +
              shortest_text(d.s21[i].real()) + ' ' + shortest_text(d.s21[i].imag()) + ' ' +
              shortest_text(d.s11[i].real()) + ' ' + shortest_text(d.s11[i].imag());
    text += '\n';
  }
  return text;
}

class CoilAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    const double f0 = *model_srf(COIL.model, COIL.p, 1e3, 1e10);
    const std::vector<double> hz = linear_grid(0.3 * f0, 1.6 * f0, 201);
    files["coil.s2p"] =
        touchstone(synth_coil_sweep(COIL, Connection::SERIES, hz, {}, {}, {1e-3, 3e-4}, 1));
    files["coil.s1p"] =
        touchstone(synth_coil_sweep(COIL, Connection::REFLECTION, hz, {}, {}, {1e-3, 0}, 2));
    files["bad.s2p"] = "# Hz S RI R 50\n2 0 0 1 0 1 0 0 0\n1 0 0 1 0 1 0 0 0\n";
    std::string flat = "# Hz S RI R 50\n";
    for (int i = 1; i <= 40; ++i) flat += std::to_string(i) + " 0 0 0 0 0 0 0 0\n";
    files["flat.s2p"] = flat;
  }
  Outcome<CoilReport> analyse(const CoilAnalysisRequest& request) {
    return analyse_coil_sweep(request, [this](const std::string& path) {
      const auto found = files.find(path);
      if (found == files.end()) throw InputFileError("No such file or directory");
      return found->second;
    });
  }
  std::map<std::string, std::string> files;
};

CoilAnalysisRequest of(const std::string& file) {
  CoilAnalysisRequest request;
  request.file = file;
  return request;
}

TEST_F(CoilAnalysis, FailuresNameTheirKindFileLineAndOption) {
  struct Case {
    const char* what;
    CoilAnalysisRequest request;
    Failure::Kind kind;
    std::string file;
    long line;
    std::string option;
  };
  CoilAnalysisRequest open_gone = of("coil.s2p");
  open_gone.open = "gone.s2p";
  CoilAnalysisRequest short_bad = of("coil.s2p");
  short_bad.open = "coil.s2p";
  short_bad.shorted = "bad.s2p";
  CoilAnalysisRequest open_of_one_port = of("coil.s2p");
  open_of_one_port.open = "coil.s1p";
  CoilAnalysisRequest window = of("coil.s2p");
  window.from = "20MHz";
  window.to = "10MHz";
  CoilAnalysisRequest thru_of_one_port = of("coil.s1p");
  thru_of_one_port.connection = Connection::SERIES;
  const Case cases[] = {
      {"no such file", of("gone.s2p"), Failure::Kind::UNREADABLE, "gone.s2p", 0, ""},
      {"no Touchstone name", of("coil.txt"), Failure::Kind::REQUEST, "coil.txt", 0, ""},
      {"a line that does not rise", of("bad.s2p"), Failure::Kind::BAD_LINE, "bad.s2p", 3, ""},
      {"the open missing", open_gone, Failure::Kind::UNREADABLE, "gone.s2p", 0, "--open"},
      {"the short unreadable", short_bad, Failure::Kind::BAD_LINE, "bad.s2p", 3, "--short"},
      {"a one-port open for a thru", open_of_one_port, Failure::Kind::REQUEST, "coil.s1p", 0,
       "--open"},
      {"--from above --to", window, Failure::Kind::REQUEST, "", 0, "--from"},
      {"a thru of a one-port file", thru_of_one_port, Failure::Kind::REQUEST, "coil.s1p", 0,
       "--connection"},
      {"no coil", of("flat.s2p"), Failure::Kind::UNFITTABLE, "flat.s2p", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome<CoilReport> outcome = analyse(c.request);
    ASSERT_TRUE(std::holds_alternative<Failure>(outcome));
    const Failure& f = std::get<Failure>(outcome);
    EXPECT_EQ(f.kind, c.kind) << f.message;
    EXPECT_EQ(f.file, c.file);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.option, c.option);
    EXPECT_FALSE(f.message.empty());
  }
}

TEST_F(CoilAnalysis, AGoodSweepGivesTheCoil) {
  CoilAnalysisRequest request = of("coil.s2p");
  request.at = {"10MHz"};
  const Outcome<CoilReport> outcome = analyse(request);
  ASSERT_TRUE(std::holds_alternative<CoilReport>(outcome)) << std::get<Failure>(outcome).message;
  const CoilReport& report = std::get<CoilReport>(outcome);
  EXPECT_TRUE(report.connection_detected);
  EXPECT_EQ(report.connection, Connection::SERIES);
  EXPECT_NEAR(report.result.L.value, COIL.p[0], 4 * report.result.L.u_noise);
  ASSERT_EQ(report.result.at.size(), 1u);
  EXPECT_EQ(report.result.at[0].hz, 10e6);
}

}  // namespace
}  // namespace keplo
