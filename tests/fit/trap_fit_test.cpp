#include "fit/trap_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coil/trap.h"
#include "monte_carlo.h"
#include "numeric/complex_lsq.h"
#include "support/test_name.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

using test::PrintTo;

// The trap of the issue: L = 100 uH, C + Co = 1010 pF, Q0 = 118, 401 points over +-10 % of f0.
Trace trap_trace(const TrapSpec& trap, double sigma, std::uint64_t seed, double half = 0.1,
                 std::size_t points = 401) {
  const double f0 = trap_resonance_hz(trap);
  Trace t = synth_trace([&](double f) { return trap_s21(trap, f); },
                        linear_grid(f0 * (1 - half), f0 * (1 + half), points), sigma, seed);
  t.reference_ohm = trap.reference_ohm;
  return t;
}

double reactance(const TrapSpec& trap) { return std::sqrt(trap.L / trap.C); }

struct ExactCase {
  const char* name;
  TrapSpec trap;
  double half;  // the window, +- this fraction of f0
};

class TrapExact : public testing::TestWithParam<ExactCase> {};

// Without noise every value comes back to rounding, through any gain and line impedance.
TEST_P(TrapExact, RecoversEveryValue) {
  const TrapSpec& trap = GetParam().trap;
  const TrapResult r = fit_trap(trap_trace(trap, 0, 1, GetParam().half), {trap.C - 470e-12, {}});
  const double X = reactance(trap), Rp = trap.Q0 * X, r_load = Rp / (2 * trap.reference_ohm);
  EXPECT_NEAR(r.f0.value / trap_resonance_hz(trap), 1, 1e-10);
  EXPECT_NEAR(r.Q0.value / trap.Q0, 1, 1e-8);
  EXPECT_NEAR(r.Rp.value / Rp, 1, 1e-8);
  EXPECT_NEAR(r.X.value / X, 1, 1e-8);
  EXPECT_NEAR(r.Rs.value / (X / trap.Q0), 1, 1e-8);
  EXPECT_NEAR(r.Q_L.value / (trap.Q0 / (1 + r_load)), 1, 1e-8);
  EXPECT_NEAR(r.L.value / trap.L, 1, 1e-8);
  EXPECT_NEAR(r.C_total.value / trap.C, 1, 1e-8);
  ASSERT_TRUE(r.Co);
  EXPECT_NEAR(r.Co->value, trap.C - (trap.C - 470e-12), 1e-8 * trap.C);
  EXPECT_NEAR(abs(r.gain - trap.gain), 0, 1e-8);
  EXPECT_NEAR(r.A.value, 20 * std::log10(1 + r_load), 1e-8);
  EXPECT_LT(r.rms_residual, 1e-12);
}

const ExactCase EXACT_CASES[] = {
    {"issue_trap", {}, 0.1},
    {"low_q_fixture_gain", {22e-6, 330e-12, 30, 50, std::polar(0.5, 1.0)}, 0.3},
    {"high_q_75_ohm", {2.2e-3, 100e-12, 400, 75, std::polar(0.9, -2.0)}, 0.02},
};
INSTANTIATE_TEST_SUITE_P(Cases, TrapExact, testing::ValuesIn(EXACT_CASES), test::BY_NAME);

// The depth is the form's: its Rp from that depth is the fitted Rp.
TEST(TrapFit, DepthIsTheFormsDepth) {
  const TrapResult r = fit_trap(trap_trace({}, 1e-4, 5));
  EXPECT_NEAR(rp_from_depth(r.A.value) / r.Rp.value, 1, 1e-12);
}

// The Cramer-Rao bound of the generator's own formula (central differences of trap_s21, not
// the fit's derivatives) for noise of total deviation sigma: u of f0, Q0 and Rp, relative.
struct Bound {
  double f0, Q0, Rp;
};

