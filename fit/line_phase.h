#pragma once
// The phase a line turns across the window, found before any fit: an uncalibrated cable turns a
// resonance by many radians, and neither the linear start nor Levenberg-Marquardt from no turn
// reaches it. Pure: no printing, no files.
//
//   line_phase_slope   the slope tau (radians per unit of x) for which s exp(-j tau x) is best
//                      fitted by a fractional-linear function of t: the total phase the data
//                      turn, unwrapped, gives a first value; a grid of 1/2 rad steps over 3 pi
//                      either side of it (the resonance's own turn is at most 2 pi) and a golden
//                      section refine it, on at most 256 of the points. x and t are each point's
//                      rotation variable and the fractional-linear one (the same for the general
//                      types; for the trap x is linear in f and t = f/f0 - f0/f). 0 when no
//                      slope fits better than none.

#include <span>

#include "numeric/complex_lsq.h"

namespace keplo {

double line_phase_slope(std::span<const double> x, std::span<const double> t,
                        std::span<const Complex> s);

}  // namespace keplo
