#include "numeric/correlated_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace keplo {
namespace {

constexpr std::size_t POINTS = 200;
constexpr double SIGMA = 0.3;

// A complex constant p0 + j p1: each estimate the mean of one part, whose variance under AR(1)
// noise is sigma^2 / N^2 sum_ij rho^|i-j|, here summed whole (the peer, O(N^2)).
ComplexModel constant_model() {
  ComplexModel m;
  m.parameters = 2;
  m.points = POINTS;
  m.evaluate = [](std::span<const double> p, std::size_t, std::span<Complex> value,
                  std::span<Complex> jacobian) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      value[i] = Complex(p[0], p[1]);
      if (jacobian.empty()) continue;
      jacobian[2 * i] = 1;
      jacobian[2 * i + 1] = Complex(0, 1);
    }
  };
  return m;
}

// sum_ij rho^|i-j| a_i b_j.
double correlated_sum(const std::vector<double>& a, const std::vector<double>& b, double rho) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j)
      sum += std::pow(rho, std::fabs(double(i) - double(j))) * a[i] * b[j];
  return sum;
}

// The mean and a weighted mean of the same data, jointly: their variances and covariance are
// sigma^2 sum_ij rho^|i-j| c_i d_j of their coefficients c, d (1 / N; w_i^2 / sum w^2).
TEST(Ar1Covariance, IsTheJointCovarianceOfTwoMeans) {
  const ComplexModel model = constant_model();
  std::vector<double> weights(POINTS), plain(POINTS, 1.0 / POINTS), weighted(POINTS);
  double total = 0;
  for (std::size_t i = 0; i < POINTS; ++i) {
    weights[i] = 1 / std::sqrt(1 + std::pow((double(i) - 100) / 30, 2));
    total += weights[i] * weights[i];
  }
  for (std::size_t i = 0; i < POINTS; ++i) weighted[i] = weights[i] * weights[i] / total;
  const std::vector<double> p = {0.1, -0.2};
  for (double rho : {0.0, 0.3, 0.9, 0.999}) {
    SCOPED_TRACE(rho);
    const FitAtMinimum fits[] = {{&model, p, {}}, {&model, p, weights}};
    const std::vector<double> c = ar1_covariance(fits, rho, SIGMA);
    ASSERT_EQ(c.size(), 16u);
    const double s2 = SIGMA * SIGMA;
    const double plain_var = s2 * correlated_sum(plain, plain, rho);
    const double weighted_var = s2 * correlated_sum(weighted, weighted, rho);
    const double cross = s2 * correlated_sum(plain, weighted, rho);
    // The order (re, im) of each fit, the fits stacked: the real parts' are 0 and 2.
    for (std::size_t part : {0u, 1u}) {
      EXPECT_NEAR(c[part * 4 + part] / plain_var, 1, 1e-12);
      EXPECT_NEAR(c[(2 + part) * 4 + 2 + part] / weighted_var, 1, 1e-12);
      EXPECT_NEAR(c[part * 4 + 2 + part] / cross, 1, 1e-12);
      EXPECT_NEAR(c[(2 + part) * 4 + part] / cross, 1, 1e-12);
    }
    // The two parts' noise is independent.
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[0 * 4 + 3], 0);
  }
}

// At rho 0 it is the engine's own covariance, the sandwich of the weighted fit included, for a
// model whose derivatives vary along the points (a line through complex data).
TEST(Ar1Covariance, AtRhoZeroIsTheEnginesCovariance) {
  ComplexModel m;
  m.parameters = 3;
  m.points = POINTS;
  m.evaluate = [](std::span<const double> p, std::size_t first, std::span<Complex> value,
                  std::span<Complex> jacobian) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const double x = double(first + i) / POINTS;
      value[i] = Complex(p[0] + p[1] * x, p[2] * x * x);
      if (jacobian.empty()) continue;
      jacobian[3 * i] = 1;
      jacobian[3 * i + 1] = x;
      jacobian[3 * i + 2] = Complex(0, x * x);
    }
  };
  std::vector<Complex> data(POINTS);
  std::vector<double> weights(POINTS);
  for (std::size_t i = 0; i < POINTS; ++i) {
    const double x = double(i) / POINTS;
    data[i] = Complex(1 + 2 * x + 0.01 * std::sin(37.0 * double(i)),
                      3 * x * x + 0.01 * std::cos(11.0 * double(i)));
    weights[i] = 1 / (1 + x);
  }
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    const std::span<const double> w =
        weighted ? std::span<const double>(weights) : std::span<const double>();
    const LsqResult fit = fit_complex_lsq(m, data, w, {0, 0, 0});
    ASSERT_TRUE(fit.converged);
    const FitAtMinimum one[] = {{&m, fit.p, w}};
    const std::vector<double> c = ar1_covariance(one, 0, fit.sigma);
    ASSERT_EQ(c.size(), fit.covariance.size());
    for (std::size_t k = 0; k < c.size(); ++k)
      EXPECT_NEAR(c[k], fit.covariance[k], 1e-9 * std::sqrt(fit.covariance[0] * fit.covariance[4]));
  }
}

}  // namespace
}  // namespace keplo
