#include "synth/trace_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "coil/trap.h"

namespace keplo {
namespace {

// The deviates are part of the tests' and the examples' reproducibility: the same on every
// platform (to the last bit where the C library's log, sin and cos are correctly rounded).
TEST(NormalSource, GivesTheSameDeviatesFromTheSameSeed) {
  NormalSource n(42);
  const double expected[] = {-0.48121769980184442, -0.5745368738983061, 0.49458385623521306,
                             0.57012155220737426};
  for (double e : expected) EXPECT_NEAR(n.next(), e, 1e-15);
}

TEST(NormalSource, IsStandardNormal) {
  NormalSource n(7);
  double sum = 0, squares = 0, fourth = 0;
  constexpr int N = 200000;
  for (int i = 0; i < N; ++i) {
    const double x = n.next();
    sum += x;
    squares += x * x;
    fourth += x * x * x * x;
  }
  EXPECT_NEAR(sum / N, 0, 0.01);
  EXPECT_NEAR(squares / N, 1, 0.01);
  EXPECT_NEAR(fourth / N, 3, 0.06);  // a Gaussian's kurtosis, not just its variance
}

// sigma is the total complex deviation: E|n|^2 = sigma^2, split evenly.
TEST(SynthTrace, NoiseHasTotalDeviationSigma) {
  const Trace t =
      synth_trace([](double) { return Complex(0.5, 0); }, linear_grid(1, 2, 100000), 1e-3, 3);
  double re = 0, im = 0;
  for (const Complex& s : t.s) {
    re += std::norm(s.real() - 0.5);
    im += std::norm(s.imag());
  }
  EXPECT_NEAR((re + im) / 1e5, 1e-6, 0.01e-6);
  EXPECT_NEAR(re / im, 1, 0.02);
}

// AR(1) noise: each point's deviation still sigma, neighbours correlated by rho and points two
// apart by rho^2 (an AR(1) and no other series), the parts independent; rho 0 is white noise.
TEST(SynthCorrelatedTrace, NoiseIsAnAr1SeriesOfDeviationSigma) {
  const auto flat = [](double) { return Complex(0.5, 0); };
  const std::vector<double> hz = linear_grid(1, 2, 100000);
  for (double rho : {0.0, 0.6, 0.9}) {
    SCOPED_TRACE(rho);
    const Trace t = synth_correlated_trace(flat, hz, 1e-3, rho, 3);
    std::vector<Complex> n;
    for (const Complex& s : t.s) n.push_back((s - Complex(0.5, 0)) / 1e-3);
    double power = 0, lag1 = 0, lag2 = 0, cross = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
      power += norm(n[i]);
      cross += n[i].real() * n[i].imag();
      if (i >= 1) lag1 += n[i].real() * n[i - 1].real() + n[i].imag() * n[i - 1].imag();
      if (i >= 2) lag2 += n[i].real() * n[i - 2].real() + n[i].imag() * n[i - 2].imag();
    }
    // Standard errors for N = 1e5 at rho 0.9: about 2 % of the variance, 0.003 of rho.
    EXPECT_NEAR(power / 1e5, 1, 0.07);
    EXPECT_NEAR(lag1 / power, rho, 0.01);
    EXPECT_NEAR(lag2 / power, rho * rho, 0.02);
    EXPECT_NEAR(cross / power, 0, 0.03);
  }
  const Trace white = synth_trace(flat, hz, 1e-3, 3);
  EXPECT_EQ(synth_correlated_trace(flat, hz, 1e-3, 0, 3).s, white.s);
}

TEST(LinearGrid, IncludesBothEnds) {
  const std::vector<double> hz = linear_grid(0.9e6, 1.1e6, 401);
  ASSERT_EQ(hz.size(), 401u);
  EXPECT_EQ(hz.front(), 0.9e6);
  EXPECT_EQ(hz.back(), 1.1e6);
  EXPECT_DOUBLE_EQ(hz[200], 1e6);
}

// The synthetic trap's notch floor is the depth the form reads: A = 20 log10(1 + Rp / 100).
TEST(TrapS21, FloorIsTheFormsDepth) {
  const TrapSpec trap;
  const double f0 = trap_resonance_hz(trap);
  EXPECT_NEAR(f0, 1 / (2 * std::numbers::pi * std::sqrt(100e-6 * 1010e-12)), 1e-9 * f0);
  const double A = -20 * std::log10(abs(trap_s21(trap, f0)));
  EXPECT_NEAR(rp_from_depth(A), 118 * std::sqrt(100e-6 / 1010e-12), 1e-9 * 37000);
}

TEST(CircleFor, GivesEachTypesCoupling) {
  struct Case {
    ResonanceType type;
    Complex at_resonance;  // S at f_L for beta 1 and gain 1
  };
  const Case cases[] = {{ResonanceType::NOTCH, 0.5},
                        {ResonanceType::TRANSMISSION, 0.5},
                        {ResonanceType::REFLECTION, 0.0}};
  for (const Case& c : cases) {
    const CircleSpec circle = circle_for(c.type, 1e9, 1000, 1, 1);
    EXPECT_NEAR(abs(circle_s(circle, 1e9) - c.at_resonance), 0, 1e-15) << type_name(c.type);
  }
}

}  // namespace
}  // namespace keplo
