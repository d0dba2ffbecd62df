#pragma once
// Several notch measurements of one coil, fitted as a straight line: y = 1/(2 pi f)^2 against the
// capacitor C has slope L and intercept L*Co. Weighted least squares with effective variances
// (the capacitor's tolerance carried through the slope), standard uncertainties by linear
// propagation through the fit's covariance. Pure: no printing, no files.

#include <optional>
#include <stdexcept>
#include <vector>

namespace keplo {

// One measurement: a known capacitor across the coil, the notch it gave.
struct FitPoint {
  double C = 0;               // capacitor, pF
  double f = 0;               // notch frequency, kHz
  std::optional<double> A;    // notch depth, dB, when measured (by its magnitude, as the form)
  // This point's own standard uncertainties, when its table gives them; they override the
  // tolerances for this point.
  std::optional<double> uC = std::nullopt;  // pF
  std::optional<double> uf = std::nullopt;  // kHz
  std::optional<double> uA = std::nullopt;  // dB
};

// A standard uncertainty (one sigma), either relative to the value or in the value's own unit.
struct Tolerance {
  double amount = 0;      // a fraction of the value (0.01 for 1 %) when relative, else pF or kHz
  bool relative = true;
  double of(double value) const;  // the uncertainty of `value`, always >= 0
};

struct Tolerances {
  Tolerance C{0.01, true};    // 1 %
  Tolerance f{100e-6, true};  // 100 ppm
  double A = 0.5;             // dB
};

// A value with its standard uncertainty.
struct Estimate {
  double value = 0;
  double u = 0;
};

// What the fit says about one measurement.
struct FitPointResult {
  double f_fit = 0;               // kHz, the notch the fitted line predicts for this C
  double residual_ppm = 0;        // (f - f_fit) / f_fit, in parts per million
  double residual_sigma = 0;      // the residual in y over its standard uncertainty
  bool outlier = false;           // more than 3 sigma off the line
  std::optional<Estimate> Rp;     // ohm, parallel loss resistance, when A is given
  std::optional<Estimate> X;      // ohm, reactance 2 pi f L
  std::optional<Estimate> Q;      // Rp / X
  std::optional<Estimate> Rs;     // ohm, X / Q; none for a depth of 0 dB (Q = 0)
};

struct FitResult {
  Estimate L;                          // uH
  Estimate Co;                         // pF
  std::optional<Estimate> SRF;         // kHz, 1 / (2 pi sqrt(L Co)), when Co > 0
  double slope = 0;                    // of y in 1e-18 s^2 against C in pF: L in uH
  double intercept = 0;                // L * Co in uH pF
  double cov_slope = 0;                // covariance of slope and intercept
  double cov_intercept = 0;
  double cov_slope_intercept = 0;
  std::optional<double> chi2_reduced;  // with three points or more
  bool chi2_too_high = false;          // chi-square far above its degrees of freedom
  int iterations = 0;                  // effective-variance rounds until convergence
  std::vector<FitPointResult> points;  // in the order of the input
};

// The measurements cannot be fitted: fewer than two distinct capacitances, a frequency that is
// not positive, a value that is not finite, a negative tolerance, a measurement without any
// uncertainty, results beyond the double range. what() says which, in words for the user.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// y = 1 / (2 pi f)^2 of a notch at f kHz, in 1e-18 s^2 (so that y = L (C + Co) in uH and pF).
double notch_y(double f_kHz);

// Fits the points; throws FitError when they cannot be fitted.
FitResult fit_coil(const std::vector<FitPoint>& points, const Tolerances& tolerances);

}  // namespace keplo