Bound cramer_rao(const TrapSpec& trap, double sigma) {
  const std::vector<double> hz =
      linear_grid(0.9 * trap_resonance_hz(trap), 1.1 * trap_resonance_hz(trap), 401);
  // Parameters: ln L, ln C, ln Q0, Re g, Im g.
  const auto s_at = [&](const double* p, double f) {
    TrapSpec t = trap;
    t.L = std::exp(p[0]);
    t.C = std::exp(p[1]);
    t.Q0 = std::exp(p[2]);
    t.gain = {p[3], p[4]};
    return trap_s21(t, f);
  };
  const double p0[5] = {std::log(trap.L), std::log(trap.C), std::log(trap.Q0), 1, 0};
  std::vector<double> info(25, 0.0);
  for (double f : hz) {
    Complex d[5];
    for (int k = 0; k < 5; ++k) {
      double a[5], b[5];
      std::copy(p0, p0 + 5, a);
      std::copy(p0, p0 + 5, b);
      a[k] += 1e-6;
      b[k] -= 1e-6;
      d[k] = (s_at(a, f) - s_at(b, f)) / 2e-6;
    }
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 5; ++k)
        info[std::size_t(i * 5 + k)] += (d[i] * conj(d[k])).real() / (sigma * sigma / 2);
  }
  EXPECT_TRUE(invert_symmetric(info, 5));
  const auto u = [&](std::initializer_list<double> g) {
    const std::vector<double> v(g);
    double sum = 0;
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t k = 0; k < 5; ++k) sum += v[i] * info[i * 5 + k] * v[k];
    return std::sqrt(sum);
  };
  // f0 ~ (L C)^-1/2, Rp ~ Q0 (L / C)^1/2.
  return {u({-0.5, -0.5, 0, 0, 0}), u({0, 0, 1, 0, 0}), u({0.5, -0.5, 1, 0, 0})};
}

struct NoiseCase {
  const char* name;
  double dB;
  Bound prototype;  // the scatter a prototype of this fit reached: f0 in ppm, Q0 and Rp in %
};

class TrapMonteCarlo : public testing::TestWithParam<NoiseCase> {};

// The scatter over many traces reaches the statistical limit and the prototype's figures, the
// reported u matches the scatter, and the bias is a small part of u.
TEST_P(TrapMonteCarlo, ReachesTheLimitWithTrueUncertainties) {
  const TrapSpec trap;
  const double sigma = sigma_from_dB(GetParam().dB);
  const double f0 = trap_resonance_hz(trap), Rp = trap.Q0 * reactance(trap);
  test::Tally tf, tq, tr;
  int warned = 0;
  double noise = 0;
  for (int k = 0; k < test::TRACES; ++k) {
    const TrapResult r = fit_trap(trap_trace(trap, sigma, 1000 + std::uint64_t(k)));
    tf.add(r.f0.value, r.f0.u, f0);
    tq.add(r.Q0.value, r.Q0.u, trap.Q0);
    tr.add(r.Rp.value, r.Rp.u, Rp);
    warned += r.warnings.empty() ? 0 : 1;
    noise += r.sigma;
  }
  EXPECT_NEAR(noise / test::TRACES / sigma, 1, 0.02);  // the noise, read back from the fits
  const Bound bound = cramer_rao(trap, sigma);
  const Bound& p = GetParam().prototype;
  struct Row {
    const char* name;
    const test::Tally& tally;
    double limit, prototype;
  };
  for (const Row& row : {Row{"f0", tf, bound.f0, p.f0 * 1e-6}, Row{"Q0", tq, bound.Q0, p.Q0 / 100},
                         Row{"Rp", tr, bound.Rp, p.Rp / 100}}) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.tally.scatter() / row.limit, 1, test::U_TOLERANCE);
    // The prototype's 5 ppm at -80 dB lies below the bound (5.6 ppm, a tenth of its own 55 at
    // -60 dB): it is held to whichever is larger.
    EXPECT_LT(row.tally.scatter(), (1 + test::U_TOLERANCE) * std::max(row.prototype, row.limit));
    EXPECT_NEAR(row.tally.mean_u() / row.tally.scatter(), 1, test::U_TOLERANCE);
    EXPECT_LT(std::fabs(row.tally.bias()), test::BIAS_LIMIT * row.tally.mean_u());
  }
  EXPECT_LE(warned, test::TRACES / 100);  // noise alone seldom looks like a pattern
}

INSTANTIATE_TEST_SUITE_P(Noise, TrapMonteCarlo,
                         testing::Values(NoiseCase{"minus80dB", -80, {5, 0.25, 0.25}},
                                         NoiseCase{"minus70dB", -70, {18, 0.6, 0.6}},
                                         NoiseCase{"minus60dB", -60, {55, 2.2, 2.2}}),
                         test::BY_NAME);

