#include "fit/coil_sweep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "numeric/complex_lsq.h"
#include "numeric/exact_math.h"

namespace keplo {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The trace noise of a small analyser at its default bandwidth, total complex: only used to
// compare what the other connections would have given.
constexpr double TYPICAL_NOISE_S11 = 1e-3;
constexpr double TYPICAL_NOISE_S21 = 3e-4;

constexpr double WOUND_PREFERENCE = 6;
constexpr std::size_t CHOICE_POINTS = 1001;
// A fit's residual rms over the rms |S| of its window above which it describes nothing.
constexpr double NOTHING_DESCRIBED = 0.05;

double omega(double hz) { return 2 * PI * hz; }

}  // namespace

const char* connection_name(Connection c) {
  switch (c) {
    case Connection::SERIES: return "series";
    case Connection::SHUNT: return "shunt";
    case Connection::REFLECTION: return "s11";
  }
  return "series";
}

const char* model_name(CoilModel m) {
  switch (m) {
    case CoilModel::WOUND: return "wound";
    case CoilModel::WOUND_RP: return "wound-rp";
    case CoilModel::FERRITE: return "ferrite";
    case CoilModel::CHIP: return "chip";
  }
  return "wound";
}

std::size_t model_parameters(CoilModel m) { return m == CoilModel::WOUND ? 4 : 5; }

std::vector<const char*> parameter_names(CoilModel m) {
  switch (m) {
    case CoilModel::WOUND: return {"L", "Co", "R0", "k"};
    case CoilModel::WOUND_RP: return {"L", "Co", "R0", "k", "G"};
    case CoilModel::FERRITE: return {"L0", "Co", "R0", "fm", "beta"};
    case CoilModel::CHIP: return {"L", "Co", "R0", "k", "Ls"};
  }
  return {};
}

Complex impedance_from_s(Connection c, Complex s, double z0) {
  switch (c) {
    case Connection::SERIES: return 2 * z0 * (1.0 - s) / s;
    case Connection::SHUNT: return z0 * s / (2.0 * (1.0 - s));
    case Connection::REFLECTION: return z0 * (1.0 + s) / (1.0 - s);
  }
  return {};
}

Complex s_from_impedance(Connection c, Complex z, double z0) {
  switch (c) {
    case Connection::SERIES: return 2 * z0 / (z + 2 * z0);
    case Connection::SHUNT: return 2.0 * z / (2.0 * z + z0);
    case Connection::REFLECTION: return (z - z0) / (z + z0);
  }
  return {};
}

Complex impedance_slope(Connection c, Complex s, double z0) {
  switch (c) {
    case Connection::SERIES: return -2 * z0 / (s * s);
    case Connection::SHUNT: {
      const Complex d = 1.0 - s;
      return 0.5 * z0 / (d * d);
    }
    case Connection::REFLECTION: {
      const Complex d = 1.0 - s;
      return 2 * z0 / (d * d);
    }
  }
  return {};
}

namespace {

// A model at one set of parameters, with what does not depend on f worked out once: a fit
// evaluates it at every point many times, and the ferrite's power is its cost.
class PreparedModel {
 public:
  PreparedModel(CoilModel m, std::span<const double> p) : m_(m), p_(p) {
    if (m == CoilModel::FERRITE) {
      log_fm_ = exact_log(p[3]);
      turn_ = polar(1.0, PI * p[4] / 2);
    }
  }

  // Z at hz, given its logarithm (used by FERRITE only) and square root (the others).
  Complex at(double hz, double log_hz, double root_hz, std::span<Complex> d) const {
    const std::span<const double> p = p_;
    const double w = omega(hz);
    const Complex jw(0, w);
    Complex zs;
    Complex dzs[5];  // dZs/dp of the series branch; Co and G join below
    if (m_ == CoilModel::FERRITE) {
      const double beta = p[4], fm = p[3];
      const double log_ratio = log_hz - log_fm_;
      const Complex u = exact_exp(beta * log_ratio) * turn_;
      const Complex one_u = 1.0 + u;
      const Complex branch = jw / one_u;
      zs = p[2] + p[0] * branch;
      if (!d.empty()) {
        const Complex dzs_du = -p[0] * branch / one_u;
        dzs[0] = branch;
        dzs[1] = 0;
        dzs[2] = 1;
        dzs[3] = dzs_du * (-beta * u / fm);
        dzs[4] = dzs_du * u * Complex(log_ratio, PI / 2);
      }
    } else {
      zs = Complex(p[2] + p[3] * root_hz, w * p[0]);
      dzs[0] = jw;
      dzs[1] = 0;
      dzs[2] = 1;
      dzs[3] = root_hz;
      dzs[4] = 0;
    }
    const Complex ys = 1.0 / zs;
    Complex y = ys + jw * p[1];
    if (m_ == CoilModel::WOUND_RP) y += p[4];
    const Complex z = 1.0 / y;
    Complex total = z;
    if (m_ == CoilModel::CHIP) total += jw * p[4];
    if (d.empty()) return total;
    // dZ/dp = -Z^2 dY/dp, dY/dZs = -1/Zs^2.
    const Complex z2 = z * z, ratio = z2 * ys * ys;
    const std::size_t n = model_parameters(m_);
    for (std::size_t k = 0; k < n; ++k) d[k] = ratio * dzs[k];
    d[1] = -z2 * jw;
    if (m_ == CoilModel::WOUND_RP) d[4] = -z2;
    if (m_ == CoilModel::CHIP) d[4] = jw;
    return total;
  }

  // The admittance Y of the network, Co across the series branch, and dY/dp: not of CHIP, whose
  // Ls lies outside it. A fit takes S from Y directly (direct_s), with no division by Y.
  Complex admittance(double hz, double log_hz, double root_hz, std::span<Complex> d) const {
    const std::span<const double> p = p_;
    const double w = omega(hz);
    Complex ys;
    if (m_ == CoilModel::FERRITE) {
      const double beta = p[4], fm = p[3];
      const double log_ratio = log_hz - log_fm_;
      const Complex u = exact_exp(beta * log_ratio) * turn_;
      const Complex one_u = 1.0 + u;
      const Complex branch = Complex(0, w) / one_u;
      const Complex zs = p[2] + p[0] * branch;
      ys = reciprocal(zs);
      if (!d.empty()) {
        // dY/dZs = -Ys^2.
        const Complex dzs_du = -p[0] * branch / one_u;
        const Complex minus_ys2 = -(ys * ys);
        d[0] = minus_ys2 * branch;
        d[2] = minus_ys2;
        d[3] = minus_ys2 * (dzs_du * (-beta * u / fm));
        d[4] = minus_ys2 * (dzs_du * u * Complex(log_ratio, PI / 2));
      }
    } else {
      ys = reciprocal(Complex(p[2] + p[3] * root_hz, w * p[0]));
      if (!d.empty()) {
        const Complex minus_ys2 = -(ys * ys);
        d[0] = Complex(-w * minus_ys2.imag(), w * minus_ys2.real());  // times j w
        d[2] = minus_ys2;
        d[3] = minus_ys2 * root_hz;
      }
    }
    Complex y(ys.real(), ys.imag() + w * p[1]);
    if (!d.empty()) d[1] = Complex(0, w);
    if (m_ == CoilModel::WOUND_RP) {
      y += p[4];
      if (!d.empty()) d[4] = 1;
    }
    return y;
  }

  // 1 / z as conj(z) / |z|^2: one division. The parts of an impedance or admittance here are far
  // from where their squares would overflow.
  static Complex reciprocal(Complex z) {
    const double scale = 1 / (z.real() * z.real() + z.imag() * z.imag());
    return {z.real() * scale, -z.imag() * scale};
  }

