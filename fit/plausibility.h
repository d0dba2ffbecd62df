#pragma once
// Whether a fitted coil is one a bench could hold. A table of farads and hertz read as pF and kHz
// fits as well as any other, to a coil of 1e8 uH: the numbers say nothing of the mistake, the
// coil they describe does.

#include <optional>
#include <string>
#include <vector>

#include "fit/fit.h"

namespace keplo {

// The bounds of a plausible coil: L from 1 nH to 10 H, Co from 1 fF to 10 nF (in the fit's uH and
// pF), the self-resonance above every measured notch.
inline constexpr double PLAUSIBLE_L_MIN = 1e-3, PLAUSIBLE_L_MAX = 1e7;
inline constexpr double PLAUSIBLE_CO_MIN = 1e-3, PLAUSIBLE_CO_MAX = 1e4;

// Why the coil `fit` found in `points` is no plausible coil, and the unit mistake that would make
// it one: with `units_given` false (numbers without units, read as pF and kHz), the units they
// look like (F, nF, uF; Hz, MHz); else by how much C or f would have to differ. None when it is
// plausible.
std::optional<std::string> implausible_coil(const FitResult& fit,
                                            const std::vector<FitPoint>& points, bool units_given);

}  // namespace keplo
