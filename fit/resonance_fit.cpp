#include "fit/resonance_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "fit/line_phase.h"
#include "fit/trace_checks.h"
#include "numeric/correlated_noise.h"
#include "numeric/exact_math.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

// The fit's parameters: f_L = fc (1 + p[0]), Q_L, S_D and D (each complex as two reals), and
// the phase slope tau of the line between the reference plane and the resonator. To first order
// in t, tau only moves S_D and D (by tau / Q_L), so when S_D is small the data do not pin it and
// its freedom would spill into D's uncertainty: a transmission holds it at 0 unless the data
// show it (see weighted_fit).
constexpr std::size_t PARAMETERS = 7;
constexpr std::size_t WITHOUT_PHASE = 6;

struct Circle {
  double f_L = 0;
  double Q_L = 0;
  Complex leakage;
  Complex diameter;
  double tau = 0;
};

// Three significant digits: enough for a sentence.
std::string text(double x) { return float_text(x, std::chars_format::general, 3); }

[[noreturn]] void no_resonance(const std::string& why) {
  throw ResonanceFitError("no resonance in the window: " + why);
}

// The linear start: a fractional-linear fit in t = 2 (f - fc) / fc, fc moved to each round's
// resonance. A shifted and scaled t keeps the form fractional-linear, so the pole of the fit,
// t_p = j / Q_L in the resonance's own t, gives f_L and Q_L directly.
Circle linear_circle(std::span<const double> hz, std::span<const Complex> s) {
  double fc = hz[farthest_point(s)];
  std::vector<double> t(hz.size());
  Circle circle;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < hz.size(); ++i) t[i] = 2 * (hz[i] - fc) / fc;
    FractionalLinear fit;
    try {
      fit = fit_fractional_linear(t, s, 3);
    } catch (const LsqError&) {
      no_resonance("the trace is flat");
    }
    const Complex pole = -1.0 / fit.c;
    if (!std::isfinite(pole.real()) || !(pole.imag() > 0)) no_resonance("no circle in the data");
    circle.f_L = fc * (1 + pole.real() / 2);
    circle.Q_L = circle.f_L / fc / pole.imag();
    circle.leakage = fit.a / fit.c;
    circle.diameter = fit.at(2 * (circle.f_L - fc) / fc) - circle.leakage;
    if (!(circle.f_L > hz.front() && circle.f_L < hz.back()))
      no_resonance("the resonance found lies outside it");
    fc = circle.f_L;
  }
  return circle;
}

ComplexModel circle_model(std::span<const double> hz, double fc, std::size_t parameters) {
  ComplexModel model;
  model.parameters = parameters;
  model.points = hz.size();
  model.evaluate = [hz, fc, parameters](std::span<const double> p, std::size_t first,
                                        std::span<Complex> value, std::span<Complex> jacobian) {
    const double f_L = fc * (1 + p[0]), Q = p[1], tau = parameters > WITHOUT_PHASE ? p[6] : 0;
    const Complex leakage(p[2], p[3]), diameter(p[4], p[5]);
    const Complex j(0, 1);
    const bool turning = parameters > WITHOUT_PHASE;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const double f = hz[first + i], t = 2 * (f / f_L - 1), x = Q * t;
      // 1 / (1 + j x) written out: the library's complex division is the slow part.
      const Complex inverse = Complex(1, -x) / (1 + x * x);
      const Complex rotation = turning ? polar(1.0, tau * t) : Complex(1);
      const Complex circle = leakage + diameter * inverse;
      value[i] = rotation * circle;
      if (jacobian.empty()) continue;
      // dS/dt: the circle's own slope and the rotation's.
      const Complex slope = rotation * (j * tau * circle - diameter * inverse * inverse * j * Q);
      Complex* row = &jacobian[i * parameters];
      row[0] = slope * (-2 * f / (f_L * f_L)) * fc;
      row[1] = -rotation * diameter * inverse * inverse * j * t;
      row[2] = rotation;
      row[3] = j * rotation;
      row[4] = rotation * inverse;
      row[5] = j * rotation * inverse;
      if (turning) row[6] = j * t * value[i];
    }
  };
  model.admissible = [](std::span<const double> p) { return p[1] > 0 && p[0] > -0.5; };
  return model;
}