 private:
  CoilModel m_;
  std::span<const double> p_;
  double log_fm_ = 0;
  Complex turn_ = 1;
};

}  // namespace

Complex model_impedance(CoilModel m, std::span<const double> p, double hz, std::span<Complex> d) {
  const PreparedModel model(m, p);
  return model.at(hz, m == CoilModel::FERRITE ? exact_log(hz) : 0, std::sqrt(hz), d);
}

Connection detect_connection(const CoilSweepData& data) {
  if (data.s21.empty()) return Connection::REFLECTION;
  // A coil is inductive at the low end: read as the wrong thru, its Z there is capacitive
  // (series S21 read as shunt gives Z = -j Z0^2 / X).
  const std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(5, data.s21.size() / 20));
  double x = 0;
  for (std::size_t i = 0; i < n && i < data.s21.size(); ++i)
    x += impedance_from_s(Connection::SERIES, data.s21[i], data.reference_ohm).imag();
  return x > 0 ? Connection::SERIES : Connection::SHUNT;
}

namespace {

// A fixture sweep's values at the coil's frequencies, linearly in f.
std::vector<Complex> interpolated(const std::vector<double>& from_hz,
                                  const std::vector<Complex>& values, const std::vector<double>& hz,
                                  const char* what) {
  if (from_hz.size() < 2 || hz.front() < from_hz.front() || hz.back() > from_hz.back())
    throw CoilInputError(std::string("the ") + what +
                         " sweep does not cover the coil's frequencies");
  std::vector<Complex> out;
  out.reserve(hz.size());
  std::size_t j = 0;
  for (double f : hz) {
    while (j + 2 < from_hz.size() && from_hz[j + 1] < f) ++j;
    const double t = (f - from_hz[j]) / (from_hz[j + 1] - from_hz[j]);
    out.push_back(values[j] + t * (values[j + 1] - values[j]));
  }
  return out;
}

bool finite(Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// The measured impedances of a sweep for the connection, the delay taken out.
std::vector<Complex> raw_impedance(const CoilSweepData& data, Connection c, double delay,
                                   std::vector<Complex>* s_used, const char* what) {
  const std::vector<Complex>& s = c == Connection::REFLECTION ? data.s11 : data.s21;
  if (s.size() != data.hz.size())
    throw CoilInputError(std::string("the ") + what + " sweep has no " +
                         (c == Connection::REFLECTION ? "S11" : "S21"));
  std::vector<Complex> z;
  z.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Complex si = delay == 0 ? s[i] : s[i] * polar(1.0, 4 * PI * data.hz[i] * delay);
    if (s_used) s_used->push_back(si);
    z.push_back(impedance_from_s(c, si, data.reference_ohm));
  }
  return z;
}

}  // namespace

CoilImpedance coil_impedance(const CoilSweepData& data, Connection c, const CoilFixture& fixture) {
  if (data.hz.size() < 8) throw CoilInputError("fewer than 8 points in the sweep");
  if (c != Connection::REFLECTION && data.s21.size() != data.hz.size())
    throw CoilInputError(std::string("a ") + connection_name(c) +
                         "-thru coil is measured in S21, and the file has none");
  CoilImpedance out;
  out.connection = c;
  out.detected = detect_connection(data);
  out.reference_ohm = data.reference_ohm;
  out.hz = data.hz;
  out.z = raw_impedance(data, c, fixture.delay, &out.s, "coil's");
  const double z0 = data.reference_ohm;
  std::vector<Complex> z11;
  if (c != Connection::REFLECTION && data.s11.size() == data.hz.size()) {
    for (std::size_t i = 0; i < data.hz.size(); ++i)
      out.s_other.push_back(data.s11[i] * polar(1.0, 4 * PI * data.hz[i] * fixture.delay));
    if (c == Connection::SERIES)
      for (const Complex& s : out.s_other) z11.push_back(2 * z0 * s / (1.0 - s));
  }
  std::vector<Complex> y_open, z_short;
  if (fixture.open) {
    const std::vector<Complex> zo = raw_impedance(*fixture.open, c, fixture.delay, nullptr, "open");
    std::vector<Complex> yo;
    for (const Complex& z : zo) yo.push_back(1.0 / z);
    y_open = interpolated(fixture.open->hz, yo, data.hz, "open");
  }
  if (fixture.shorted) {
    const std::vector<Complex> zs =
        raw_impedance(*fixture.shorted, c, fixture.delay, nullptr, "short");
    z_short = interpolated(fixture.shorted->hz, zs, data.hz, "short");
  }
  out.gain.resize(data.hz.size());
  out.fixture_slope.assign(data.hz.size(), 1.0);
  auto corrected = [&](Complex zm, std::size_t i, Complex* slope) {
    const Complex zs = z_short.empty() ? Complex(0) : z_short[i];
    // Yo' = 1 / (Zo - Zs) = Yo / (1 - Zs Yo).
    const Complex yo = y_open.empty() ? Complex(0) : y_open[i] / (1.0 - zs * y_open[i]);
    const Complex dz = zm - zs;
    const Complex den = 1.0 - dz * yo;
    if (slope) *slope = 1.0 / (den * den);
    return dz / den;
  };
  if (!z_short.empty() || !y_open.empty()) {
    out.z_short = z_short.empty() ? std::vector<Complex>(data.hz.size()) : z_short;
    out.y_open.assign(data.hz.size(), 0);
    for (std::size_t i = 0; i < y_open.size(); ++i)
      out.y_open[i] = y_open[i] / (1.0 - out.z_short[i] * y_open[i]);
  }
  for (std::size_t i = 0; i < data.hz.size(); ++i) {
    Complex slope = 1;
    out.z[i] = corrected(out.z[i], i, &slope);
    out.fixture_slope[i] = slope;
    out.gain[i] = abs(impedance_slope(c, out.s[i], z0) * slope);
    if (!finite(out.z[i]) || !(out.gain[i] < std::numeric_limits<double>::infinity()))
      throw CoilInputError("no impedance at the sweep's point " + std::to_string(i + 1) +
                           " (S there makes it infinite)");
  }
  for (std::size_t i = 0; i < z11.size(); ++i) out.z_check.push_back(corrected(z11[i], i, nullptr));
  return out;
}

double CoilEstimate::u() const {
  return std::sqrt(u_noise * u_noise + u_window * u_window + u_cal * u_cal);
}

std::optional<double> model_srf(CoilModel m, std::span<const double> p, double lo, double hi) {
  if (!(lo > 0) || !(hi > lo)) return std::nullopt;
  constexpr int STEPS = 400;
  const double ratio = exact_pow(hi / lo, 1.0 / STEPS);
  double a = lo;
  double xa = model_impedance(m, p, a).imag();
  for (int i = 1; i <= STEPS; ++i) {
    double b = a * ratio;
    const double xb = model_impedance(m, p, b).imag();
    if (xa > 0 && xb <= 0) {
      for (int k = 0; k < 80; ++k) {
        const double mid = std::sqrt(a * b);
        if (model_impedance(m, p, mid).imag() > 0)
          a = mid;
        else
          b = mid;
      }
      return std::sqrt(a * b);
    }
    a = b;
    xa = xb;
  }
  return std::nullopt;
}

Complex CoilSweepResult::z_at(double hz) const { return model_impedance(model, p, hz); }

const char* collapse_name(CoilCollapse c) {
  switch (c) {
    case CoilCollapse::NONE: return "none";
    case CoilCollapse::RELAXATION_BELOW: return "relaxation-below";
    case CoilCollapse::RELAXATION_UNDETERMINED: return "relaxation-undetermined";
    case CoilCollapse::ALPHA_AT_BOUND: return "alpha-at-bound";
    case CoilCollapse::CO_LOST: return "co-lost";
    case CoilCollapse::SINGULAR: return "singular";
  }
  return "none";
}

