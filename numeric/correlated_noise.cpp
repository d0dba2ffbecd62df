#include "numeric/correlated_noise.h"

#include <algorithm>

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
  std::vector<double> half(m * m, 0.0), out(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < m; ++k)
      for (std::size_t j = 0; j < m; ++j) half[i * m + j] += inverse[i * m + k] * b[k * m + j];
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < m; ++k)
      for (std::size_t j = 0; j < m; ++j) out[i * m + j] += half[i * m + k] * inverse[k * m + j];
  for (double& c : out) c *= sigma * sigma;
  return out;
}

}  // namespace keplo
