#include "instrument/calibration.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "instrument/byte_link.h"

namespace keplo {

namespace {

using Z = std::complex<double>;

[[noreturn]] void refuse(const std::string& why) {
  throw InstrumentError(InstrumentError::Kind::CALIBRATION, why);
}

std::string hz_text(double hz) {
  char text[40];
  if (hz >= 1e9) {
    std::snprintf(text, sizeof text, "%.9g GHz", hz / 1e9);
  } else if (hz >= 1e6) {
    std::snprintf(text, sizeof text, "%.9g MHz", hz / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.9g Hz", hz);
  }
  return text;
}

double polynomial(const double (&k)[4], double hz) {
  return k[0] + hz * (k[1] + hz * (k[2] + hz * k[3]));
}

// The offset line of a standard: characteristic impedance and gamma * length, in the usual
// lossy-line model of a kit definition (loss in ohm/s at 1 GHz, growing with sqrt(f)).
void offset_line(const StandardDefinition& d, double hz, Z& zc, Z& gamma_l) {
  const double w = 2 * std::numbers::pi * hz;
  const double root = std::sqrt(hz / 1e9);
  const double alpha_l = d.offset_loss_ohm_per_s * d.offset_delay_s / (2 * d.offset_z0_ohm) * root;
  zc = Z(d.offset_z0_ohm, 0);
  if (w > 0) zc += Z(1, -1) * (d.offset_loss_ohm_per_s / (2 * w)) * root;
  gamma_l = Z(alpha_l, w * d.offset_delay_s + alpha_l);
}

// The reflection of termination impedance `zl` (infinite for an ideal open) at the end of the
// standard's offset, seen at its reference plane in a z0 system.
Z through_offset(const StandardDefinition& d, double z0, double hz, Z termination_gamma_in_zc) {
  Z zc, gamma_l;
  offset_line(d, hz, zc, gamma_l);
  const Z g = termination_gamma_in_zc * std::exp(-2.0 * gamma_l);
  // (Zin - z0) / (Zin + z0) with Zin = zc (1 + g) / (1 - g), written without the division that
  // an ideal open (g = 1) would make infinite.
  return ((1.0 + g) * zc - (1.0 - g) * z0) / ((1.0 + g) * zc + (1.0 - g) * z0);
}

// Solves the 3 x 3 complex system a x = b by elimination with partial pivoting; false when
// singular.
bool solve3(Z a[3][3], Z b[3], Z x[3]) {
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 3; ++row) {
      if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
    }
    if (std::abs(a[pivot][col]) < 1e-12) return false;
    if (pivot != col) {
      for (int k = 0; k < 3; ++k) std::swap(a[col][k], a[pivot][k]);
      std::swap(b[col], b[pivot]);
    }
    for (int row = col + 1; row < 3; ++row) {
      const Z f = a[row][col] / a[col][col];
      for (int k = col; k < 3; ++k) a[row][k] -= f * a[col][k];
      b[row] -= f * b[col];
    }
  }
  for (int row = 2; row >= 0; --row) {
    Z sum = b[row];
    for (int k = row + 1; k < 3; ++k) sum -= a[row][k] * x[k];
    x[row] = sum / a[row][row];
  }
  return true;
}

Z z(Complex c) { return {c.real(), c.imag()}; }
Complex c(Z v) { return {v.real(), v.imag()}; }

}  // namespace

Complex standard_gamma(const CalKit& kit, StandardKind kind, double hz) {
  const double w = 2 * std::numbers::pi * hz;
  switch (kind) {
    case StandardKind::OPEN: {
      const StandardDefinition& d = kit.open;
      Z zc, gamma_l;
      offset_line(d, hz, zc, gamma_l);
      const Z y(0, w * polynomial(d.c, hz));
      return c(through_offset(d, kit.z0_ohm, hz, (1.0 - y * zc) / (1.0 + y * zc)));
    }
    case StandardKind::SHORT: {
      const StandardDefinition& d = kit.short_circuit;
      Z zc, gamma_l;
      offset_line(d, hz, zc, gamma_l);
      const Z zl(0, w * polynomial(d.l, hz));
      return c(through_offset(d, kit.z0_ohm, hz, (zl - zc) / (zl + zc)));
    }
    case StandardKind::LOAD: {
      const StandardDefinition& d = kit.load;
      Z zc, gamma_l;
      offset_line(d, hz, zc, gamma_l);
      const Z zl(d.load_ohm, 0);
      return c(through_offset(d, kit.z0_ohm, hz, (zl - zc) / (zl + zc)));
    }
  }
  return {};
}

