#include "model/fit.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "model/coil.h"
#include "model/trap.h"

namespace keplo {

namespace {

// The effective-variance rounds stop when the slope moves less than this, relative, or after
// MAX_ROUNDS (the weights depend on the slope only through the capacitor's share).
constexpr double CONVERGED = 1e-14;
constexpr int MAX_ROUNDS = 50;

// A point is off the line beyond this many standard uncertainties.
constexpr double OUTLIER_SIGMA = 3;

// The upper 0.999 point of the standard normal distribution, for the chi-square threshold.
constexpr double Z_0999 = 3.090232306167813;

[[noreturn]] void refuse(const std::string& message) { throw FitError(message); }

std::string measurement(std::size_t index) { return "measurement " + std::to_string(index + 1); }

void check_tolerance(double amount, const char* quantity) {
  const std::string name = quantity;
  if (!std::isfinite(amount)) refuse("the tolerance of " + name + " is not a finite number");
  if (amount < 0) refuse("the tolerance of " + name + " cannot be negative");
}

void check_inputs(const std::vector<FitPoint>& points, const Tolerances& tolerances) {
  check_tolerance(tolerances.C.amount, "C");
  check_tolerance(tolerances.f.amount, "f");
  check_tolerance(tolerances.A, "A");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FitPoint& p = points[i];
    if (!std::isfinite(p.f))
      refuse("the frequency of " + measurement(i) + " is not a finite number");
    if (p.f <= 0) refuse("the frequency of " + measurement(i) + " must be positive");
    if (!std::isfinite(p.C))
      refuse("the capacitor of " + measurement(i) + " is not a finite number");
    if (p.A && !std::isfinite(*p.A))
      refuse("the depth of " + measurement(i) + " is not a finite number");
  }
  for (const FitPoint& p : points) {
    if (p.C != points.front().C) return;
  }
  refuse("needs at least two measurements with different capacitors");
}

// Any value that left the double range makes the whole fit meaningless.
double finite(double x) {
  if (!std::isfinite(x)) refuse("the measurements are beyond the range of the calculation");
  return x;
}

// The straight line y = a + b x through weighted points, with the covariance (X^T W X)^-1 of
// (a, b). Centred on the weighted mean of x, which keeps it exact for far-off capacitances.
struct Line {
  double a = 0, b = 0;
  double var_a = 0, var_b = 0, cov_ab = 0;
  double x_mean = 0, sxx = 0;
  // d b / d y_i = w_i (x_i - x_mean) / sxx: how the slope follows one point's y.
  double slope_sensitivity(double x, double w) const { return w * (x - x_mean) / sxx; }
};

Line weighted_line(const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& w) {
  double sum_w = 0, sum_wx = 0, sum_wy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum_w += w[i];
    sum_wx += w[i] * x[i];
    sum_wy += w[i] * y[i];
  }
  Line line;
  line.x_mean = finite(sum_wx / sum_w);
  const double y_mean = finite(sum_wy / sum_w);
  double sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - line.x_mean;
    line.sxx += w[i] * dx * dx;
    sxy += w[i] * dx * (y[i] - y_mean);
  }
  line.b = finite(sxy / line.sxx);
  line.a = finite(y_mean - line.b * line.x_mean);
  line.var_b = finite(1 / line.sxx);
  line.var_a = finite(1 / sum_w + line.x_mean * line.x_mean / line.sxx);
  line.cov_ab = finite(-line.x_mean / line.sxx);
  return line;
}

// One measurement as the fit sees it: y and its uncertainty contributions.
struct Observation {
  double x = 0;     // C, pF
  double y = 0;     // notch_y(f)
  double u_f = 0;   // kHz
  double u_C = 0;   // pF
  double dy_df = 0;
  // The effective variance of y when the line has slope b.
  double variance(double b) const {
    const double from_f = dy_df * u_f;
    const double from_C = b * u_C;
    return from_f * from_f + from_C * from_C;
  }
};

