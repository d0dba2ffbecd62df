#include "fit/line_phase.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace keplo {

namespace {

constexpr std::size_t SAMPLES = 256;
constexpr double GRID_STEP = 0.5;  // radians across the window
constexpr double GRID_REACH = 3 * std::numbers::pi;

class Misfit {
 public:
  Misfit(std::span<const double> x, std::span<const double> t, std::span<const Complex> s) {
    const std::size_t stride = (s.size() + SAMPLES - 1) / SAMPLES;
    for (std::size_t i = 0; i < s.size(); i += stride) {
      x_.push_back(x[i]);
      t_.push_back(t[i]);
      s_.push_back(s[i]);
    }
    turned_.resize(s_.size());
  }

  // The sum of |s' - fit|^2 for the data turned back by tau; infinite when no fit.
  double operator()(double tau) {
    for (std::size_t i = 0; i < s_.size(); ++i) turned_[i] = s_[i] * polar(1.0, -tau * x_[i]);
    try {
      const FractionalLinear fit = fit_fractional_linear(t_, turned_, 3);
      double sum = 0;
      for (std::size_t i = 0; i < s_.size(); ++i) sum += norm(turned_[i] - fit.at(t_[i]));
      return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
    } catch (const LsqError&) {
      return std::numeric_limits<double>::infinity();
    }
  }

 private:
  std::vector<double> x_, t_;
  std::vector<Complex> s_, turned_;
};

}  // namespace

double line_phase_slope(std::span<const double> x, std::span<const double> t,
                        std::span<const Complex> s) {
  const double span = x.back() - x.front();
  if (!(span > 0) || s.size() < 4) return 0;
  double turn = 0;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const double step = arg(s[i + 1] * conj(s[i]));
    if (std::isfinite(step)) turn += step;
  }
  Misfit misfit(x, t, s);
  double best = 0, best_misfit = misfit(0);
  const double first = turn / span, step = GRID_STEP / span;
  const int reach = int(GRID_REACH / GRID_STEP);
  for (int k = -reach; k <= reach; ++k) {
    const double tau = first + k * step, m = misfit(tau);
    if (m < best_misfit) {
      best = tau;
      best_misfit = m;
    }
  }
  // Golden section within a grid step either side of the best.
  constexpr double R = 0.6180339887498949;
  double a = best - step, b = best + step;
  double c = b - R * (b - a), d = a + R * (b - a), mc = misfit(c), md = misfit(d);
  for (int i = 0; i < 16; ++i) {
    if (mc < md) {
      b = d;
      d = c;
      md = mc;
      c = b - R * (b - a);
      mc = misfit(c);
    } else {
      a = c;
      c = d;
      mc = md;
      d = a + R * (b - a);
      md = misfit(d);
    }
  }
  const double refined = (a + b) / 2;
  return misfit(refined) <= best_misfit ? refined : best;
}

}  // namespace keplo