Complex thru_s21(const CalKit& kit, double hz) {
  Z zc, gamma_l;
  offset_line(kit.thru, hz, zc, gamma_l);
  return c(std::exp(-gamma_l));
}

std::vector<ErrorTerms> solve_error_terms(const CalStandards& s, const CalKit& kit) {
  const std::size_t n = s.hz.size();
  if (n == 0) refuse("the calibration has no frequencies");
  for (const auto* values : {&s.short_s11, &s.open_s11, &s.load_s11, &s.thru_s11, &s.thru_s21}) {
    if (values->size() != n)
      refuse("a standard of the calibration was not measured at every frequency");
  }
  if (!s.isolation_s21.empty() && s.isolation_s21.size() != n) {
    refuse("the isolation was not measured at every frequency");
  }
  std::vector<ErrorTerms> terms(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double hz = s.hz[i];
    if (i > 0 && !(hz > s.hz[i - 1])) refuse("the calibration's frequencies do not rise");
    // Each standard: m = e00 + (G m) e11 - G De, with De = e00 e11 - e10e01.
    const Z gamma[3] = {z(standard_gamma(kit, StandardKind::SHORT, hz)),
                        z(standard_gamma(kit, StandardKind::OPEN, hz)),
                        z(standard_gamma(kit, StandardKind::LOAD, hz))};
    const Z measured[3] = {z(s.short_s11[i]), z(s.open_s11[i]), z(s.load_s11[i])};
    Z a[3][3], b[3], x[3];
    for (int k = 0; k < 3; ++k) {
      a[k][0] = 1;
      a[k][1] = gamma[k] * measured[k];
      a[k][2] = -gamma[k];
      b[k] = measured[k];
    }
    if (!solve3(a, b, x)) {
      refuse("the short, open and load read alike at " + hz_text(hz) +
             ": were the standards connected?");
    }
    const Z e00 = x[0], e11 = x[1], e10e01 = x[0] * x[1] - x[2];
    if (std::abs(e10e01) < 1e-9) refuse("no reflection tracking at " + hz_text(hz));
    const Z e30 = s.isolation_s21.empty() ? Z(0) : z(s.isolation_s21[i]);
    // The thru: a matched line of transmission t.
    const Z t = z(thru_s21(kit, hz));
    const Z m11 = z(s.thru_s11[i]) - e00;
    const Z e22 = m11 / (t * t * (e10e01 + e11 * m11));
    const Z e10e32 = (z(s.thru_s21[i]) - e30) * (1.0 - e11 * e22 * t * t) / t;
    if (std::abs(e10e32) < 1e-9) refuse("the thru transmits nothing at " + hz_text(hz));
    terms[i] = {c(e00), c(e11), c(e10e01), c(e10e32), c(e22), c(e30)};
  }
  return terms;
}

void correct(const ErrorTerms& t, Complex s11m, Complex s21m, CorrectionModel model, Complex& s11,
             Complex& s21) {
  const Z e11 = z(t.e11), e22 = z(t.e22);
  const Z a = (z(s11m) - z(t.e00)) / z(t.e10e01);
  const Z b = (z(s21m) - z(t.e30)) / z(t.e10e32);
  // S22 = 0: D = 1 - e11 S11, so S11 = a D and S21 = b D.
  Z x = a / (1.0 + e11 * a);
  Z y = b * (1.0 - e11 * x);
  if (model == CorrectionModel::SYMMETRIC) {
    // S22 = S11, S12 = S21: F1 = x - e22 d - a D = 0, F2 = y - b D = 0, d = x^2 - y^2,
    // D = 1 - (e11 + e22) x + e11 e22 d. Newton from the enhanced-response value.
    for (int iteration = 0; iteration < 50; ++iteration) {
      const Z d = x * x - y * y;
      const Z big_d = 1.0 - (e11 + e22) * x + e11 * e22 * d;
      const Z f1 = x - e22 * d - a * big_d;
      const Z f2 = y - b * big_d;
      const Z j11 = 1.0 - 2.0 * e22 * x + a * (e11 + e22) - 2.0 * a * e11 * e22 * x;
      const Z j12 = 2.0 * e22 * y + 2.0 * a * e11 * e22 * y;
      const Z j21 = b * (e11 + e22) - 2.0 * b * e11 * e22 * x;
      const Z j22 = 1.0 + 2.0 * b * e11 * e22 * y;
      const Z det = j11 * j22 - j12 * j21;
      if (std::abs(det) < 1e-300) break;
      const Z dx = (f1 * j22 - f2 * j12) / det;
      const Z dy = (j11 * f2 - j21 * f1) / det;
      x -= dx;
      y -= dy;
      if (std::abs(dx) + std::abs(dy) < 1e-15) break;
    }
  }
  s11 = c(x);
  s21 = c(y);
}