CoilCollapse fit_collapse(CoilModel m, std::span<const double> p,
                          std::span<const double> covariance, double lo, bool resonates) {
  const std::size_t n = model_parameters(m);
  if (p.size() != n || covariance.size() != n * n) return CoilCollapse::SINGULAR;
  auto u = [&](std::size_t k) { return std::sqrt(covariance[k * n + k]); };
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(p[k]) || !(covariance[k * n + k] > 0) || !std::isfinite(u(k)))
      return CoilCollapse::SINGULAR;
  if (m == CoilModel::FERRITE) {
    // Far below the window the branch is j w L0 (fm / j f)^beta throughout: L0 and fm are one
    // product there, and L0 (the reported L) is anything.
    if (p[3] < lo / 1e3) return CoilCollapse::RELAXATION_BELOW;
    // The domain's ends (the search's admissible beta): the relaxation's shape is then the
    // bound's, not the data's.
    if (p[4] < 0.021 || p[4] > 1.49) return CoilCollapse::ALPHA_AT_BOUND;
    // fm not known to a factor of ten, or a u of alpha spanning all its physical range (0 to 1):
    // no relaxation the window fixes, only its product with L0.
    if (u(3) > 10 * p[3] || u(4) > 1) return CoilCollapse::RELAXATION_UNDETERMINED;
  }
  // A crossing of the reactance in the window is Co's (CHIP's Ls adds reactance): a fit whose Co
  // is not above its u has left the resonance to the others' parameters.
  if (resonates && !(p[1] > u(1))) return CoilCollapse::CO_LOST;
  return CoilCollapse::NONE;
}

namespace {

// The points of a window and their weights 1 / |dZ/dS|.
struct Window {
  std::size_t first = 0, last = 0;  // [first, last)
  std::size_t size() const { return last - first; }
};

struct Fit {
  CoilModel model = CoilModel::WOUND;
  std::vector<double> p;
  std::vector<double> covariance;  // noise, scaled by the residuals' variance
  double objective = 0;            // weighted sum of squares (the prior excluded)
  double sigma = 0;                // S noise, total complex
  std::size_t reals = 0;
  bool ok = false;
  // FERRITE only: the fit ran to a relaxation far above the window, where the model is a
  // simpler one's with parameters the data cannot fix; not fitted (ok false), and said so.
  bool degenerate = false;
  CoilCollapse collapse = CoilCollapse::NONE;  // ok false when not NONE
};

// A prior on R0 as one more point: (R0 - dcr) weighted by sigma / u.
struct Prior {
  double value = 0;
  double weight = 0;  // 0: none
};

// dS/dZ of the connection at S, with no division: SERIES -S^2 / 2 Z0, SHUNT 2 (1 - S)^2 / Z0,
// REFLECTION (1 - S)^2 / 2 Z0.
Complex s_slope(Connection c, Complex s, double z0) {
  switch (c) {
    case Connection::SERIES: return -(s * s) / (2 * z0);
    case Connection::SHUNT: return 2.0 * (1.0 - s) * (1.0 - s) / z0;
    case Connection::REFLECTION: return (1.0 - s) * (1.0 - s) / (2 * z0);
  }
  return 0;
}

// The S the analyser would show (the delay taken out) for the coil's Z at point i, through the
// fixture's open and short; and dS/dZ there when `ds_dz` is given.
Complex predicted_s(const CoilImpedance& d, std::size_t i, Complex z, Complex* ds_dz = nullptr) {
  Complex zm = z, den = 1;
  if (!d.y_open.empty()) {
    den = 1.0 + z * d.y_open[i];
    zm = d.z_short[i] + z / den;
  }
  const Complex s = s_from_impedance(d.connection, zm, d.reference_ohm);
  if (ds_dz) {
    // Without an open there is nothing to divide by: Smith's division by 1 returns its numerator.
    const Complex slope = s_slope(d.connection, s, d.reference_ohm);
    *ds_dz = d.y_open.empty() ? slope : slope / (den * den);
  }
  return s;
}

// The S of admittance Y with no fixture to take out, and dS/dY, each with one division: SERIES
// 2 Z0 Y / (1 + 2 Z0 Y), SHUNT 2 / (2 + Z0 Y), REFLECTION (1 - Z0 Y) / (1 + Z0 Y).
Complex direct_s(Connection c, Complex y, double z0, Complex* ds_dy) {
  Complex s, t;
  switch (c) {
    case Connection::SERIES: {
      const Complex a = 2 * z0 * y;
      t = PreparedModel::reciprocal(1.0 + a);
      s = a * t;
      if (ds_dy) *ds_dy = 2 * z0 * (t * t);
      return s;
    }
    case Connection::SHUNT:
      t = PreparedModel::reciprocal(2.0 + z0 * y);
      s = 2 * t;
      break;
    case Connection::REFLECTION: {
      const Complex b = z0 * y;
      t = PreparedModel::reciprocal(1.0 + b);
      s = (1.0 - b) * t;
      break;
    }
  }
  if (ds_dy) *ds_dy = -2 * z0 * (t * t);
  return s;
}

// log f and sqrt f of every point, which the models take.
struct PointTerms {
  std::vector<double> log_hz, root_hz;
  explicit PointTerms(const std::vector<double>& hz) {
    log_hz.reserve(hz.size());
    root_hz.reserve(hz.size());
    for (double f : hz) {
      log_hz.push_back(exact_log(f));
      root_hz.push_back(std::sqrt(f));
    }
  }
};

// A ferrite's relaxation this many times above the window's top is no relaxation the window
// shows: what is left of it there is a small loss and a scale of L0, the wound models' job.
constexpr double RELAXATION_FAR = 1e3;

// A ferrite fit's fm passed the bound it was given.
struct RelaxationFar {};

// `terms` are of d.hz (of any data on the same grid): worked out once for all the fits on it.
// With `fm_far` (FERRITE only, 0 for none) the search ends, degenerate, at the first step it
// takes to an fm above it: on a coil without relaxation fm walks up a few times a step along a
// flat valley for hundreds of steps. Until then the steps are those of a search without it.
Fit fit_window(const CoilImpedance& d, const PointTerms& terms, const Window& w, CoilModel m,
               std::vector<double> start, const Prior& prior, double fm_far = 0) {
  const std::size_t n = model_parameters(m);
  const std::size_t extra = prior.weight > 0 ? 1 : 0;
  std::vector<Complex> data(w.size() + extra);
  for (std::size_t i = 0; i < w.size(); ++i) data[i] = d.s[w.first + i];
  if (extra) data.back() = prior.value * prior.weight;
  ComplexModel model;
  model.parameters = n;
  model.points = data.size();
  std::vector<Complex> deriv(n);
  // Without a fixture S is a function of the network's admittance alone: CHIP's Ls outside it
  // takes the way through Z.
  const bool direct = d.y_open.empty() && m != CoilModel::CHIP;
  // The fit asks a block of points at a time; the prior's residual, when there is one, is the
  // point after the window's.
  model.evaluate = [&](std::span<const double> p, std::size_t first, std::span<Complex> value,
                       std::span<Complex> jacobian) {
    // The Jacobian is asked for at the start and at each step taken, not at the steps tried.
    if (fm_far > 0 && !jacobian.empty() && p[3] > fm_far) throw RelaxationFar{};
    const PreparedModel prepared(m, p);
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::size_t point = first + i;
      if (point >= w.size()) {
        value[i] = p[2] * prior.weight;
        if (!jacobian.empty())
          for (std::size_t k = 0; k < n; ++k) jacobian[i * n + k] = k == 2 ? prior.weight : 0.0;
        continue;
      }
      const std::size_t j = w.first + point;
      if (direct) {
        if (jacobian.empty()) {
          value[i] = direct_s(d.connection,
                              prepared.admittance(d.hz[j], terms.log_hz[j], terms.root_hz[j], {}),
                              d.reference_ohm, nullptr);
          continue;
        }
        const Complex y = prepared.admittance(d.hz[j], terms.log_hz[j], terms.root_hz[j], deriv);
        Complex ds_dy;
        value[i] = direct_s(d.connection, y, d.reference_ohm, &ds_dy);
        for (std::size_t k = 0; k < n; ++k) jacobian[i * n + k] = ds_dy * deriv[k];
        continue;
      }
      if (jacobian.empty()) {
        value[i] = predicted_s(d, j, prepared.at(d.hz[j], terms.log_hz[j], terms.root_hz[j], {}));
        continue;
      }
      const Complex z = prepared.at(d.hz[j], terms.log_hz[j], terms.root_hz[j], deriv);
      Complex ds_dz;
      value[i] = predicted_s(d, j, z, &ds_dz);
      for (std::size_t k = 0; k < n; ++k) jacobian[i * n + k] = ds_dz * deriv[k];
    }
  };
  model.admissible = [m](std::span<const double> p) {
    if (!(p[0] > 0) || !(p[1] > 0)) return false;
    if (m == CoilModel::FERRITE) return p[3] > 0 && p[4] > 0.02 && p[4] <= 1.5;
    return true;
  };
  Fit fit;
  fit.model = m;
  try {
    LsqResult r = fit_complex_lsq(model, data, {}, std::move(start));
    fit.p = r.p;
    fit.covariance = r.covariance;
    // Residuals below a part in 1e9 of S are beneath any analyser's noise: such a fit (of
    // synthetic data) is done whatever its last steps, which rounding alone decides, say.
    double scale = 0;
    for (const Complex& z : data) scale += norm(z);
    const bool exact = r.rss <= 1e-18 * scale;
    fit.ok = (r.converged || exact) && std::all_of(r.covariance.begin(), r.covariance.end(),
                                                   [](double c) { return std::isfinite(c); });
    // The prior's own residual left out of the sum the models are compared on.
    double prior_rss = 0;
    if (extra) {
      const double e = (r.p[2] - prior.value) * prior.weight;
      prior_rss = e * e;
    }
    fit.objective = std::max(0.0, r.rss - prior_rss);
    fit.reals = 2 * w.size();
    fit.sigma = std::sqrt(2 * fit.objective / double(fit.reals - n));
  } catch (const LsqError&) {
    fit.ok = false;
  } catch (const RelaxationFar&) {
    fit.ok = false;
    fit.degenerate = true;
    fit.sigma = NaN;
  }
  return fit;
}

