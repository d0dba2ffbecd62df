#include "fit/scalar_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "coil/trap.h"
#include "fit/trace_checks.h"
#include "numeric/exact_math.h"

namespace keplo {

namespace {

// dB per neper of power: 10 log10(x) = DB_PER_LN ln(x).
constexpr double DB_PER_LN = 10 / std::numbers::ln10;

// A real model fitted by the complex least squares with every imaginary part 0.
using RealModel =
    std::function<void(std::span<const double> p, std::span<double> value, std::span<double> jac)>;

struct RealFit {
  std::vector<double> p;
  std::vector<double> covariance;  // scaled by the residual: rss / (N - n)
  double rss = 0;
  int iterations = 0;
};

std::optional<RealFit> fit_real(const RealModel& model, std::size_t points,
                                std::span<const double> data, std::vector<double> start,
                                std::function<bool(std::span<const double>)> admissible) {
  const std::size_t n = start.size();
  if (points <= n + 1) return std::nullopt;
  ComplexModel complex;
  complex.parameters = n;
  complex.points = points;
  complex.admissible = std::move(admissible);
  // The real model fills every point at once; the fit asks for a block of them at a time (a
  // scalar sweep is a few thousand points, so the whole model per block costs little).
  complex.evaluate = [&model, n, points](std::span<const double> p, std::size_t first,
                                         std::span<Complex> value, std::span<Complex> jacobian) {
    std::vector<double> v(points), j(jacobian.empty() ? 0 : points * n);
    model(p, v, j);
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = v[first + i];
    for (std::size_t k = 0; k < jacobian.size(); ++k) jacobian[k] = j[first * n + k];
  };
  std::vector<Complex> y(data.begin(), data.end());
  LsqResult fit;
  try {
    fit = fit_complex_lsq(complex, y, {}, std::move(start));
  } catch (const LsqError&) {
    return std::nullopt;
  }
  if (!fit.converged) return std::nullopt;
  // The library's covariance takes the noise from 2N - n real residuals, half of them the
  // imaginary zeros: the real data's noise is rss / (N - n).
  const double scale = double(2 * points - n) / double(points - n);
  RealFit r{fit.p, fit.covariance, fit.rss, fit.iterations};
  for (double& c : r.covariance) c *= scale;
  for (std::size_t k = 0; k < n; ++k)
    if (!(r.covariance[k * n + k] >= 0) || !std::isfinite(r.covariance[k * n + k]))
      return std::nullopt;
  return r;
}

// The frequencies where the linear power, from the extreme at `centre`, first crosses `level`
// on each side (interpolated), or the extreme's own frequency where it never does.
std::pair<double, double> crossings(const ScalarTrace& trace, std::size_t centre, double level,
                                    bool dip) {
  const auto power = [&](std::size_t i) { return exact_pow(10.0, trace.dB[i] / 10); };
  const auto beyond = [&](std::size_t i) { return dip ? power(i) > level : power(i) < level; };
  const auto between = [&](std::size_t inside, std::size_t outside) {
    const double a = power(inside), b = power(outside);
    const double x = b != a ? (level - a) / (b - a) : 0.5;
    return trace.hz[inside] + x * (trace.hz[outside] - trace.hz[inside]);
  };
  double low = trace.hz[centre], high = trace.hz[centre];
  for (std::size_t i = centre; i > 0; --i)
    if (beyond(i - 1)) {
      low = between(i, i - 1);
      break;
    }
  for (std::size_t i = centre; i + 1 < trace.hz.size(); ++i)
    if (beyond(i + 1)) {
      high = between(i, i + 1);
      break;
    }
  return {low, high};
}

// The level the ends show: the mean of the dB values of the tenth of points at each end.
double ends_dB(const ScalarTrace& trace) {
  const std::size_t n = trace.dB.size(), k = std::max<std::size_t>(1, n / 10);
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) sum += trace.dB[i] + trace.dB[n - 1 - i];
  return sum / double(2 * k);
}

void check(const ScalarTrace& trace) {
  Trace shape;
  shape.hz = trace.hz;
  shape.s.resize(trace.dB.size());
  for (std::size_t i = 0; i < trace.dB.size(); ++i) shape.s[i] = trace.dB[i];
  if (trace.dB.size() != trace.hz.size())
    throw ResonanceFitError("the trace has frequencies and values apart");
  check_trace(shape, {});
}

double t_of(double hz, double f0) { return hz / f0 - f0 / hz; }

// The trap's |S21| in dB and its derivatives on p = (f0 = fc (1 + p0), Q0, r, G).
void trap_dB(std::span<const double> hz, double fc, std::span<const double> p,
             std::span<double> value, std::span<double> jac) {
  const double f0 = fc * (1 + p[0]), Q0 = p[1], r = p[2], G = p[3];
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const double t = t_of(hz[i], f0), x = Q0 * t;
    const double u = 1 + x * x, v = (1 + r) * (1 + r) + x * x;
    value[i] = G + DB_PER_LN * (exact_log(u) - exact_log(v));
    if (jac.empty()) continue;
    const double dx = DB_PER_LN * (2 * x / u - 2 * x / v);
    const double dt_df0 = -(hz[i] / f0 + f0 / hz[i]) / f0;
    double* row = &jac[i * 4];
    row[0] = dx * Q0 * dt_df0 * fc;
    row[1] = dx * t;
    row[2] = -DB_PER_LN * 2 * (1 + r) / v;
    row[3] = 1;
  }
}