Calibration make_calibration(CalStandards standards, CalKit kit, std::string instrument,
                             std::string created) {
  Calibration cal;
  cal.terms = solve_error_terms(standards, kit);
  cal.kit = kit;
  cal.standards = std::move(standards);
  cal.instrument = std::move(instrument);
  cal.created = std::move(created);
  return cal;
}

RawSweep apply_calibration(const Calibration& cal, const RawSweep& raw, CorrectionModel model) {
  const std::vector<double>& grid = cal.standards.hz;
  const std::string calibrated = hz_text(grid.front()) + " to " + hz_text(grid.back()) + ", " +
                                 std::to_string(grid.size()) + " points";
  for (double hz : raw.hz) {
    if (hz < grid.front() - 0.5 || hz > grid.back() + 0.5) {
      refuse(hz_text(hz) + " lies outside the calibration (" + calibrated +
             "): calibrate for this sweep");
    }
  }
  if (raw.hz.size() != grid.size() || raw.s11.size() != grid.size() ||
      raw.s21.size() != grid.size()) {
    refuse("the sweep's " + std::to_string(raw.hz.size()) +
           " points are not the calibration's grid (" + calibrated + ")");
  }
  RawSweep out = raw;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!(std::fabs(raw.hz[i] - grid[i]) <= 0.5 + 1e-9 * grid[i])) {
      refuse(hz_text(raw.hz[i]) + " is not a frequency of the calibration (" + calibrated +
             "): sweep its grid");
    }
    correct(cal.terms[i], raw.s11[i], raw.s21[i], model, out.s11[i], out.s21[i]);
  }
  return out;
}

double NormalDeviates::uniform() {
  // splitmix64, 53 bits in (0, 1].
  state_ += 0x9e3779b97f4a7c15ull;
  std::uint64_t v = state_;
  v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
  v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
  v ^= v >> 31;
  return (static_cast<double>(v >> 11) + 1) * 0x1.0p-53;
}

double NormalDeviates::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  const double r = std::sqrt(-2 * std::log(uniform()));
  const double theta = 2 * std::numbers::pi * uniform();
  spare_ = r * std::sin(theta);
  has_spare_ = true;
  return r * std::cos(theta);
}

CalKit kit_draw(const CalKit& nominal, const KitTolerances& t, NormalDeviates& normal) {
  CalKit kit = nominal;
  kit.open.c[0] += t.open_c0_f * normal.next();
  kit.short_circuit.l[0] += t.short_l0_h * normal.next();
  kit.open.offset_delay_s += t.open_delay_s * normal.next();
  kit.short_circuit.offset_delay_s += t.short_delay_s * normal.next();
  kit.thru.offset_delay_s += t.thru_delay_s * normal.next();
  kit.load.load_ohm += t.load_ohm * normal.next();
  return kit;
}

std::vector<KitShift> kit_shifts(const CalKit& nominal) {
  struct Value {
    const char* name;
    double KitTolerances::*sigma;
    double* (*in)(CalKit&);
  };
  static const Value VALUES[] = {
      {"open_c0_f", &KitTolerances::open_c0_f, [](CalKit& k) { return &k.open.c[0]; }},
      {"short_l0_h", &KitTolerances::short_l0_h, [](CalKit& k) { return &k.short_circuit.l[0]; }},
      {"open_delay_s", &KitTolerances::open_delay_s,
       [](CalKit& k) { return &k.open.offset_delay_s; }},
      {"short_delay_s", &KitTolerances::short_delay_s,
       [](CalKit& k) { return &k.short_circuit.offset_delay_s; }},
      {"thru_delay_s", &KitTolerances::thru_delay_s,
       [](CalKit& k) { return &k.thru.offset_delay_s; }},
      {"load_ohm", &KitTolerances::load_ohm, [](CalKit& k) { return &k.load.load_ohm; }},
  };
  std::vector<KitShift> shifts;
  for (const Value& v : VALUES) {
    const double sigma = nominal.tolerances.*v.sigma;
    if (!(sigma > 0)) continue;
    KitShift shift{v.name, nominal, nominal};
    *v.in(shift.plus) += sigma;
    *v.in(shift.minus) -= sigma;
    shifts.push_back(shift);
  }
  return shifts;
}

}  // namespace keplo
