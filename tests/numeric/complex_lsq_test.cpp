// The fractional linear fit, (b + a t) / (1 + c t), against its truth: noiseless points of a
// known a, b and c give them back to rounding, whatever their sizes (every element of the normal
// matrix enters the solution), and points that cannot pin three unknowns are refused.

#include "numeric/complex_lsq.h"

#include <gtest/gtest.h>

#include <vector>

#include "numeric/exact_complex.h"

namespace keplo {
namespace {

struct Truth {
  const char* name;
  Complex a, b, c;
  double from, to;  // the range of t
};

double distance(Complex x, Complex y) { return abs(x - y); }

TEST(FractionalLinear, NoiselessPointsGiveTheirCoefficientsBack) {
  const Truth cases[] = {
      // A notch's circle in the detuning t = 2 Q (f / f0 - 1): 1 - d / (1 + j t).
      {"notch", {1, 0}, {0.6, 0}, {0, 1}, -8, 8},
      {"transmission", {0, 0}, {0.3, 0.1}, {0, 1}, -3, 3},
      {"leaky and turned", {-0.2, 0.7}, {0.05, -0.9}, {0.4, -1.3}, -1.5, 2.5},
      {"a line", {0.25, -0.5}, {1, 2}, {0, 0}, 0, 10},
      {"small t", {3e3, -2e3}, {0.1, 0.2}, {-4e2, 9e2}, -1e-3, 1e-3},
  };
  for (const Truth& truth : cases) {
    std::vector<double> t;
    std::vector<Complex> s;
    for (int i = 0; i <= 200; ++i) {
      t.push_back(truth.from + (truth.to - truth.from) * i / 200);
      s.push_back((truth.b + truth.a * t.back()) / (1.0 + truth.c * t.back()));
    }
    const FractionalLinear fit = fit_fractional_linear(t, s, 3);
    EXPECT_LT(distance(fit.a, truth.a), 1e-9 * (1 + abs(truth.a))) << truth.name;
    EXPECT_LT(distance(fit.b, truth.b), 1e-9 * (1 + abs(truth.b))) << truth.name;
    EXPECT_LT(distance(fit.c, truth.c), 1e-9 * (1 + abs(truth.c))) << truth.name;
    for (std::size_t i = 0; i < t.size(); i += 20)
      EXPECT_LT(distance(fit.at(t[i]), s[i]), 1e-9 * (1 + abs(s[i]))) << truth.name;
  }
}

TEST(FractionalLinear, PointsThatCannotPinItAreRefused) {
  const std::vector<double> one_t(5, 2.0);
  const std::vector<Complex> s(5, Complex(0.5, 0.5));
  EXPECT_THROW(fit_fractional_linear(one_t, s), LsqError);
  const std::vector<double> two = {0, 1};
  EXPECT_THROW(fit_fractional_linear(two, {s.data(), 2}), LsqError);
}

}  // namespace
}  // namespace keplo
