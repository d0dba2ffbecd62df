#include "numeric/correlated_noise.h"

#include <algorithm>
#include <cmath>

namespace keplo {

std::vector<double> ar1_covariance(std::span<const FitAtMinimum> fits, double rho, double sigma) {
  std::vector<std::size_t> offset;
  std::size_t m = 0;
  for (const FitAtMinimum& fit : fits) {
    offset.push_back(m);
    m += fit.model->parameters;
  }
  if (fits.empty() || m == 0) return {};
  const std::size_t points = fits.front().model->points;
  // The models are evaluated a block of points at a time, as the engine does.
  constexpr std::size_t BLOCK = 1024;
  std::vector<std::vector<Complex>> values(fits.size()), jacobians(fits.size());
  for (std::size_t k = 0; k < fits.size(); ++k) {
    values[k].resize(std::min(points, BLOCK));
    jacobians[k].resize(values[k].size() * fits[k].model->parameters);
  }
  std::vector<double> a(m * m, 0.0), b(m * m, 0.0);
  // g: this point's weighted derivatives, real and imaginary parts; h: the correlated sum of
  // the points before it.
  std::vector<double> g_re(m), g_im(m), h_re(m, 0.0), h_im(m, 0.0);
  for (std::size_t first = 0; first < points; first += BLOCK) {
    const std::size_t count = std::min(BLOCK, points - first);
    for (std::size_t k = 0; k < fits.size(); ++k) {
      const std::size_t n = fits[k].model->parameters;
      fits[k].model->evaluate(fits[k].p, first, std::span<Complex>(values[k].data(), count),
                              std::span<Complex>(jacobians[k].data(), count * n));
    }
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t i = first + c;
      for (std::size_t k = 0; k < fits.size(); ++k) {
        const std::size_t n = fits[k].model->parameters, o = offset[k];
        const double w = fits[k].weights.empty() ? 1.0 : fits[k].weights[i];
        const double w2 = w * w;
        const Complex* row = &jacobians[k][c * n];
        for (std::size_t j = 0; j < n; ++j) {
          g_re[o + j] = w2 * row[j].real();
          g_im[o + j] = w2 * row[j].imag();
          for (std::size_t l = 0; l <= j; ++l)
            a[(o + j) * m + o + l] +=
                w2 * (row[j].real() * row[l].real() + row[j].imag() * row[l].imag());
        }
      }
      for (std::size_t j = 0; j < m; ++j)
        for (std::size_t l = 0; l <= j; ++l)
          b[j * m + l] += g_re[j] * (g_re[l] + h_re[l]) + h_re[j] * g_re[l] +
                          g_im[j] * (g_im[l] + h_im[l]) + h_im[j] * g_im[l];
      for (std::size_t j = 0; j < m; ++j) {
        h_re[j] = rho * (h_re[j] + g_re[j]);
        h_im[j] = rho * (h_im[j] + g_im[j]);
      }
    }
  }
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t l = 0; l < j; ++l) {
      a[l * m + j] = a[j * m + l];
      b[l * m + j] = b[j * m + l];
    }
  // A^-1, a block a fit.
  std::vector<double> inverse(m * m, 0.0);
  for (std::size_t k = 0; k < fits.size(); ++k) {
    const std::size_t n = fits[k].model->parameters, o = offset[k];
    std::vector<double> block(n * n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t l = 0; l < n; ++l) block[j * n + l] = a[(o + j) * m + o + l];
    if (!invert_symmetric(block, n)) return {};
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t l = 0; l < n; ++l) inverse[(o + j) * m + o + l] = block[j * n + l];
  }
  std::vector<double> out = sandwich(inverse, b, m);
  for (double& c : out) c *= sigma * sigma;
  return out;
}