// Q0 and the coupling from d = |D| / g; k is 2 for a reflection (the circle of a short-circuit
// coupled resonator spans twice the detuned level), else 1. Gradients on the six parameters.
struct Unloaded {
  double Q0 = 0, beta = 0;
  std::vector<double> dQ0, dbeta;
};

Unloaded unloaded(const LsqResult& fit, double gain, bool gain_from_leakage, double k) {
  const std::vector<double>& p = fit.p;
  const Complex leakage(p[2], p[3]), diameter(p[4], p[5]);
  const double D = abs(diameter), g = gain_from_leakage ? abs(leakage) : gain;
  const double d = D / g, x = d / k, Q = p[1];
  if (!(x < 1) || !(D > 0)) return {};
  std::vector<double> dd(PARAMETERS, 0.0);
  dd[4] = p[4] / (D * g);
  dd[5] = p[5] / (D * g);
  if (gain_from_leakage) {
    dd[2] = -D * p[2] / (g * g * g);
    dd[3] = -D * p[3] / (g * g * g);
  }
  Unloaded u{Q / (1 - x), x / (1 - x), std::vector<double>(PARAMETERS), {}};
  u.dbeta = std::vector<double>(PARAMETERS);
  for (std::size_t i = 0; i < PARAMETERS; ++i) {
    u.dQ0[i] = Q / (k * (1 - x) * (1 - x)) * dd[i];
    u.dbeta[i] = 1 / (k * (1 - x) * (1 - x)) * dd[i];
  }
  u.dQ0[1] += 1 / (1 - x);
  return u;
}

double quadratic(const std::vector<double>& a, const std::vector<double>& c,
                 const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < PARAMETERS; ++i)
    for (std::size_t j = 0; j < PARAMETERS; ++j) sum += a[i] * c[i * PARAMETERS + j] * b[j];
  return sum;
}

void add_unloaded(ResonanceResult& r, const LsqResult& fit, ResonanceType type,
                  const ResonanceOptions& options, double fc) {
  const bool reflection = type == ResonanceType::REFLECTION;
  if (type == ResonanceType::TRANSMISSION && !options.thru_gain) {
    r.q0_missing = "Q0 of a transmission resonance needs the thru's gain (--thru-gain)";
    return;
  }
  const bool from_leakage = reflection || !options.thru_gain;
  const Unloaded u = unloaded(fit, options.thru_gain.value_or(0), from_leakage, reflection ? 2 : 1);
  if (u.Q0 == 0) {
    r.q0_missing = "the circle is larger than the gain allows: Q0 is undefined";
    return;
  }
  const std::vector<double>& c = fit.covariance;
  r.Q0 = Estimate{u.Q0, std::sqrt(quadratic(u.dQ0, c, u.dQ0))};
  r.coupling = Estimate{u.beta, std::sqrt(quadratic(u.dbeta, c, u.dbeta))};
  std::vector<double> df(PARAMETERS, 0.0), dq(PARAMETERS, 0.0);
  df[0] = fc;
  dq[1] = 1;
  r.covariance[2] = r.covariance[6] = quadratic(df, c, u.dQ0);
  r.covariance[5] = r.covariance[7] = quadratic(dq, c, u.dQ0);
  r.covariance[8] = r.Q0->u * r.Q0->u;
}

void add_warnings(ResonanceResult& r, const Trace& trace, std::span<const Complex> residual,
                  const ResonanceOptions& options) {
  if (auto w = few_points_warning(trace.hz, r.f_L.value, r.Q_L.value)) r.warnings.push_back(*w);
  if (auto w = residual_pattern_warning(trace.hz, residual)) r.warnings.push_back(*w);
  if (r.type == ResonanceType::NOTCH) {
    const double floor = abs(r.leakage + r.diameter);
    const double depth = -20 * exact_log10(floor / abs(r.leakage));
    if (auto w = deep_notch_warning(floor, depth, options)) r.warnings.push_back(*w);
  }
}