// The general resonance's |S21| in dB on p = (f_L = fc (1 + p0), Q_L, G = 20 log10 |D|,
// Re rho, Im rho).
void circle_dB(std::span<const double> hz, double fc, std::span<const double> p,
               std::span<double> value, std::span<double> jac) {
  const double f_L = fc * (1 + p[0]), Q = p[1], G = p[2];
  const Complex rho(p[3], p[4]), j(0, 1);
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const double t = 2 * (hz[i] / f_L - 1), x = Q * t;
    const Complex inverse = Complex(1, -x) / (1 + x * x);
    const Complex w = rho + inverse;
    const double w2 = norm(w);
    value[i] = G + DB_PER_LN * exact_log(w2);
    if (jac.empty()) continue;
    const double dx = DB_PER_LN * 2 * (conj(w) * (-j * inverse * inverse)).real() / w2;
    double* row = &jac[i * 5];
    row[0] = dx * Q * (-2 * hz[i] / (f_L * f_L)) * fc;
    row[1] = dx * t;
    row[2] = 1;
    row[3] = DB_PER_LN * 2 * w.real() / w2;
    row[4] = DB_PER_LN * 2 * w.imag() / w2;
  }
}

// The best of the fits from each start: the smallest sum of squares.
std::optional<RealFit> best_of(const RealModel& model, const ScalarTrace& trace,
                               const std::vector<std::vector<double>>& starts,
                               const std::function<bool(std::span<const double>)>& admissible) {
  std::optional<RealFit> best;
  for (const std::vector<double>& start : starts) {
    std::optional<RealFit> fit = fit_real(model, trace.hz.size(), trace.dB, start, admissible);
    if (fit && (!best || fit->rss < best->rss)) best = std::move(fit);
  }
  return best;
}

std::vector<double> inverse(std::vector<double> info, std::size_t n) {
  if (!invert_symmetric(info, n)) return std::vector<double>(n * n, INFINITY);
  return info;
}

