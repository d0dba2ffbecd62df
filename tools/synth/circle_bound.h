#pragma once
// The Cramer-Rao bound of a general resonance (CircleSpec, synth/trace_synth.h) swept on a grid
// with complex white noise: what the tests and the benchmarks hold the fits' scatter to. The
// Fisher matrix comes from the generator's own model, circle_s differentiated numerically, and is
// inverted here: nothing of the fit's Jacobian or covariance enters it.
//
//   circle_q0     Q0 of a circle as fit/resonance_fit.h defines it; a transmission's through a
//                 thru of |S21| = thru
//   circle_bound  the bound's standard deviations of f_L, Q_L and Q0 for noise of total complex
//                 deviation sigma (each real component sigma^2 / 2), with the phase slope free
//                 (a parameter of the fit) or known

#include <array>
#include <vector>

#include "synth/trace_synth.h"

namespace keplo {

double circle_q0(ResonanceType type, const CircleSpec& circle, double thru);

std::array<double, 3> circle_bound(ResonanceType type, const CircleSpec& truth,
                                   const std::vector<double>& hz, double sigma, double thru,
                                   bool slope_free);

}  // namespace keplo
