#include "synth/circle_bound.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace keplo {

namespace {

constexpr std::size_t N = 7;  // f_L, Q_L, S_D (2), D (2), tau
using Vector = std::array<double, N>;

Vector vector_of(const CircleSpec& c) {
  return {
      c.f_L,        c.Q_L, c.leakage.real(), c.leakage.imag(), c.diameter.real(), c.diameter.imag(),
      c.phase_slope};
}

CircleSpec spec_of(const Vector& v) { return {v[0], v[1], {v[2], v[3]}, {v[4], v[5]}, v[6]}; }

double q0_of(ResonanceType type, const Vector& v, double thru) {
  const double D = std::hypot(v[4], v[5]);
  const double g = type == ResonanceType::TRANSMISSION ? thru : std::hypot(v[2], v[3]);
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

}  // namespace

double circle_q0(ResonanceType type, const CircleSpec& circle, double thru) {
  return q0_of(type, vector_of(circle), thru);
}

std::array<double, 3> circle_bound(ResonanceType type, const CircleSpec& truth_spec,
                                   const std::vector<double>& hz, double sigma, double thru,
                                   bool slope_free) {
  const std::size_t n = slope_free ? N : N - 1;
  const Vector truth = vector_of(truth_spec);
  Vector step{};
  for (std::size_t k = 0; k < N; ++k) step[k] = 1e-6 * std::max(std::fabs(truth[k]), 1e-3);
  step[0] = truth[0] / truth[1] * 1e-5;  // a part in 1e5 of the bandwidth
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
    g[k] = (q0_of(type, up, thru) - q0_of(type, down, thru)) / (2 * step[k]);
  }
  double q0 = 0;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k) q0 += g[j] * c[j * n + k] * g[k];
  return {std::sqrt(c[0]), std::sqrt(c[n + 1]), std::sqrt(q0)};
}

}  // namespace keplo