// Every stride'th point of the window, as data of their own.
CoilImpedance thin(const CoilImpedance& d, const Window& w, std::size_t stride) {
  CoilImpedance t;
  t.connection = d.connection;
  t.detected = d.detected;
  t.reference_ohm = d.reference_ohm;
  auto take = [&](const auto& from, auto& to) {
    if (from.empty()) return;
    for (std::size_t i = w.first; i < w.last; i += stride) to.push_back(from[i]);
  };
  take(d.hz, t.hz);
  take(d.s, t.s);
  take(d.z, t.z);
  take(d.gain, t.gain);
  take(d.z_check, t.z_check);
  take(d.s_other, t.s_other);
  take(d.fixture_slope, t.fixture_slope);
  take(d.z_short, t.z_short);
  take(d.y_open, t.y_open);
  return t;
}

double bic(const Fit& f) {
  const double n = double(f.reals);
  return n * exact_log(std::max(f.objective, 1e-300) / n) +
         double(model_parameters(f.model)) * exact_log(n);
}

// A start for WOUND from the data alone: 1/L and Co linear in Im(1/Z) w = -1/L + w^2 Co below
// the peak of |Z|, R at the low end and at the peak.
std::vector<double> wound_start(const CoilImpedance& d, const Window& w, std::size_t peak,
                                bool resonance) {
  const double f_peak = d.hz[peak];
  double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
  std::size_t used = 0;
  for (std::size_t i = w.first; i < w.last; ++i) {
    if (resonance && d.hz[i] > 0.7 * f_peak && used >= 3) break;
    const double wi = omega(d.hz[i]);
    const double y = (1.0 / d.z[i]).imag() * wi;
    const double x = wi * wi;
    s0 += 1;
    s1 += x;
    s2 += x * x;
    t0 += y;
    t1 += x * y;
    ++used;
  }
  const double det = s0 * s2 - s1 * s1;
  double a = det != 0 ? (t0 * s2 - t1 * s1) / det : t0 / s0;
  double b = det != 0 ? (s0 * t1 - s1 * t0) / det : 0;
  double L = a < 0 ? -1 / a : d.z[w.first].imag() / omega(d.hz[w.first]);
  if (!(L > 0)) L = 1e-6;
  double Co = b > 0 ? b : 1 / (L * omega(f_peak) * omega(f_peak));
  if (!resonance && !(b > 0)) {
    const double w_top = omega(4 * d.hz[w.last - 1]);
    Co = 1 / (L * w_top * w_top);
  }
  double r_low = 0;
  std::size_t low = 0;
  for (std::size_t i = w.first; i < w.last && d.hz[i] < 0.5 * f_peak; ++i) {
    const double x = 1 - omega(d.hz[i]) * omega(d.hz[i]) * L * Co;
    r_low += d.z[i].real() * x * x;
    ++low;
  }
  r_low = low ? r_low / double(low) : 0;
  const double r_peak = resonance ? L / (Co * abs(d.z[peak])) : r_low;
  double R0 = r_low, k = 0;
  if (r_peak > R0 && R0 > 0)
    k = (r_peak - R0) / std::sqrt(f_peak);
  else if (!(R0 > 0)) {
    R0 = std::max(r_peak, 1e-3) / 2;
    k = R0 / std::sqrt(f_peak);
  }
  return {L, Co, R0, k};
}

std::vector<double> start_for(CoilModel m, const std::vector<double>& wound,
                              const std::optional<Fit>& wound_rp, double f_top) {
  std::vector<double> p = wound;
  switch (m) {
    case CoilModel::WOUND: break;
    case CoilModel::WOUND_RP: p.push_back(0); break;
    case CoilModel::CHIP: p.push_back(0); break;
    case CoilModel::FERRITE: {
      double fm = 10 * f_top;
      if (wound_rp && wound_rp->ok && wound_rp->p[4] > 0)
        fm = 1 / (wound_rp->p[4] * 2 * PI * wound_rp->p[0]);
      fm = std::clamp(fm, 0.3 * f_top, 100 * f_top);
      p = {wound[0], wound[1], std::max(wound[2], 1e-3), fm, 0.9};
      break;
    }
  }
  return p;
}

// Central differences of a derived value over the parameters, steps a hundredth of each u.
std::vector<double> gradient(const std::function<double(std::span<const double>)>& q,
                             const std::vector<double>& p, const std::vector<double>& cov) {
  const std::size_t n = p.size();
  std::vector<double> g(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    // Not below 1e-7 of the value, where the difference would be the derived value's rounding.
    double h = std::max(1e-2 * std::sqrt(std::max(cov[k * n + k], 0.0)), 1e-7 * std::abs(p[k]));
    if (!(h > 0)) h = 1e-30;
    std::vector<double> a = p, b = p;
    a[k] += h;
    b[k] -= h;
    g[k] = (q(a) - q(b)) / (2 * h);
  }
  return g;
}

