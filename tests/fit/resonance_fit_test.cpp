#include "fit/resonance_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fit/trap_fit.h"
#include "monte_carlo.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

constexpr double F_L = 1e9;
constexpr double BETA = 0.5;
const Complex GAIN = std::polar(0.9, 0.5);

// 401 points over +-3 bandwidths, through a fixture of gain 0.9 at 0.5 rad.
Trace circle_trace(const CircleSpec& c, double sigma, std::uint64_t seed, double bandwidths = 3,
                   std::size_t points = 401) {
  const double half = bandwidths * c.f_L / c.Q_L;
  return synth_trace([&](double f) { return circle_s(c, f); },
                     linear_grid(c.f_L - half, c.f_L + half, points), sigma, seed);
}

struct TypeCase {
  ResonanceType type;
  double Q_L;
};

std::string case_name(const testing::TestParamInfo<TypeCase>& info) {
  return std::string(type_name(info.param.type)) + "_Q" + std::to_string(int(info.param.Q_L));
}

const TypeCase TYPE_CASES[] = {
    {ResonanceType::NOTCH, 100},         {ResonanceType::NOTCH, 1000},
    {ResonanceType::NOTCH, 50000},       {ResonanceType::TRANSMISSION, 100},
    {ResonanceType::TRANSMISSION, 1000}, {ResonanceType::TRANSMISSION, 50000},
    {ResonanceType::REFLECTION, 100},    {ResonanceType::REFLECTION, 1000},
    {ResonanceType::REFLECTION, 50000}};

class CircleExact : public testing::TestWithParam<TypeCase> {};

// Without noise f_L, Q_L, Q0 and the coupling come back, with a line's phase slope too (turning
// the response by 0.12 rad across the window).
TEST_P(CircleExact, RecoversEveryValue) {
  CircleSpec c = circle_for(GetParam().type, F_L, GetParam().Q_L, BETA, GAIN);
  c.phase_slope = 0.02 * c.Q_L;
  const ResonanceResult r = fit_resonance(circle_trace(c, 0, 1), GetParam().type, {0.9, {}});
  // A transmission's detuned level is near zero: only the circle's curvature shows the phase
  // slope, so rounding moves it, and the diameter with it, a hundred times more.
  const double tol = GetParam().type == ResonanceType::TRANSMISSION ? 1e-6 : 1e-8;
  EXPECT_NEAR(r.f_L.value / F_L, 1, 1e-12);
  EXPECT_NEAR(r.Q_L.value / c.Q_L, 1, tol);
  ASSERT_TRUE(r.Q0 && r.coupling) << r.q0_missing;
  EXPECT_NEAR(r.Q0->value / (c.Q_L * (1 + BETA)), 1, tol);
  EXPECT_NEAR(r.coupling->value, BETA, tol);
  EXPECT_NEAR(r.phase_slope / c.phase_slope, 1, 100 * tol);
  EXPECT_NEAR(abs(r.at(F_L) - circle_s(c, F_L)), 0, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Types, CircleExact, testing::ValuesIn(TYPE_CASES), case_name);

class CircleMonteCarlo : public testing::TestWithParam<TypeCase> {};

// At -60 dB the reported u of f_L, Q_L and Q0 match the scatter over many traces, and the bias
// is a small part of u. The notch and the reflection carry a phase slope the fit must find; a
// transmission, whose detuned level is near zero, cannot show one (see resonance_fit.h).
TEST_P(CircleMonteCarlo, UncertaintiesMatchTheScatter) {
  const ResonanceType type = GetParam().type;
  CircleSpec c = circle_for(type, F_L, GetParam().Q_L, BETA, GAIN);
  c.phase_slope = type == ResonanceType::TRANSMISSION ? 0 : 0.3;
  const double Q0 = c.Q_L * (1 + BETA);
  test::Tally tf, tq, t0;
  for (int k = 0; k < test::TRACES; ++k) {
    const Trace trace = circle_trace(c, sigma_from_dB(-60), 7000 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(trace, type, {0.9, {}});
    tf.add(r.f_L.value, r.f_L.u, F_L);
    tq.add(r.Q_L.value, r.Q_L.u, c.Q_L);
    t0.add(r.Q0->value, r.Q0->u, Q0);
  }
  struct Row {
    const char* name;
    const test::Tally& tally;
  };
  for (const Row& row : {Row{"f_L", tf}, Row{"Q_L", tq}, Row{"Q0", t0}}) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.tally.mean_u() / row.tally.scatter(), 1, test::U_TOLERANCE);
    EXPECT_LT(std::fabs(row.tally.bias()), test::BIAS_LIMIT * row.tally.mean_u());
  }
}

