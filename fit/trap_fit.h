#pragma once
// The trap fitted on its complex S21: the coil with its capacitor, a parallel tank of loss Rp, in
// series in a line of impedance Z0, measured through a fixture of complex gain g:
//   S21 = g 2 Z0 / (2 Z0 + Z),  Z = Rp / (1 + j Q0 t),  t = f/f0 - f0/f,
// exactly, with no high-Q approximation (why, and how the fit starts with no guess:
// docs/fits.md). Pure: no printing, no files. SI units: Hz, ohm, H, F; depths in dB by their
// magnitude.

#include <optional>
#include <span>
#include <vector>

#include "fit/resonance_fit.h"

namespace keplo {

struct TrapOptions {
  std::optional<double> C;  // the capacitor across the coil (F), for Co
  // As in ResonanceOptions (fit/resonance_fit.h).
  std::optional<std::vector<Complex>> isolation;
  // A known line's delay (s) between the calibration plane and the trap, taken out of the data
  // (S21 exp(+j 2 pi f delay)) before the fit: the data cannot tell it from Rp.
  double delay = 0;
};

// The order of TrapResult::covariance's rows; TRAP_COVARIANCE is their number.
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

// The fitted and derived values, each with its standard uncertainty.
struct TrapResult {
  Estimate f0;  // the tank's resonance, Hz
  // The notch depth, dB: 20 log10(1 + Rp / (2 Z0)), as the form defines it.
  Estimate A;
  Estimate Rp;   // the parallel loss resistance, ohm
  Estimate Q0;   // the tank's own Q: Rp / X
  Estimate Q_L;  // the loaded Q of the notch: Q0 / (1 + Rp / (2 Z0))
  // The reactance at f0, ohm: 2 pi f0 L = 1 / (2 pi f0 (C + Co)) = Rp / Q0.
  Estimate X;
  Estimate Rs;       // the series loss resistance at f0, ohm: X / Q (Q = Rp / X as the form has it)
  Estimate L;        // the inductance, X / (2 pi f0), H
  Estimate C_total;  // C + Co, 1 / (2 pi f0 X), F
  std::optional<Estimate> Co;  // C_total - C, F, when the options give C
  Complex gain;                // the fixture's complex gain g (its u not reported)
  double reference_ohm = 50;   // Z0, the trace's reference impedance the model used
  // Of (f0, A, Rp, Q0, Q_L, X, Rs, L, C_total) in that order (TrapCovariance), 9 x 9 row-major:
  // what the coil fit of several traces needs (f0 and A correlated).
  std::vector<double> covariance;
  double rms_residual = 0;  // sqrt(mean |S - fit|^2), total complex
  // The noise's total complex standard deviation, estimated from the residuals (as
  // ResonanceResult's).
  double sigma = 0;
  int iterations = 0;              // Levenberg-Marquardt iterations
  std::size_t points_in_band = 0;  // points within f0 / Q0 of f0
  // How many times larger u(Rp) is than it would be with the gain known: the window's width is
  // what tells the two apart.
  double gain_inflation = 1;
  // The delay (s) of a line the model leaves out (a cable between the calibration plane and the
  // trap) that moves Rp by its u. A metre of cable is about 5 ns; NARROW_WINDOW warns below
  // 0.25 ns (5 cm). Why a line matters: docs/fits.md.
  double delay_tolerance = 0;
  double delay = 0;  // the options' delay, s, which at() puts back
  // As in ResonanceResult; NARROW_WINDOW names the span that would do.
  std::vector<TraceWarning> warnings;
  // The fitted S21 at `hz` Hz, through the delay.
  Complex at(double hz) const;
};

// Fits the trace. Throws ResonanceFitError for a trace that cannot be fitted (check_trace in
// fit/trace_checks.h) or a reference impedance that is not positive, when there is no notch in
// the window, or when the fit does not converge.
TrapResult fit_trap(const Trace& trace, const TrapOptions& options = {});

// The reported values of a trap from the fit's five parameters, f0 = fc (1 + p[0]), Q0,
// r = Rp / (2 Z0), Re g, Im g, and their 5 x 5 covariance: for fits of the same model to other
// data (fit/scalar_fit.h). Fills the estimates, Co (with C), gain, reference_ohm and covariance.
TrapResult trap_result_of(std::span<const double> p, const std::vector<double>& covariance,
                          double fc, double reference_ohm, std::optional<double> C);

}  // namespace keplo
