#pragma once
// Fits of a scalar sweep: |S21| alone, as a generator and a power meter, a spectrum analyser
// with a tracking generator or a small handheld analyser measure it, in dB. Such detectors are
// logarithmic, so the noise is taken as the same in dB at every point (not in |S21|), and the
// fits are made in dB, each point weighted alike; the uncertainties are scaled by the residual.
// Pure: no printing, no files. Frequencies in Hz.
//
//   ScalarTrace          hz (rising; equal neighbours allowed), dB (|S21| in dB, the thru's
//                        level taken off), reference_ohm (Z0 of the line)
//   fit_scalar_trap      the trap's exact lumped model of fit/trap_fit.h on |S21|:
//                          |S21| dB = G + 20 log10 |(1 + j Q0 t) / (1 + r + j Q0 t)|,
//                        t = f/f0 - f0/f, r = Rp / (2 Z0), G a free real gain in dB: f0, the
//                        depth, Rp, Q0 and what follows from them, as TrapResult (gain real;
//                        rms_residual and sigma in dB; no delay: a line's does not change
//                        |S21|). Throws ResonanceFitError when there is no dip to fit
//   ScalarCircle         the general resonance on |S21|: |S21| = |D| |rho + 1 / (1 + j Q_L t)|,
//                        t = 2 (f - f_L) / f_L, rho = S_D / D the leakage relative to the
//                        circle's diameter (its phase makes the peak or notch asymmetric), as
//                        the complex model of fit/resonance_fit.h seen through |.|
//   fit_scalar_resonance the general notch (a dip) or peak on |S21| in dB; Q0 of a notch from
//                        d = 1 / |1 + rho| (the diameter over the detuned level), of a peak with
//                        the thru's gain (|D| over it). ResonanceResult with leakage rho |D|,
//                        diameter |D| (real), phase_slope 0, rms_residual and sigma in dB
//   PhaseCost            how many times larger u(f0), u(Q0) and u(Rp or Q_L) are from |S21| than
//                        from the complex S21 of the same sweep, with the same noise in phase
//                        as in magnitude: what not measuring the phase costs
//   scalar_trap_phase_cost, scalar_resonance_phase_cost   that, at a fit's values

#include <optional>
#include <vector>

#include "fit/resonance_fit.h"
#include "fit/trap_fit.h"

namespace keplo {

struct ScalarTrace {
  std::vector<double> hz;
  std::vector<double> dB;
  double reference_ohm = 50;
};

TrapResult fit_scalar_trap(const ScalarTrace& trace, std::optional<double> C = std::nullopt);

ResonanceResult fit_scalar_resonance(const ScalarTrace& trace, ResonanceType type,
                                     std::optional<double> thru_gain = std::nullopt);

struct PhaseCost {
  double f = 1, Q = 1, third = 1;  // third: Rp of a trap, Q_L of a general resonance
};

PhaseCost scalar_trap_phase_cost(const ScalarTrace& trace, const TrapResult& r);
PhaseCost scalar_resonance_phase_cost(const ScalarTrace& trace, const ResonanceResult& r);

// |S21| in dB of a trap's magnitude model, for tests and plots.
double scalar_trap_dB(double hz, double f0, double Q0, double r, double gain_dB);

}  // namespace keplo