namespace {

// The sums over the points of one fit that the residuals' expected sums need, at noise
// correlation rho: A = sum w^2 J J^T, B = sum_ij rho^|i-j| g_i g_j^T (g = w^2 J), X = sum_ij
// rho^|i-j| g_i J_j^T, P0 = sum J_i J_i^T, P1 = the lag-1 sum of J J^T, symmetrised; J and g of
// each part, real and imaginary. (sum g_i J_i^T is A.)
struct Sums {
  std::vector<double> a, b, x, p0, p1;
  // The lag-1 cross sum's ends, where a point has a neighbour on one side only:
  // sum_i rho^(i+1) g_i J_0^T + sum_i rho^(N-i) g_i J_(N-1)^T.
  std::vector<double> ends;
};

Sums sums_of(const FitAtMinimum& fit, double rho) {
  const std::size_t n = fit.model->parameters, points = fit.model->points;
  constexpr std::size_t BLOCK = 1024;
  std::vector<Complex> value(std::min(points, BLOCK)), jacobian(value.size() * n);
  Sums s;
  for (std::vector<double>* m : {&s.a, &s.b, &s.x, &s.p0, &s.p1, &s.ends}) m->assign(n * n, 0.0);
  // sum_i rho^(i+1) g_i, and the first point's J, of each part.
  std::vector<double> head[2], first_j[2];
  double power = rho;
  // Per part: g, j at this point; hg, hj the correlated sums of the points before; last j.
  std::vector<double> g[2], j[2], hg[2], hj[2], previous[2];
  for (std::size_t part = 0; part < 2; ++part) {
    g[part].assign(n, 0.0);
    j[part].assign(n, 0.0);
    hg[part].assign(n, 0.0);
    hj[part].assign(n, 0.0);
    previous[part].assign(n, 0.0);
    head[part].assign(n, 0.0);
  }
  for (std::size_t first = 0; first < points; first += BLOCK) {
    const std::size_t count = std::min(BLOCK, points - first);
    fit.model->evaluate(fit.p, first, std::span<Complex>(value.data(), count),
                        std::span<Complex>(jacobian.data(), count * n));
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t i = first + c;
      const double w = fit.weights.empty() ? 1.0 : fit.weights[i];
      const double w2 = w * w;
      const Complex* row = &jacobian[c * n];
      for (std::size_t k = 0; k < n; ++k) {
        j[0][k] = row[k].real();
        j[1][k] = row[k].imag();
        g[0][k] = w2 * j[0][k];
        g[1][k] = w2 * j[1][k];
      }
      for (std::size_t part = 0; part < 2; ++part) {
        const std::vector<double>&G = g[part], &J = j[part], &HG = hg[part], &HJ = hj[part];
        for (std::size_t k = 0; k < n; ++k)
          for (std::size_t l = 0; l < n; ++l) {
            const std::size_t at = k * n + l;
            s.a[at] += G[k] * J[l];
            s.b[at] += G[k] * (G[l] + HG[l]) + HG[k] * G[l];
            s.x[at] += G[k] * (J[l] + HJ[l]) + HG[k] * J[l];
            s.p0[at] += J[k] * J[l];
            if (i > 0) s.p1[at] += 0.5 * (J[k] * previous[part][l] + previous[part][k] * J[l]);
          }
        for (std::size_t k = 0; k < n; ++k) {
          hg[part][k] = rho * (hg[part][k] + G[k]);
          hj[part][k] = rho * (hj[part][k] + J[k]);
          head[part][k] += power * G[k];
        }
        if (i == 0) first_j[part] = J;
        previous[part] = J;
      }
      power *= rho;
    }
  }
  // hg is now sum_i rho^(N-i) g_i, previous the last point's J.
  for (std::size_t part = 0; part < 2; ++part)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t l = 0; l < n; ++l)
        s.ends[k * n + l] += head[part][k] * first_j[part][l] + hg[part][k] * previous[part][l];
  return s;
}

std::vector<double> product(const std::vector<double>& p, const std::vector<double>& q,
                            std::size_t n) {
  std::vector<double> out(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < n; ++j) out[i * n + j] += p[i * n + k] * q[k * n + j];
  return out;
}

double trace(const std::vector<double>& p, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i * n + i];
  return sum;
}

// sigma^2 times these are the residuals' expected sum of squares and lag-1 sum at rho; false
// when A is singular.
bool expected_sums(const FitAtMinimum& fit, double rho, double& squares, double& lagged) {
  const std::size_t n = fit.model->parameters, points = fit.model->points;
  const Sums s = sums_of(fit, rho);
  std::vector<double> inverse = s.a;
  if (!invert_symmetric(inverse, n)) return false;
  // The lag-1 cross sum, sum_ij c(i - j) g_i J_j^T with c(0) = rho and c(d) = k rho^|d| beside,
  // (RM)_ij = (R_i,j-1 + R_i,j+1) / 2, less the neighbours the ends lack.
  const double k = (1 + rho * rho) / (2 * rho);
  std::vector<double> x1(n * n);
  for (std::size_t at = 0; at < n * n; ++at)
    x1[at] = k * (s.x[at] - s.a[at]) + rho * s.a[at] - 0.5 * s.ends[at];
  const std::vector<double> middle = product(inverse, s.b, n);
  squares = 2 * double(points) - 2 * trace(product(inverse, s.x, n), n) +
            trace(product(product(inverse, s.p0, n), middle, n), n);
  lagged = 2 * double(points - 1) * rho - 2 * trace(product(inverse, x1, n), n) +
           trace(product(product(inverse, s.p1, n), middle, n), n);
  return squares > 0;
}

}  // namespace

Ar1Noise ar1_noise(const FitAtMinimum& fit, double observed_rho, double rss) {
  const std::size_t points = fit.model->points, n = fit.model->parameters;
  // The residuals' own, where no AR(1) noise leaves what they show.
  const Ar1Noise own{observed_rho, std::sqrt(rss / double(2 * points - n))};
  if (!(observed_rho > 0) || !(observed_rho < 1)) return own;
  // The bias is smooth and small beside rho: each round takes most of what is left.
  double rho = observed_rho, squares = 0, lagged = 0;
  for (int round = 0; round < 8; ++round) {
    if (!expected_sums(fit, rho, squares, lagged)) return own;
    const double left = observed_rho - lagged / squares;
    if (std::fabs(left) < 1e-4) return {rho, std::sqrt(rss / squares)};
    rho += left;
    if (!(rho >= observed_rho && rho < 0.999)) return own;
  }
  return own;
}

}  // namespace keplo
