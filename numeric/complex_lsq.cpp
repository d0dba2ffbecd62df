#include "numeric/complex_lsq.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keplo {

namespace {

// Cholesky factor L (lower, row-major) of a symmetric matrix in place; false when not positive
// definite.
bool cholesky(std::vector<double>& a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0) || !std::isfinite(d)) return false;
    const double root = std::sqrt(d);
    a[j * n + j] = root;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / root;
    }
  }
  return true;
}

void cholesky_solve(const std::vector<double>& l, std::vector<double>& x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < i; ++k) x[i] -= l[i * n + k] * x[k];
    x[i] /= l[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = i + 1; k < n; ++k) x[i] -= l[k * n + i] * x[k];
    x[i] /= l[i * n + i];
  }
}

// The weighted residuals, J^T J and J^T r at p; the sum of squares.
struct Normal {
  std::vector<double> jtj;
  std::vector<double> jtr;
  double rss = 0;
};

// The points a block: the model's values and Jacobian for this many at a time (112 kB for seven
// parameters), summed in the points' order, so that the sums are those of one pass over all.
constexpr std::size_t BLOCK = 1024;

class Evaluator {
 public:
  Evaluator(const ComplexModel& model, std::span<const Complex> data, std::span<const double> w)
      : model_(model),
        data_(data),
        weights_(w),
        value_(std::min(model.points, BLOCK)),
        jacobian_(std::min(model.points, BLOCK) * model.parameters),
        weighted_(model.parameters) {}

  double rss(std::span<const double> p, bool with_jacobian, Normal* normal) {
    const std::size_t n = model_.parameters;
    double sum = 0;
    if (normal) {
      normal->jtj.assign(n * n, 0);
      normal->jtr.assign(n, 0);
    }
    for (std::size_t first = 0; first < model_.points; first += BLOCK) {
      const std::size_t count = std::min(BLOCK, model_.points - first);
      // A trial step needs the values only; a model may skip its derivatives for an empty span.
      std::span<Complex> jacobian;
      if (with_jacobian) jacobian = std::span<Complex>(jacobian_.data(), count * n);
      model_.evaluate(p, first, std::span<Complex>(value_.data(), count), jacobian);
      for (std::size_t b = 0; b < count; ++b) {
        const std::size_t i = first + b;
        const double w = weights_.empty() ? 1.0 : weights_[i];
        const Complex r = w * (data_[i] - value_[b]);
        sum += norm(r);
        if (!with_jacobian || !normal) continue;
        // The row weighted once, not once per pair it enters: the same products, fewer of them.
        const Complex* row = &jacobian_[b * n];
        for (std::size_t j = 0; j < n; ++j) weighted_[j] = w * row[j];
        for (std::size_t j = 0; j < n; ++j) {
          const Complex a = weighted_[j];
          normal->jtr[j] += a.real() * r.real() + a.imag() * r.imag();
          double* out = &normal->jtj[j * n];
          for (std::size_t k = 0; k <= j; ++k) {
            const Complex c = weighted_[k];
            out[k] += a.real() * c.real() + a.imag() * c.imag();
          }
        }
      }
    }
    if (normal) {
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < j; ++k) normal->jtj[k * n + j] = normal->jtj[j * n + k];
      normal->rss = sum;
    }
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
  }

  // The unweighted sum of squares and, for weights w, the middle of the weighted estimator's
  // sandwich, sum of w^4 J^T J (the noise's variance left out).
  double unweighted_rss(std::span<const double> p, std::vector<double>& middle) {
    const std::size_t n = model_.parameters;
    middle.assign(n * n, 0);
    double sum = 0;
    for (std::size_t first = 0; first < model_.points; first += BLOCK) {
      const std::size_t count = std::min(BLOCK, model_.points - first);
      model_.evaluate(p, first, std::span<Complex>(value_.data(), count),
                      std::span<Complex>(jacobian_.data(), count * n));
      for (std::size_t b = 0; b < count; ++b) {
        const std::size_t i = first + b;
        sum += norm(data_[i] - value_[b]);
        const double w2 = weights_.empty() ? 1.0 : weights_[i] * weights_[i];
        const Complex* row = &jacobian_[b * n];
        for (std::size_t j = 0; j < n; ++j)
          for (std::size_t k = 0; k <= j; ++k)
            middle[j * n + k] +=
                w2 * w2 * (row[j].real() * row[k].real() + row[j].imag() * row[k].imag());
      }
    }
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < j; ++k) middle[k * n + j] = middle[j * n + k];
    return sum;
  }

 private:
  const ComplexModel& model_;
  std::span<const Complex> data_;
  std::span<const double> weights_;
  std::vector<Complex> value_;
  std::vector<Complex> jacobian_;
  std::vector<Complex> weighted_;  // one row of the Jacobian times its point's weight
};