double quadratic(const std::vector<double>& g, const std::vector<double>& cov) {
  const std::size_t n = g.size();
  double s = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) s += g[i] * cov[i * n + j] * g[j];
  return std::max(s, 0.0);
}

// The weighted Jacobian of the fit at p, and the solve that carries a change of the data to
// the parameters: dp = (J^T J)^-1 J^T (w dZ).
class Linearised {
 public:
  Linearised(const CoilImpedance& d, const Window& w, CoilModel m, const std::vector<double>& p)
      : w_(w), n_(model_parameters(m)), jac_(w.size() * n_) {
    std::vector<Complex> deriv(n_);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::size_t j = w.first + i;
      Complex ds_dz;
      predicted_s(d, j, model_impedance(m, p, d.hz[j], deriv), &ds_dz);
      for (std::size_t k = 0; k < n_; ++k) jac_[i * n_ + k] = ds_dz * deriv[k];
    }
    normal_.assign(n_ * n_, 0);
    for (std::size_t i = 0; i < w.size(); ++i)
      for (std::size_t a = 0; a < n_; ++a)
        for (std::size_t b = 0; b < n_; ++b)
          normal_[a * n_ + b] += dot(jac_[i * n_ + a], jac_[i * n_ + b]);
  }

  // A change of S at each window point.
  std::vector<double> carry(const std::vector<Complex>& ds) const {
    std::vector<double> rhs(n_, 0);
    for (std::size_t i = 0; i < w_.size(); ++i) {
      const Complex r = ds[i];
      for (std::size_t k = 0; k < n_; ++k) rhs[k] += dot(jac_[i * n_ + k], r);
    }
    if (!solve_symmetric(normal_, rhs, n_)) rhs.assign(n_, 0);
    return rhs;
  }

  // The extended fit with one more column c (weighted already): its coefficient and the
  // coefficient's unit-noise variance, from the residuals r (weighted).
  bool extend(const std::vector<Complex>& c, const std::vector<Complex>& r, double& coef,
              double& variance) const {
    const std::size_t m = n_ + 1;
    std::vector<double> a(m * m, 0), rhs(m, 0);
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j < n_; ++j) a[i * m + j] = normal_[i * n_ + j];
    for (std::size_t i = 0; i < w_.size(); ++i) {
      for (std::size_t k = 0; k < n_; ++k) {
        const double v = dot(jac_[i * n_ + k], c[i]);
        a[k * m + n_] += v;
        a[n_ * m + k] += v;
        rhs[k] += dot(jac_[i * n_ + k], r[i]);
      }
      a[n_ * m + n_] += norm(c[i]);
      rhs[n_] += dot(c[i], r[i]);
    }
    std::vector<double> inverse = a;
    if (!invert_symmetric(inverse, m)) return false;
    coef = 0;
    for (std::size_t k = 0; k < m; ++k) coef += inverse[n_ * m + k] * rhs[k];
    variance = inverse[n_ * m + n_];
    return true;
  }

  const std::vector<double>& normal() const { return normal_; }
  const std::vector<Complex>& jacobian() const { return jac_; }

 private:
  static double dot(Complex a, Complex b) { return a.real() * b.real() + a.imag() * b.imag(); }
  Window w_;
  std::size_t n_;
  std::vector<Complex> jac_;
  std::vector<double> normal_;
};

// The noise of S the points themselves show: the median of their second differences' |.|^2 is
// 6 ln 2 sigma^2 for complex Gaussian noise, whatever smooth curve they lie on.
double noise_of_points(const std::vector<Complex>& s, const Window& w) {
  std::vector<double> d2;
  for (std::size_t i = w.first + 1; i + 1 < w.last; ++i)
    d2.push_back(norm(s[i - 1] - 2.0 * s[i] + s[i + 1]));
  if (d2.empty()) return 0;
  const auto mid = d2.begin() + std::ptrdiff_t(d2.size() / 2);
  std::nth_element(d2.begin(), mid, d2.end());
  return std::sqrt(*mid / (6 * std::numbers::ln2));
}

// The calibration's residual errors as changes of the S used, for one error of value e.
enum class CalTerm { DIRECTIVITY, SOURCE_MATCH, LOAD_MATCH, REFLECTION_TRACKING, TRANSMISSION };

Complex s_change(Connection c, CalTerm t, Complex e, Complex s, Complex s11) {
  if (c == Connection::REFLECTION) {
    switch (t) {
      case CalTerm::DIRECTIVITY: return e;
      case CalTerm::SOURCE_MATCH: return e * s * s;
      case CalTerm::REFLECTION_TRACKING: return e * s;
      default: return 0;
    }
  }
  // A thru: S21 (1 + eT + eS S11 + eL S22), S22 = S11 for the symmetric fixture.
  switch (t) {
    case CalTerm::TRANSMISSION: return e * s;
    case CalTerm::SOURCE_MATCH:
    case CalTerm::LOAD_MATCH: return e * s * s11;
    default: return 0;
  }
}

// The S an analyser shows with one residual error e, exactly: the one-path signal flow of
// tools/synth/coil_synth.h with every other error 0 (S22 = S11, the fixture symmetrical).
Complex s_with_error(Connection c, CalTerm t, Complex e, Complex s, Complex s11) {
  if (c == Connection::REFLECTION) {
    switch (t) {
      case CalTerm::DIRECTIVITY: return s + e;
      case CalTerm::SOURCE_MATCH: return s / (1.0 - e * s);
      case CalTerm::REFLECTION_TRACKING: return (1.0 + e) * s;
      default: return s;
    }
  }
  switch (t) {
    case CalTerm::TRANSMISSION: return (1.0 + e) * s;
    case CalTerm::SOURCE_MATCH:
    case CalTerm::LOAD_MATCH: return s / (1.0 - e * s11);
    default: return s;
  }
}

double cal_magnitude(const CalibrationResiduals& c, CalTerm t) {
  switch (t) {
    case CalTerm::DIRECTIVITY: return c.directivity;
    case CalTerm::SOURCE_MATCH: return c.source_match;
    case CalTerm::LOAD_MATCH: return c.load_match;
    case CalTerm::REFLECTION_TRACKING: return c.reflection_tracking;
    case CalTerm::TRANSMISSION: return c.transmission_tracking;
  }
  return 0;
}

constexpr CalTerm CAL_TERMS[] = {CalTerm::DIRECTIVITY, CalTerm::SOURCE_MATCH, CalTerm::LOAD_MATCH,
                                 CalTerm::REFLECTION_TRACKING, CalTerm::TRANSMISSION};

// The relative gain of a connection's noise into Z (times its typical S noise) at Z.
double connection_noise(Connection c, Complex z, double z0) {
  const Complex s = s_from_impedance(c, z, z0);
  const double noise = c == Connection::REFLECTION ? TYPICAL_NOISE_S11 : TYPICAL_NOISE_S21;
  return abs(impedance_slope(c, s, z0)) * noise;
}

using Quantity = std::function<double(std::span<const double>)>;

}  // namespace

