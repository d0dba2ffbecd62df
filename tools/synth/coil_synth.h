#pragma once
// Synthetic sweeps of a coil alone (fit/coil_sweep.h) for tests and benchmarks: any of its models,
// connected in series, in shunt or on one port, behind a fixture (a port extension's delay, the
// open's admittance across the coil and the short's impedance in series), through an analyser's
// residual calibration errors, with complex Gaussian noise on S11 and S21 (NormalSource, the same
// on every platform). Pure: no printing, no files.
//
//   CoilSpec           the model and its parameters (fit/coil_sweep.h's order), the reference Z0
//   FixtureSpec        delay: each port's one-way delay, s; open: the admittance across the coil
//                      (G + j w C); short: the series impedance (R + j w L)
//   ErrorBox           the residual errors as complex values: directivity e_d, source match e_s,
//                      load match e_l, reflection tracking e_r, transmission tracking e_t; the
//                      one-path signal flow: S11m = e_d + (1 + e_r) Gin / (1 - e_s Gin),
//                      Gin = S11 + S12 S21 e_l / (1 - S22 e_l), S21m = (1 + e_t) S21 /
//                      ((1 - e_s Gin)(1 - S22 e_l))
//   random_error_box   an error box of circular Gaussian errors, each of rms magnitude the
//                      CalibrationResiduals' (scaled), from a seed
//   coil_s             S11 and S21 of an element of impedance Z in the connection
//   synth_coil_sweep   the coil's sweep on a grid: Z of the model, the fixture, the error box,
//                      then the noise (S11's deviates then S21's at each point, real part first)
//   synth_fixture      the fixture alone, open (no coil) or shorted, the same way

#include <cstdint>
#include <vector>

#include "fit/coil_sweep.h"

namespace keplo {

struct CoilSpec {
  CoilModel model = CoilModel::WOUND;
  std::vector<double> p;
  double reference_ohm = 50;
};

struct FixtureSpec {
  double delay = 0;
  double open_G = 0, open_C = 0;
  double short_R = 0, short_L = 0;
};

struct ErrorBox {
  Complex directivity, source_match, load_match, reflection_tracking, transmission_tracking;
};

ErrorBox random_error_box(const CalibrationResiduals& residuals, double scale, std::uint64_t seed);

struct SweepNoise {
  double s11 = 0;  // total complex standard deviation
  double s21 = 0;
};

void coil_s(Connection c, Complex z, double z0, Complex& s11, Complex& s21);

CoilSweepData synth_coil_sweep(const CoilSpec& coil, Connection c, const std::vector<double>& hz,
                               const FixtureSpec& fixture, const ErrorBox& box,
                               const SweepNoise& noise, std::uint64_t seed);

CoilSweepData synth_fixture(bool open, Connection c, const std::vector<double>& hz,
                            const FixtureSpec& fixture, const ErrorBox& box,
                            const SweepNoise& noise, std::uint64_t seed, double reference_ohm = 50);

}  // namespace keplo
