// The model u (fit/model_shape.h): none on traces the model describes, so no warning cries wolf;
// a warning and a model u where the data have a shape the model lacks; a warning for distorted
// data in a narrow window, which the residuals' runs test passes.

#include "fit/model_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "synth/trace_synth.h"

namespace keplo {
namespace {

bool warns_of_shape(const std::vector<TraceWarning>& warnings) {
  for (const TraceWarning& w : warnings)
    if (w.kind == TraceWarning::Kind::RESIDUAL_PATTERN) return true;
  return false;
}

double dip(const TrapResult& r) {
  const double x = r.Rp.value / (2 * r.reference_ohm);
  return abs(r.gain) * x / (1 + x);
}

// 200 traps and 200 notches that the models describe: the refits' model u is 0 on nearly all
// (they agree within 4 standard deviations of their difference), and no shape warning is given.
TEST(ModelShape, NoneWhereTheModelDescribesTheData) {
  int trap_warnings = 0, notch_warnings = 0, trap_model = 0, notch_model = 0;
  constexpr int TRACES = 200;
  const TrapSpec trap;
  const double f0 = trap_resonance_hz(trap);
  const CircleSpec notch = circle_for(ResonanceType::NOTCH, 1e9, 2000, 0.7, std::polar(0.9, 1.0));
  for (int seed = 0; seed < TRACES; ++seed) {
    const Trace t =
        synth_trace([&](double hz) { return trap_s21(trap, hz); },
                    linear_grid(0.9 * f0, 1.1 * f0, 201), sigma_from_dB(-60), std::uint64_t(seed));
    const TrapResult r = fit_trap(t);
    const ModelShape shape = trap_model_shape(t, {}, r);
    ASSERT_TRUE(shape.known) << shape.why;
    trap_model += shape.ratio > 0 ? 1 : 0;
    trap_warnings += warns_of_shape(shape_warnings(r.warnings, shape, t, r.rms_residual, dip(r)));
    const Trace n = synth_trace([&](double hz) { return circle_s(notch, hz); },
                                linear_grid(1e9 - 1.5e6, 1e9 + 1.5e6, 201), sigma_from_dB(-50),
                                std::uint64_t(seed));
    const ResonanceResult c = fit_resonance(n, ResonanceType::NOTCH);
    const ModelShape circle = resonance_model_shape(n, ResonanceType::NOTCH, {}, c);
    ASSERT_TRUE(circle.known) << circle.why;
    notch_model += circle.ratio > 0 ? 1 : 0;
    notch_warnings +=
        warns_of_shape(shape_warnings(c.warnings, circle, n, c.rms_residual, abs(c.diameter)));
  }
  // Each of five results beyond 4 sigma of its difference: hardly ever.
  EXPECT_LE(trap_model, TRACES / 20) << trap_model;
  EXPECT_LE(notch_model, TRACES / 20) << notch_model;
  EXPECT_LE(trap_warnings, TRACES / 100) << trap_warnings;
  EXPECT_LE(notch_warnings, TRACES / 100) << notch_warnings;
}

// A trap beside the skirt of a second, broad resonance: the refits move Rp by several of its u,
// which becomes its model u, with a warning.
TEST(ModelShape, AShapeTheModelLacksGetsAModelUAndAWarning) {
  const TrapSpec trap;
  TrapSpec neighbour = trap;
  neighbour.Q0 = 30;
  neighbour.L = trap.L / 20;
  neighbour.C =
      1 / (std::pow(2 * std::numbers::pi * 1.3 * trap_resonance_hz(trap), 2) * neighbour.L);
  const double f0 = trap_resonance_hz(trap);
  const Trace t =
      synth_trace([&](double hz) { return trap_s21(trap, hz) * trap_s21(neighbour, hz); },
                  linear_grid(0.9 * f0, 1.1 * f0, 401), sigma_from_dB(-70), 7);
  const TrapResult r = fit_trap(t);
  const ModelShape shape = trap_model_shape(t, {}, r);
  ASSERT_TRUE(shape.known) << shape.why;
  EXPECT_GT(shape.Rp, r.Rp.u) << shape.Rp << " against " << r.Rp.u;
  EXPECT_GT(shape.ratio, 1);
  EXPECT_TRUE(warns_of_shape(shape_warnings({}, shape, t, r.rms_residual, dip(r))));
}

// A notch with a standing wave (a ripple of a fifth of the circle's diameter, three periods
// across the window) swept over +-1 bandwidth in 31 points: the runs test passes it, the fit
// leaves 20 % of the diameter in its residuals, and that is warned of.
TEST(ModelShape, DistortedDataInANarrowWindowAreWarnedOf) {
  const CircleSpec notch = circle_for(ResonanceType::NOTCH, 1e9, 1000, 1, 1);
  const double low = 1e9 * (1 - 1e-3), high = 1e9 * (1 + 1e-3);
  const Trace t = synth_trace(
      [&](double hz) {
        return circle_s(notch, hz) +
               0.2 * abs(notch.diameter) *
                   std::polar(1.0, 2 * std::numbers::pi * 3 * (hz - low) / (high - low));
      },
      linear_grid(low, high, 31), 1e-4, 7);
  const ResonanceResult r = fit_resonance(t, ResonanceType::NOTCH);
  EXPECT_FALSE(warns_of_shape(r.warnings)) << "the runs test sees nothing";
  const ModelShape shape = resonance_model_shape(t, ResonanceType::NOTCH, {}, r);
  EXPECT_GT(r.rms_residual, 0.1 * abs(r.diameter));
  EXPECT_TRUE(
      warns_of_shape(shape_warnings(r.warnings, shape, t, r.rms_residual, abs(r.diameter))));
}

// The same on scalar sweeps of a trap (|S21| in dB, 0.05 dB of noise): no model u on 100 that
// the model describes; a model u and a warning beside a neighbour's skirt.
TEST(ModelShape, ScalarSweepsToo) {
  TrapSpec trap;
  trap.L = 1e-6;
  trap.C = 1e-9;
  trap.Q0 = 100;
  TrapSpec neighbour = trap;
  neighbour.C = trap.C / (1.8 * 1.8);  // a resonance beyond the window, its skirt inside
  neighbour.Q0 = 10;
  const double f0 = trap_resonance_hz(trap);
  const auto sweep = [&](bool skirt, std::uint64_t seed) {
    NormalSource noise(seed);
    ScalarTrace t;
    t.hz = linear_grid(0.5 * f0, 1.5 * f0, 401);
    for (double hz : t.hz) {
      const Complex s = trap_s21(trap, hz) * (skirt ? trap_s21(neighbour, hz) : Complex(1));
      t.dB.push_back(20 * std::log10(abs(s)) + 0.05 * noise.next());
    }
    return t;
  };
  int model = 0;
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    const ScalarTrace t = sweep(false, seed);
    const ModelShape shape = scalar_trap_model_shape(t, std::nullopt, fit_scalar_trap(t));
    ASSERT_TRUE(shape.known) << shape.why;
    model += shape.ratio > 0 ? 1 : 0;
  }
  EXPECT_LE(model, 2);
  const ScalarTrace skirt = sweep(true, 5);
  const TrapResult r = fit_scalar_trap(skirt);
  const ModelShape shape = scalar_trap_model_shape(skirt, std::nullopt, r);
  ASSERT_TRUE(shape.known) << shape.why;
  EXPECT_GT(shape.ratio, 1) << shape.Rp << " " << r.Rp.u;
}

}  // namespace
}  // namespace keplo
