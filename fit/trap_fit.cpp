#include "fit/trap_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "coil/trap.h"
#include "fit/trace_checks.h"
#include "numeric/float_text.h"
#include "numeric/grid.h"

namespace keplo {

namespace {

// The fit's parameters: f0 = fc (1 + p[0]), Q0, r = Rp / (2 Z0), Re g, Im g.
constexpr std::size_t PARAMETERS = 5;
// u(Rp) may grow this much through the gain before the window is too narrow.
constexpr double INFLATION_LIMIT = 3;
// A line this long (5 cm of cable) is left by a careful calibration; one that moves Rp by its u
// is worth a warning.
constexpr double DELAY_WARNING = 0.25e-9;

struct Start {
  double f0 = 0, Q0 = 0, r = 0;
  Complex gain;
};

[[noreturn]] void no_notch(const std::string& why) {
  throw ResonanceFitError("no notch in the window: " + why);
}

double t_of(double hz, double f0) { return hz / f0 - f0 / hz; }

// The trap's S21 = g (1 + j Q0 t) / (1 + r + j Q0 t) is fractional-linear in the exact t, so a
// linear fit gives it for a known f0; a wrong f0 shows as a zero off the imaginary axis
// (t_z = j / Q0 at the true f0), and f0 moves to where t equals the zero's real part. The zero
// lies in the notch, among the data; the pole, j (1 + r) / Q0, lies far outside them.
Start linear_start(std::span<const double> hz, std::span<const Complex> s) {
  std::size_t deepest = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (abs(s[i]) < abs(s[deepest])) deepest = i;
  double f0 = hz[deepest];
  std::vector<double> t(hz.size());
  FractionalLinear fit;
  for (int round = 0; round < 40; ++round) {
    for (std::size_t i = 0; i < hz.size(); ++i) t[i] = t_of(hz[i], f0);
    try {
      fit = fit_fractional_linear(t, s);
    } catch (const LsqError&) {
      no_notch("the trace is flat");
    }
    const Complex zero = -fit.b / fit.a;
    if (!std::isfinite(zero.real()) || !(zero.imag() > 0)) no_notch("no resonance in the data");
    const double x = zero.real();
    const double moved = f0 * (x + std::sqrt(x * x + 4)) / 2;
    if (!(moved > hz.front() && moved < hz.back())) no_notch("the resonance lies outside it");
    const bool settled = std::fabs(moved - f0) < 1e-13 * f0;
    f0 = moved;
    if (settled) break;
  }
  Start start;
  start.f0 = f0;
  start.gain = fit.a / fit.c;
  start.r = (start.gain / fit.b).real() - 1;
  start.Q0 = 1 / (-fit.b / fit.a).imag();
  if (!(start.r > 0) || !(start.Q0 > 0)) no_notch("the data show a peak, not a notch");
  return start;
}

// The model's S21 and its derivatives on `hz` at parameters p.
void trap_values(std::span<const double> hz, double fc, std::span<const double> p,
                 std::span<Complex> value, std::span<Complex> jacobian) {
  const double f0 = fc * (1 + p[0]), Q0 = p[1], r = p[2];
  const Complex g(p[3], p[4]), j(0, 1);
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const double t = t_of(hz[i], f0);
    const Complex numerator(1, Q0 * t), denominator(1 + r, Q0 * t);
    // Divisions written out: the library's complex division is the slow part.
    const Complex inverse = conj(denominator) / norm(denominator);
    const Complex h = numerator * inverse;
    value[i] = g * h;
    if (jacobian.empty()) continue;
    const Complex inverse2 = inverse * inverse;
    const double dt_df0 = -(hz[i] / f0 + f0 / hz[i]) / f0;
    Complex* row = &jacobian[i * PARAMETERS];
    row[0] = g * j * Q0 * r * inverse2 * dt_df0 * fc;
    row[1] = g * j * t * r * inverse2;
    row[2] = -g * numerator * inverse2;
    row[3] = h;
    row[4] = j * h;
  }
}

ComplexModel trap_model(std::span<const double> hz, double fc) {
  ComplexModel model;
  model.parameters = PARAMETERS;
  model.points = hz.size();
  model.evaluate = [hz, fc](std::span<const double> p, std::size_t first, std::span<Complex> value,
                            std::span<Complex> jacobian) {
    trap_values(hz.subspan(first, value.size()), fc, p, value, jacobian);
  };
  model.admissible = [](std::span<const double> p) { return p[1] > 0 && p[2] > 0 && p[0] > -0.5; };
  return model;
}

// The model's values and Jacobian on `hz` a block of points at a time, in order: a sweep of
// millions of points never holds its whole Jacobian, and the sums are those of one pass.
template <typename Visit>
void for_each_point(std::span<const double> hz, double fc, std::span<const double> p, Visit visit) {
  constexpr std::size_t BLOCK = 1024;
  const std::size_t size = std::min(hz.size(), BLOCK);
  std::vector<Complex> value(size), jacobian(size * PARAMETERS);
  for (std::size_t first = 0; first < hz.size(); first += BLOCK) {
    const std::size_t count = std::min(BLOCK, hz.size() - first);
    trap_values(hz.subspan(first, count), fc, p, std::span<Complex>(value.data(), count),
                std::span<Complex>(jacobian.data(), count * PARAMETERS));
    for (std::size_t b = 0; b < count; ++b) visit(first + b, value[b], &jacobian[b * PARAMETERS]);
  }
}

// J^T J of the model on `hz` (unscaled): the Fisher information for unit noise.
std::vector<double> information(std::span<const double> hz, double fc, std::span<const double> p) {
  std::vector<double> info(PARAMETERS * PARAMETERS, 0.0);
  for_each_point(hz, fc, p, [&](std::size_t, Complex, const Complex* row) {
    for (std::size_t a = 0; a < PARAMETERS; ++a)
      for (std::size_t b = 0; b < PARAMETERS; ++b) {
        const Complex x = row[a], y = row[b];
        info[a * PARAMETERS + b] += x.real() * y.real() + x.imag() * y.imag();
      }
  });
  return info;
}

// The delay d that moves r by u_r when the data carry exp(-j 2 pi (f - fc) d) and the model does
// not: the fit's linear response, (J^T J)^-1 J^T dS/dd, in its r.
double delay_tolerance(std::span<const double> hz, double fc, std::span<const double> p,
                       double u_r) {
  std::vector<double> info(PARAMETERS * PARAMETERS, 0.0), response(PARAMETERS, 0.0);
  for_each_point(hz, fc, p, [&](std::size_t i, Complex value, const Complex* row) {
    const Complex turn = Complex(0, -2 * DOUBLE_PI * (hz[i] - fc)) * value;
    for (std::size_t a = 0; a < PARAMETERS; ++a) {
      const Complex x = row[a];
      response[a] += x.real() * turn.real() + x.imag() * turn.imag();
      for (std::size_t b = 0; b < PARAMETERS; ++b) {
        const Complex y = row[b];
        info[a * PARAMETERS + b] += x.real() * y.real() + x.imag() * y.imag();
      }
    }
  });
  if (!solve_symmetric(info, response, PARAMETERS) || response[2] == 0) return INFINITY;
  return u_r / std::fabs(response[2]);
}

// u(r) with the gain free over u(r) with the gain known, from the information matrix.
double inflation(const std::vector<double>& info) {
  std::vector<double> full = info;
  if (!invert_symmetric(full, PARAMETERS)) return INFINITY;
  constexpr std::size_t K = 3;  // f0, Q0, r
  std::vector<double> known(K * K);
  for (std::size_t a = 0; a < K; ++a)
    for (std::size_t b = 0; b < K; ++b) known[a * K + b] = info[a * PARAMETERS + b];
  if (!invert_symmetric(known, K)) return INFINITY;
  return std::sqrt(full[2 * PARAMETERS + 2] / known[2 * K + 2]);
}

// The span, centred on f0 with as many points, at which the gain stops hiding Rp; 0 when no span
// that keeps the frequencies positive does.
double needed_span(std::size_t points, double f0, double fc, std::span<const double> p,
                   double span) {
  const auto inflation_at = [&](double width) {
    const std::vector<double> hz = linear_grid(f0 - width / 2, f0 + width / 2, points);
    return inflation(information(hz, fc, p));
  };
  double low = span, high = span;
  do {
    low = high;
    high *= 1.5;
    if (high >= 1.9 * f0) return 0;
  } while (inflation_at(high) > INFLATION_LIMIT);
  for (int step = 0; step < 20; ++step) {
    const double middle = (low + high) / 2;
    (inflation_at(middle) > INFLATION_LIMIT ? low : high) = middle;
  }
  return high;
}

// The reported values as functions of the parameters: each value and its gradient.
struct Derived {
  double value[TRAP_COVARIANCE];
  double gradient[TRAP_COVARIANCE][PARAMETERS];
};

Derived derive(std::span<const double> p, double fc, double Z0) {
  const double f0 = fc * (1 + p[0]), Q0 = p[1], r = p[2];
  const double Rp = 2 * Z0 * r, X = Rp / Q0, w0 = 2 * DOUBLE_PI * f0;
  Derived d{};
  const auto set = [&](std::size_t k, double value, std::initializer_list<double> g) {
    d.value[k] = value;
    std::size_t i = 0;
    for (double x : g) d.gradient[k][i++] = x;
  };
  set(COV_F0, f0, {fc, 0, 0, 0, 0});
  set(COV_A, depth_from_rp(Rp, 2 * Z0), {0, 0, 20 / (std::numbers::ln10 * (1 + r)), 0, 0});
  set(COV_RP, Rp, {0, 0, 2 * Z0, 0, 0});
  set(COV_Q0, Q0, {0, 1, 0, 0, 0});
  set(COV_QL, Q0 / (1 + r), {0, 1 / (1 + r), -Q0 / ((1 + r) * (1 + r)), 0, 0});
  set(COV_X, X, {0, -X / Q0, 2 * Z0 / Q0, 0, 0});
  set(COV_RS, X / Q0, {0, -2 * X / (Q0 * Q0), 2 * Z0 / (Q0 * Q0), 0, 0});
  const double L = X / w0, C = 1 / (w0 * X);
  // d ln L = d ln X - d ln f0, d ln C = -d ln X - d ln f0.
  set(COV_L, L, {-L * fc / f0, L * (-1 / Q0), L / r, 0, 0});
  set(COV_C_TOTAL, C, {-C * fc / f0, C / Q0, -C / r, 0, 0});
  return d;
}

std::vector<double> propagate(const Derived& d, const std::vector<double>& c) {
  std::vector<double> out(TRAP_COVARIANCE * TRAP_COVARIANCE, 0.0);
  for (std::size_t a = 0; a < TRAP_COVARIANCE; ++a)
    for (std::size_t b = 0; b < TRAP_COVARIANCE; ++b)
      for (std::size_t i = 0; i < PARAMETERS; ++i)
        for (std::size_t k = 0; k < PARAMETERS; ++k)
          out[a * TRAP_COVARIANCE + b] +=
              d.gradient[a][i] * c[i * PARAMETERS + k] * d.gradient[b][k];
  return out;
}

Estimate estimate(const Derived& d, const std::vector<double>& c, std::size_t k) {
  return {d.value[k], std::sqrt(c[k * TRAP_COVARIANCE + k])};
}

void fill_values(TrapResult& r, const LsqResult& fit, double fc, const TrapOptions& options) {
  const Derived d = derive(fit.p, fc, r.reference_ohm);
  r.covariance = propagate(d, fit.covariance);
  const std::vector<double>& c = r.covariance;
  r.f0 = estimate(d, c, COV_F0);
  r.A = estimate(d, c, COV_A);
  r.Rp = estimate(d, c, COV_RP);
  r.Q0 = estimate(d, c, COV_Q0);
  r.Q_L = estimate(d, c, COV_QL);
  r.X = estimate(d, c, COV_X);
  r.Rs = estimate(d, c, COV_RS);
  r.L = estimate(d, c, COV_L);
  r.C_total = estimate(d, c, COV_C_TOTAL);
  if (options.C) r.Co = Estimate{r.C_total.value - *options.C, r.C_total.u};
  r.gain = {fit.p[3], fit.p[4]};
}

void add_warnings(TrapResult& r, const Trace& trace, const LsqResult& fit, double fc,
                  const TrapOptions& options) {
  std::vector<Complex> residual(trace.s.size());
  const std::vector<Complex> s = data_of(trace, {std::nullopt, options.isolation});
  for (std::size_t i = 0; i < s.size(); ++i) residual[i] = s[i] - r.at(trace.hz[i]);
  if (auto w = few_points_warning(trace.hz, r.f0.value, r.Q0.value)) r.warnings.push_back(*w);
  r.gain_inflation = inflation(information(trace.hz, fc, fit.p));
  if (r.gain_inflation > INFLATION_LIMIT) {
    const double span = trace.hz.back() - trace.hz.front();
    const double needed = needed_span(trace.hz.size(), r.f0.value, fc, fit.p, span);
    std::string message = "the window is too narrow to tell the fixture's gain from Rp";
    message += needed > 0 ? ": sweep " + std::to_string(std::lround(needed)) + " Hz around f0"
                          : ": measure the gain with a thru";
    r.warnings.push_back({TraceWarning::Kind::NARROW_WINDOW, message,
                          needed > 0 ? std::optional<double>(needed) : std::nullopt});
  }
  r.delay_tolerance = delay_tolerance(trace.hz, fc, fit.p, r.Rp.u / (2 * r.reference_ohm));
  if (r.delay_tolerance < DELAY_WARNING) {
    // A velocity factor of 2/3, a coaxial cable's.
    const double cm = r.delay_tolerance * 2e8 * 100;
    r.warnings.push_back(
        {TraceWarning::Kind::NARROW_WINDOW,
         "the window is too narrow to tell a line's delay from Rp: " +
             float_text(r.delay_tolerance * 1e9, std::chars_format::general, 2) + " ns (" +
             float_text(cm, std::chars_format::general, 2) +
             " cm of cable) between the calibration and the trap moves Rp by its u; calibrate "
             "at the trap, or sweep wider",
         std::nullopt});
  }
  const double floor = abs(r.gain) / (1 + r.Rp.value / (2 * r.reference_ohm));
  if (auto w = deep_notch_warning(floor, r.A.value, {std::nullopt, options.isolation}))
    r.warnings.push_back(*w);
  if (auto w = residual_pattern_warning(trace.hz, residual)) r.warnings.push_back(*w);
}

}  // namespace

