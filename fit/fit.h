#pragma once
// Several notch measurements of one coil, fitted as a straight line: y = 1/(2 pi f)^2 against the
// capacitor C has slope L and intercept L*Co. Generalised least squares with effective variances
// (the capacitor's tolerance carried through the slope): points measured with the same capacitor
// (the same C and the same uC) share its error, so their y errors are correlated; standard
// uncertainties by linear propagation through the fit's covariance. Pure: no printing, no files.

#include <optional>
#include <stdexcept>
#include <vector>

namespace keplo {

// One measurement: a known capacitor across the coil, the notch it gave.
struct FitPoint {
  double C = 0;             // capacitor, pF
  double f = 0;             // notch frequency, kHz
  std::optional<double> A;  // notch depth, dB, when measured (by its magnitude, as the form)
  // This point's own standard uncertainties, when its table gives them; they override the
  // tolerances for this point.
  std::optional<double> uC = std::nullopt;  // pF
  std::optional<double> uf = std::nullopt;  // kHz
  std::optional<double> uA = std::nullopt;  // dB
};

// A standard uncertainty (one sigma), either relative to the value or in the value's own unit.
struct Tolerance {
  double amount = 0;  // a fraction of the value (0.01 for 1 %) when relative, else pF or kHz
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
  double f_fit = 0;            // kHz, the notch the fitted line predicts for this C
  double residual_ppm = 0;     // (f - f_fit) / f_fit, in parts per million
  double residual_sigma = 0;   // the same residual, measured minus fitted f, over its
                               // standard uncertainty (the point's f and C carried to f)
  bool outlier = false;        // more than 3 sigma off the line
  std::optional<Estimate> Rp;  // ohm, parallel loss resistance, when A is given
  std::optional<Estimate> X;   // ohm, reactance 2 pi f L
  std::optional<Estimate> Q;   // Rp / X
  std::optional<Estimate> Rs;  // ohm, X / Q; none for a depth of 0 dB (Q = 0)
};

struct FitResult {
  Estimate L;                   // uH
  Estimate Co;                  // pF
  std::optional<Estimate> SRF;  // kHz, 1 / (2 pi sqrt(L Co)), when Co > 0
  // The SRF's interval of about 95 %, from L*Co +- 2 u: it holds where SRF +- 2 u does not (a
  // poorly known Co); no upper end when L*Co - 2 u is not positive, none at all when L*Co + 2 u
  // is not (then Co is surely negative).
  std::optional<double> SRF_low, SRF_high;
  bool SRF_u_unreliable = false;  // u(L Co) / (L Co) above SRF_RELIABLE_LIMIT
  double cov_L_Co = 0;            // uH pF
  double correlation_L_Co = 0;    // cov / (u(L) u(Co)), 0 when either u is 0
  int capacitors = 0;             // distinct capacitors (C and uC) among the points
  double slope = 0;               // of y in 1e-18 s^2 against C in pF: L in uH
  double intercept = 0;           // L * Co in uH pF
  double cov_slope = 0;           // covariance of slope and intercept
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

// Above this relative uncertainty of L*Co, SRF +- 2 u(SRF) covers the truth less than 93 % of
// the time (a fixed-seed simulation in the tests shows where): the result says so.
inline constexpr double SRF_RELIABLE_LIMIT = 0.1;

// y = 1 / (2 pi f)^2 of a notch at f kHz, in 1e-18 s^2 (so that y = L (C + Co) in uH and pF).
double notch_y(double f_kHz);

// Fits the points; throws FitError when they cannot be fitted: also when the fit does not
// converge, when L comes out negative, or when C + Co is not positive for a point.
FitResult fit_coil(const std::vector<FitPoint>& points, const Tolerances& tolerances);

// The notch with a new capacitor C (pF) across the coil, kHz, its uncertainty from the fit's full
// covariance and the capacitor's tolerance; throws FitError when C + Co is not positive.
Estimate predict_notch(const FitResult& fit, double C, const Tolerance& C_tolerance);

// The capacitor (pF) that puts the notch at f kHz, with its uncertainty from the fit; throws
// FitError when no capacitor does (f at or above the self-resonance).
Estimate predict_capacitor(const FitResult& fit, double f);

}  // namespace keplo