// The Marquardt step for damping lambda: (J^T J + lambda diag(J^T J)) step = J^T r.
bool damped_step(const Normal& normal, double lambda, std::size_t n, std::vector<double>& step) {
  std::vector<double> a = normal.jtj;
  for (std::size_t j = 0; j < n; ++j) a[j * n + j] *= 1 + lambda;
  step = normal.jtr;
  return solve_symmetric(std::move(a), step, n);
}

// The step is small when it is below `tolerance` standard uncertainties of every parameter
// (taken from the undamped normal matrix and the current residual variance).
bool step_is_small(const Normal& normal, const std::vector<double>& step, double variance,
                   double tolerance, std::size_t n) {
  std::vector<double> inverse = normal.jtj;
  if (!invert_symmetric(inverse, n)) return false;
  for (std::size_t j = 0; j < n; ++j) {
    const double u2 = inverse[j * n + j] * variance;
    if (step[j] * step[j] > tolerance * tolerance * u2) return false;
  }
  return true;
}

}  // namespace

std::vector<double> sandwich(const std::vector<double>& inverse, const std::vector<double>& middle,
                             std::size_t n) {
  std::vector<double> half(n * n, 0.0), out(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) half[i * n + j] += inverse[i * n + k] * middle[k * n + j];
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) out[i * n + j] += half[i * n + k] * inverse[k * n + j];
  return out;
}

bool solve_symmetric(std::vector<double> a, std::vector<double>& x, std::size_t n) {
  // Equilibrated so that a parameter's unit does not decide the pivot.
  std::vector<double> scale(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (!(a[j * n + j] > 0)) return false;
    scale[j] = 1 / std::sqrt(a[j * n + j]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a[i * n + j] *= scale[i] * scale[j];
    x[i] *= scale[i];
  }
  if (!cholesky(a, n)) return false;
  cholesky_solve(a, x, n);
  for (std::size_t i = 0; i < n; ++i) x[i] *= scale[i];
  return true;
}

bool invert_symmetric(std::vector<double>& a, std::size_t n) {
  std::vector<double> inverse(n * n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> column(n, 0.0);
    column[k] = 1;
    if (!solve_symmetric(a, column, n)) return false;
    for (std::size_t i = 0; i < n; ++i) inverse[i * n + k] = column[i];
  }
  a = std::move(inverse);
  return true;
}

LsqResult fit_complex_lsq(const ComplexModel& model, std::span<const Complex> data,
                          std::span<const double> weights, std::vector<double> start,
                          const LsqOptions& options) {
  const std::size_t n = model.parameters;
  if (2 * model.points <= n) throw LsqError("fewer data than parameters");
  Evaluator evaluator(model, data, weights);
  LsqResult result;
  result.p = std::move(start);
  result.dof = 2 * model.points - n;
  Normal normal;
  double rss = evaluator.rss(result.p, true, &normal);
  if (!std::isfinite(rss)) throw LsqError("the model is not finite at the start");
  // A fit to rounding (noiseless data) has no noise to measure its steps against.
  double rounding = 0;
  for (const Complex& z : data) rounding += 1e-24 * norm(z);
  double lambda = 1e-3;
  std::vector<double> step;
  std::vector<double> trial(n);
  for (result.iterations = 1; result.iterations <= options.max_iterations; ++result.iterations) {
    bool accepted = false;
    while (lambda < 1e16) {
      if (damped_step(normal, lambda, n, step)) {
        for (std::size_t j = 0; j < n; ++j) trial[j] = result.p[j] + step[j];
        const bool inside = !model.admissible || model.admissible(trial);
        const double trial_rss = inside ? evaluator.rss(trial, false, nullptr) : rss * 2 + 1;
        if (trial_rss <= rss) {
          accepted = true;
          break;
        }
      }
      lambda *= 10;
    }
    if (!accepted) {
      // No step lowers the sum: at a minimum to rounding, or stuck; decided by the step size.
      result.converged =
          rss <= rounding || (damped_step(normal, 0, n, step) &&
                              step_is_small(normal, step, rss / double(result.dof), 1e-2, n));
      break;
    }
    const bool small = step_is_small(normal, step, rss / double(result.dof), options.tolerance, n);
    result.p = trial;
    const double before = rss;
    rss = evaluator.rss(result.p, true, &normal);
    // A parameter that the data barely pin (a line's slope on a circle with no detuned level)
    // leaves a valley so flat that the steps crawl along it for ever: at the last iteration a
    // step that lowered the sum by a millionth of a unit of chi-squared is the minimum.
    if (result.iterations == options.max_iterations &&
        before - rss <= options.tolerance * rss / double(result.dof)) {
      result.converged = true;
      break;
    }
    lambda = std::max(lambda / 10, 1e-12);
    if (small || rss <= rounding) {
      result.converged = true;
      break;
    }
  }
  // `normal` is of result.p whichever way the iteration ended (a step taken is evaluated with
  // its Jacobian at once, a step refused leaves p), so its sum is the objective. Unweighted, it
  // is also the plain sum of squares and the sandwich's middle: one pass over the points fewer,
  // two for the unweighted fits, which are most of them.
  result.objective = rss;
  std::vector<double> middle;
  result.rss = weights.empty() ? rss : evaluator.unweighted_rss(result.p, middle);
  result.sigma = std::sqrt(result.rss / double(result.dof));
  result.covariance = normal.jtj;
  if (!invert_symmetric(result.covariance, n)) {
    result.converged = false;
    result.covariance.assign(n * n, std::numeric_limits<double>::quiet_NaN());
    return result;
  }
  if (!weights.empty()) result.covariance = sandwich(result.covariance, middle, n);
  for (double& c : result.covariance) c *= result.sigma * result.sigma;
  return result;
}

}  // namespace keplo