// |S|^2 = |c|^2 + R^2 + 2 R |c| cos(theta - arg c), c the circle's centre and R its radius:
// magnitude alone cannot tell R from |c|. The other reading (R and |c| swapped, every angle
// kept) fits the data exactly as well; where it gives another admissible Q0, Q0 is the mean of
// the two with half their difference in its u, and a warning says so.
void add_mirror(ResonanceResult& r, double D, Complex rho, bool dip,
                std::optional<double> thru_gain) {
  const Complex half(0.5, 0);      // D/2 over |D|: the model's diameter is |D| itself
  const Complex c = (rho + half);  // over |D|
  const double R = 0.5, centre = abs(c);
  if (!(centre > 0)) return;
  // Swapped, over the old |D|: the radius |c|, the centre R along c's direction.
  const Complex c2 = R * c / centre, diameter2 = 2 * centre * half / 0.5;
  const Complex leakage2 = c2 - diameter2 / 2.0;
  const double D2 = abs(diameter2) * D;
  const double d2 = dip ? abs(diameter2) / abs(leakage2) : thru_gain ? D2 / *thru_gain : 0;
  if (!(d2 > 0 && d2 < 1)) return;
  const double Q0_2 = r.Q_L.value / (1 - d2);
  const double difference = Q0_2 - r.Q0->value;
  if (!(std::fabs(difference) > 1e-6 * r.Q0->value)) return;
  r.Q0 = Estimate{r.Q0->value + difference / 2,
                  std::sqrt(r.Q0->u * r.Q0->u + difference * difference / 4)};
  const double beta = r.Q0->value / r.Q_L.value - 1;
  r.coupling = Estimate{beta, r.Q0->u / r.Q_L.value};
  r.covariance[8] = r.Q0->u * r.Q0->u;
  r.warnings.push_back(
      {TraceWarning::Kind::NARROW_WINDOW,
       "|S21| alone cannot tell the circle's radius from its centre's distance: the two readings "
       "give Q0 " +
           std::to_string(std::lround(Q0_2 - difference)) + " and " +
           std::to_string(std::lround(Q0_2)) + "; Q0 is their mean, half the difference in its u",
       std::nullopt});
}

}  // namespace

double scalar_trap_dB(double hz, double f0, double Q0, double r, double gain_dB) {
  const double p[] = {0, Q0, r, gain_dB};
  double value = 0;
  trap_dB(std::span<const double>(&hz, 1), f0, p, std::span<double>(&value, 1), {});
  return value;
}

TrapResult fit_scalar_trap(const ScalarTrace& trace, std::optional<double> C) {
  check(trace);
  const std::size_t deepest =
      std::size_t(std::min_element(trace.dB.begin(), trace.dB.end()) - trace.dB.begin());
  const double G = ends_dB(trace), depth = G - trace.dB[deepest];
  if (!(depth > 0)) throw ResonanceFitError("no notch in the window: the trace has no dip");
  const double fc = trace.hz[deepest];
  const double r = exact_pow(10.0, depth / 20) - 1;
  // At x = Q0 t = 1 + r the power is midway between the ends' and the notch's.
  const double level = exact_pow(10.0, G / 10) * (1 + 1 / ((1 + r) * (1 + r))) / 2;
  const auto [low, high] = crossings(trace, deepest, level, true);
  const double t_half = (t_of(high, fc) - t_of(low, fc)) / 2;
  const double Q0 = t_half > 0 ? (1 + r) / t_half : 1;
  const RealModel model = [&](std::span<const double> p, std::span<double> v,
                              std::span<double> jac) { trap_dB(trace.hz, fc, p, v, jac); };
  std::vector<std::vector<double>> starts;
  for (double k : {1.0, 0.5, 2.0}) starts.push_back({0, Q0 * k, r, G});
  const std::optional<RealFit> fit = best_of(model, trace, starts, [](std::span<const double> p) {
    return p[1] > 0 && p[2] > 0 && p[0] > -0.5;
  });
  if (!fit) throw ResonanceFitError("the trap fit of |S21| does not converge");
  // The five parameters of the complex trap, the gain real: g = 10^(G / 20).
  const double g = exact_pow(10.0, fit->p[3] / 20), dg = g * std::numbers::ln10 / 20;
  const double p5[] = {fit->p[0], fit->p[1], fit->p[2], g, 0};
  std::vector<double> c5(25, 0.0);
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = 0; b < 4; ++b)
      c5[a * 5 + b] = fit->covariance[a * 4 + b] * (a == 3 ? dg : 1) * (b == 3 ? dg : 1);
  TrapResult result = trap_result_of(p5, c5, fc, trace.reference_ohm, C);
  const std::size_t n = trace.hz.size();
  result.rms_residual = std::sqrt(fit->rss / double(n));
  result.sigma = std::sqrt(fit->rss / double(n - 4));
  result.iterations = fit->iterations;
  result.points_in_band =
      points_within(trace.hz, result.f0.value, result.f0.value / result.Q0.value);
  result.delay_tolerance = INFINITY;  // a line's delay leaves |S21| as it is
  if (!(result.f0.value > trace.hz.front() && result.f0.value < trace.hz.back()))
    throw ResonanceFitError("no notch in the window: the fitted resonance lies outside it");
  if (!(result.Rp.value > 5 * result.Rp.u))
    throw ResonanceFitError("no notch in the window: the dip is lost in the noise");
  if (result.points_in_band < 2)
    throw ResonanceFitError("no notch in the window: what was fitted is narrower than the step");
  if (auto w = few_points_warning(trace.hz, result.f0.value, result.Q0.value))
    result.warnings.push_back(*w);
  if (result.A.value > 70)
    result.warnings.push_back({TraceWarning::Kind::DEEP_NOTCH,
                               "the notch is deeper than 70 dB, more than most scalar detectors "
                               "can see: the depth is not to be trusted",
                               std::nullopt});
  return result;
}

