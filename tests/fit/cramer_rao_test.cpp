// The general types' scatter against the Cramer-Rao bound on white noise. The bound comes from the
// generator's own model (synth/trace_synth.h's circle_s), differentiated numerically here, and the
// Fisher matrix is inverted here: nothing of the fit's Jacobian or covariance enters it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fit/resonance_fit.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

constexpr double F_L = 1e9, Q_L = 1000, BETA = 0.5, THRU = 0.9;
const Complex GAIN = std::polar(THRU, 0.5);
constexpr std::size_t N = 7;  // f_L, Q_L, S_D (2), D (2), tau
using Vector = std::array<double, N>;

CircleSpec spec_of(const Vector& v) { return {v[0], v[1], {v[2], v[3]}, {v[4], v[5]}, v[6]}; }

// Q0 from the parameters as resonance_fit.h defines it.
double q0_of(ResonanceType type, const Vector& v) {
  const double D = std::hypot(v[4], v[5]);
  const double g = type == ResonanceType::TRANSMISSION ? THRU : std::hypot(v[2], v[3]);
  const double x = D / g / (type == ResonanceType::REFLECTION ? 2 : 1);
  return v[1] / (1 - x);
}

// The inverse of a small symmetric positive definite matrix by Gauss-Jordan with pivoting.
std::vector<double> inverse(std::vector<double> a, std::size_t n) {
  std::vector<double> b(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) b[i * n + i] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    for (std::size_t k = 0; k < n; ++k) {
      std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c * n + k], b[pivot * n + k]);
    }
    const double d = a[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c * n + k] /= d;
      b[c * n + k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r * n + k] -= f * a[c * n + k];
        b[r * n + k] -= f * b[c * n + k];
      }
    }
  }
  return b;
}

// The bound's standard deviations of f_L, Q_L and Q0 for noise of total complex deviation sigma
// (each real component sigma^2 / 2), with tau free or known.
std::array<double, 3> bound(ResonanceType type, const Vector& truth, const std::vector<double>& hz,
                            double sigma, bool tau_free) {
  const std::size_t n = tau_free ? N : N - 1;
  Vector step{};
  for (std::size_t k = 0; k < N; ++k) step[k] = 1e-6 * std::max(std::fabs(truth[k]), 1e-3);
  step[0] = F_L / Q_L * 1e-5;
  std::vector<double> fisher(n * n, 0.0);
  std::vector<Complex> d(n);
  for (double f : hz) {
    for (std::size_t k = 0; k < n; ++k) {
      Vector up = truth, down = truth;
      up[k] += step[k];
      down[k] -= step[k];
      d[k] = (circle_s(spec_of(up), f) - circle_s(spec_of(down), f)) / (2 * step[k]);
    }
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k)
        fisher[j * n + k] +=
            2 / (sigma * sigma) * (d[j].real() * d[k].real() + d[j].imag() * d[k].imag());
  }
  const std::vector<double> c = inverse(fisher, n);
  std::vector<double> g(n);
  for (std::size_t k = 0; k < n; ++k) {
    Vector up = truth, down = truth;
    up[k] += step[k];
    down[k] -= step[k];
    g[k] = (q0_of(type, up) - q0_of(type, down)) / (2 * step[k]);
  }
  double q0 = 0;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k) q0 += g[j] * c[j * n + k] * g[k];
  return {std::sqrt(c[0]), std::sqrt(c[n + 1]), std::sqrt(q0)};
}

struct BoundCase {
  ResonanceType type;
  std::size_t points;
};

std::string case_name(const testing::TestParamInfo<BoundCase>& info) {
  return std::string(type_name(info.param.type)) + "_" + std::to_string(info.param.points);
}

class CramerRao : public testing::TestWithParam<BoundCase> {};

// Over 400 traces at -60 dB, +-3 bandwidths, the RMSE of f_L, Q_L and Q0 is within 5 % of the
// bound (the RMSE's own standard error is 3.5 %, so the bound is met, not merely approached).
// The notch and the reflection carry a line's phase slope, which the fit always frees; the
// transmission has none, and the bound is the one for a known slope: the fit must not pay for
// a slope that it need not keep.
TEST_P(CramerRao, TheDefaultFitReachesTheBound) {
  const ResonanceType type = GetParam().type;
  CircleSpec c = circle_for(type, F_L, Q_L, BETA, GAIN);
  const bool turning = type != ResonanceType::TRANSMISSION;
  c.phase_slope = turning ? 0.3 : 0;
  const Vector truth{
      c.f_L,        c.Q_L, c.leakage.real(), c.leakage.imag(), c.diameter.real(), c.diameter.imag(),
      c.phase_slope};
  const double sigma = sigma_from_dB(-60), half = 3 * F_L / Q_L;
  const std::vector<double> hz = linear_grid(F_L - half, F_L + half, GetParam().points);
  const std::array<double, 3> limit = bound(type, truth, hz, sigma, turning);
  const std::array<double, 3> true_value{F_L, Q_L, q0_of(type, truth)};
  constexpr int TRACES = 400;
  std::array<double, 3> squares{};
  for (int k = 0; k < TRACES; ++k) {
    const Trace trace =
        synth_trace([&](double f) { return circle_s(c, f); }, hz, sigma, 9100 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(trace, type, {THRU, {}});
    ASSERT_TRUE(r.Q0);
    const std::array<double, 3> value{r.f_L.value, r.Q_L.value, r.Q0->value};
    for (std::size_t i = 0; i < 3; ++i)
      squares[i] += (value[i] - true_value[i]) * (value[i] - true_value[i]);
  }
  const char* names[] = {"f_L", "Q_L", "Q0"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const double ratio = std::sqrt(squares[i] / TRACES) / limit[i];
    RecordProperty(std::string("rmse_over_bound_") + names[i], std::to_string(ratio));
    EXPECT_LT(ratio, 1.05);
    // Far below the bound would mean the bound itself is wrong.
    EXPECT_GT(ratio, 0.9);
  }
}

const BoundCase BOUND_CASES[] = {
    {ResonanceType::NOTCH, 1001},        {ResonanceType::NOTCH, 10001},
    {ResonanceType::TRANSMISSION, 1001}, {ResonanceType::TRANSMISSION, 10001},
    {ResonanceType::REFLECTION, 1001},   {ResonanceType::REFLECTION, 10001}};

INSTANTIATE_TEST_SUITE_P(Types, CramerRao, testing::ValuesIn(BOUND_CASES), case_name);

}  // namespace
}  // namespace keplo