namespace keplo {

namespace {

// One weighted linear round: the unknowns (b, a, c) as six reals, two real rows per point. The
// sums live in locals, which the compiler keeps in registers (a vector's elements it stored and
// loaded again at every point), and only the lower triangle of A^T A is summed: each term's two
// products commute, so the upper triangle is its mirror to the bit.
FractionalLinear linear_round(std::span<const double> t, std::span<const Complex> s,
                              std::span<const double> w) {
  constexpr std::size_t N = 6;
  double lower[N * (N + 1) / 2] = {};
  double right[N] = {};
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Row: [1, t, -t S] (b, a, c) = S, split into real and imaginary parts.
    const Complex coef[3] = {1.0, t[i], -t[i] * s[i]};
    double re[N], im[N];
    for (std::size_t k = 0; k < 3; ++k) {
      // (x + jy) * coef: real part x cr - y ci, imaginary part x ci + y cr.
      re[2 * k] = coef[k].real() * w[i];
      re[2 * k + 1] = -coef[k].imag() * w[i];
      im[2 * k] = coef[k].imag() * w[i];
      im[2 * k + 1] = coef[k].real() * w[i];
    }
    const double yr = s[i].real() * w[i], yi = s[i].imag() * w[i];
    // Unrolled whole, every index a constant (GCC would leave the triangle two loops).
#pragma GCC unroll 6
    for (std::size_t j = 0; j < N; ++j) {
      right[j] += re[j] * yr + im[j] * yi;
#pragma GCC unroll 6
      for (std::size_t k = 0; k <= j; ++k)
        lower[j * (j + 1) / 2 + k] += re[j] * re[k] + im[j] * im[k];
    }
  }
  std::vector<double> ata(N * N);
  for (std::size_t j = 0, at = 0; j < N; ++j)
    for (std::size_t k = 0; k <= j; ++k, ++at) ata[j * N + k] = ata[k * N + j] = lower[at];
  std::vector<double> atb(right, right + N);
  if (!solve_symmetric(std::move(ata), atb, N)) throw LsqError("the linear fit is singular");
  return {{atb[2], atb[3]}, {atb[0], atb[1]}, {atb[4], atb[5]}};
}

}  // namespace

FractionalLinear fit_fractional_linear(std::span<const double> t, std::span<const Complex> s,
                                       int rounds) {
  if (t.size() < 3 || s.size() != t.size()) throw LsqError("too few points for a linear fit");
  std::vector<double> w(t.size(), 1.0);
  FractionalLinear fit = linear_round(t, s, w);
  for (int round = 1; round < rounds; ++round) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double m = abs(1.0 + fit.c * t[i]);
      w[i] = m > 0 ? 1 / m : 1;
    }
    fit = linear_round(t, s, w);
  }
  return fit;
}

}  // namespace keplo