ResonanceResult fit_scalar_resonance(const ScalarTrace& trace, ResonanceType type,
                                     std::optional<double> thru_gain) {
  if (type != ResonanceType::NOTCH && type != ResonanceType::TRANSMISSION)
    throw ResonanceFitError("a scalar sweep is fitted as a trap, a notch or a transmission");
  check(trace);
  const bool dip = type == ResonanceType::NOTCH;
  const auto extreme = dip ? std::min_element(trace.dB.begin(), trace.dB.end())
                           : std::max_element(trace.dB.begin(), trace.dB.end());
  const std::size_t centre = std::size_t(extreme - trace.dB.begin());
  const double ends = ends_dB(trace), height = trace.dB[centre] - ends;
  if (dip ? !(height < 0) : !(height > 0))
    throw ResonanceFitError(dip ? "no resonance in the window: the trace has no dip"
                                : "no resonance in the window: the trace has no peak");
  const double fc = trace.hz[centre];
  // A dip of depth A: rho = -1 / (1 - 10^(-A/20)), the ends |D| |rho|; a peak: rho = 0.
  const double rho = dip ? -1 / (1 - exact_pow(10.0, height / 20)) : 0;
  const double G = dip ? ends - 20 * exact_log10(std::fabs(rho)) : trace.dB[centre];
  // The power midway between the ends' and the extreme's is at x = +-1 (rho real).
  const double level = (exact_pow(10.0, ends / 10) + exact_pow(10.0, trace.dB[centre] / 10)) / 2;
  const auto [low, high] = crossings(trace, centre, level, dip);
  const double Q = high > low ? fc / (high - low) : 1;
  const RealModel model = [&](std::span<const double> p, std::span<double> v,
                              std::span<double> jac) { circle_dB(trace.hz, fc, p, v, jac); };
  std::vector<std::vector<double>> starts;
  // A peak's leakage is small and of any phase: starts around the circle's diameter.
  for (double k : {1.0, 0.5, 2.0})
    for (double phase : {0.0, 0.3, -0.3, 1.57, -1.57, 3.14}) {
      const Complex r = dip ? polar(std::fabs(rho), std::numbers::pi + phase) : polar(0.05, phase);
      if (dip && std::fabs(phase) > 1) continue;
      starts.push_back({0, Q * k, G, r.real(), r.imag()});
    }
  const std::optional<RealFit> fit = best_of(
      model, trace, starts, [](std::span<const double> p) { return p[1] > 0 && p[0] > -0.5; });
  if (!fit) throw ResonanceFitError("the resonance fit of |S21| does not converge");
  const std::vector<double>& c = fit->covariance;
  ResonanceResult r;
  r.type = type;
  r.f_L = {fc * (1 + fit->p[0]), fc * std::sqrt(c[0])};
  r.Q_L = {fit->p[1], std::sqrt(c[5 + 1])};
  const double D = exact_pow(10.0, fit->p[2] / 20);
  const Complex leak(fit->p[3], fit->p[4]);
  // The model's circle: |D| |rho + 1 / (1 + j x)|, so at() gives |S21| with a phase of its own.
  r.diameter = D;
  r.leakage = leak * D;
  r.covariance = {c[0] * fc * fc, c[1] * fc, 0, c[1] * fc, c[6], 0, 0, 0, 0};
  // Q0 = Q_L / (1 - d): a notch's d = 1 / |rho|, a peak's d = |D| / the thru's gain.
  std::optional<double> d;
  std::vector<double> dd(5, 0.0);
  if (dip) {
    const double m = abs(leak);
    d = 1 / m;
    dd[3] = -leak.real() / (m * m * m);
    dd[4] = -leak.imag() / (m * m * m);
  } else if (thru_gain) {
    d = D / *thru_gain;
    dd[2] = *d * std::numbers::ln10 / 20;
  } else {
    r.q0_missing = "Q0 of a transmission resonance needs the thru's gain (--thru-gain)";
  }
  if (d && *d < 1 && *d > 0) {
    const double Q_L = fit->p[1], Q0 = Q_L / (1 - *d);
    std::vector<double> g(5, 0.0);
    for (std::size_t k = 0; k < 5; ++k) g[k] = Q_L / ((1 - *d) * (1 - *d)) * dd[k];
    g[1] += 1 / (1 - *d);
    double var = 0, cov_f = 0, cov_q = 0;
    for (std::size_t a = 0; a < 5; ++a) {
      for (std::size_t b = 0; b < 5; ++b) var += g[a] * c[a * 5 + b] * g[b];
      cov_f += c[a] * g[a] * fc;
      cov_q += c[5 + a] * g[a];
    }
    r.Q0 = Estimate{Q0, std::sqrt(var)};
    const double beta = *d / (1 - *d);
    r.coupling = Estimate{beta, std::sqrt(var) / Q_L};  // beta = Q0 / Q_L - 1, Q_L's u aside
    r.covariance[2] = r.covariance[6] = cov_f;
    r.covariance[5] = r.covariance[7] = cov_q;
    r.covariance[8] = var;
  } else if (d) {
    r.q0_missing = "the circle is larger than the gain allows: Q0 is undefined";
  }
  if (r.Q0) add_mirror(r, D, leak, dip, thru_gain);
  const std::size_t n = trace.hz.size();
  r.rms_residual = std::sqrt(fit->rss / double(n));
  r.sigma = std::sqrt(fit->rss / double(n - 5));
  r.iterations = fit->iterations;
  r.points_in_band = points_within(trace.hz, r.f_L.value, r.f_L.value / r.Q_L.value);
  if (!(r.f_L.value > trace.hz.front() && r.f_L.value < trace.hz.back()))
    throw ResonanceFitError("no resonance in the window: the fitted resonance lies outside it");
  if (r.points_in_band < 2)
    throw ResonanceFitError(
        "no resonance in the window: what was fitted is narrower than the "
        "sweep's step");
  if (auto w = few_points_warning(trace.hz, r.f_L.value, r.Q_L.value)) r.warnings.push_back(*w);
  return r;
}