CoilSweepResult fit_coil_sweep(const CoilImpedance& d, const CoilFitOptions& options) {
  const std::size_t N = d.hz.size();
  if (N < 8 || d.z.size() != N || d.gain.size() != N)
    throw CoilFitError("fewer than 8 points in the sweep");
  // The window: the options' ends, else the data's lowest to 1.5 times the peak of |Z|.
  Window all{0, N};
  if (options.from)
    while (all.first < N && d.hz[all.first] < *options.from) ++all.first;
  if (options.to)
    while (all.last > all.first && d.hz[all.last - 1] > *options.to) --all.last;
  if (all.size() < 8) throw CoilFitError("fewer than 8 points in the window");
  {
    // A coil is inductive at its low end: most of the window's lowest tenth has X > 0.
    const std::size_t n = std::max<std::size_t>(4, all.size() / 10);
    std::size_t inductive = 0;
    for (std::size_t i = all.first; i < all.first + n; ++i)
      if (d.z[i].imag() > 0) ++inductive;
    if (inductive * 4 < n * 3)
      throw CoilFitError(
          "the sweep's low end is not inductive: no coil in it (or another "
          "connection)");
  }
  std::size_t peak = all.first;
  for (std::size_t i = all.first; i < all.last; ++i)
    if (abs(d.z[i]) > abs(d.z[peak])) peak = i;
  // A peak with the reactance falling through zero near it, and points above it.
  bool resonance = peak + 1 < all.last && peak > all.first;
  Window w = all;
  if (resonance && !options.to)
    while (w.last > peak + 2 && d.hz[w.last - 1] > 1.5 * d.hz[peak]) --w.last;
  if (w.size() < 8) throw CoilFitError("fewer than 8 points in the window");

  // The models.
  const std::vector<double> wound = wound_start(d, w, peak, resonance);
  CoilSweepResult result;
  result.connection = d.connection;
  result.reference_ohm = d.reference_ohm;
  result.from = d.hz[w.first];
  result.to = d.hz[w.last - 1];
  result.points = w.size();
  std::vector<CoilModel> candidates;
  if (options.model)
    candidates = {*options.model};
  else
    candidates.assign(std::begin(COIL_MODELS), std::end(COIL_MODELS));
  // WOUND's fit starts the others, so it is fitted even when another is forced; its weights
  // settled start theirs.
  // The candidates are fitted on at most CHOICE_POINTS of the window, evenly spaced, and the
  // chosen one then on all of it: a long sweep costs its one fit, not every candidate's.
  const std::size_t stride = (w.size() + CHOICE_POINTS - 1) / CHOICE_POINTS;
  const CoilImpedance thinned = stride > 1 ? thin(d, w, stride) : CoilImpedance{};
  const CoilImpedance& cd = stride > 1 ? thinned : d;
  const Window cw = stride > 1 ? Window{0, thinned.hz.size()} : w;
  const PointTerms d_terms(d.hz);
  const PointTerms thinned_terms(thinned.hz);
  const PointTerms& cd_terms = stride > 1 ? thinned_terms : d_terms;
  Prior prior;
  Fit wound_fit = fit_window(cd, cd_terms, cw, CoilModel::WOUND, wound, prior);
  {
    // The start's loss at the peak, L / (Co |Z|), holds for a resonance of Q well above 1; of a
    // peak that is not one (Q near 1, or a sweep's top the file does not describe) it puts R far
    // above the data's |Z| over the whole window as k sqrt(f), and the search ends in another
    // valley (L five times the coil's, Co at 0, R0 negative). A fit that ends far above the
    // points' noise, or collapsed, is tried again without the peak's loss, and the better kept.
    const double noise = noise_of_points(cd.s, cw);
    const bool poor = !wound_fit.ok || wound_fit.sigma > 10 * noise ||
                      fit_collapse(CoilModel::WOUND, wound_fit.p, wound_fit.covariance,
                                   cd.hz[cw.first], false) != CoilCollapse::NONE;
    if (poor && wound[3] > 0) {
      const Fit again =
          fit_window(cd, cd_terms, cw, CoilModel::WOUND, {wound[0], wound[1], wound[2], 0}, prior);
      // Kept only where it found another valley: one the same to rounding leaves the bytes of
      // before.
      if (again.ok && (!wound_fit.ok || again.objective < 0.99 * wound_fit.objective))
        wound_fit = again;
    }
  }
  if (options.dcr && wound_fit.ok) {
    const double u = options.dcr->u > 0 ? options.dcr->u : 1e-3 + 0.01 * options.dcr->value;
    prior = {options.dcr->value, wound_fit.sigma / std::numbers::sqrt2 / u};
  }
  const std::vector<double> base = wound_fit.ok ? wound_fit.p : wound;
  // A ferrite among the others is given up as degenerate when its relaxation leaves the window
  // far behind; one asked for is fitted whatever its fm comes to.
  const double fm_far = options.model ? 0 : RELAXATION_FAR * cd.hz[cw.last - 1];
  // The data's reactance falling through zero in the window (where |Z| is not down in the
  // noise), which a candidate needs its Co for.
  bool resonates = false;
  for (std::size_t i = w.first; i + 1 < w.last; ++i)
    if (d.z[i].imag() > 0 && d.z[i + 1].imag() <= 0 && abs(d.z[i]) >= 0.1 * abs(d.z[peak]))
      resonates = true;
  // A candidate that collapsed to the edge of its domain is given up like a degenerate one; a
  // model asked for is fitted as it comes.
  auto judged = [&](Fit f) {
    if (f.ok && !options.model) {
      f.collapse = fit_collapse(f.model, f.p, f.covariance, cd.hz[cw.first], resonates);
      if (f.collapse != CoilCollapse::NONE) f.ok = false;
    }
    return f;
  };
  std::optional<Fit> wound_rp;
  std::vector<Fit> fits;
  for (CoilModel m : {CoilModel::WOUND, CoilModel::WOUND_RP, CoilModel::CHIP, CoilModel::FERRITE}) {
    const bool wanted = std::find(candidates.begin(), candidates.end(), m) != candidates.end();
    if (!wanted && !(m == CoilModel::WOUND_RP && options.model == CoilModel::FERRITE)) continue;
    Fit f = m == CoilModel::WOUND && prior.weight == 0
                ? wound_fit
                : fit_window(cd, cd_terms, cw, m, start_for(m, base, wound_rp, d.hz[w.last - 1]),
                             prior, m == CoilModel::FERRITE ? fm_far : 0);
    if (m == CoilModel::WOUND_RP) wound_rp = f;
    f = judged(std::move(f));
    if (m == CoilModel::FERRITE && !f.ok) {
      // A second start nearer a pure relaxation.
      Fit g = judged(fit_window(cd, cd_terms, cw, m,
                                {base[0], base[1], std::max(base[2], 1e-3), d.hz[peak], 0.6}, prior,
                                fm_far));
      // Degenerate only when neither start finds a relaxation the window shows.
      if (g.ok || (f.degenerate && !g.degenerate)) f = g;
    }
    if (wanted) fits.push_back(f);
  }
  // The lowest BIC, except that the four-parameter WOUND stands unless another beats it by
  // more than 6 (strong evidence): a parameter the data do not need costs its u.
  const Fit* best = nullptr;
  const Fit* second = nullptr;
  auto score_of = [](const Fit& f) {
    return bic(f) - (f.model == CoilModel::WOUND ? WOUND_PREFERENCE : 0.0);
  };
  for (const Fit& f : fits) {
    result.scores.push_back(
        {f.model, f.ok ? bic(f) : NaN, f.sigma, f.ok, f.degenerate, f.collapse});
    if (!f.ok) continue;
    if (!best || score_of(f) < score_of(*best)) {
      second = best;
      best = &f;
    } else if (!second || score_of(f) < score_of(*second)) {
      second = &f;
    }
  }
  if (!best) {
    const bool collapsed = std::any_of(
        fits.begin(), fits.end(), [](const Fit& f) { return f.collapse != CoilCollapse::NONE; });
    if (collapsed)
      throw CoilFitError(
          "every model's fit collapsed to the edge of its domain: fit the range where the file "
          "is valid (--from, --to) or choose --model");
    throw CoilFitError("no model of a coil fits the sweep (is it a coil?)");
  }
  const Fit fit = stride > 1 ? fit_window(d, d_terms, w, best->model, best->p, prior) : *best;
  if (!fit.ok) throw CoilFitError("the model chosen does not converge on the whole window");
  {
    // Residuals of a twentieth of the signal and a hundred times the points' own noise: the
    // model describes nothing of the sweep, and its values would be no measurement.
    double signal = 0;
    for (std::size_t i = w.first; i < w.last; ++i) signal += norm(d.s[i]);
    signal = std::sqrt(signal / double(w.size()));
    const double noise = noise_of_points(d.s, w);
    if (fit.sigma > NOTHING_DESCRIBED * signal && fit.sigma > 100 * noise)
      throw CoilFitError(
          "no model describes the sweep (the " + std::string(model_name(fit.model)) +
          " fit's residuals are " + std::to_string(std::lround(100 * fit.sigma / signal)) +
          " % of |S|): fit the range where the file is valid (--from, --to) or choose --model");
  }
  result.model = fit.model;
  result.model_forced = options.model.has_value();
  if (second) {
    result.runner_up = second->model;
    result.bic_margin = bic(*second) - bic(fit);
  }
  result.p = fit.p;
  result.covariance = fit.covariance;
  result.sigma = fit.sigma;
  const CoilModel m = fit.model;

  // The quantities reported, as functions of the parameters.
  const double lo = d.hz[w.first] / 2, hi = 10 * d.hz[w.last - 1];
  const Quantity L = [m](std::span<const double> p) {
    return m == CoilModel::CHIP ? p[0] + p[4] : p[0];
  };
  const Quantity srf = [m, lo, hi](std::span<const double> p) {
    return model_srf(m, p, lo, hi).value_or(NaN);
  };
  auto param = [](std::size_t k) {
    return Quantity([k](std::span<const double> p) { return p[k]; });
  };

  // The window's shifts: a tenth of the span off the top, and off the bottom.
  const std::size_t cut = std::max<std::size_t>(1, w.size() / 10);
  std::vector<Fit> shifted;
  std::vector<Window> shifted_windows;
  for (const Window& s : {Window{w.first, w.last - cut}, Window{w.first + cut, w.last}}) {
    if (s.size() < model_parameters(m) + 4) continue;
    Fit f = fit_window(d, d_terms, s, m, fit.p, prior);
    if (!f.ok) continue;
    shifted.push_back(f);
    shifted_windows.push_back(s);
  }

  // The calibration's residuals carried through the fit: each error at its rms magnitude and at
  // four phases put into the data the model was chosen on, and the model refitted. The first
  // order over-states what some errors do (a source match's imaginary part moves the resonance
  // by 241 Hz where its first order says 605, on the 10 uH coil of the tests); a refit that
  // fails falls back on the first order. Each move counts a quarter: its phase is unknown.
  const Linearised lin(d, w, m, fit.p);
  const std::vector<double>& cal_base = stride > 1 ? best->p : fit.p;
  struct CalMove {
    std::vector<double> p;   // the parameters refitted (or moved by the first order)
    std::vector<double> dp;  // the first order's move
  };
  std::vector<CalMove> cal_fits;  // each of weight 1/4
  for (CalTerm t : CAL_TERMS) {
    const double mag = cal_magnitude(options.calibration, t) * options.cal_scale;
    if (!(mag > 0)) continue;
    for (Complex e : {Complex(mag, 0), Complex(0, mag), Complex(-mag, 0), Complex(0, -mag)}) {
      CoilImpedance moved = cd;
      std::vector<Complex> ds(w.size());
      bool any = false;
      for (std::size_t i = cw.first; i < cw.last; ++i) {
        const Complex s11 = cd.s_other.empty() ? Complex(0) : cd.s_other[i];
        moved.s[i] = s_with_error(cd.connection, t, e, cd.s[i], s11);
        any = any || !(moved.s[i] == cd.s[i]);
      }
      if (!any) continue;
      for (std::size_t i = 0; i < w.size(); ++i) {
        const std::size_t j = w.first + i;
        const Complex s11 = d.s_other.empty() ? Complex(0) : d.s_other[j];
        ds[i] = s_change(d.connection, t, e, d.s[j], s11);
      }
      const std::vector<double> dp = lin.carry(ds);
      std::vector<double> p = cal_base;
      for (std::size_t k = 0; k < p.size(); ++k) p[k] += dp[k];
      // A refit that moves the parameters more than twice as far as the first order (in the
      // fit's own metric) has found another minimum, not the same one moved: a model with
      // parameters the data barely fix (a ferrite's fm and alpha) may do that.
      const Fit refit = fit_window(moved, cd_terms, cw, m, cal_base, prior);
      if (refit.ok) {
        std::vector<double> moved_by(p.size());
        for (std::size_t k = 0; k < p.size(); ++k) moved_by[k] = refit.p[k] - cal_base[k];
        if (quadratic(moved_by, lin.normal()) <= 4 * quadratic(dp, lin.normal())) p = refit.p;
      }
      cal_fits.push_back({std::move(p), dp});
    }
  }

  // What the calibration's errors alone make the nested fits differ by, to the first order: a
  // systematic error moves a fit with its window, and that move is the calibration's part, not
  // the window's. Per shifted window, a change of the parameters per error and phase.
  std::vector<std::vector<std::vector<double>>> cal_nested(shifted.size());
  for (std::size_t k = 0; k < shifted.size(); ++k) {
    const Window& s = shifted_windows[k];
    const Linearised lin_s(d, s, m, shifted[k].p);
    for (CalTerm t : CAL_TERMS) {
      const double mag = cal_magnitude(options.calibration, t) * options.cal_scale;
      if (!(mag > 0)) continue;
      for (Complex e : {Complex(mag, 0), Complex(0, mag)}) {
        std::vector<Complex> ds_full(w.size()), ds_s(s.size());
        bool any = false;
        for (std::size_t i = w.first; i < w.last; ++i) {
          const Complex s11 = d.s_other.empty() ? Complex(0) : d.s_other[i];
          const Complex ds = s_change(d.connection, t, e, d.s[i], s11);
          ds_full[i - w.first] = ds;
          if (i >= s.first && i < s.last) ds_s[i - s.first] = ds;
          any = any || !(ds == Complex(0));
        }
        if (!any) continue;
        const std::vector<double> full = lin.carry(ds_full), part = lin_s.carry(ds_s);
        std::vector<double> diff(full.size());
        for (std::size_t j = 0; j < full.size(); ++j) diff[j] = part[j] - full[j];
        cal_nested[k].push_back(std::move(diff));
      }
    }
  }

  auto estimate = [&](const Quantity& q) {
    CoilEstimate e;
    e.value = q(fit.p);
    const std::vector<double> g = gradient(q, fit.p, fit.covariance);
    const double var = quadratic(g, fit.covariance);
    e.u_noise = std::sqrt(var);
    double window2 = 0;
    for (std::size_t k = 0; k < shifted.size(); ++k) {
      const Fit& f = shifted[k];
      const double move = q(f.p) - e.value;
      double expected =
          std::max(0.0, quadratic(gradient(q, f.p, f.covariance), f.covariance) - var);
      for (const std::vector<double>& dp : cal_nested[k]) {
        double dq = 0;
        for (std::size_t j = 0; j < dp.size(); ++j) dq += g[j] * dp[j];
        expected += dq * dq / 2;
      }
      if (std::isfinite(move) && move * move > 4 * expected) window2 += move * move;
    }
    if (!shifted.empty()) e.u_window = std::sqrt(window2 / double(shifted.size()));
    // Each quantity of the moved parameters itself, not its first order: the resonance moves
    // with R to the second order, and R0 is the part the calibration moves most. Where that
    // jumps (a resonance found elsewhere) beyond ten times the first order, the first order.
    double cal2 = 0;
    const double q_base = q(cal_base);
    for (const CalMove& move : cal_fits) {
      double first = 0;
      for (std::size_t k = 0; k < move.dp.size(); ++k) first += g[k] * move.dp[k];
      double dq = q(move.p) - q_base;
      if (!std::isfinite(dq) || std::abs(dq) > 10 * std::abs(first)) dq = first;
      cal2 += dq * dq / 4;
    }
    e.u_cal = std::sqrt(cal2);
    return e;
  };

  result.L = estimate(L);
  if (!(result.L.u_noise < 0.5 * result.L.value))
    throw CoilFitError("the sweep does not determine the coil's inductance");
  result.Co = estimate(param(1));
  result.R0 = estimate(param(2));
  if (m != CoilModel::FERRITE) result.k = estimate(param(3));
  if (m == CoilModel::WOUND_RP && fit.p[4] > 0)
    result.Rp = estimate([](std::span<const double> p) { return 1 / p[4]; });
  if (m == CoilModel::FERRITE) {
    result.fm = estimate(param(3));
    result.alpha = estimate([](std::span<const double> p) { return 1 - p[4]; });
  }
  if (m == CoilModel::CHIP) result.Ls = estimate(param(4));
  const double f_srf = srf(fit.p);
  if (std::isfinite(f_srf)) result.srf = estimate(srf);

  auto at_point = [&](double hz) {
    CoilPointResult r;
    r.hz = hz;
    r.L_eff = estimate([m, hz](std::span<const double> p) {
      return model_impedance(m, p, hz).imag() / omega(hz);
    });
    r.Rs =
        estimate([m, hz](std::span<const double> p) { return model_impedance(m, p, hz).real(); });
    r.Q = estimate([m, hz](std::span<const double> p) {
      const Complex z = model_impedance(m, p, hz);
      return z.imag() / z.real();
    });
    return r;
  };
  for (double hz : options.at) result.at.push_back(at_point(hz));

  // The data's own crossing, between the points either side, with the noise of their X.
  const double sigma_component = fit.sigma / std::numbers::sqrt2;
  for (std::size_t i = w.first; i + 1 < w.last; ++i) {
    const double x0 = d.z[i].imag(), x1 = d.z[i + 1].imag();
    if (!(x0 > 0 && x1 <= 0) || abs(d.z[i]) < 0.1 * abs(d.z[peak])) continue;
    const double f0 = d.hz[i], f1 = d.hz[i + 1];
    CoilEstimate e;
    e.value = f0 + (f1 - f0) * x0 / (x0 - x1);
    const double den = (x0 - x1) * (x0 - x1);
    const double a = (f1 - f0) * -x1 / den, b = (f1 - f0) * x0 / den;
    const double u0 = sigma_component * d.gain[i], u1 = sigma_component * d.gain[i + 1];
    e.u_noise = std::sqrt(a * a * u0 * u0 + b * b * u1 * u1);
    result.srf_data = e;
    break;
  }

  // Warnings.
  using Kind = CoilWarning::Kind;
  if (!result.srf_data) {
    CoilWarning warning;
    warning.kind = Kind::NO_SELF_RESONANCE;
    warning.value = result.Co.value + 1.645 * result.Co.u();
    result.warnings.push_back(warning);
  }
  if (result.srf) {
    const double f0 = result.srf->value;
    const double x = omega(f0) * result.L.value;
    const double q = std::max(1.0, abs(model_impedance(m, fit.p, f0)) / x);
    std::size_t near = 0;
    for (std::size_t i = w.first; i < w.last; ++i)
      if (std::abs(d.hz[i] - f0) <= f0 / q) ++near;
    const bool inside = f0 >= d.hz[w.first] && f0 <= d.hz[w.last - 1];
    if (near < 5 && inside && result.srf_data)
      result.warnings.push_back({Kind::FEW_POINTS, double(near), 0, std::nullopt});
    const CoilPointResult half = at_point(f0 / 2);
    result.Q_srf_half = half.Q;
    const double rel = half.Rs.u() / std::abs(half.Rs.value);
    if (!(rel < 0.3)) result.warnings.push_back({Kind::LOSS_UNRESOLVED, rel, 0, std::nullopt});
  }
  result.sigma_data = noise_of_points(d.s, w);
  if (result.sigma_data > 0 && result.sigma > 2 * result.sigma_data)
    result.warnings.push_back(
        {Kind::RESIDUAL_ABOVE_NOISE, result.sigma / result.sigma_data, 0, std::nullopt});
  {
    // A delay the data carry beyond --delay: one more column, dZ/dT of the measured Z.
    std::vector<Complex> c(w.size()), r(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::size_t j = w.first + i;
      const Complex s_fit = predicted_s(d, j, model_impedance(m, fit.p, d.hz[j]));
      c[i] = s_fit * Complex(0, -4 * PI * d.hz[j]);
      r[i] = d.s[j] - s_fit;
    }
    double tau = 0, var = 0;
    if (lin.extend(c, r, tau, var)) {
      const double u = std::sqrt(var) * sigma_component;
      if (std::abs(tau) > 4 * u && std::abs(tau) > 1e-12)
        result.warnings.push_back({Kind::DELAY_SUGGESTED, tau, u, std::nullopt});
    }
  }
  if (d.detected != d.connection)
    result.warnings.push_back({Kind::CONNECTION_MISMATCH, 0, 0, d.detected});
  {
    // Each connection's u of L, from the model's Jacobian with that connection's typical noise.
    auto u_L = [&](Connection c) {
      const std::size_t n = model_parameters(m);
      std::vector<double> a(n * n, 0);
      std::vector<Complex> deriv(n);
      for (std::size_t i = w.first; i < w.last; ++i) {
        const Complex z = model_impedance(m, fit.p, d.hz[i], deriv);
        const double g = 1 / connection_noise(c, z, d.reference_ohm);
        for (std::size_t x = 0; x < n; ++x)
          for (std::size_t y = 0; y < n; ++y)
            a[x * n + y] +=
                g * g * (deriv[x].real() * deriv[y].real() + deriv[x].imag() * deriv[y].imag());
      }
      if (!invert_symmetric(a, n)) return NaN;
      return std::sqrt(a[0]);
    };
    const double mine = u_L(d.connection);
    for (Connection c : {Connection::SERIES, Connection::SHUNT, Connection::REFLECTION}) {
      if (c == d.connection) continue;
      const double theirs = u_L(c);
      if (theirs * 2 < mine) {
        const bool already =
            !result.warnings.empty() && result.warnings.back().kind == Kind::BETTER_CONNECTION;
        if (already && result.warnings.back().value >= mine / theirs) continue;
        if (already) result.warnings.pop_back();
        result.warnings.push_back({Kind::BETTER_CONNECTION, mine / theirs, 0, c});
      }
    }
  }
  if (d.connection == Connection::SERIES && d.z_check.size() == N && d.s_other.size() == N) {
    const double noise11 = noise_of_points(d.s_other, w);
    if (noise11 > 0) {
      double sum = 0;
      for (std::size_t i = w.first; i < w.last; ++i) {
        const Complex s = d.s_other[i];
        const Complex one = 1.0 - s;
        const double g11 = abs(2 * d.reference_ohm / (one * one) * d.fixture_slope[i]);
        sum += norm(d.z_check[i] - model_impedance(m, fit.p, d.hz[i])) / (g11 * g11);
      }
      result.check_ratio = std::sqrt(sum / double(w.size())) / noise11;
    }
  }
  return result;
}

}  // namespace keplo