TrapResult trap_result_of(std::span<const double> p, const std::vector<double>& covariance,
                          double fc, double reference_ohm, std::optional<double> C) {
  LsqResult fit;
  fit.p.assign(p.begin(), p.end());
  fit.covariance = covariance;
  TrapResult r;
  r.reference_ohm = reference_ohm;
  TrapOptions options;
  options.C = C;
  fill_values(r, fit, fc, options);
  return r;
}

Complex TrapResult::at(double hz) const {
  const double t = t_of(hz, f0.value);
  const double r = Rp.value / (2 * reference_ohm);
  return polar(1.0, -2 * DOUBLE_PI * hz * delay) * gain * Complex(1, Q0.value * t) /
         Complex(1 + r, Q0.value * t);
}

TrapResult fit_trap(const Trace& trace, const TrapOptions& options) {
  const ResonanceOptions checks{std::nullopt, options.isolation};
  check_trace(trace, checks);
  if (!(trace.reference_ohm > 0)) throw ResonanceFitError("the line impedance is not positive");
  std::vector<Complex> s = data_of(trace, checks);
  // Fitted at unit level, so that no magnitude a file can hold under- or overflows a square.
  const double scale = trace_scale(s);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] *= polar(1 / scale, 2 * DOUBLE_PI * trace.hz[i] * options.delay);
  const Start start = linear_start(trace.hz, s);
  const double fc = start.f0;
  LsqResult fit;
  try {
    fit = fit_complex_lsq(trap_model(trace.hz, fc), s, {},
                          {0, start.Q0, start.r, start.gain.real(), start.gain.imag()});
  } catch (const LsqError& e) {
    no_notch(e.what());
  }
  if (!fit.converged) throw ResonanceFitError("the trap fit does not converge");
  TrapResult r;
  r.reference_ohm = trace.reference_ohm;
  r.delay = options.delay;
  fill_values(r, fit, fc, options);
  r.gain *= scale;
  if (!(r.f0.value > trace.hz.front() && r.f0.value < trace.hz.back()))
    no_notch("the fitted resonance lies outside it");
  if (!(r.Rp.value > 5 * r.Rp.u)) no_notch("the dip is lost in the noise");
  if (points_within(trace.hz, r.f0.value, r.f0.value / r.Q0.value) < 2)
    no_notch("what was fitted is narrower than the sweep's step");
  for (std::size_t k = 0; k < TRAP_COVARIANCE; ++k)
    if (!std::isfinite(r.covariance[k * TRAP_COVARIANCE + k]) ||
        r.covariance[k * TRAP_COVARIANCE + k] < 0)
      throw ResonanceFitError("the trap fit does not converge");
  r.rms_residual = scale * std::sqrt(fit.rss / double(s.size()));
  r.sigma = scale * fit.sigma * std::numbers::sqrt2;
  r.iterations = fit.iterations;
  r.points_in_band = points_within(trace.hz, r.f0.value, r.f0.value / r.Q0.value);
  add_warnings(r, trace, fit, fc, options);
  return r;
}

}  // namespace keplo