bool has(const TrapResult& r, TraceWarning::Kind kind) {
  for (const TraceWarning& w : r.warnings)
    if (w.kind == kind) return true;
  return false;
}

TEST(TrapWarnings, FewPointsInTheResonance) {
  const TrapResult r = fit_trap(trap_trace({}, 1e-4, 2, 0.6));
  EXPECT_TRUE(has(r, TraceWarning::Kind::FEW_POINTS));
  EXPECT_FALSE(has(fit_trap(trap_trace({}, 1e-4, 2)), TraceWarning::Kind::FEW_POINTS));
}

// A window of +-3 % cannot tell the gain from Rp; the span it names (an estimate from the
// fitted values) can.
TEST(TrapWarnings, NarrowWindowNamesASpanThatWill) {
  const TrapResult narrow = fit_trap(trap_trace({}, 1e-4, 3, 0.03));
  ASSERT_TRUE(has(narrow, TraceWarning::Kind::NARROW_WINDOW));
  double span = 0;
  for (const TraceWarning& w : narrow.warnings)
    if (w.needed_span_hz) span = *w.needed_span_hz;
  const double f0 = trap_resonance_hz({});
  ASSERT_GT(span, 0.06 * f0);
  const TrapResult wide = fit_trap(trap_trace({}, 1e-4, 3, 0.55 * span / f0));
  EXPECT_FALSE(has(wide, TraceWarning::Kind::NARROW_WINDOW)) << wide.gain_inflation;
}

TEST(TrapWarnings, DeepNotchWithAndWithoutTheIsolation) {
  TrapSpec deep;
  deep.Q0 = 1200;  // Rp 378 kohm: 71.6 dB
  EXPECT_TRUE(has(fit_trap(trap_trace(deep, 1e-6, 4, 0.02)), TraceWarning::Kind::DEEP_NOTCH));
  EXPECT_FALSE(has(fit_trap(trap_trace({}, 1e-4, 4)), TraceWarning::Kind::DEEP_NOTCH));
  // The trap (51.4 dB) over an isolation of -60 dB: a floor 8.6 dB above it. The
  // isolation is in the data as the analyser sees it, and the fit takes it out.
  Trace t = trap_trace({}, 1e-5, 4);
  std::vector<Complex> isolation(t.s.size(), Complex(1e-3, 0));
  for (Complex& s : t.s) s += 1e-3;
  const TrapResult r = fit_trap(t, {std::nullopt, isolation});
  EXPECT_TRUE(has(r, TraceWarning::Kind::DEEP_NOTCH));
  EXPECT_NEAR(r.Q0.value / 118, 1, 1e-3);
}

// A second, small resonance in the window is a shape the trap does not have.
TEST(TrapWarnings, SecondResonanceInTheResiduals) {
  Trace t = trap_trace({}, 1e-4, 6);
  const CircleSpec spur =
      circle_for(ResonanceType::TRANSMISSION, 1.05 * trap_resonance_hz({}), 300, 0.01, 1);
  for (std::size_t i = 0; i < t.s.size(); ++i) t.s[i] += circle_s(spur, t.hz[i]);
  EXPECT_TRUE(has(fit_trap(t), TraceWarning::Kind::RESIDUAL_PATTERN));
}

// What has no notch is refused with a reason, never fitted into nonsense.
TEST(TrapFit, RefusesWhatHasNoNotch) {
  const auto flat = [](double) { return Complex(0.9, 0.1); };
  const std::vector<double> hz = linear_grid(1e5, 2e5, 101);
  Trace peak = trap_trace({}, 1e-4, 8);
  for (Complex& s : peak.s) s = 1.0 / s;
  Trace falling = trap_trace({}, 0, 8);
  std::swap(falling.hz[3], falling.hz[4]);
  const Trace cases[] = {synth_trace(flat, hz, 1e-4, 1), synth_trace(flat, hz, 0, 1), peak, falling,
                         trap_trace({}, 1e-4, 8, 0.1, 5)};
  for (const Trace& t : cases) EXPECT_THROW(fit_trap(t), ResonanceFitError);
}

}  // namespace
}  // namespace keplo
