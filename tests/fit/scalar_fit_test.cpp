// The fits of |S21| alone (fit/scalar_fit.h) on synthetic traps whose noise is the same in dB at
// every point, as a log detector's: the scatter of each result against the Cramer-Rao bound for
// magnitude data (from the model's Jacobian, taken here by central differences of the generator's
// own |S21|), the coverage of its u, and the cost of the phase against the complex fit.

#include "fit/scalar_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "coil/trap.h"
#include "monte_carlo.h"
#include "numeric/complex_lsq.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

constexpr double SIGMA_DB = 0.05;  // a power meter's or a tracking generator's trace noise

double truth_dB(const TrapSpec& trap, double hz) {
  return 20 * std::log10(abs(trap_s21(trap, hz)));
}

// A coil of 1 uH with 1 nF, Q0 100: a notch 30 dB deep at 5.03 MHz whose skirts reach the
// gain within +-50 %, as a scalar sweep must (magnitude alone tells the gain from Rp only where
// the trace returns to it).
TrapSpec scalar_trap() {
  TrapSpec trap;
  trap.L = 1e-6;
  trap.C = 1e-9;
  trap.Q0 = 100;
  return trap;
}

// 401 points over +-50 % of the trap's notch, |S21| in dB with Gaussian noise of SIGMA_DB.
ScalarTrace scalar_trace(const TrapSpec& trap, std::uint64_t seed, std::size_t points = 401) {
  const double f0 = trap_resonance_hz(trap);
  NormalSource noise(seed);
  ScalarTrace t;
  t.hz = linear_grid(0.5 * f0, 1.5 * f0, points);
  for (double hz : t.hz) t.dB.push_back(truth_dB(trap, hz) + SIGMA_DB * noise.next());
  return t;
}

// The Cramer-Rao bound of (f0, Q0, Rp, gain) for |S21| in dB with noise SIGMA_DB: the inverse of
// J^T J / SIGMA_DB^2, J the Jacobian of |S21| in dB by central differences in those four.
std::vector<double> cramer_rao(const TrapSpec& trap, const std::vector<double>& hz) {
  const double f0 = trap_resonance_hz(trap), Rp = trap.Q0 * std::sqrt(trap.L / trap.C);
  // |S21| of a trap of f0, Q0, Rp and a gain in dB, written from the physics: Z = Rp / (1 + j Q0
  // t), S21 = 2 Z0 / (2 Z0 + Z).
  const auto model = [&](const double* q, double f) {
    const double t = f / q[0] - q[0] / f;
    const Complex Z = q[2] / Complex(1, q[1] * t);
    return q[3] + 20 * std::log10(abs(2 * trap.reference_ohm / (2 * trap.reference_ohm + Z)));
  };
  const double q0[4] = {f0, trap.Q0, Rp, 0};
  std::vector<double> info(16, 0.0);
  for (double f : hz) {
    double d[4];
    for (int k = 0; k < 4; ++k) {
      double up[4] = {q0[0], q0[1], q0[2], q0[3]}, down[4] = {q0[0], q0[1], q0[2], q0[3]};
      const double h = k == 3 ? 1e-4 : 1e-6 * q0[k];
      up[k] += h;
      down[k] -= h;
      d[k] = (model(up, f) - model(down, f)) / (2 * h);
    }
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        info[std::size_t(a * 4 + b)] += d[a] * d[b] / (SIGMA_DB * SIGMA_DB);
  }
  EXPECT_TRUE(invert_symmetric(info, 4));
  return info;
}

struct Quantity {
  const char* name;
  Estimate TrapResult::*member;
  std::size_t bound;  // its row in cramer_rao
  double truth;
};

