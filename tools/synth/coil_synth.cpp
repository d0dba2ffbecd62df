#include "synth/coil_synth.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "synth/trace_synth.h"

namespace keplo {

namespace {

constexpr double PI = std::numbers::pi;

Complex circular(NormalSource& source, double rms) {
  const double re = source.next();
  const double im = source.next();
  return rms / std::numbers::sqrt2 * Complex(re, im);
}

// Z of the element at f behind the fixture's open and short; infinite Z is the open itself.
Complex fixture_z(const FixtureSpec& f, double hz, const Complex* coil) {
  const double w = 2 * PI * hz;
  const Complex y_open(f.open_G, w * f.open_C);
  const Complex z_short(f.short_R, w * f.short_L);
  if (coil && *coil == Complex(0)) return z_short;
  Complex y = y_open;
  if (coil) y += 1.0 / *coil;
  if (y == Complex(0)) return Complex(std::numeric_limits<double>::infinity(), 0);
  return z_short + 1.0 / y;
}

void measured(Connection c, Complex z, double z0, double hz, const FixtureSpec& f,
              const ErrorBox& b, Complex& s11, Complex& s21) {
  coil_s(c, z, z0, s11, s21);
  const Complex line = polar(1.0, -4 * PI * hz * f.delay);
  s11 *= line;
  s21 *= line;
  // Reciprocal and, for the thru connections, symmetric: S12 = S21, S22 = S11.
  const Complex s22 = c == Connection::REFLECTION ? Complex(0) : s11;
  const Complex s12 = c == Connection::REFLECTION ? Complex(0) : s21;
  const Complex load = 1.0 - s22 * b.load_match;
  const Complex gin = s11 + s12 * s21 * b.load_match / load;
  const Complex source = 1.0 - b.source_match * gin;
  s11 = b.directivity + (1.0 + b.reflection_tracking) * gin / source;
  s21 = (1.0 + b.transmission_tracking) * s21 / (source * load);
}

}  // namespace

ErrorBox random_error_box(const CalibrationResiduals& r, double scale, std::uint64_t seed) {
  NormalSource source(seed);
  ErrorBox b;
  b.directivity = circular(source, r.directivity * scale);
  b.source_match = circular(source, r.source_match * scale);
  b.load_match = circular(source, r.load_match * scale);
  b.reflection_tracking = circular(source, r.reflection_tracking * scale);
  b.transmission_tracking = circular(source, r.transmission_tracking * scale);
  return b;
}

void coil_s(Connection c, Complex z, double z0, Complex& s11, Complex& s21) {
  const bool open = !std::isfinite(z.real());
  switch (c) {
    case Connection::SERIES:
      s11 = open ? Complex(1) : z / (z + 2 * z0);
      s21 = open ? Complex(0) : 2 * z0 / (z + 2 * z0);
      break;
    case Connection::SHUNT:
      s11 = open ? Complex(0) : -z0 / (2.0 * z + z0);
      s21 = open ? Complex(1) : 2.0 * z / (2.0 * z + z0);
      break;
    case Connection::REFLECTION:
      s11 = open ? Complex(1) : (z - z0) / (z + z0);
      s21 = 0;
      break;
  }
}

CoilSweepData synth_coil_sweep(const CoilSpec& coil, Connection c, const std::vector<double>& hz,
                               const FixtureSpec& fixture, const ErrorBox& box,
                               const SweepNoise& noise, std::uint64_t seed) {
  NormalSource source(seed);
  CoilSweepData d;
  d.reference_ohm = coil.reference_ohm;
  d.hz = hz;
  for (double f : hz) {
    const Complex z = model_impedance(coil.model, coil.p, f);
    Complex s11, s21;
    measured(c, fixture_z(fixture, f, &z), coil.reference_ohm, f, fixture, box, s11, s21);
    d.s11.push_back(s11 + circular(source, noise.s11));
    const Complex n21 = circular(source, noise.s21);
    if (c != Connection::REFLECTION) d.s21.push_back(s21 + n21);
  }
  return d;
}

CoilSweepData synth_fixture(bool open, Connection c, const std::vector<double>& hz,
                            const FixtureSpec& fixture, const ErrorBox& box,
                            const SweepNoise& noise, std::uint64_t seed, double reference_ohm) {
  NormalSource source(seed);
  CoilSweepData d;
  d.reference_ohm = reference_ohm;
  d.hz = hz;
  const Complex zero = 0;
  for (double f : hz) {
    Complex s11, s21;
    measured(c, fixture_z(fixture, f, open ? nullptr : &zero), reference_ohm, f, fixture, box, s11,
             s21);
    d.s11.push_back(s11 + circular(source, noise.s11));
    const Complex n21 = circular(source, noise.s21);
    if (c != Connection::REFLECTION) d.s21.push_back(s21 + n21);
  }
  return d;
}

}  // namespace keplo