INSTANTIATE_TEST_SUITE_P(Types, CircleMonteCarlo, testing::ValuesIn(TYPE_CASES), case_name);

struct SlopeCase {
  std::size_t points;
  double phase_slope;  // radians per unit of t; the window spans t = +-3 / Q_L
  int traces;
  int most_kept, least_kept;
};

class TransmissionSlope : public testing::TestWithParam<SlopeCase> {};

// A transmission keeps a line's phase slope only when the data show it. Without one in the truth
// the fit's threshold of 25 mean squares keeps it in none of 200 (an F-test's 9 would keep it in
// 0.4 %, each time with Q_L 5 u off). With a delay whose
// neglect would move Q_L by about 3 u (30 rad at 1,001 points) or 70 u (100 rad at 10,001), it
// is kept in every trace and Q_L is true to its u.
TEST_P(TransmissionSlope, KeptWhenTheDataShowIt) {
  const SlopeCase p = GetParam();
  CircleSpec c = circle_for(ResonanceType::TRANSMISSION, F_L, 1000, BETA, GAIN);
  c.phase_slope = p.phase_slope;
  int kept = 0;
  double squares = 0;
  for (int k = 0; k < p.traces; ++k) {
    const Trace trace = circle_trace(c, sigma_from_dB(-60), 5100 + std::uint64_t(k), 3, p.points);
    const ResonanceResult r = fit_resonance(trace, ResonanceType::TRANSMISSION, {0.9, {}});
    if (r.phase_slope != 0) ++kept;
    const double z = (r.Q_L.value - c.Q_L) / r.Q_L.u;
    squares += z * z;
  }
  EXPECT_LE(kept, p.most_kept);
  EXPECT_GE(kept, p.least_kept);
  // The scatter of Q_L in its own u: near 1 when the slope is rightly kept or held.
  EXPECT_LT(std::sqrt(squares / p.traces), 1.35);
}

const SlopeCase SLOPE_CASES[] = {{1001, 0, 200, 0, 0},
                                 {10001, 0, 200, 0, 0},
                                 {1001, 30, 100, 100, 100},
                                 {10001, 100, 100, 100, 100}};

std::string slope_name(const testing::TestParamInfo<SlopeCase>& info) {
  return std::to_string(info.param.points) + "_points_slope_" +
         std::to_string(int(info.param.phase_slope));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransmissionSlope, testing::ValuesIn(SLOPE_CASES), slope_name);

TEST(ResonanceFit, TransmissionQ0NeedsTheThru) {
  const CircleSpec c = circle_for(ResonanceType::TRANSMISSION, F_L, 1000, BETA, GAIN);
  const ResonanceResult r = fit_resonance(circle_trace(c, 1e-4, 2), ResonanceType::TRANSMISSION);
  EXPECT_FALSE(r.Q0);
  EXPECT_NE(r.q0_missing.find("thru"), std::string::npos);
  EXPECT_NEAR(r.Q_L.value / 1000, 1, 1e-3);
}

TEST(ResonanceFit, RefusesWhatHasNoResonance) {
  const std::vector<double> hz = linear_grid(1e9, 1.01e9, 201);
  const auto flat = [](double) { return Complex(0.5, 0.2); };
  const CircleSpec c = circle_for(ResonanceType::NOTCH, F_L, 1000, BETA, GAIN);
  const CircleSpec beside = circle_for(ResonanceType::NOTCH, 1.2e9, 1000, BETA, GAIN);
  const Trace cases[] = {synth_trace(flat, hz, 1e-3, 1), synth_trace(flat, hz, 0, 1),
                         synth_trace([&](double f) { return circle_s(beside, f); }, hz, 1e-3, 1),
                         circle_trace(c, 1e-4, 1, 3, 6)};
  for (const Trace& t : cases)
    for (ResonanceType type : {ResonanceType::NOTCH, ResonanceType::REFLECTION})
      EXPECT_THROW(fit_resonance(t, type), ResonanceFitError);
  EXPECT_THROW(fit_resonance(circle_trace(c, 1e-4, 1), ResonanceType::TRAP), ResonanceFitError);
}