// Weights 1 / |1 + j Q_L t| from the start, then once more from the first fit's resonance.
std::vector<double> circle_weights(std::span<const double> hz, double f_L, double Q_L) {
  std::vector<double> w(hz.size());
  for (std::size_t i = 0; i < hz.size(); ++i)
    w[i] = 1 / abs(Complex(1, Q_L * 2 * (hz[i] / f_L - 1)));
  return w;
}

// A fit and the frequency its p[0] is relative to, with the weights of its last pass (empty:
// all 1).
struct Fitted {
  LsqResult fit;
  double fc = 0;
  std::vector<double> weights;
};

Fitted fit_passes(std::span<const double> hz, std::span<const Complex> s, double fc,
                  std::vector<double> p, Weighting weighting) {
  const ComplexModel model = circle_model(hz, fc, p.size());
  Fitted fitted{{}, fc, {}};
  LsqResult& fit = fitted.fit;
  fit.p = std::move(p);
  try {
    if (weighting == Weighting::UNIFORM) {
      fit = fit_complex_lsq(model, s, {}, fit.p);
      if (!fit.converged) throw ResonanceFitError("the resonance fit does not converge");
      return fitted;
    }
    for (int pass = 0; pass < 2; ++pass) {
      const double f_L = fc * (1 + fit.p[0]), Q_L = fit.p[1];
      fitted.weights = circle_weights(hz, f_L, Q_L);
      fit = fit_complex_lsq(model, s, fitted.weights, fit.p);
      if (!fit.converged) throw ResonanceFitError("the resonance fit does not converge");
      // Weights that would move by less than a hundredth change nothing worth a second pass.
      const double moved = std::fabs(fc * (1 + fit.p[0]) - f_L) * Q_L / f_L;
      if (moved < 1e-2 && std::fabs(fit.p[1] / Q_L - 1) < 1e-2) break;
    }
  } catch (const LsqError& e) {
    no_resonance(e.what());
  }
  return fitted;
}

// The start through a turning line: the slope found first, the data turned back by it, the
// circle fitted, and both brought to the resonance's own t (t_c = (f_L / fc) t + t_c(f_L)).
std::optional<Circle> turned_circle(std::span<const double> hz, std::span<const Complex> s) {
  const double fc = (hz.front() + hz.back()) / 2;
  std::vector<double> x(hz.size());
  for (std::size_t i = 0; i < hz.size(); ++i) x[i] = 2 * (hz[i] - fc) / fc;
  const double tau = line_phase_slope(x, x, s);
  if (tau == 0) return std::nullopt;
  std::vector<Complex> turned(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) turned[i] = s[i] * polar(1.0, -tau * x[i]);
  Circle c = linear_circle(hz, turned);
  const Complex turn = polar(1.0, tau * 2 * (c.f_L - fc) / fc);
  c.leakage *= turn;
  c.diameter *= turn;
  c.tau = tau * c.f_L / fc;
  return c;
}

std::optional<Fitted> try_passes(std::span<const double> hz, std::span<const Complex> s,
                                 const Circle& start, bool turning, Weighting weighting) {
  std::vector<double> p = {0,
                           start.Q_L,
                           start.leakage.real(),
                           start.leakage.imag(),
                           start.diameter.real(),
                           start.diameter.imag()};
  if (turning) p.push_back(start.tau);
  try {
    return fit_passes(hz, s, start.f_L, p, weighting);
  } catch (const ResonanceFitError&) {
    return std::nullopt;
  }
}

// The with-slope fit's sum minimised under the without-slope fit's weights, so that the two sums
// compare: under the report's weighting each fit's weights follow its own resonance, and sums
// under different weights differ by more than any slope (at 10,001 points always).
double comparable_objective(std::span<const double> hz, std::span<const Complex> s,
                            const Fitted& with, const Fitted& without) {
  if (without.weights.empty()) return with.fit.objective;
  try {
    const LsqResult refit =
        fit_complex_lsq(circle_model(hz, with.fc, PARAMETERS), s, without.weights, with.fit.p);
    return refit.converged ? refit.objective : with.fit.objective;
  } catch (const LsqError&) {
    return with.fit.objective;
  }
}

