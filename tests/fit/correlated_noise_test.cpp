// The general types' uncertainties on noise correlated from point to point, against the truth of
// simulated traces (fixed seeds). AR(1) noise of correlation 0.6 along 401 points leaves the
// white-noise u about half the scatter, so value +- 2u held the truth in about 66 % of traces
// (at 0.9, about 40 %); the fit finds the correlation in its residuals and its u, that of such
// noise, holds it in about 95 %, under either weighting. On white noise the allowance never comes
// in: u is the white-noise u itself. Each test prints what it measured.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fit/resonance_fit.h"
#include "monte_carlo.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

constexpr double F_L = 1e9, Q_L = 1000, BETA = 0.5, THRU = 0.9;
const Complex GAIN = std::polar(THRU, 0.5);

// How often value +- 2u holds the truth.
struct Coverage {
  int held = 0, runs = 0;
  void add(double value, double u, double truth) {
    held += std::fabs(value - truth) <= 2 * u ? 1 : 0;
    ++runs;
  }
  double fraction() const { return static_cast<double>(held) / runs; }
};

// 95 % within 3.5 binomial standard errors of a trace's: its three results are far from
// independent (Q0 follows Q_L), so the standard error is of the traces' number, not the
// results': 91.6 to 98.4 % of 500 traces.
void expect_about_95(const Coverage& c) {
  const double se = std::sqrt(0.95 * 0.05 / test::TRACES);
  EXPECT_NEAR(c.fraction(), 0.95, 3.5 * se);
}

struct NoiseCase {
  ResonanceType type;
  Weighting weighting;
};

std::string case_name(const testing::TestParamInfo<NoiseCase>& info) {
  return std::string(type_name(info.param.type)) +
         (info.param.weighting == Weighting::NPL ? "_npl" : "_uniform");
}

// Three results a trace, f_L, Q_L and Q0, with the fit's u and with the white-noise u it grew
// from; and the scatter of each against its mean u.
struct Tallies {
  Coverage fitted, white;
  test::Tally f, q, q0;
  int allowed = 0;  // traces whose correlation the fit allowed for
  int moved = 0;    // traces warned of as moving with their weighting
};

Tallies simulate(const NoiseCase& p, double rho, std::uint64_t seed) {
  CircleSpec c = circle_for(p.type, F_L, Q_L, BETA, GAIN);
  c.phase_slope = p.type == ResonanceType::TRANSMISSION ? 0 : 0.3;
  const double Q0 = Q_L * (1 + BETA), half = 3 * F_L / Q_L;
  const std::vector<double> hz = linear_grid(F_L - half, F_L + half, 401);
  Tallies t;
  for (int k = 0; k < test::TRACES; ++k) {
    const Trace trace = synth_correlated_trace([&](double f) { return circle_s(c, f); }, hz,
                                               sigma_from_dB(-60), rho, seed + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(trace, p.type, {THRU, {}, p.weighting});
    EXPECT_TRUE(r.Q0) << r.q0_missing;
    if (!r.Q0) continue;
    const ResonanceResult::Correlation grown =
        r.correlation.value_or(ResonanceResult::Correlation{});
    t.allowed += r.correlation ? 1 : 0;
    for (const TraceWarning& w : r.warnings)
      t.moved += w.message.find("moves with its weighting") != std::string::npos ? 1 : 0;
    t.fitted.add(r.f_L.value, r.f_L.u, F_L);
    t.fitted.add(r.Q_L.value, r.Q_L.u, Q_L);
    t.fitted.add(r.Q0->value, r.Q0->u, Q0);
    t.white.add(r.f_L.value, r.f_L.u / grown.f_L_growth, F_L);
    t.white.add(r.Q_L.value, r.Q_L.u / grown.Q_L_growth, Q_L);
    t.white.add(r.Q0->value, r.Q0->u / grown.Q0_growth, Q0);
    t.f.add(r.f_L.value, r.f_L.u, F_L);
    t.q.add(r.Q_L.value, r.Q_L.u, Q_L);
    t.q0.add(r.Q0->value, r.Q0->u, Q0);
  }
  return t;
}

void expect_u_matches_the_scatter(const Tallies& t) {
  struct Row {
    const char* name;
    const test::Tally& tally;
  };
  for (const Row& row : {Row{"f_L", t.f}, Row{"Q_L", t.q}, Row{"Q0", t.q0}}) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.tally.mean_u() / row.tally.scatter(), 1, test::U_TOLERANCE);
    EXPECT_LT(std::fabs(row.tally.bias()), test::BIAS_LIMIT * row.tally.mean_u());
  }
}