std::vector<Observation> observe(const std::vector<FitPoint>& points, const Tolerances& t) {
  std::vector<Observation> obs;
  obs.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    Observation o;
    o.x = points[i].C;
    o.y = notch_y(points[i].f);
    if (!std::isfinite(o.y) || o.y <= 0)
      refuse("the frequency of " + measurement(i) + " is beyond the range of the calculation");
    o.u_f = t.f.of(points[i].f);
    o.u_C = t.C.of(points[i].C);
    o.dy_df = -2 * o.y / points[i].f;
    obs.push_back(o);
  }
  return obs;
}

std::vector<double> weights(const std::vector<Observation>& obs, double b) {
  std::vector<double> w;
  w.reserve(obs.size());
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const double variance = obs[i].variance(b);
    if (variance == 0 && obs[i].u_f > 0)  // its share vanished below the double range
      refuse("the frequency of " + measurement(i) + " is beyond the range of the calculation");
    if (variance == 0)
      refuse(measurement(i) + " has no uncertainty: give f a tolerance above zero");
    w.push_back(finite(1 / variance));
  }
  return w;
}

void check_slope(const Line& line) {
  if (line.b == 0)
    refuse("the notch frequency does not change with the capacitor: no inductance to find");
}

// Starts from the unweighted line, then re-weights with each new slope until it settles.
struct Solution {
  Line line;
  std::vector<double> w;
  int rounds = 0;
};

Solution solve(const std::vector<Observation>& obs) {
  std::vector<double> x, y;
  for (const Observation& o : obs) {
    x.push_back(o.x);
    y.push_back(o.y);
  }
  Solution s;
  s.line = weighted_line(x, y, std::vector<double>(obs.size(), 1.0));
  check_slope(s.line);
  while (s.rounds < MAX_ROUNDS) {
    s.w = weights(obs, s.line.b);
    const Line next = weighted_line(x, y, s.w);
    ++s.rounds;
    const bool settled = std::fabs(next.b - s.line.b) <= CONVERGED * std::fabs(next.b);
    s.line = next;
    check_slope(s.line);
    if (settled) break;
  }
  return s;
}

// The chi-square that 99.9 % of fits with `dof` degrees of freedom stay below, by the
// Wilson-Hilferty cube-root normal approximation (within 3 % at one degree of freedom, closer
// above); a chi-square beyond it says the tolerances are too small or a point is wrong.
double chi2_limit(int dof) {
  const double k = 2.0 / (9.0 * dof);
  const double root = 1 - k + Z_0999 * std::sqrt(k);
  return dof * root * root * root;
}

Estimate estimate(double value, double variance) {
  return {finite(value), finite(std::sqrt(std::fmax(variance, 0.0)))};
}

// Rp, X, Q, Rs of one measurement with its depth; X from the measured f and the fitted L.
// The f of this point also moved the fitted L, so their covariance enters X.
void add_losses(FitPointResult& r, const FitPoint& p, const Observation& o, double w,
                const Line& line, double A_tolerance) {
  const double depth = std::fabs(*p.A);  // a depth counts by its magnitude, as the form stores it
  const double gain = finite(std::pow(10.0, depth / 20));
  const double Rp = NOTCH_LOAD_OHM * (gain - 1);  // rp_from_depth, with the gain kept for dRp/dA
  const double dRp_dA = NOTCH_LOAD_OHM * gain * std::log(10.0) / 20;
  const double var_Rp = finite(dRp_dA * A_tolerance) * finite(dRp_dA * A_tolerance);

  const double L = line.b;
  const double X = 2 * FORM_PI * p.f * L / 1000;
  const double dX_df = X / p.f;
  const double dX_dL = 2 * FORM_PI * p.f / 1000;
  const double cov_fL = line.slope_sensitivity(o.x, w) * o.dy_df * o.u_f * o.u_f;
  const double var_X = dX_df * dX_df * o.u_f * o.u_f + dX_dL * dX_dL * line.var_b +
                       2 * dX_df * dX_dL * cov_fL;
  r.Rp = estimate(Rp, var_Rp);
  r.X = estimate(X, var_X);

  const double Q = finite(Rp / X);
  const double dQ_dRp = 1 / X;
  const double dQ_dX = -Rp / (X * X);
  r.Q = estimate(Q, dQ_dRp * dQ_dRp * var_Rp + dQ_dX * dQ_dX * var_X);
  if (Q == 0) return;  // a notch of no depth: no series resistance
  const double Rs = X / Q;
  const double dRs_dX = 2 * X / Rp;
  const double dRs_dRp = -(X * X) / (Rp * Rp);
  r.Rs = estimate(Rs, dRs_dX * dRs_dX * var_X + dRs_dRp * dRs_dRp * var_Rp);
}

FitPointResult point_result(const FitPoint& p, const Observation& o, double w, const Line& line,
                            bool can_be_outlier, double A_tolerance, std::size_t index) {
  FitPointResult r;
  const double y_fit = line.a + line.b * o.x;
  if (!(y_fit > 0))
    refuse("the fitted line predicts no notch for " + measurement(index) +
           ": the measurements are far from a straight line");
  r.f_fit = finite(resonance_kHz(y_fit, FORM_PI));
  r.residual_ppm = finite((p.f - r.f_fit) / r.f_fit * 1e6);
  r.residual_sigma = finite((o.y - y_fit) * std::sqrt(w));
  r.outlier = can_be_outlier && std::fabs(r.residual_sigma) > OUTLIER_SIGMA;
  if (p.A) add_losses(r, p, o, w, line, A_tolerance);
  return r;
}

void add_coil(FitResult& result, const Line& line) {
  result.slope = line.b;
  result.intercept = line.a;
  result.cov_slope = line.var_b;
  result.cov_intercept = line.var_a;
  result.cov_slope_intercept = line.cov_ab;
  const double a = line.a, b = line.b;
  result.L = estimate(b, line.var_b);
  // Co = a / b: d/da = 1/b, d/db = -a/b^2.
  const double dCo_da = 1 / b;
  const double dCo_db = -a / (b * b);
  result.Co = estimate(a / b, dCo_da * dCo_da * line.var_a + dCo_db * dCo_db * line.var_b +
                                  2 * dCo_da * dCo_db * line.cov_ab);
  if (result.Co.value > 0 && a > 0) {
    // SRF = 1e6 / (2 pi sqrt(a)) kHz: d/da = -SRF / (2a).
    const double srf = resonance_kHz(a, FORM_PI);
    const double dSRF_da = -srf / (2 * a);
    result.SRF = estimate(srf, dSRF_da * dSRF_da * line.var_a);
  }
}

}  // namespace

double Tolerance::of(double value) const {
  return std::fabs(relative ? amount * value : amount);
}

double notch_y(double f_kHz) {
  const double omega = 2 * FORM_PI * f_kHz;  // in 1e3 rad/s
  return 1e12 / (omega * omega);
}

FitResult fit_coil(const std::vector<FitPoint>& points, const Tolerances& tolerances) {
  check_inputs(points, tolerances);
  const std::vector<Observation> obs = observe(points, tolerances);
  const Solution s = solve(obs);

  FitResult result;
  result.iterations = s.rounds;
  add_coil(result, s.line);

  const std::size_t n = points.size();
  const bool judged = n >= 3;  // two points always lie on their line
  double chi2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 1 / obs[i].variance(s.line.b);
    result.points.push_back(
        point_result(points[i], obs[i], finite(w), s.line, judged, tolerances.A, i));
    chi2 += result.points.back().residual_sigma * result.points.back().residual_sigma;
  }
  if (judged) {
    const int dof = static_cast<int>(n - 2);
    result.chi2_reduced = finite(chi2 / dof);
    result.chi2_too_high = chi2 > chi2_limit(dof);
  }
  return result;
}

}  // namespace keplo