// The score test of the slope at the fit without it: how far adding tau would lower the sum, to
// second order, in its mean squares, from one pass over the model's derivatives (a tenth of a
// fit). Under uniform weights only: the report's would need the sums under its own weights.
double slope_score(std::span<const double> hz, std::span<const Complex> s, const Fitted& without) {
  const ComplexModel model = circle_model(hz, without.fc, PARAMETERS);
  std::vector<double> p = without.fit.p;
  p.resize(PARAMETERS, 0.0);
  constexpr std::size_t BLOCK = 1024;
  std::vector<Complex> value(std::min(hz.size(), BLOCK)), jacobian(value.size() * PARAMETERS);
  std::vector<double> jtj(PARAMETERS * PARAMETERS, 0.0), jtr(PARAMETERS, 0.0);
  for (std::size_t first = 0; first < hz.size(); first += BLOCK) {
    const std::size_t count = std::min(BLOCK, hz.size() - first);
    model.evaluate(p, first, std::span<Complex>(value.data(), count),
                   std::span<Complex>(jacobian.data(), count * PARAMETERS));
    for (std::size_t b = 0; b < count; ++b) {
      const Complex r = s[first + b] - value[b];
      const Complex* row = &jacobian[b * PARAMETERS];
      for (std::size_t j = 0; j < PARAMETERS; ++j) {
        jtr[j] += row[j].real() * r.real() + row[j].imag() * r.imag();
        for (std::size_t k = 0; k < PARAMETERS; ++k)
          jtj[j * PARAMETERS + k] += row[j].real() * row[k].real() + row[j].imag() * row[k].imag();
      }
    }
  }
  std::vector<double> x = jtr;
  if (!solve_symmetric(jtj, x, PARAMETERS)) return INFINITY;
  double fall = 0;
  for (std::size_t j = 0; j < PARAMETERS; ++j) fall += x[j] * jtr[j];
  return fall / (without.fit.objective / double(without.fit.dof));
}

// The residuals of a fit, the data less the model at its parameters.
std::vector<Complex> residuals(std::span<const double> hz, std::span<const Complex> s,
                               const Fitted& fitted) {
  const ComplexModel model = circle_model(hz, fitted.fc, fitted.fit.p.size());
  std::vector<Complex> r(s.size());
  model.evaluate(fitted.fit.p, 0, r, {});
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = s[i] - r[i];
  return r;
}

// A fit to rounding (noiseless data) leaves residuals of no noise at all.
bool above_rounding(const LsqResult& fit, std::span<const Complex> s) {
  double rounding = 0;
  for (const Complex& z : s) rounding += 1e-24 * norm(z);
  return fit.rss > rounding;
}

// (1 + rho) / (1 - rho) of a fit's residuals when they are correlated beyond white noise's
// (trace_checks.h), else 1: how many times larger AR(1) noise of their correlation makes the
// variances of what varies slowly along the points.
double ar1_factor(std::span<const double> hz, std::span<const Complex> s, const Fitted& fitted) {
  if (!above_rounding(fitted.fit, s)) return 1;
  const SerialCorrelation serial = serial_correlation(residuals(hz, s, fitted));
  // At most the number of points: all of them sharing one error.
  return serial.found ? std::min((1 + serial.rho) / (1 - serial.rho), double(s.size())) : 1;
}

