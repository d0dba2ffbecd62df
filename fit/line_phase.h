#pragma once
// The phase a line turns across the window, found before any fit: an uncalibrated cable turns a
// resonance by many radians, and neither the linear start nor Levenberg-Marquardt from no turn
// reaches it. The search is described in docs/fits.md. Pure: no printing, no files.

#include <span>

#include "numeric/complex_lsq.h"

namespace keplo {

// The slope tau (radians per unit of x) for which s exp(-j tau x) is best fitted by a
// fractional-linear function of t; 0 when no slope fits better than none. x and t are each
// point's rotation variable and the fractional-linear one (the same for the general types; for
// the trap x is linear in f and t = f/f0 - f0/f). Uses at most 256 of the points.
double line_phase_slope(std::span<const double> x, std::span<const double> t,
                        std::span<const Complex> s);

}  // namespace keplo
