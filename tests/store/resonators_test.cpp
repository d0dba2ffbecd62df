// Two resonators measured at NPL (Report MAT 58's data files), read by the Touchstone reader and
// fitted: the results must be the report's own.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fit/model_shape.h"
#include "fit/resonance_fit.h"
#include "store/touchstone.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

const std::filesystem::path FOLDER = KEPLO_RESONATORS;

// The trace of S21 (.s2p) or S11 (.s1p) of a file of the folder (tests/data/resonators); empty
// when it is absent, which fails the test: the published figures are checked on every build.
std::optional<Trace> read(const std::string& name) {
  std::ifstream in(FOLDER / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const int ports = touchstone_ports(name);
  const Touchstone file = read_touchstone(text.str(), ports);
  Trace trace;
  trace.hz = file.hz;
  trace.reference_ohm = file.reference_ohm;
  for (std::size_t i = 0; i < file.hz.size(); ++i)
    trace.s.push_back(ports == 1 ? file.at(i, 1, 1) : file.at(i, 2, 1));
  return trace;
}

struct Published {
  const char* name;
  const char* file;
  ResonanceType type;
  std::optional<double> thru_gain;
  double f_L, Q_L, Q0;
  double f_L_ppm;  // how close f_L must come: the data pin the reflection's only to a ppm
};

class NplResonator : public testing::TestWithParam<Published> {};

TEST_P(NplResonator, GivesThePublishedResults) {
  const Published& p = GetParam();
  const std::optional<Trace> trace = read(p.file);
  ASSERT_TRUE(trace) << (FOLDER / p.file).string() << " cannot be read: the measured resonators"
                     << " belong to the repository (tests/data/resonators)";
  EXPECT_EQ(detect_type(*trace, p.type == ResonanceType::REFLECTION),
            p.type == ResonanceType::REFLECTION ? ResonanceType::REFLECTION
                                                : ResonanceType::TRANSMISSION);
  // The report's results come from its weighting.
  const ResonanceResult r = fit_resonance(*trace, p.type, {p.thru_gain, {}, Weighting::NPL});
  EXPECT_NEAR((r.f_L.value / p.f_L - 1) * 1e6, 0, p.f_L_ppm);
  EXPECT_NEAR(r.Q_L.value / p.Q_L, 1, 0.002);
  ASSERT_TRUE(r.Q0) << r.q0_missing;
  EXPECT_NEAR(r.Q0->value / p.Q0, 1, 0.005);
}

// The default, uniform weighting agrees with the report's within u (the report's): f_L, Q_L and
// Q0 on both files. The transmission's residuals are white and its u the independent points'
// (f_L 0.25 u apart), the default's u the smaller, as the efficient estimator's. The reflection's
// residuals are correlated from point to point (lag-1 autocorrelation 0.97, runs test z = -14: a
// shape the model lacks), so both fits' u are those of AR(1) noise so correlated, 2 to 3.6 times
// the independent points', and a note says so: f_L is then 0.91 u apart, where it was 1.9 of the
// independent points' u. Under such noise the uniform fit is no longer the efficient one, and
// its u(Q_L) is a little larger than the report's weighting's.
TEST_P(NplResonator, TheDefaultAgreesWithTheReportsWeighting) {
  const Published& p = GetParam();
  const std::optional<Trace> trace = read(p.file);
  if (!trace) GTEST_SKIP() << FOLDER.string() << " is not here: the measured resonators skipped";
  const ResonanceResult npl = fit_resonance(*trace, p.type, {p.thru_gain, {}, Weighting::NPL});
  const ResonanceResult uniform = fit_resonance(*trace, p.type, {p.thru_gain, {}});
  ASSERT_TRUE(npl.Q0 && uniform.Q0);
  const bool reflection = p.type == ResonanceType::REFLECTION;
  EXPECT_NEAR(uniform.f_L.value, npl.f_L.value, npl.f_L.u);
  EXPECT_NEAR(uniform.Q_L.value, npl.Q_L.value, npl.Q_L.u);
  EXPECT_NEAR(uniform.Q0->value, npl.Q0->value, npl.Q0->u);
  EXPECT_EQ(reflection, !uniform.warnings.empty());
  // The allowance for correlated residuals comes in on the reflection alone, in both fits.
  EXPECT_EQ(reflection, uniform.correlation.has_value());
  EXPECT_EQ(reflection, npl.correlation.has_value());
  EXPECT_EQ(reflection, !uniform.notes.empty());
  if (reflection) {
    EXPECT_GT(uniform.correlation->rho, 0.9);
    EXPECT_GT(uniform.correlation->f_L_growth, 2);
  } else {
    EXPECT_LE(uniform.Q_L.u, npl.Q_L.u);
  }
}

// Fits that agree with the report's to 0.2 % get no warning: refits on each side of the window
// move no result beyond its noise, though the runs test of the residuals sees a pattern in the
// reflection's (z = -14) and used to warn of it.
TEST_P(NplResonator, NoWarningWhereTheResultsAgree) {
  const Published& p = GetParam();
  const std::optional<Trace> trace = read(p.file);
  if (!trace) GTEST_SKIP() << FOLDER.string() << " is not here: the measured resonators skipped";
  const ResonanceResult r = fit_resonance(*trace, p.type, {p.thru_gain, {}});
  const ModelShape shape = resonance_model_shape(*trace, p.type, {p.thru_gain, {}}, r);
  ASSERT_TRUE(shape.known) << shape.why;
  EXPECT_LE(shape.ratio, 1);
  for (const TraceWarning& w :
       shape_warnings(r.warnings, shape, *trace, r.rms_residual, abs(r.diameter)))
    EXPECT_NE(w.kind, TraceWarning::Kind::RESIDUAL_PATTERN) << w.message;
}

INSTANTIATE_TEST_SUITE_P(
    Report, NplResonator,
    testing::Values(Published{"transmission", "npl-figure6b.s2p", ResonanceType::TRANSMISSION,
                              0.874, 3.987848e9, 7454, 7546, 0.1},
                    Published{"reflection", "npl-table6c27.s1p", ResonanceType::REFLECTION,
                              std::nullopt, 3.652938e9, 708, 862, 1}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo
