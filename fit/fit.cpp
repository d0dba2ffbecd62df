#include "fit/fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "coil/coil.h"
#include "coil/trap.h"
#include "numeric/float_text.h"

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

// A value in a message: six significant digits are plenty to recognise it.
std::string number_text(double x) { return float_text(x, std::chars_format::general, 6); }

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
    if (p.C < 0) refuse("the capacitor of " + measurement(i) + " cannot be negative");
    for (const auto& u : {p.uC, p.uf, p.uA}) {
      if (u && !(std::isfinite(*u) && *u >= 0))
        refuse("an uncertainty of " + measurement(i) + " is negative or not finite");
    }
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
  double x = 0;    // C, pF
  double y = 0;    // notch_y(f)
  double u_f = 0;  // kHz
  double u_C = 0;  // pF
  double u_A = 0;  // dB
  double dy_df = 0;
  double variance_f() const { return (dy_df * u_f) * (dy_df * u_f); }
  // The effective variance of y when the line has slope b.
  double variance(double b) const { return variance_f() + (b * u_C) * (b * u_C); }
};

std::vector<Observation> observe(const std::vector<FitPoint>& points, const Tolerances& t) {
  std::vector<Observation> obs;
  obs.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FitPoint& p = points[i];
    Observation o;
    o.x = p.C;
    o.y = notch_y(p.f);
    if (!std::isfinite(o.y) || o.y <= 0)
      refuse("the frequency of " + measurement(i) + " is beyond the range of the calculation");
    o.u_f = p.uf ? *p.uf : t.f.of(p.f);
    o.u_C = p.uC ? *p.uC : t.C.of(p.C);
    o.u_A = p.uA ? *p.uA : t.A;
    o.dy_df = -2 * o.y / p.f;
    obs.push_back(o);
  }
  return obs;
}

// The points measured with one capacitor: they share its error, fully correlated. Their y
// differ by the frequency errors alone, so their f-weighted mean holds all they say about the
// line (the contrasts within the group are independent of it), and the mean's variance is the
// group's f share plus the capacitor's share once.
struct Group {
  double x = 0, u_C = 0;
  double y = 0;                          // the f-weighted mean of y
  double variance_f = 0;                 // of that mean
  std::span<const std::size_t> members;  // into Grouping::order
  double variance(double b) const { return variance_f + (b * u_C) * (b * u_C); }
  double zeros = 0;  // members without frequency uncertainty
  // How much of the mean one member's y makes.
  double share(const std::vector<Observation>& obs, std::size_t i) const {
    if (variance_f == 0) return obs[i].variance_f() == 0 ? 1.0 / zeros : 0.0;
    return variance_f / obs[i].variance_f();
  }
};

// Members with no frequency uncertainty outweigh the others entirely.
void average(Group& g, const std::vector<Observation>& obs) {
  double sum_w = 0, sum_wy = 0;
  for (std::size_t i : g.members) {
    const double v = obs[i].variance_f();
    if (v == 0 && obs[i].u_f > 0)  // its share vanished below the double range
      refuse("the frequency of " + measurement(i) + " is beyond the range of the calculation");
    if (v == 0) {
      g.variance_f = 0;
      g.y = 0;
      for (std::size_t j : g.members) g.zeros += obs[j].variance_f() == 0 ? 1 : 0;
      for (std::size_t j : g.members) g.y += obs[j].variance_f() == 0 ? obs[j].y / g.zeros : 0;
      return;
    }
    sum_w += finite(1 / v);
    sum_wy += obs[i].y / v;
  }
  g.variance_f = finite(1 / sum_w);
  g.y = finite(sum_wy / sum_w);
}

// The groups and the order of the points that their members are spans of.
struct Grouping {
  std::vector<std::size_t> order;
  std::vector<Group> groups;
};

// The points in the order of their capacitor (C, then uC), in the input's order within one.
// The keys sorted beside the index, not looked up through it: a million points' observations
// are far beyond the cache, and a lookup per comparison cost more than the sort itself.
std::vector<std::size_t> capacitor_order(const std::vector<Observation>& obs) {
  struct Key {
    double x, u_C;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(obs.size());
  for (std::size_t i = 0; i < obs.size(); ++i) keys.push_back({obs[i].x, obs[i].u_C, i});
  // The index last makes the order total: the same as a stable sort on (x, u_C).
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.u_C != b.u_C) return a.u_C < b.u_C;
    return a.index < b.index;
  });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.index);
  return order;
}

Grouping group(const std::vector<Observation>& obs) {
  Grouping g;
  g.order = capacitor_order(obs);
  const std::span<const std::size_t> all(g.order);
  for (std::size_t k = 0, start = 0; k <= all.size(); ++k) {
    const bool ends = k == all.size() || obs[all[k]].x != obs[all[start]].x ||
                      obs[all[k]].u_C != obs[all[start]].u_C;
    if (!ends || k == start) continue;
    const Observation& first = obs[all[start]];
    g.groups.push_back({first.x, first.u_C, 0, 0, all.subspan(start, k - start), 0});
    start = k;
  }
  for (Group& group : g.groups) average(group, obs);
  return g;
}

std::vector<double> weights(const std::vector<Group>& groups, const std::vector<Observation>& obs,
                            double b) {
  std::vector<double> w;
  w.reserve(groups.size());
  for (const Group& g : groups) {
    const std::size_t i = g.members.front();
    const double variance = g.variance(b);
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

// Starts from the unweighted line, then re-weights with each new slope until it settles; a
// slope that has not settled after MAX_ROUNDS (it may swing between two values when a point is
// grossly wrong) is no answer.
struct Solution {
  Line line;
  std::vector<double> w;  // a weight per group
  int rounds = 0;
};

Solution solve(const std::vector<Group>& groups, const std::vector<Observation>& obs) {
  std::vector<double> x, y;
  for (const Group& g : groups) {
    x.push_back(g.x);
    y.push_back(g.y);
  }
  Solution s;
  s.line = weighted_line(x, y, std::vector<double>(groups.size(), 1.0));
  check_slope(s.line);
  for (;;) {
    if (s.rounds == MAX_ROUNDS)
      refuse("the fit does not converge (the slope still moves after " +
             std::to_string(MAX_ROUNDS) +
             " rounds): a measurement is far off, or the tolerances are far too large");
    s.w = weights(groups, obs, s.line.b);
    const Line next = weighted_line(x, y, s.w);
    ++s.rounds;
    const bool settled = std::fabs(next.b - s.line.b) <= CONVERGED * std::fabs(next.b);
    s.line = next;
    check_slope(s.line);
    if (settled) break;
  }
  if (s.line.b < 0)
    refuse(
        "the notch frequency rises with the capacitor, so L would be negative: no coil does "
        "that (are the columns C and f swapped?)");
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
// The f of this point also moved the fitted L, so their covariance enters X: `slope_share` is
// d L / d y of this point.
void add_losses(FitPointResult& r, const FitPoint& p, const Observation& o, double slope_share,
                const Line& line) {
  const double depth = std::fabs(*p.A);  // a depth counts by its magnitude, as the form stores it
  const double gain = finite(magnitude_from_dB(depth));
  const double Rp = NOTCH_LOAD_OHM * (gain - 1);  // rp_from_depth, with the gain kept for dRp/dA
  const double dRp_dA = NOTCH_LOAD_OHM * gain * std::numbers::ln10 / 20;
  const double var_Rp = finite(dRp_dA * o.u_A) * finite(dRp_dA * o.u_A);

  const double L = line.b;
  const double X = 2 * FORM_PI * p.f * L / 1000;
  const double dX_df = X / p.f;
  const double dX_dL = 2 * FORM_PI * p.f / 1000;
  const double cov_fL = slope_share * o.dy_df * o.u_f * o.u_f;
  const double var_X =
      dX_df * dX_df * o.u_f * o.u_f + dX_dL * dX_dL * line.var_b + 2 * dX_df * dX_dL * cov_fL;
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

// The residual in the sense of f, measured minus fitted: y falls as f rises.
FitPointResult point_result(const FitPoint& p, const Observation& o, double slope_share,
                            const Line& line, bool can_be_outlier, std::size_t index) {
  FitPointResult r;
  const double y_fit = line.a + line.b * o.x;
  if (!(y_fit > 0))
    refuse("C + Co is not positive for " + measurement(index) + " (C = " + number_text(o.x) +
           " pF, Co = " + number_text(line.a / line.b) +
           " pF): the measurements are far from a straight line");
  r.f_fit = finite(resonance_kHz(y_fit, FORM_PI));
  r.residual_ppm = finite((p.f - r.f_fit) / r.f_fit * 1e6);
  r.residual_sigma = finite((y_fit - o.y) / std::sqrt(o.variance(line.b)));
  r.outlier = can_be_outlier && std::fabs(r.residual_sigma) > OUTLIER_SIGMA;
  if (p.A) add_losses(r, p, o, slope_share, line);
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
  result.cov_L_Co = finite(dCo_da * line.cov_ab + dCo_db * line.var_b);
  if (result.L.u > 0 && result.Co.u > 0)
    result.correlation_L_Co =
        std::fmax(-1.0, std::fmin(1.0, result.cov_L_Co / (result.L.u * result.Co.u)));
  // SRF = 1e6 / (2 pi sqrt(a)) kHz falls as a rises, so a's interval maps onto an SRF interval
  // that holds as well as a's does, however far from linear SRF is across it.
  const auto srf_of = [](double y) { return resonance_kHz(y, FORM_PI); };
  const double u_a = std::sqrt(line.var_a);
  if (a + 2 * u_a > 0) result.SRF_low = finite(srf_of(a + 2 * u_a));
  if (a - 2 * u_a > 0) result.SRF_high = finite(srf_of(a - 2 * u_a));
  if (result.Co.value > 0 && a > 0) {
    // d SRF / da = -SRF / (2a).
    const double srf = srf_of(a);
    const double dSRF_da = -srf / (2 * a);
    result.SRF = estimate(srf, dSRF_da * dSRF_da * line.var_a);
    result.SRF_u_unreliable = u_a > SRF_RELIABLE_LIMIT * a;
  }
}

// d b / d y_i for each point: through its group's mean, then the group's weight in the line.
std::vector<double> slope_shares(const std::vector<Group>& groups,
                                 const std::vector<Observation>& obs, const Solution& s) {
  std::vector<double> shares(obs.size(), 0.0);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const double of_group = s.line.slope_sensitivity(groups[g].x, s.w[g]);
    for (std::size_t i : groups[g].members) shares[i] = of_group * groups[g].share(obs, i);
  }
  return shares;
}

// The generalised chi-square: each group's mean off the line, and each point off its group's
// mean by its frequency error alone.
double chi_square(const std::vector<Group>& groups, const std::vector<Observation>& obs,
                  const Solution& s) {
  double chi2 = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Group& group = groups[g];
    const double off = group.y - (s.line.a + s.line.b * group.x);
    chi2 += off * off * s.w[g];
    for (std::size_t i : group.members) {
      const double v = obs[i].variance_f();
      if (v > 0) chi2 += (obs[i].y - group.y) * (obs[i].y - group.y) / v;
    }
  }
  return finite(chi2);
}

}  // namespace

double Tolerance::of(double value) const { return std::fabs(relative ? amount * value : amount); }

double notch_y(double f_kHz) {
  const double omega = 2 * FORM_PI * f_kHz;  // in 1e3 rad/s
  return 1e12 / (omega * omega);
}

FitResult fit_coil(const std::vector<FitPoint>& points, const Tolerances& tolerances) {
  check_inputs(points, tolerances);
  const std::vector<Observation> obs = observe(points, tolerances);
  const Grouping grouping = group(obs);
  const std::vector<Group>& groups = grouping.groups;
  const Solution s = solve(groups, obs);

  FitResult result;
  result.iterations = s.rounds;
  result.capacitors = static_cast<int>(groups.size());
  add_coil(result, s.line);

  const std::size_t n = points.size();
  const bool judged = n >= 3;  // two points always lie on their line
  const std::vector<double> shares = slope_shares(groups, obs, s);
  // Sized once: grown by doubling, its last copy would be the run's peak of memory.
  result.points.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    result.points.push_back(point_result(points[i], obs[i], shares[i], s.line, judged, i));
  if (judged) {
    const int dof = static_cast<int>(n - 2);
    const double chi2 = chi_square(groups, obs, s);
    result.chi2_reduced = finite(chi2 / dof);
    result.chi2_too_high = chi2 > chi2_limit(dof);
  }
  return result;
}

Estimate predict_notch(const FitResult& fit, double C, const Tolerance& C_tolerance) {
  if (!std::isfinite(C) || C < 0) refuse("a capacitor to predict for must be a number >= 0");
  const double y = fit.intercept + fit.slope * C;
  if (!(y > 0))
    refuse("C + Co is not positive for C = " + number_text(C) + " pF: no notch to predict");
  const double u_C = C_tolerance.of(C);
  const double var_y = fit.cov_intercept + C * C * fit.cov_slope + 2 * C * fit.cov_slope_intercept +
                       (fit.slope * u_C) * (fit.slope * u_C);
  const double f = resonance_kHz(y, FORM_PI);
  const double df_dy = -f / (2 * y);
  return estimate(f, df_dy * df_dy * var_y);
}

Estimate predict_capacitor(const FitResult& fit, double f) {
  if (!std::isfinite(f) || f <= 0) refuse("a frequency to predict for must be positive");
  const double y = finite(notch_y(f));
  const double C = (y - fit.intercept) / fit.slope;
  if (C < 0)
    refuse("no capacitor puts the notch at " + number_text(f) +
           " kHz: it is above what the coil reaches with C = 0");
  // C = (y - a) / b: d/da = -1/b, d/db = -C/b.
  const double b = fit.slope;
  const double var =
      (fit.cov_intercept + C * C * fit.cov_slope + 2 * C * fit.cov_slope_intercept) / (b * b);
  return estimate(C, var);
}

}  // namespace keplo