// 500 traces (100 with assertions): each result's scatter within 10 % of the bound, and the
// interval of twice its u (from the residual) covering the truth 93 to 97 % of the time.
TEST(ScalarTrapFit, ScatterAtTheCramerRaoBoundAndUCoversTheTruth) {
  const TrapSpec trap = scalar_trap();
  const double f0 = trap_resonance_hz(trap), Rp = trap.Q0 * std::sqrt(trap.L / trap.C);
  const std::vector<double> bound = cramer_rao(trap, scalar_trace(trap, 0).hz);
  const Quantity quantities[] = {{"f0", &TrapResult::f0, 0, f0},
                                 {"Q0", &TrapResult::Q0, 1, trap.Q0},
                                 {"Rp", &TrapResult::Rp, 2, Rp}};
  test::Tally tally[3];
  int covered[3] = {0, 0, 0};
  for (int seed = 1; seed <= test::TRACES; ++seed) {
    const TrapResult r = fit_scalar_trap(scalar_trace(trap, std::uint64_t(seed)));
    for (std::size_t k = 0; k < 3; ++k) {
      const Estimate e = r.*quantities[k].member;
      tally[k].add(e.value, e.u, quantities[k].truth);
      covered[k] += std::fabs(e.value - quantities[k].truth) <= 2 * e.u ? 1 : 0;
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const double limit =
        std::sqrt(bound[quantities[k].bound * 4 + quantities[k].bound]) / quantities[k].truth;
    EXPECT_NEAR(tally[k].scatter() / limit, 1, test::U_TOLERANCE) << quantities[k].name;
    EXPECT_NEAR(tally[k].mean_u() / limit, 1, test::U_TOLERANCE) << quantities[k].name;
    const double coverage = double(covered[k]) / test::TRACES;
#ifdef NDEBUG
    EXPECT_GE(coverage, 0.93) << quantities[k].name;
    EXPECT_LE(coverage, 0.97) << quantities[k].name;
#else
    EXPECT_GE(coverage, 0.88) << quantities[k].name;
#endif
  }
}

// Not measuring the phase costs: the scatter of Rp and Q0 from |S21| over that of a complex fit
// of the same traps with the same noise in phase (radians) as in magnitude (relative), weighted
// by 1 / |S21| as that noise asks, is the cost scalar_trap_phase_cost predicts.
TEST(ScalarTrapFit, ThePhaseCostIsWhatTheComplexFitGains) {
  const TrapSpec trap = scalar_trap();
  const double f0 = trap_resonance_hz(trap), Rp = trap.Q0 * std::sqrt(trap.L / trap.C);
  const std::vector<double> hz = linear_grid(0.5 * f0, 1.5 * f0, 401);
  // The trap's complex S21 on (f0 relative, Q0, Rp, Re g, Im g), its Jacobian by differences.
  ComplexModel model;
  model.parameters = 5;
  model.points = hz.size();
  const auto s21 = [&](std::span<const double> p, double f) {
    const double fr = f0 * (1 + p[0]), t = f / fr - fr / f;
    const Complex Z = p[2] / Complex(1, p[1] * t);
    return Complex(p[3], p[4]) * 2.0 * trap.reference_ohm / (2 * trap.reference_ohm + Z);
  };
  model.evaluate = [&](std::span<const double> p, std::size_t first, std::span<Complex> value,
                       std::span<Complex> jacobian) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const double f = hz[first + i];
      value[i] = s21(p, f);
      if (jacobian.empty()) continue;
      for (std::size_t k = 0; k < 5; ++k) {
        std::vector<double> up(p.begin(), p.end()), down = up;
        const double h = k == 0 ? 1e-9 : 1e-7 * std::max(1.0, std::fabs(p[k]));
        up[k] += h;
        down[k] -= h;
        jacobian[i * 5 + k] = (s21(up, f) - s21(down, f)) / (2 * h);
      }
    }
  };
  std::vector<double> weights;
  for (double f : hz) weights.push_back(1 / abs(trap_s21(trap, f)));
  const double relative = SIGMA_DB * std::numbers::ln10 / 20;
  test::Tally scalar_Rp, complex_Rp, scalar_Q0, complex_Q0;
  PhaseCost cost;
  constexpr int TRACES = test::TRACES;
  for (int seed = 1; seed <= TRACES; ++seed) {
    const ScalarTrace scalar = scalar_trace(trap, std::uint64_t(seed));
    const TrapResult r = fit_scalar_trap(scalar);
    if (seed == 1) cost = scalar_trap_phase_cost(scalar, r);
    scalar_Rp.add(r.Rp.value, r.Rp.u, Rp);
    scalar_Q0.add(r.Q0.value, r.Q0.u, trap.Q0);
    NormalSource noise(std::uint64_t(1000 + seed));
    std::vector<Complex> data;
    for (double f : hz) {
      const double m = relative * noise.next(), p = relative * noise.next();
      data.push_back(trap_s21(trap, f) * std::polar(1 + m, p));
    }
    const LsqResult c = fit_complex_lsq(model, data, weights, {0, trap.Q0, Rp, 1, 0});
    ASSERT_TRUE(c.converged);
    complex_Rp.add(c.p[2], 0, Rp);
    complex_Q0.add(c.p[1], 0, trap.Q0);
  }
  EXPECT_GT(cost.third, 1.2) << "the phase is worth something";
  // The ratio of two scatters: its standard error is about 1.4 times either's.
  EXPECT_NEAR(scalar_Rp.scatter() / complex_Rp.scatter() / cost.third, 1, 2 * test::U_TOLERANCE);
  EXPECT_NEAR(scalar_Q0.scatter() / complex_Q0.scatter() / cost.Q, 1, 2 * test::U_TOLERANCE);
}