TEST(ResonanceFit, WarnsOfFewPointsAndOfAPattern) {
  const CircleSpec c = circle_for(ResonanceType::NOTCH, F_L, 1000, BETA, GAIN);
  const auto has = [](const ResonanceResult& r, TraceWarning::Kind kind) {
    for (const TraceWarning& w : r.warnings)
      if (w.kind == kind) return true;
    return false;
  };
  const ResonanceResult sparse =
      fit_resonance(circle_trace(c, 1e-4, 3, 30, 101), ResonanceType::NOTCH);
  EXPECT_TRUE(has(sparse, TraceWarning::Kind::FEW_POINTS));
  Trace two = circle_trace(c, 1e-4, 3, 10);
  const CircleSpec second = circle_for(ResonanceType::NOTCH, F_L * 1.004, 2000, 0.05, 1);
  for (std::size_t i = 0; i < two.s.size(); ++i) two.s[i] += circle_s(second, two.hz[i]) - 1.0;
  EXPECT_TRUE(has(fit_resonance(two, ResonanceType::NOTCH), TraceWarning::Kind::RESIDUAL_PATTERN));
  EXPECT_TRUE(fit_resonance(circle_trace(c, 1e-4, 3), ResonanceType::NOTCH).warnings.empty());
}

TEST(DetectType, ReadsADipOrAPeak) {
  const TrapSpec trap;
  const double f0 = trap_resonance_hz(trap);
  const Trace notch = synth_trace([&](double f) { return trap_s21(trap, f); },
                                  linear_grid(0.9 * f0, 1.1 * f0, 401), 1e-4, 1);
  const CircleSpec peak = circle_for(ResonanceType::TRANSMISSION, F_L, 1000, BETA, GAIN);
  EXPECT_EQ(detect_type(notch, false), ResonanceType::TRAP);
  // A deep, broad trap (loaded Q 0.15): across the window its S21 is nearly a straight line.
  const TrapSpec deep{100e-6, 230e-12, 90};
  const double f_deep = trap_resonance_hz(deep);
  for (std::uint64_t seed = 220; seed <= 230; ++seed)  // at 227 the noise beats the bulge
    EXPECT_EQ(detect_type(synth_trace([&](double f) { return trap_s21(deep, f); },
                                      linear_grid(0.9 * f_deep, 1.1 * f_deep, 401), 4.5e-4, seed),
                          false),
              ResonanceType::TRAP)
        << "seed " << seed;
  EXPECT_EQ(detect_type(circle_trace(peak, 1e-4, 1), false), ResonanceType::TRANSMISSION);
  EXPECT_EQ(detect_type(notch, true), ResonanceType::REFLECTION);
}

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

// Whatever the data, a fit either gives finite values or a reason: no other exception, no hang,
// no crash. Random points, random partial resonances, steps and spikes.
TEST(ResonanceFit, AnyDataGivesAFitOrAReason) {
  NormalSource n(99);
  for (int k = 0; k < 300; ++k) {
    const std::size_t points = 8 + std::size_t(std::fabs(n.next()) * 60);
    const double scale = std::pow(10.0, 3 * n.next());
    const CircleSpec c = circle_for(ResonanceType::NOTCH, 1e6 * (1 + 0.01 * n.next()),
                                    std::pow(10.0, 1 + std::fabs(n.next())), 1, 1);
    Trace t;
    t.hz = linear_grid(0.99e6, 1.01e6, points);
    for (double f : t.hz)
      t.s.push_back((k % 2 ? circle_s(c, f) : Complex(0)) + scale * Complex(n.next(), n.next()));
    if (k % 5 == 0) t.s[points / 2] *= 1e6;
    for (ResonanceType type : {ResonanceType::TRAP, ResonanceType::NOTCH,
                               ResonanceType::TRANSMISSION, ResonanceType::REFLECTION}) {
      try {
        if (type == ResonanceType::TRAP) {
          const TrapResult r = fit_trap(t);
          EXPECT_TRUE(std::isfinite(r.f0.value) && std::isfinite(r.Q0.u)) << k;
        } else {
          const ResonanceResult r = fit_resonance(t, type, {1.0, {}});
          EXPECT_TRUE(std::isfinite(r.f_L.value) && std::isfinite(r.Q_L.u)) << k;
        }
      } catch (const ResonanceFitError&) {
        // A reason, in words: what the caller turns into exit status 3.
      }
    }
  }
}

}  // namespace
}  // namespace keplo