class CorrelatedNoise : public testing::TestWithParam<NoiseCase> {};

TEST_P(CorrelatedNoise, TheFitsUCoversTheTruth) {
  for (double rho : {0.6, 0.9}) {
    SCOPED_TRACE(rho);
    const Tallies t = simulate(GetParam(), rho, 8000);
    std::printf(
        "AR(1) %.1f, %s: allowed for in %d of %d traces; +-2u held the truth in %.1f %%, "
        "+-2u of independent points in %.1f %%; u/scatter f_L %.2f, Q_L %.2f, Q0 %.2f\n",
        rho, case_name({GetParam(), 0}).c_str(), t.allowed, test::TRACES, 100 * t.fitted.fraction(),
        100 * t.white.fraction(), t.f.mean_u() / t.f.scatter(), t.q.mean_u() / t.q.scatter(),
        t.q0.mean_u() / t.q0.scatter());
    EXPECT_EQ(t.allowed, test::TRACES);
    expect_about_95(t.fitted);
    EXPECT_LT(t.white.fraction(), 0.8);
    expect_u_matches_the_scatter(t);
  }
}

// The uniform fit is refitted under the report's weighting and warned of where the two differ by
// 3 of their difference's u: under white noise in 0.5 to 1 % of traces. Correlated noise weak
// enough to leave the runs of signs unremarked (rho 0.2: the runs test fires in 12 % of traces,
// the lag-1 test in 92 %) must not warn more often: the difference's u is that of such noise (with
// the white-noise difference it warned in 33 % of traces).
TEST(WeightingWarning, KeepsItsRateUnderCorrelatedNoise) {
  for (ResonanceType type :
       {ResonanceType::NOTCH, ResonanceType::TRANSMISSION, ResonanceType::REFLECTION}) {
    for (double rho : {0.0, 0.2}) {
      SCOPED_TRACE(std::string(type_name(type)) + " at " + std::to_string(rho));
      const Tallies t = simulate({type, Weighting::UNIFORM}, rho, 9000);
      std::printf("AR(1) %.1f, %s: warned of moving with the weighting in %d of %d traces\n", rho,
                  type_name(type), t.moved, test::TRACES);
      EXPECT_LE(t.moved, test::TRACES / 50);
    }
  }
}

TEST_P(CorrelatedNoise, WhiteNoiseLeavesTheUAsItWas) {
  const Tallies t = simulate(GetParam(), 0, 7000);
  std::printf(
      "white noise, %s: allowed for in %d of %d traces; +-2u held the truth in %.1f %%; "
      "u/scatter f_L %.2f, Q_L %.2f, Q0 %.2f\n",
      case_name({GetParam(), 0}).c_str(), t.allowed, test::TRACES, 100 * t.fitted.fraction(),
      t.f.mean_u() / t.f.scatter(), t.q.mean_u() / t.q.scatter(), t.q0.mean_u() / t.q0.scatter());
  EXPECT_EQ(t.allowed, 0);
  expect_about_95(t.fitted);
  expect_u_matches_the_scatter(t);
}

const NoiseCase NOISE_CASES[] = {{ResonanceType::NOTCH, Weighting::UNIFORM},
                                 {ResonanceType::TRANSMISSION, Weighting::UNIFORM},
                                 {ResonanceType::REFLECTION, Weighting::UNIFORM},
                                 {ResonanceType::NOTCH, Weighting::NPL},
                                 {ResonanceType::TRANSMISSION, Weighting::NPL},
                                 {ResonanceType::REFLECTION, Weighting::NPL}};

INSTANTIATE_TEST_SUITE_P(Types, CorrelatedNoise, testing::ValuesIn(NOISE_CASES), case_name);

}  // namespace
}  // namespace keplo