// The phase slope is free for a notch and a reflection, whose large detuned level shows it:
// holding it at 0 when it is small but real would move Q_L by more than its u in a narrow window.
// A transmission's detuned level is near 0 and tau only shows in the circle's curvature: it keeps
// the slope when the data show it, else holds it at 0 (tau 0 and its covariance 0). Shown means
// the sum minimised falling by more than 25 of its mean squares per degree of freedom, both sums
// under the same weights. Not the F-test's 9: at S_D = 0 the slope is nearly unidentified, so the
// fall is no chi-squared of one degree (its median is 0.005, not 0.45) but now and then a jump to
// a second minimum, 10 to 12 in 0.4 % of traces without a slope, where Q_L lies 5 of its u off.
// A slope that matters falls by hundreds (150 at 1,001 points for a line that moves Q_L by 3 u).
// Each fit starts from the plain circle and from the one through a turning line.
Fitted weighted_fit(std::span<const double> hz, std::span<const Complex> s,
                    const std::optional<Circle>& plain, const std::optional<Circle>& turned,
                    bool always_turning, Weighting weighting) {
  // A fit exactly at S_D = 0 (a noiseless transmission) has no covariance for tau: not usable.
  // The start through the turning line replaces another only when clearly better: near the
  // minimum both reach the same point.
  std::optional<Fitted> without, with;
  const auto better = [](std::optional<Fitted>& best, std::optional<Fitted> next) {
    if (!next) return;
    const std::size_t n = next->fit.p.size();
    for (std::size_t k = 0; k < n; ++k) {
      const double c = next->fit.covariance[k * n + k];
      if (!(c >= 0) || !std::isfinite(c)) return;
    }
    if (!best || next->fit.objective < 0.5 * best->fit.objective) best = std::move(next);
  };
  if (always_turning) {
    if (turned) better(with, try_passes(hz, s, *turned, true, weighting));
    if (!with && plain) better(with, try_passes(hz, s, *plain, true, weighting));
    if (!with) throw ResonanceFitError("the resonance fit does not converge");
    return *with;
  }
  if (plain) without = try_passes(hz, s, *plain, false, weighting);
  // Where a slope would lower the sum by less than 4 mean squares to second order (95 % of traces
  // without one), no fit with it is needed: the falls the threshold of 25 keeps come from slopes
  // whose score is in the hundreds. Saves two fits of three.
  const bool flat = without && without->weights.empty() && slope_score(hz, s, *without) < 4;
  if (without && !flat) {
    Circle from = *plain;
    from.f_L = without->fc * (1 + without->fit.p[0]);
    from.Q_L = without->fit.p[1];
    from.leakage = {without->fit.p[2], without->fit.p[3]};
    from.diameter = {without->fit.p[4], without->fit.p[5]};
    better(with, try_passes(hz, s, from, true, weighting));
  }
  // Noise correlated from point to point multiplies the fall a slope brings by about the
  // correlation's (1 + rho) / (1 - rho), as it does the variances (allow_for_correlation): the
  // threshold grows with it, else such noise would keep a slope it does not have, at a second
  // minimum where Q0 lies 5 u off (in 0.6 % of traces at rho 0.6). 1 where the residuals are
  // white.
  std::optional<double> correlation_factor;
  const auto shown = [&] {
    if (!with) return false;
    const LsqResult& w = with->fit;
    // At S_D = 0 tau's own u is undefined (its derivative is one of S_D's and D's), and a u
    // test would hold tau at 0 where it moves Q_L by 5 u: the F-test alone decides.
    const double objective = comparable_objective(hz, s, *with, *without);
    if (!correlation_factor) correlation_factor = ar1_factor(hz, s, *without);
    return without->fit.objective - objective >
           25 * *correlation_factor * objective / double(w.dof);
  };
  // A with-slope fit that failed from the plain circle's minimum leaves the decision to the start
  // through the turning line: without it, a long line's trace would keep its slope at 0.
  if (turned && !flat && (!with || !without || shown()))
    better(with, try_passes(hz, s, *turned, true, weighting));
  if (!with && !without) throw ResonanceFitError("the resonance fit does not converge");
  if (with && (!without || shown())) return *with;
  LsqResult& fit = without->fit;
  std::vector<double> c(PARAMETERS * PARAMETERS, 0.0);
  for (std::size_t i = 0; i < WITHOUT_PHASE; ++i)
    for (std::size_t k = 0; k < WITHOUT_PHASE; ++k)
      c[i * PARAMETERS + k] = fit.covariance[i * WITHOUT_PHASE + k];
  fit.covariance = std::move(c);
  fit.p.push_back(0);
  return *without;
}

