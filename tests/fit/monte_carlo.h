#pragma once
// The tally of a fixed-seed Monte Carlo: the scatter of an estimate about its true value, the
// mean of its reported u and its bias. Builds with assertions (the sanitizer's Debug build) run
// fewer traces, with tolerances widened to the same number of standard errors.

#include <cmath>
#include <cstddef>

namespace keplo::test {

#ifdef NDEBUG
inline constexpr int TRACES = 500;
inline constexpr double U_TOLERANCE = 0.10;  // the scatter's own standard error is 3.2 %
inline constexpr double BIAS_LIMIT = 0.2;    // of u; the mean's standard error is 0.045 u
#else
inline constexpr int TRACES = 100;
inline constexpr double U_TOLERANCE = 0.25;  // 3.5 standard errors of 7 %
inline constexpr double BIAS_LIMIT = 0.35;   // 3.5 standard errors of 0.1 u
#endif

// Relative errors (value / truth - 1) and relative u (u / truth).
class Tally {
 public:
  void add(double value, double u, double truth) {
    const double e = value / truth - 1;
    sum_ += e;
    squares_ += e * e;
    u_ += u / truth;
    ++n_;
  }
  double bias() const { return sum_ / double(n_); }
  double scatter() const {
    return std::sqrt((squares_ - sum_ * sum_ / double(n_)) / double(n_ - 1));
  }
  double mean_u() const { return u_ / double(n_); }

 private:
  double sum_ = 0, squares_ = 0, u_ = 0;
  std::size_t n_ = 0;
};

}  // namespace keplo::test
