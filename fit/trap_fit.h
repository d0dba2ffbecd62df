#pragma once
// The trap fitted on its complex S21: the coil with its capacitor, a parallel tank of loss Rp, in
// series in a line of impedance Z0, measured through a fixture of complex gain g:
//   S21 = g 2 Z0 / (2 Z0 + Z),  Z = Rp / (1 + j Q0 t),  t = f/f0 - f0/f,
// exactly, with no high-Q approximation: such a trap's loaded Q is about 0.3, where the
// resonance-circle approximations of the general types go wrong. Pure: no printing, no files.
// SI units: Hz, ohm, H, F; depths in dB by their magnitude.
//
//   TrapOptions        C: the capacitor across the coil (F), for Co; isolation as in
//                      ResonanceOptions (fit/resonance_fit.h); delay: a known line's delay (s)
//                      between the calibration plane and the trap, taken out of the data
//                      (S21 exp(+j 2 pi f delay)) before the fit: the data cannot tell it from Rp
//   The start needs no guess: S21 = g (1 + j Q0 t) / (1 + r + j Q0 t), r = Rp / (2 Z0), is
//   fractional-linear in the exact t, so a linear fit for a trial f0 gives g, r and Q0, and the
//   zero of its numerator (j / Q0 at the true f0, in the notch among the data) moves f0.
//   TrapResult         the fitted and derived values, each with its standard uncertainty:
//     f0               the tank's resonance, Hz
//     A                the notch depth, dB: 20 log10(1 + Rp / (2 Z0)), as the form defines it
//     Rp               the parallel loss resistance, ohm
//     Q0               the tank's own Q: Rp / X
//     Q_L              the loaded Q of the notch: Q0 / (1 + Rp / (2 Z0))
//     X                the reactance at f0, 2 pi f0 L = 1 / (2 pi f0 (C + Co)) = Rp / Q0, ohm
//     Rs               the series loss resistance at f0, X / Q (Q = Rp / X as the form has it)
//     L                the inductance, X / (2 pi f0), H
//     C_total          C + Co, 1 / (2 pi f0 X), F
//     Co               C_total - C, when the options give C
//     gain             the fixture's complex gain g (its u not reported)
//     reference_ohm    Z0, the trace's reference impedance the model used
//     covariance       of (f0, A, Rp, Q0, Q_L, X, Rs, L, C_total) in that order, 9 x 9 row-major:
//                      what the coil fit of several traces needs (f0 and A correlated)
//     rms_residual     sqrt(mean |S - fit|^2), total complex
//     sigma            the noise's total complex standard deviation, estimated from the
//                      residuals (as ResonanceResult's)
//     iterations       Levenberg-Marquardt iterations
//     points_in_band   points within f0 / Q0 of f0
//     gain_inflation   how many times larger u(Rp) is than it would be with the gain known: the
//                      window's width is what tells the two apart
//     delay_tolerance  the delay (s) of a line the model leaves out (a cable between the
//                      calibration plane and the trap) that moves Rp by its u: the window's
//                      phase is what tells Rp from the gain, and a line's delay turns it. A
//                      metre of cable is about 5 ns; NARROW_WINDOW warns below 0.25 ns (5 cm)
//     warnings         as in ResonanceResult; NARROW_WINDOW names the span that would do
//     delay            the options' delay, which at() puts back
//     at(f)            the fitted S21 at f Hz, through the delay
//   fit_trap           fits the trace; throws ResonanceFitError (exit 3) when there is no notch
//                      in the window or the fit does not converge
//   TRAP_COVARIANCE    the order of the covariance's rows

#include <optional>
#include <vector>

#include "fit/resonance_fit.h"

namespace keplo {

struct TrapOptions {
  std::optional<double> C;
  std::optional<std::vector<Complex>> isolation;
  double delay = 0;
};

enum TrapCovariance : std::size_t {
  COV_F0,
  COV_A,
  COV_RP,
  COV_Q0,
  COV_QL,
  COV_X,
  COV_RS,
  COV_L,
  COV_C_TOTAL,
  TRAP_COVARIANCE
};

struct TrapResult {
  Estimate f0;
  Estimate A;
  Estimate Rp;
  Estimate Q0;
  Estimate Q_L;
  Estimate X;
  Estimate Rs;
  Estimate L;
  Estimate C_total;
  std::optional<Estimate> Co;
  Complex gain;
  double reference_ohm = 50;
  std::vector<double> covariance;
  double rms_residual = 0;
  double sigma = 0;
  int iterations = 0;
  std::size_t points_in_band = 0;
  double gain_inflation = 1;
  double delay_tolerance = 0;
  double delay = 0;
  std::vector<TraceWarning> warnings;
  Complex at(double hz) const;
};

TrapResult fit_trap(const Trace& trace, const TrapOptions& options = {});

}  // namespace keplo
