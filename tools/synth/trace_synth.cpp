#include "synth/trace_synth.h"

#include <cmath>
#include <numbers>

#include "coil/trap.h"
#include "numeric/exact_math.h"

namespace keplo {

double NormalSource::uniform() {
  // The top 53 bits, plus one: never 0, so the logarithm below is finite.
  return (static_cast<double>(engine_() >> 11) + 1) * 0x1p-53;
}

double NormalSource::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  const double radius = std::sqrt(-2 * exact_log(uniform()));
  const double angle = 2 * std::numbers::pi * uniform();
  spare_ = radius * exact_sin(angle);
  has_spare_ = true;
  return radius * exact_cos(angle);
}

// The trap's physics of coil/trap.h, in its units (uH, pF, kHz).
double trap_resonance_hz(const TrapSpec& trap) {
  return 1e3 * resonance_kHz(trap.L * 1e6 * trap.C * 1e12, DOUBLE_PI);
}

Complex trap_s21(const TrapSpec& trap, double hz) {
  const double f0 = trap_resonance_hz(trap);
  const double Rp = trap.Q0 * resonance_reactance(trap.L * 1e6, trap.C * 1e12);
  const double t = hz / f0 - f0 / hz;
  const Complex Z = Rp / Complex(1, trap.Q0 * t);
  const double load = 2 * trap.reference_ohm;
  return trap.gain * load / (load + Z);
}

CircleSpec circle_for(ResonanceType type, double f_L, double Q_L, double beta, Complex gain) {
  const double k = beta / (1 + beta);
  CircleSpec c;
  c.f_L = f_L;
  c.Q_L = Q_L;
  switch (type) {
    case ResonanceType::TRAP:
    case ResonanceType::NOTCH:
      c.leakage = gain;
      c.diameter = -gain * k;
      break;
    case ResonanceType::TRANSMISSION:
      c.leakage = 0;
      c.diameter = gain * k;
      break;
    case ResonanceType::REFLECTION:
      c.leakage = -gain;
      c.diameter = 2.0 * gain * k;
      break;
  }
  return c;
}

Complex circle_s(const CircleSpec& circle, double hz) {
  const double t = 2 * (hz - circle.f_L) / circle.f_L;
  return polar(1.0, circle.phase_slope * t) *
         (circle.leakage + circle.diameter / Complex(1, circle.Q_L * t));
}

Trace synth_trace(const std::function<Complex(double)>& s_of_hz, std::vector<double> hz,
                  double sigma, std::uint64_t seed) {
  NormalSource noise(seed);
  const double component = sigma / std::numbers::sqrt2;
  Trace trace;
  trace.s.reserve(hz.size());
  for (double f : hz) {
    const double re = noise.next();
    const double im = noise.next();
    trace.s.push_back(s_of_hz(f) + component * Complex(re, im));
  }
  trace.hz = std::move(hz);
  return trace;
}

Trace synth_correlated_trace(const std::function<Complex(double)>& s_of_hz, std::vector<double> hz,
                             double sigma, double rho, std::uint64_t seed) {
  NormalSource noise(seed);
  const double component = sigma / std::numbers::sqrt2, innovation = std::sqrt(1 - rho * rho);
  Trace trace;
  trace.s.reserve(hz.size());
  Complex n;
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const double re = noise.next();
    const double im = noise.next();
    n = i == 0 ? Complex(re, im) : rho * n + innovation * Complex(re, im);
    trace.s.push_back(s_of_hz(hz[i]) + component * n);
  }
  trace.hz = std::move(hz);
  return trace;
}

double sigma_from_dB(double dB) { return exact_pow(10.0, dB / 20); }

}  // namespace keplo
