#pragma once
// Weighted nonlinear least squares of a complex model with real parameters, by Levenberg-Marquardt
// on the stacked real and imaginary parts. The resonance fits drive it; it knows no physics.
// Pure: no printing, no files.

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "numeric/exact_complex.h"

namespace keplo {

// The model: parameter and point counts, values and derivatives at p.
struct ComplexModel {
  std::size_t parameters = 0;  // number of real parameters n
  std::size_t points = 0;      // number of complex data points N
  // For the points from `first` on, as many as value holds: fills value[i] = m(p)_(first + i) and
  // jacobian[i * n + k] = dm_(first + i) / dp_k (jacobian empty: the values alone are wanted).
  // The fit asks a block at a time, so that a sweep of millions of points never holds its whole
  // Jacobian.
  std::function<void(std::span<const double> p, std::size_t first, std::span<Complex> value,
                     std::span<Complex> jacobian)>
      evaluate;
  // False for a p outside the model's domain (a negative Q); may be empty.
  std::function<bool(std::span<const double> p)> admissible;
};

struct LsqOptions {
  int max_iterations = 200;
  // A step below this many standard uncertainties of every parameter ends the iteration.
  double tolerance = 1e-6;
};

struct LsqResult {
  std::vector<double> p;  // the fitted parameters
  // n x n, row-major, standard uncertainties squared: the inverse normal matrix times the noise
  // variance; for a weighted fit the sandwich A^-1 B A^-1 that holds for noise equal at every
  // point.
  std::vector<double> covariance;
  double rss = 0;        // the unweighted sum of |residual|^2
  double sigma = 0;      // the noise per real component, sqrt(rss / dof)
  double objective = 0;  // the weighted sum minimised
  std::size_t dof = 0;   // 2N - n
  int iterations = 0;    // Levenberg-Marquardt iterations taken
  // False when the iteration stopped short of a minimum (stuck, or max_iterations ran out) or
  // the normal matrix cannot be inverted (then the covariance is all NaN).
  bool converged = false;
};

// A fit that cannot run: fewer data than parameters, a model not finite at the start, a linear
// start fit with too few points or a singular system. what() says which.
class LsqError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs the fit from `start`; weights empty means all 1 (a weight multiplies a point's residual in
// the sum minimised). Throws LsqError when the data are fewer than the parameters or the model is
// not finite at the start.
LsqResult fit_complex_lsq(const ComplexModel& model, std::span<const Complex> data,
                          std::span<const double> weights, std::vector<double> start,
                          const LsqOptions& options = {});

// Solves A x = b for a symmetric positive definite n x n A (Cholesky), b given in x; false when A
// is not positive definite. Also used by the linear start fits.
bool solve_symmetric(std::vector<double> a, std::vector<double>& x, std::size_t n);
// The inverse of such an A in place; false when it is not positive definite.
bool invert_symmetric(std::vector<double>& a, std::size_t n);
// A^-1 B A^-1 of n x n matrices, A^-1 given: the covariance of a weighted fit under equal noise.
std::vector<double> sandwich(const std::vector<double>& inverse, const std::vector<double>& middle,
                             std::size_t n);

}  // namespace keplo

namespace keplo {

// The linear start of every resonance fit: S ~ (b + a t) / (1 + c t) with complex a, b, c, fitted
// by linear least squares on S (1 + c t) - b - a t, re-weighted by 1 / |1 + c t| from the
// previous round (so that the rounds approach the true residuals). Empty weights mean all 1.
// Throws LsqError when the linear system is singular (all points alike, fewer than three).
struct FractionalLinear {
  Complex a, b, c;
  Complex at(double t) const { return (b + a * t) / (1.0 + c * t); }
};
FractionalLinear fit_fractional_linear(std::span<const double> t, std::span<const Complex> s,
                                       int rounds = 4);

}  // namespace keplo
