// The fits on traces as users' set-ups make them: a long uncalibrated line that turns the
// resonance by many radians, and magnitudes at the ends of what a double holds.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "coil/trap.h"
#include "fit/resonance_fit.h"
#include "fit/trap_fit.h"
#include "monte_carlo.h"
#include "support/test_name.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

constexpr double F_L = 1e9;
constexpr double Q_L = 1000;
constexpr int SMALL_RUNS = 24;  // enough to see a bias of a u, or a u that is wrong by half

struct LineCase {
  const char* name;
  ResonanceType type;
  double turn;  // radians the line turns across the window
};

class LongLine : public testing::TestWithParam<LineCase> {};

// 401 points over +-3 bandwidths at -60 dB through a line that turns the response by `turn`
// radians: f_L and Q_L come back within their u, and the u is the scatter's.
TEST_P(LongLine, TurnedResonanceFitsWithinItsU) {
  const LineCase& p = GetParam();
  CircleSpec c = circle_for(p.type, F_L, Q_L, 1, std::polar(0.9, 0.5));
  const double half = 3 * F_L / Q_L;
  c.phase_slope = -p.turn / (4 * half / F_L);  // t runs over 4 half / f_L
  test::Tally tf, tq;
  for (int k = 0; k < SMALL_RUNS; ++k) {
    const Trace t = synth_trace([&](double f) { return circle_s(c, f); },
                                linear_grid(F_L - half, F_L + half, 401), sigma_from_dB(-60),
                                300 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(t, p.type, {0.9, {}});
    tf.add(r.f_L.value, r.f_L.u, F_L);
    tq.add(r.Q_L.value, r.Q_L.u, Q_L);
  }
  for (const test::Tally* tally : {&tf, &tq}) {
    EXPECT_LT(std::fabs(tally->bias()), 0.75 * tally->mean_u());
    EXPECT_NEAR(tally->scatter() / tally->mean_u(), 1, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, LongLine,
    testing::Values(LineCase{"notch_1rad", ResonanceType::NOTCH, 1},
                    LineCase{"notch_10rad", ResonanceType::NOTCH, 10},
                    LineCase{"notch_100rad", ResonanceType::NOTCH, 100},
                    LineCase{"reflection_3rad", ResonanceType::REFLECTION, 3},
                    LineCase{"reflection_30rad", ResonanceType::REFLECTION, 30},
                    LineCase{"transmission_1rad", ResonanceType::TRANSMISSION, 1},
                    LineCase{"transmission_3rad", ResonanceType::TRANSMISSION, 3},
                    LineCase{"transmission_30rad", ResonanceType::TRANSMISSION, 30}),
    test::BY_NAME);

// A trace scaled by any factor a file can hold fits as the unscaled one: the same resonance,
// the level scaled with it.
TEST(AnyMagnitude, ScaledTracesFitAsTheUnscaled) {
  const TrapSpec trap;
  const double f0 = trap_resonance_hz(trap);
  const Trace notch = synth_trace(
      [](double f) { return circle_s(circle_for(ResonanceType::NOTCH, F_L, Q_L, 1, 1), f); },
      linear_grid(F_L * 0.997, F_L * 1.003, 201), 1e-3, 1);
  const Trace dip = synth_trace([&](double f) { return trap_s21(trap, f); },
                                linear_grid(0.9 * f0, 1.1 * f0, 201), 1e-4, 1);
  const ResonanceResult n0 = fit_resonance(notch, ResonanceType::NOTCH);
  const TrapResult t0 = fit_trap(dip);
  for (double scale : {1e-300, 1e-150, 1e150, 1e300}) {
    SCOPED_TRACE(scale);
    Trace a = notch, b = dip;
    for (Complex& s : a.s) s *= scale;
    for (Complex& s : b.s) s *= scale;
    const ResonanceResult n = fit_resonance(a, ResonanceType::NOTCH);
    EXPECT_NEAR(n.f_L.value / n0.f_L.value, 1, 1e-12);
    EXPECT_NEAR(n.Q_L.value / n0.Q_L.value, 1, 1e-6);
    EXPECT_NEAR(n.sigma / (scale * n0.sigma), 1, 1e-6);
    EXPECT_NEAR(abs(n.leakage) / (scale * abs(n0.leakage)), 1, 1e-6);
    const TrapResult t = fit_trap(b);
    EXPECT_NEAR(t.f0.value / t0.f0.value, 1, 1e-12);
    EXPECT_NEAR(t.Rp.value / t0.Rp.value, 1, 1e-6);
    EXPECT_NEAR(abs(t.gain) / (scale * abs(t0.gain)), 1, 1e-6);
  }
}

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

struct BadCase {
  const char* name;
  std::function<Complex(double)> s;
  std::size_t points;
  double sigma;
};

class BadTrace : public testing::TestWithParam<BadCase> {};

// What holds no resonance is refused by every type with a sentence, never fitted into one.
TEST_P(BadTrace, EveryTypeRefusesItWithAReason) {
  const BadCase& p = GetParam();
  const Trace t = synth_trace(p.s, linear_grid(0.9e6, 1.1e6, p.points), p.sigma, 11);
  const auto refused = [](const std::function<void()>& fit) {
    try {
      fit();
    } catch (const ResonanceFitError& e) {
      return std::string(e.what()).size() > 10;
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { fit_trap(t); }));
  for (ResonanceType type :
       {ResonanceType::NOTCH, ResonanceType::TRANSMISSION, ResonanceType::REFLECTION}) {
    SCOPED_TRACE(type_name(type));
    EXPECT_TRUE(refused([&] { fit_resonance(t, type, {1.0, {}}); }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadTrace,
    testing::Values(BadCase{"pure_noise", [](double) { return Complex(0); }, 201, 1e-3},
                    BadCase{"noise_on_a_level", [](double) { return Complex(1); }, 201, 1e-3},
                    BadCase{"all_zeros", [](double) { return Complex(0); }, 201, 0},
                    BadCase{"constant", [](double) { return Complex(0.3, 0.1); }, 201, 0},
                    BadCase{"step", [](double f) { return Complex(f < 1e6 ? 1 : 0.5); }, 201, 1e-4},
                    BadCase{"ramp", [](double f) { return Complex((f - 0.9e6) / 2e5); }, 201, 1e-4},
                    BadCase{"seven_points",
                            [](double f) {
                              return circle_s(circle_for(ResonanceType::NOTCH, 1e6, 30, 1, 1), f);
                            },
                            7, 1e-4}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

struct DelayCase {
  const char* name;
  double f0;    // Hz
  double half;  // the window, +- this fraction of f0
  double dB;    // the noise
};

class TrapThroughALine : public testing::TestWithParam<DelayCase> {};

// A trap of Q0 118 and X 315 ohm seen through a line the model leaves out: a delay of three
// reported tolerances moves Rp by three of its u over a Monte Carlo (the tolerance predicts the
// bias), and the warning comes when the tolerance is below 0.25 ns.
TEST_P(TrapThroughALine, ToleranceIsTheDelayThatMovesRpByItsU) {
  const DelayCase& p = GetParam();
  TrapSpec trap;
  const double w = 2 * DOUBLE_PI * p.f0, X = 315, Rp = trap.Q0 * X;
  trap.L = X / w;
  trap.C = 1 / (w * X);
  const std::vector<double> hz = linear_grid(p.f0 * (1 - p.half), p.f0 * (1 + p.half), 401);
  const double tolerance =
      fit_trap(synth_trace([&](double f) { return trap_s21(trap, f); }, hz, sigma_from_dB(p.dB), 1))
          .delay_tolerance;
  const double delay = 3 * tolerance;
  test::Tally tally;
  bool warned = false;
  for (int k = 0; k < SMALL_RUNS; ++k) {
    const Trace t = synth_trace(
        [&](double f) { return trap_s21(trap, f) * std::polar(1.0, -2 * DOUBLE_PI * f * delay); },
        hz, sigma_from_dB(p.dB), 500 + std::uint64_t(k));
    const TrapResult r = fit_trap(t);
    tally.add(r.Rp.value, r.Rp.u, Rp);
    for (const TraceWarning& warning : r.warnings)
      warned = warned || warning.message.find("delay") != std::string::npos;
  }
  EXPECT_NEAR(std::fabs(tally.bias()) / tally.mean_u(), 3, 0.8) << tolerance;
  EXPECT_EQ(warned, tolerance < 0.25e-9) << tolerance;
}

INSTANTIATE_TEST_SUITE_P(Setups, TrapThroughALine,
                         testing::Values(DelayCase{"half_MHz_70dB", 0.5e6, 0.1, -70},
                                         DelayCase{"3_5MHz_60dB", 3.5e6, 0.1, -60},
                                         DelayCase{"3_5MHz_70dB_wide", 3.5e6, 0.3, -70},
                                         DelayCase{"10MHz_60dB", 10e6, 0.1, -60}),
                         test::BY_NAME);

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

// A lumped resonator of Q 10 (exact t = f/f0 - f0/f): the fit gives its pole, f0 and Q times
// sqrt(1 - 1/(4 Q^2)), as the fractional-linear model defines f_L and Q_L; 1.25e-3 below f0,
// which is many of its u. Under the report's weighting within 3 u; the uniform fit weighs the
// wings, where the lumped shape departs from the model, and lands 5 u (1.7e-5) off the pole:
// within 2e-5, and never that far without a warning.
TEST(LowQ, LumpedResonanceGivesItsPole) {
  constexpr double F0 = 1e9, Q = 10;
  const double pole = std::sqrt(1 - 1 / (4 * Q * Q));
  for (Weighting weighting : {Weighting::NPL, Weighting::UNIFORM})
    for (ResonanceType type : {ResonanceType::NOTCH, ResonanceType::REFLECTION}) {
      SCOPED_TRACE(type_name(type));
      SCOPED_TRACE(weighting == Weighting::NPL ? "npl" : "uniform");
      const CircleSpec c = circle_for(type, F0, Q, 1, std::polar(0.9, 0.5));
      const Trace t = synth_trace(
          [&](double f) { return c.leakage + c.diameter / Complex(1, Q * (f / F0 - F0 / f)); },
          linear_grid(0.7 * F0, 1.3 * F0, 401), sigma_from_dB(-70), 3);
      const ResonanceResult r = fit_resonance(t, type, {{}, {}, weighting});
      const bool within = std::fabs(r.f_L.value - F0 * pole) < 3 * r.f_L.u &&
                          std::fabs(r.Q_L.value - Q * pole) < 3 * r.Q_L.u;
      if (weighting == Weighting::NPL) {
        EXPECT_TRUE(within);
      } else {
        EXPECT_TRUE(within || !r.warnings.empty());
        EXPECT_NEAR(r.f_L.value / (F0 * pole), 1, 2e-5);
        EXPECT_NEAR(r.Q_L.value / (Q * pole), 1, 2e-3);
      }
      EXPECT_GT(F0 - r.f_L.value, 10 * r.f_L.u);
    }
}

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

struct NeighbourCase {
  const char* name;
  ResonanceType type;
  double apart;  // bandwidths from the resonance in the window to its neighbour
};

class Neighbour : public testing::TestWithParam<NeighbourCase> {};

// A wide sweep fitted in a window of +-3 bandwidths beside a neighbour as strong: a result off
// the resonance's own f_L or Q_L by more than 3 of its u always carries a warning (the slope its
// skirt leaves in the residuals), and at 30 bandwidths a notch and a reflection stay within it.
TEST_P(Neighbour, WrongByMoreThanItsUOnlyWithAWarning) {
  const NeighbourCase& p = GetParam();
  const CircleSpec mine = circle_for(p.type, F_L, Q_L, 1, std::polar(0.9, 0.5));
  CircleSpec beside = circle_for(p.type, F_L * (1 + p.apart / Q_L), Q_L, 1, std::polar(0.9, 0.5));
  beside.leakage = 0;
  int off = 0;
  for (int k = 0; k < SMALL_RUNS / 2; ++k) {
    const Trace t = synth_trace([&](double f) { return circle_s(mine, f) + circle_s(beside, f); },
                                linear_grid(F_L * (1 - 3 / Q_L), F_L * (1 + 3 / Q_L), 401),
                                sigma_from_dB(-60), 700 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(t, p.type, {0.9, {}});
    const bool wrong =
        std::fabs(r.f_L.value - F_L) > 3 * r.f_L.u || std::fabs(r.Q_L.value - Q_L) > 3 * r.Q_L.u;
    off += wrong ? 1 : 0;
    if (wrong) {
      EXPECT_FALSE(r.warnings.empty()) << k;
    }
  }
  if (p.apart >= 30 && p.type != ResonanceType::TRANSMISSION) {
    EXPECT_EQ(off, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Neighbour,
    testing::Values(NeighbourCase{"notch_30", ResonanceType::NOTCH, 30},
                    NeighbourCase{"notch_10", ResonanceType::NOTCH, 10},
                    NeighbourCase{"transmission_30", ResonanceType::TRANSMISSION, 30},
                    NeighbourCase{"transmission_10", ResonanceType::TRANSMISSION, 10},
                    NeighbourCase{"reflection_30", ResonanceType::REFLECTION, 30},
                    NeighbourCase{"reflection_10", ResonanceType::REFLECTION, 10}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

// A trap at 1 MHz through 4 m of cable (20 ns), +-10 %: the data cannot tell the line from Rp
// (Rp moves by tens of u, unwarned), and with the line's delay given the fit is true again.
TEST(TrapThroughALine, KnownDelayIsTakenOut) {
  TrapSpec trap;
  const double f0 = 1e6, w = 2 * DOUBLE_PI * f0, X = 315, Rp = trap.Q0 * X, delay = 20e-9;
  trap.L = X / w;
  trap.C = 1 / (w * X);
  test::Tally blind, told;
  for (int k = 0; k < SMALL_RUNS; ++k) {
    const Trace t = synth_trace(
        [&](double f) { return trap_s21(trap, f) * std::polar(1.0, -2 * DOUBLE_PI * f * delay); },
        linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(-70), 800 + std::uint64_t(k));
    const TrapResult a = fit_trap(t);
    blind.add(a.Rp.value, a.Rp.u, Rp);
    const TrapResult b = fit_trap(t, {std::nullopt, std::nullopt, delay});
    told.add(b.Rp.value, b.Rp.u, Rp);
    EXPECT_NEAR(abs(b.at(t.hz[7]) - t.s[7]), 0, 5 * sigma_from_dB(-70));
  }
  EXPECT_GT(std::fabs(blind.bias()), 10 * blind.mean_u());
  EXPECT_LT(std::fabs(told.bias()), 0.75 * told.mean_u());
  EXPECT_NEAR(told.scatter() / told.mean_u(), 1, 0.5);
}

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

struct TrapCase {
  const char* name;
  double Q0, depth_dB, half;  // the window, +- this fraction of f0
  std::size_t points;
  bool uneven;     // each inner frequency moved by up to 0.3 of a step
  double quantum;  // real and imaginary parts rounded to this, as a file with few digits has them
};

class TrapRange : public testing::TestWithParam<TrapCase> {};

// Traps of Q0 5 to 500 and depths 3 to 80 dB through a fixture of 0.8 at 1.2 rad, at -70 dB:
// f0, Q0 and Rp come back within their u, on uneven and quantised sweeps too.
TEST_P(TrapRange, FitsWithinItsU) {
  const TrapCase& p = GetParam();
  const double f0 = 1e6, r_load = std::pow(10.0, p.depth_dB / 20) - 1, Rp = 100 * r_load;
  const double X = Rp / p.Q0;
  const TrapSpec trap{X / (2 * DOUBLE_PI * f0), 1 / (2 * DOUBLE_PI * f0 * X), p.Q0, 50,
                      std::polar(0.8, 1.2)};
  std::vector<double> hz = linear_grid(f0 * (1 - p.half), f0 * (1 + p.half), p.points);
  NormalSource jitter(5);
  if (p.uneven)
    for (std::size_t i = 1; i + 1 < hz.size(); ++i)
      hz[i] += 0.3 * (hz[1] - hz[0]) * std::tanh(jitter.next());
  test::Tally tf, tq, tr;
  for (int k = 0; k < SMALL_RUNS; ++k) {
    Trace t = synth_trace([&](double f) { return trap_s21(trap, f); }, hz, sigma_from_dB(-70),
                          900 + std::uint64_t(k));
    if (p.quantum > 0)
      for (Complex& s : t.s)
        s = {std::round(s.real() / p.quantum) * p.quantum,
             std::round(s.imag() / p.quantum) * p.quantum};
    const TrapResult r = fit_trap(t);
    tf.add(r.f0.value, r.f0.u, f0);
    tq.add(r.Q0.value, r.Q0.u, p.Q0);
    tr.add(r.Rp.value, r.Rp.u, Rp);
  }
  for (const test::Tally* tally : {&tf, &tq, &tr}) {
    EXPECT_LT(std::fabs(tally->bias()), 0.75 * tally->mean_u());
    EXPECT_NEAR(tally->scatter() / tally->mean_u(), 1, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Traps, TrapRange,
    testing::Values(TrapCase{"q5_3dB", 5, 3, 0.8, 401, false, 0},
                    TrapCase{"q5_30dB_uneven", 5, 30, 0.8, 401, true, 0},
                    TrapCase{"q20_51dB", 20, 51.4, 0.8, 401, false, 0},
                    TrapCase{"q118_80dB", 118, 80, 0.8, 1001, false, 0},
                    TrapCase{"q118_10dB_quantised", 118, 10, 0.13, 401, false, 1e-5},
                    TrapCase{"q500_10dB_uneven", 500, 10, 0.1, 1001, true, 0},
                    TrapCase{"q118_51dB_10001", 118, 51.4, 0.1, 10'001, false, 0}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

struct CouplingCase {
  const char* name;
  ResonanceType type;
  double Q_L, beta;
};

class CouplingRange : public testing::TestWithParam<CouplingCase> {};

// Couplings from 0.05 to 10 (a notch deep or shallow, a reflection under- or over-coupled, a
// transmission weak or strong) and Q_L from 5 to 100,000, +-3 bandwidths with the line's phase
// slope of the other tests: f_L, Q_L and Q0 within their u.
TEST_P(CouplingRange, FitsWithinItsU) {
  const CouplingCase& p = GetParam();
  CircleSpec c = circle_for(p.type, F_L, p.Q_L, p.beta, std::polar(0.9, 0.5));
  c.phase_slope = p.type == ResonanceType::TRANSMISSION ? 0 : 0.3;
  const double half = std::min(3 * F_L / p.Q_L, 0.8 * F_L), Q0 = p.Q_L * (1 + p.beta);
  test::Tally tf, tq, t0;
  for (int k = 0; k < SMALL_RUNS; ++k) {
    const Trace t = synth_trace([&](double f) { return circle_s(c, f); },
                                linear_grid(F_L - half, F_L + half, 401), sigma_from_dB(-60),
                                1000 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(t, p.type, {0.9, {}});
    tf.add(r.f_L.value, r.f_L.u, F_L);
    tq.add(r.Q_L.value, r.Q_L.u, p.Q_L);
    ASSERT_TRUE(r.Q0) << r.q0_missing;
    t0.add(r.Q0->value, r.Q0->u, Q0);
  }
  for (const test::Tally* tally : {&tf, &tq, &t0}) {
    EXPECT_LT(std::fabs(tally->bias()), 0.75 * tally->mean_u());
    EXPECT_NEAR(tally->scatter() / tally->mean_u(), 1, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Couplings, CouplingRange,
    testing::Values(CouplingCase{"notch_shallow", ResonanceType::NOTCH, 1000, 0.05},
                    CouplingCase{"notch_deep", ResonanceType::NOTCH, 1000, 1},
                    CouplingCase{"notch_q5", ResonanceType::NOTCH, 5, 2},
                    CouplingCase{"transmission_weak", ResonanceType::TRANSMISSION, 1000, 0.05},
                    CouplingCase{"transmission_strong", ResonanceType::TRANSMISSION, 1e5, 10},
                    CouplingCase{"reflection_under", ResonanceType::REFLECTION, 1000, 0.1},
                    CouplingCase{"reflection_over", ResonanceType::REFLECTION, 1000, 10},
                    CouplingCase{"reflection_q5", ResonanceType::REFLECTION, 5, 1},
                    CouplingCase{"reflection_q1e5", ResonanceType::REFLECTION, 1e5, 3}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo

namespace keplo {
namespace {

struct WindowCase {
  const char* name;
  ResonanceType type;
  double from, to;  // the window's ends in bandwidths f_L / Q_L from f_L
  std::size_t points;
};

class WindowRange : public testing::TestWithParam<WindowCase> {};

// The resonance off centre, near an edge, in a window 100 bandwidths wide or barely one, or
// with 12 points: f_L and Q_L within their u.
TEST_P(WindowRange, FitsWithinItsU) {
  const WindowCase& p = GetParam();
  CircleSpec c = circle_for(p.type, F_L, Q_L, 1, std::polar(0.9, 0.5));
  c.phase_slope = p.type == ResonanceType::TRANSMISSION ? 0 : 0.3;
  const double bandwidth = F_L / Q_L;
  test::Tally tf, tq;
  for (int k = 0; k < SMALL_RUNS; ++k) {
    const Trace t =
        synth_trace([&](double f) { return circle_s(c, f); },
                    linear_grid(F_L + p.from * bandwidth, F_L + p.to * bandwidth, p.points),
                    sigma_from_dB(-60), 1100 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(t, p.type, {0.9, {}});
    tf.add(r.f_L.value, r.f_L.u, F_L);
    tq.add(r.Q_L.value, r.Q_L.u, Q_L);
  }
  for (const test::Tally* tally : {&tf, &tq}) {
    EXPECT_LT(std::fabs(tally->bias()), 0.75 * tally->mean_u());
    EXPECT_NEAR(tally->scatter() / tally->mean_u(), 1, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowRange,
    testing::Values(WindowCase{"notch_off_centre", ResonanceType::NOTCH, -1.5, 4.5, 401},
                    WindowCase{"notch_near_edge", ResonanceType::NOTCH, -0.2, 6, 401},
                    WindowCase{"notch_100_wide", ResonanceType::NOTCH, -50, 50, 1001},
                    WindowCase{"notch_barely", ResonanceType::NOTCH, -0.5, 0.5, 401},
                    WindowCase{"notch_12_points", ResonanceType::NOTCH, -3, 3, 12},
                    WindowCase{"transmission_near_edge", ResonanceType::TRANSMISSION, -6, 0.05,
                               401},
                    WindowCase{"transmission_100_wide", ResonanceType::TRANSMISSION, -30, 70, 1001},
                    WindowCase{"transmission_barely", ResonanceType::TRANSMISSION, -0.5, 0.5, 401},
                    WindowCase{"reflection_near_edge", ResonanceType::REFLECTION, -0.2, 6, 401},
                    WindowCase{"reflection_100_wide", ResonanceType::REFLECTION, -50, 50, 1001},
                    WindowCase{"reflection_barely", ResonanceType::REFLECTION, -0.5, 0.5, 401},
                    WindowCase{"reflection_12_points", ResonanceType::REFLECTION, -3, 3, 12}),
    test::BY_NAME);

}  // namespace
}  // namespace keplo