// Residuals correlated from point to point (trace_checks.h) and the fit's covariance replaced by
// the one for the AR(1) noise that leaves them (numeric/correlated_noise.h): the white-noise
// covariance it replaced, for the note.
struct Correlated {
  SerialCorrelation serial;
  Ar1Noise noise;  // the noise that leaves such residuals
  std::vector<double> white;
};

std::optional<Correlated> allow_for_correlation(Fitted& fitted, std::span<const double> hz,
                                                std::span<const Complex> s,
                                                std::span<const Complex> residual,
                                                std::size_t parameters) {
  LsqResult& fit = fitted.fit;
  if (!above_rounding(fit, s)) return std::nullopt;
  const SerialCorrelation serial = serial_correlation(residual);
  if (!serial.found) return std::nullopt;
  const ComplexModel model = circle_model(hz, fitted.fc, parameters);
  const FitAtMinimum one[] = {
      {&model, std::span<const double>(fit.p.data(), parameters), fitted.weights}};
  const Ar1Noise noise = ar1_noise(one[0], serial.rho, fit.rss);
  const std::vector<double> c = ar1_covariance(one, noise.rho, noise.sigma);
  if (c.empty()) return std::nullopt;
  Correlated correlated{serial, noise, fit.covariance};
  // Without the phase slope its row and column stay 0, as weighted_fit leaves them.
  for (std::size_t i = 0; i < parameters; ++i)
    for (std::size_t k = 0; k < parameters; ++k)
      fit.covariance[i * PARAMETERS + k] = c[i * parameters + k];
  return correlated;
}

// What the user reads of it: what was found and how much u grew.
std::string correlation_note(const ResonanceResult::Correlation& c, bool with_Q0) {
  std::string note = "the residuals are correlated from point to point (lag-1 autocorrelation " +
                     text(c.rho) + ", runs test z = " + text(c.runs_z) +
                     "), beyond what independent noise leaves: u is that of noise so "
                     "correlated, u(f_L) " +
                     text(c.f_L_growth) + (with_Q0 ? ", u(Q_L) " : " and u(Q_L) ") +
                     text(c.Q_L_growth);
  if (with_Q0) note += " and u(Q0) " + text(c.Q0_growth);
  return note + " times the u of independent points";
}

// Under white noise the uniform fit is efficient and the report's weighting is not, so the
// difference of their estimates has the variance of the one less the other's (a Hausman test).
// Where the model lacks a shape the wings carry (the skirt of a resonance beside the window, a
// background), the uniform fit moves more: a difference in f_L or Q_L beyond 3 of its u says so
// (on white noise in 0.5 % of traces), where the runs test may not: a neighbour 30 bandwidths
// off moves the uniform fit's Q_L by 5 u and the two fits apart by 3 of the difference's u.
std::optional<TraceWarning> weighting_warning(std::span<const double> hz,
                                              std::span<const Complex> s, const Fitted& fitted,
                                              std::size_t parameters,
                                              const std::optional<Ar1Noise>& noise) {
  if (!fitted.weights.empty()) return std::nullopt;
  const LsqResult& uniform = fitted.fit;
  const std::vector<double> p(uniform.p.begin(),
                              uniform.p.begin() + static_cast<std::ptrdiff_t>(parameters));
  const ComplexModel model = circle_model(hz, fitted.fc, parameters);
  const std::vector<double> weights = circle_weights(hz, fitted.fc * (1 + p[0]), p[1]);
  LsqResult npl;
  try {
    npl = fit_complex_lsq(model, s, weights, p);
  } catch (const LsqError&) {
    return std::nullopt;
  }
  if (!npl.converged) return std::nullopt;
  // Under correlated noise the uniform fit is no longer the efficient one: the difference's
  // variance is the two fits' joint covariance's, not the one's less the other's.
  std::vector<double> joint;
  if (noise) {
    const FitAtMinimum both[] = {{&model, p, {}}, {&model, npl.p, weights}};
    joint = ar1_covariance(both, noise->rho, noise->sigma);
    if (joint.empty()) return std::nullopt;
  }
  double worst = 0;
  const char* which = "";
  for (std::size_t k = 0; k < 2; ++k) {
    const double own = uniform.covariance[k * PARAMETERS + k];
    const std::size_t m = 2 * parameters, other = parameters + k;
    const double more =
        joint.empty() ? npl.covariance[k * parameters + k] - own
                      : joint[k * m + k] + joint[other * m + other] - 2 * joint[k * m + other];
    // Weights all but equal (a window of a fraction of a bandwidth) leave nothing to compare.
    if (!(more > 1e-4 * own)) continue;
    const double z = std::fabs(npl.p[k] - uniform.p[k]) / std::sqrt(more);
    if (z > worst) {
      worst = z;
      which = k == 0 ? "f_L" : "Q_L";
    }
  }
  if (!(worst > 3)) return std::nullopt;
  return TraceWarning{TraceWarning::Kind::RESIDUAL_PATTERN,
                      std::string("the fit moves with its weighting (") + which + " by " +
                          float_text(worst, std::chars_format::general, 3) +
                          " of its u under the report's): the skirt of a resonance beside the "
                          "window, or a shape the model lacks",
                      std::nullopt};
}

}  // namespace

