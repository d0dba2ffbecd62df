#pragma once
// Synthetic traces for tests, examples and benchmarks: a trap or a general resonance on a linear
// frequency grid, with complex Gaussian noise that is the same on every platform (the engine is
// std::mt19937_64, whose sequence the standard fixes; the Gaussian is this file's own Box-Muller,
// because std::normal_distribution differs between libraries). Pure: no printing, no files.
//
//   NormalSource        standard normal deviates from a seed, reproducible everywhere
//     next()            the next deviate
//   linear_grid         `points` frequencies from start to stop Hz, both included (points >= 2)
//   TrapSpec            the trap: L (H), C (F: the capacitor with the coil's own, C + Co), Q0,
//                       reference_ohm (Z0 of the line), gain (the fixture's complex level)
//   trap_resonance_hz   1 / (2 pi sqrt(L C))
//   trap_s21            S21 = gain 2 Z0 / (2 Z0 + Z), Z = Rp / (1 + j Q0 t), t = f/f0 - f0/f,
//                       Rp = Q0 sqrt(L / C)
//   CircleSpec          a general resonance: f_L (Hz), Q_L, leakage S_D, diameter D, phase_slope
//                       (the model of fit/resonance_fit.h)
//   circle_for          the circle of a resonator of coupling beta behind a fixture of complex
//                       gain: NOTCH S_D = g, D = -g beta/(1+beta); TRANSMISSION S_D = 0,
//                       D = g beta/(1+beta) (beta the sum of both ports'); REFLECTION S_D = -g,
//                       D = 2 g beta/(1+beta)
//   circle_s            S at f Hz of a CircleSpec
//   synth_trace         the model's S on the grid plus complex Gaussian noise of total standard
//                       deviation sigma: E|n|^2 = sigma^2, each of the real and imaginary parts
//                       an independent N(0, sigma^2 / 2), the real part's deviate first. This is
//                       the convention of an analyser's trace noise in dB (20 log10 sigma).
//   synth_correlated_trace  the same with noise correlated from point to point, a stationary
//                       AR(1) series in each part, n_i = rho n_(i-1) + sqrt(1 - rho^2) e_i (e_i
//                       synth_trace's deviates, n_0 = e_0): each point's deviation stays sigma,
//                       neighbours' correlation is rho (0 <= rho < 1; 0 gives synth_trace's trace)
//   sigma_from_dB       10^(dB / 20): the noise level of the tests, -70 dB -> 3.16e-4

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "fit/resonance_fit.h"
#include "numeric/grid.h"

namespace keplo {

class NormalSource {
 public:
  explicit NormalSource(std::uint64_t seed) : engine_(seed) {}
  double next();

 private:
  double uniform();  // in (0, 1], 53 bits
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool has_spare_ = false;
};

struct TrapSpec {
  double L = 100e-6;
  double C = 1010e-12;
  double Q0 = 118;
  double reference_ohm = 50;
  Complex gain = 1;
};

double trap_resonance_hz(const TrapSpec& trap);
Complex trap_s21(const TrapSpec& trap, double hz);

struct CircleSpec {
  double f_L = 1e9;
  double Q_L = 1000;
  Complex leakage;
  Complex diameter = 1;
  double phase_slope = 0;
};

CircleSpec circle_for(ResonanceType type, double f_L, double Q_L, double beta, Complex gain);
Complex circle_s(const CircleSpec& circle, double hz);

Trace synth_trace(const std::function<Complex(double)>& s_of_hz, std::vector<double> hz,
                  double sigma, std::uint64_t seed);

Trace synth_correlated_trace(const std::function<Complex(double)>& s_of_hz, std::vector<double> hz,
                             double sigma, double rho, std::uint64_t seed);

double sigma_from_dB(double dB);

}  // namespace keplo