// The general resonance on |S21| in dB: a notch made asymmetric by its leakage's phase (the
// detuned level turned 0.4 rad from the circle's diameter) and a peak, as NPL's complex model
// seen through |.|. f_L, Q_L and Q0 (a peak's with its thru) come back within 4 u; a peak's Q0
// with the other reading of its circle in its u.
TEST(ScalarResonanceFit, AnAsymmetricNotchAndAPeakGiveTheirValues) {
  struct Case {
    ResonanceType type;
    Complex leakage_turn;
    std::optional<double> thru;
  };
  const double f_L = 2e9, Q_L = 5000, beta = 0.8;
  for (const Case& c : {Case{ResonanceType::NOTCH, std::polar(1.0, 0.4), std::nullopt},
                        Case{ResonanceType::TRANSMISSION, 1, 0.9}}) {
    CircleSpec circle = circle_for(c.type, f_L, Q_L, beta, 0.9);
    circle.leakage *= c.leakage_turn;
    if (c.type == ResonanceType::TRANSMISSION) circle.leakage = std::polar(0.02, 1.0);
    NormalSource noise(11);
    ScalarTrace t;
    t.hz = linear_grid(f_L * (1 - 3 / Q_L), f_L * (1 + 3 / Q_L), 401);
    for (double hz : t.hz)
      t.dB.push_back(20 * std::log10(abs(circle_s(circle, hz))) + SIGMA_DB * noise.next());
    const ResonanceResult r = fit_scalar_resonance(t, c.type, c.thru);
    EXPECT_LT(std::fabs(r.f_L.value - f_L), 4 * r.f_L.u) << type_name(c.type);
    EXPECT_LT(std::fabs(r.Q_L.value - Q_L), 4 * r.Q_L.u) << type_name(c.type) << r.Q_L.value;
    EXPECT_NEAR(r.sigma, SIGMA_DB, 0.1 * SIGMA_DB);
    // at() is the fitted |S21| (with a phase of the model's own), as the plots draw it.
    double squares = 0;
    for (std::size_t i = 0; i < t.hz.size(); ++i)
      squares += std::pow(20 * std::log10(abs(r.at(t.hz[i]))) - t.dB[i], 2);
    EXPECT_NEAR(std::sqrt(squares / double(t.hz.size())), r.rms_residual, 1e-9);
    // A notch's d = |D| / |S_D| (the leakage turned), a peak's |D| over the thru: beta / (1 +
    // beta) both.
    ASSERT_TRUE(r.Q0) << r.q0_missing;
    EXPECT_LT(std::fabs(r.Q0->value - Q_L * (1 + beta)), 4 * r.Q0->u)
        << type_name(c.type) << " " << r.Q0->value;
    // A peak's small leakage leaves the radius and the centre's distance alike: two readings.
    if (c.type == ResonanceType::TRANSMISSION) {
      ASSERT_FALSE(r.warnings.empty());
      EXPECT_NE(r.warnings.back().message.find("cannot tell the circle's radius"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace keplo