PhaseCost scalar_trap_phase_cost(const ScalarTrace& trace, const TrapResult& r) {
  // Noise of 1 dB in magnitude is a relative 1 / DB20 in |S|; the same in phase (radians) makes
  // each real component's standard deviation |S| / DB20, and the information
  // sum Re(d_a conj(d_b)) / sd^2.
  const double DB20 = 20 / std::numbers::ln10;
  const double f0 = r.f0.value, Q0 = r.Q0.value, x_r = r.Rp.value / (2 * r.reference_ohm);
  const std::size_t n = trace.hz.size();
  std::vector<double> scalar(16, 0.0), complex(25, 0.0), value(n), jac(n * 4);
  const double p[] = {0, Q0, x_r, 0};
  trap_dB(trace.hz, f0, p, value, jac);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t b = 0; b < 4; ++b) scalar[a * 4 + b] += jac[i * 4 + a] * jac[i * 4 + b];
  // The complex trap g (1 + j x) / (1 + r + j x), g = 1 with its phase free; its derivatives
  // over the noise's standard deviation at each point, |S| / DB20.
  for (std::size_t i = 0; i < n; ++i) {
    const double t = t_of(trace.hz[i], f0), dt = -(trace.hz[i] / f0 + f0 / trace.hz[i]) / f0;
    const Complex j(0, 1), num(1, Q0 * t), den(1 + x_r, Q0 * t), h = num / den;
    const double sd = abs(h) / DB20;
    const Complex d[5] = {j * Q0 * x_r / (den * den) * dt * f0, j * t * x_r / (den * den),
                          -num / (den * den), h, j * h};
    for (std::size_t a = 0; a < 5; ++a)
      for (std::size_t b = 0; b < 5; ++b)
        complex[a * 5 + b] += (d[a] * conj(d[b])).real() / (sd * sd);
  }
  const std::vector<double> cs = inverse(scalar, 4), cc = inverse(complex, 5);
  const auto ratio = [&](std::size_t k) { return std::sqrt(cs[k * 4 + k] / cc[k * 5 + k]); };
  return {ratio(0), ratio(1), ratio(2)};
}

