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

// A line through complex data, weighted: its residuals' expected sum of squares and lag-1 sum
// under AR(1) noise from the whole matrices, E[r^T Q r] = sigma^2 tr((I - H)^T Q (I - H) R) with
// H = J A^-1 J^T W (the peer, O(N^3)): ar1_noise given them finds the noise again.
TEST(Ar1Noise, FindsTheNoiseThatLeavesTheResiduals) {
  constexpr std::size_t N = 60, M = 2 * N, P = 3;
  ComplexModel m;
  m.parameters = P;
  m.points = N;
  m.evaluate = [](std::span<const double> p, std::size_t first, std::span<Complex> value,
                  std::span<Complex> jacobian) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const double x = double(first + i) / N - 0.5;
      value[i] = Complex(p[0] + p[1] * x, p[2] * x);
      if (jacobian.empty()) continue;
      jacobian[P * i] = 1;
      jacobian[P * i + 1] = x;
      jacobian[P * i + 2] = Complex(0, x);
    }
  };
  std::vector<double> weights(N), p = {0, 0, 0};
  for (std::size_t i = 0; i < N; ++i)
    weights[i] = 1 / std::sqrt(1 + std::pow((double(i) - 30) / 10, 2));
  // The stacked rows: 2i the real part, 2i + 1 the imaginary.
  std::vector<double> J(M * P, 0.0), w2(M);
  for (std::size_t i = 0; i < N; ++i) {
    const double x = double(i) / N - 0.5;
    J[2 * i * P] = 1;
    J[2 * i * P + 1] = x;
    J[(2 * i + 1) * P + 2] = x;
    w2[2 * i] = w2[2 * i + 1] = weights[i] * weights[i];
  }
  std::vector<double> a(P * P, 0.0);
  for (std::size_t r = 0; r < M; ++r)
    for (std::size_t j = 0; j < P; ++j)
      for (std::size_t k = 0; k < P; ++k) a[j * P + k] += w2[r] * J[r * P + j] * J[r * P + k];
  ASSERT_TRUE(invert_symmetric(a, P));
  std::vector<double> residual(M * M);  // I - H
  for (std::size_t r = 0; r < M; ++r)
    for (std::size_t c = 0; c < M; ++c) {
      double h = 0;
      for (std::size_t j = 0; j < P; ++j)
        for (std::size_t k = 0; k < P; ++k) h += J[r * P + j] * a[j * P + k] * J[c * P + k];
      residual[r * M + c] = (r == c ? 1 : 0) - h * w2[c];
    }
  const auto expected = [&](double rho, bool lag) {
    // tr((I - H)^T Q (I - H) R) = sum over (I - H)_ab Q_ac (I - H)_cd R_db.
    std::vector<double> qh(M * M, 0.0);
    for (std::size_t r = 0; r < M; ++r)
      for (std::size_t c = 0; c < M; ++c) {
        if (!lag) {
          qh[r * M + c] = residual[r * M + c];
          continue;
        }
        double sum = 0;
        if (r >= 2) sum += 0.5 * residual[(r - 2) * M + c];
        if (r + 2 < M) sum += 0.5 * residual[(r + 2) * M + c];
        qh[r * M + c] = sum;
      }
    double total = 0;
    for (std::size_t b = 0; b < M; ++b)
      for (std::size_t d = 0; d < M; ++d) {
        if (b % 2 != d % 2) continue;
        const double R = std::pow(rho, std::fabs(double(b / 2) - double(d / 2)));
        double hqh = 0;
        for (std::size_t r = 0; r < M; ++r) hqh += residual[r * M + b] * qh[r * M + d];
        total += hqh * R;
      }
    return total;
  };
  const FitAtMinimum fit{&m, p, weights};
  for (double rho : {0.3, 0.7, 0.9}) {
    SCOPED_TRACE(rho);
    const double squares = expected(rho, false), lagged = expected(rho, true);
    const Ar1Noise noise = ar1_noise(fit, lagged / squares, 0.04 * squares);
    EXPECT_NEAR(noise.rho, rho, 5e-4);
    EXPECT_NEAR(noise.sigma / 0.2, 1, 5e-4);
  }
}

}  // namespace
}  // namespace keplo