const char* type_name(ResonanceType type) {
  switch (type) {
    case ResonanceType::TRAP: return "trap";
    case ResonanceType::NOTCH: return "notch";
    case ResonanceType::TRANSMISSION: return "transmission";
    case ResonanceType::REFLECTION: return "reflection";
  }
  return "";
}

Complex ResonanceResult::at(double hz) const {
  const double t = 2 * (hz - f_L.value) / f_L.value;
  return polar(1.0, phase_slope * t) * (leakage + diameter / Complex(1, Q_L.value * t));
}

ResonanceResult fit_resonance(const Trace& trace, ResonanceType type,
                              const ResonanceOptions& options) {
  if (type == ResonanceType::TRAP) throw ResonanceFitError("a trap is fitted by fit_trap");
  check_trace(trace, options);
  std::vector<Complex> s = data_of(trace, options);
  // Fitted at unit level, so that no magnitude a file can hold under- or overflows a square.
  const double scale = trace_scale(s);
  for (Complex& z : s) z /= scale;
  ResonanceOptions scaled = options;
  if (scaled.thru_gain) *scaled.thru_gain /= scale;
  std::optional<Circle> plain, turned;
  std::string why;
  try {
    plain = linear_circle(trace.hz, s);
  } catch (const ResonanceFitError& e) {
    why = e.what();
  }
  try {
    turned = turned_circle(trace.hz, s);
  } catch (const ResonanceFitError&) {
    // The plain start's reason is the one to give.
  }
  if (!plain && !turned) throw ResonanceFitError(why);
  const bool always_turning = type != ResonanceType::TRANSMISSION;
  Fitted fitted = weighted_fit(trace.hz, s, plain, turned, always_turning, options.weighting);
  const LsqResult& fit = fitted.fit;
  const double fc = fitted.fc;
  const std::size_t fitted_parameters =
      always_turning || fit.p[6] != 0 ? PARAMETERS : WITHOUT_PHASE;
  ResonanceResult r;
  r.type = type;
  r.f_L.value = fc * (1 + fit.p[0]);
  r.Q_L.value = fit.p[1];
  r.leakage = {fit.p[2], fit.p[3]};
  r.diameter = {fit.p[4], fit.p[5]};
  r.phase_slope = fit.p[6];
  std::vector<Complex> residual(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) residual[i] = s[i] - r.at(trace.hz[i]);
  const std::optional<Correlated> correlated =
      allow_for_correlation(fitted, trace.hz, s, residual, fitted_parameters);
  const std::vector<double>& c = fit.covariance;
  r.f_L.u = fc * std::sqrt(c[0]);
  r.Q_L.u = std::sqrt(c[PARAMETERS + 1]);
  if (!(r.f_L.value > trace.hz.front() && r.f_L.value < trace.hz.back()))
    no_resonance("the fitted resonance lies outside it");
  if (!(abs(r.diameter) > 5 * fit.sigma)) no_resonance("the circle is lost in the noise");
  // A small arc of a circle far wider than the window, turned by the line, fits noise on any
  // level: a resonance must span at least half its bandwidth of the window.
  const double width = r.f_L.value / r.Q_L.value;
  if (!(trace.hz.back() - trace.hz.front() >= width / 2))
    no_resonance("what was fitted is wider than the window");
  if (points_within(trace.hz, r.f_L.value, r.f_L.value / r.Q_L.value) < 2)
    no_resonance("what was fitted is narrower than the sweep's step");
  if (!std::isfinite(r.f_L.u) || !std::isfinite(r.Q_L.u))
    throw ResonanceFitError("the resonance fit does not converge");
  r.covariance = {c[0] * fc * fc, c[1] * fc, 0, c[1] * fc, c[PARAMETERS + 1], 0, 0, 0, 0};
  r.rms_residual = scale * std::sqrt(fit.rss / double(s.size()));
  r.sigma = scale * fit.sigma * std::numbers::sqrt2;
  r.iterations = fit.iterations;
  r.points_in_band = points_within(trace.hz, r.f_L.value, r.f_L.value / r.Q_L.value);
  add_unloaded(r, fit, type, scaled, fc);
  if (r.Q0 && !std::isfinite(r.Q0->u))
    throw ResonanceFitError("the resonance fit does not converge");
  if (correlated) {
    ResonanceResult::Correlation& grown = r.correlation.emplace();
    grown.rho = correlated->serial.rho;
    grown.runs_z = correlated->serial.runs_z;
    const std::vector<double>& white = correlated->white;
    grown.f_L_growth = std::sqrt(c[0] / white[0]);
    grown.Q_L_growth = std::sqrt(c[PARAMETERS + 1] / white[PARAMETERS + 1]);
    if (r.Q0) {
      LsqResult independent = fit;
      independent.covariance = white;
      ResonanceResult white_u;
      white_u.covariance.assign(9, 0.0);
      add_unloaded(white_u, independent, type, scaled, fc);
      if (white_u.Q0) grown.Q0_growth = r.Q0->u / white_u.Q0->u;
    }
    r.notes.push_back(correlation_note(grown, r.Q0.has_value()));
  }
  r.leakage *= scale;
  r.diameter *= scale;
  add_warnings(r, trace, residual, options);
  const bool patterned = std::any_of(r.warnings.begin(), r.warnings.end(), [](const auto& w) {
    return w.kind == TraceWarning::Kind::RESIDUAL_PATTERN;
  });
  if (!patterned) {
    const std::optional<Ar1Noise> noise =
        correlated ? std::optional<Ar1Noise>(correlated->noise) : std::nullopt;
    if (auto w = weighting_warning(trace.hz, s, fitted, fitted_parameters, noise))
      r.warnings.push_back(*w);
  }
  // A circle that leaves residuals in long runs and is not far above them is a shape forced onto
  // data that have none (a step, a slope): refused, not reported with a warning.
  for (const TraceWarning& w : r.warnings)
    if (w.kind == TraceWarning::Kind::RESIDUAL_PATTERN && abs(r.diameter) < 20 * r.sigma)
      no_resonance("the data do not have a resonance's shape");
  return r;
}

ResonanceType detect_type(const Trace& trace, bool is_s11) {
  if (is_s11) return ResonanceType::REFLECTION;
  check_trace(trace, {});
  // A dip brings the lowest point far below the ends, a peak the highest far above them. The
  // point farthest from the chord would not do: a deep, broad trap's S21 is nearly a straight line
  // through the window, so its farthest point is wherever the noise puts it.
  double lowest = abs(trace.s.front()), highest = lowest;
  for (const Complex& z : trace.s) {
    lowest = std::min(lowest, abs(z));
    highest = std::max(highest, abs(z));
  }
  const double ends = (abs(trace.s.front()) + abs(trace.s.back())) / 2;
  if (lowest == highest) no_resonance("the trace is flat");
  return ends >= highest * (lowest / ends) ? ResonanceType::TRAP : ResonanceType::TRANSMISSION;
}

}  // namespace keplo