PhaseCost scalar_resonance_phase_cost(const ScalarTrace& trace, const ResonanceResult& r) {
  const double DB20 = 20 / std::numbers::ln10;
  const double f_L = r.f_L.value, Q = r.Q_L.value, D = abs(r.diameter);
  const Complex rho = r.leakage / D;
  const std::size_t n = trace.hz.size();
  std::vector<double> scalar(25, 0.0), complex(36, 0.0), value(n), jac(n * 5);
  const double p[] = {0, Q, 20 * exact_log10(D), rho.real(), rho.imag()};
  circle_dB(trace.hz, f_L, p, value, jac);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t a = 0; a < 5; ++a)
      for (std::size_t b = 0; b < 5; ++b) scalar[a * 5 + b] += jac[i * 5 + a] * jac[i * 5 + b];
  // The complex circle S_D + D / (1 + j x): f_L, Q_L, S_D and D complex (6 parameters).
  const Complex Dc = r.diameter;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2 * (trace.hz[i] / f_L - 1), x = Q * t;
    const Complex j(0, 1), inv = 1.0 / Complex(1, x), s = r.leakage + Dc * inv;
    const double sd = abs(s) / DB20;
    const Complex slope = -Dc * inv * inv * j;
    const Complex d[6] = {slope * Q * (-2 * trace.hz[i] / f_L), slope * t, 1, j, inv, j * inv};
    for (std::size_t a = 0; a < 6; ++a)
      for (std::size_t b = 0; b < 6; ++b)
        complex[a * 6 + b] += (d[a] * conj(d[b])).real() / (sd * sd);
  }
  const std::vector<double> cs = inverse(scalar, 5), cc = inverse(complex, 6);
  const auto ratio = [&](std::size_t k) { return std::sqrt(cs[k * 5 + k] / cc[k * 6 + k]); };
  // f_L and Q_L, and Q_L again in the third place: a general fit has no Rp.
  return {ratio(0), ratio(1), ratio(1)};
}

}  // namespace keplo
