#pragma once
// The calibration's part of a trace's uncertainties: the kit's stated tolerances carried to each
// fitted value to first order. Each toleranced value of the kit is moved by + and - its standard
// uncertainty, the calibration solved again from the same raw standards, the same raw sweep
// corrected and fitted again; half the difference of the two results is that value's
// sensitivity times its uncertainty, and their root sum square is added in quadrature to the
// fit's own u. The kit's values are taken as independent (a kit's maker states them so).

#include <functional>

#include "analysis/trace_analysis.h"
#include "instrument/calibration.h"

namespace keplo {

// The analysis of the same raw sweep through a calibration with `kit` (throws a CommandFailure
// when that fit fails).
using RefitWithKit = std::function<TraceAnalysis(const CalKit& kit)>;

// Adds the kit's part to every value's u of each trace (a note on each says how much); nothing
// when the kit has no tolerances. Returns how many of the kit's values had one.
std::size_t add_kit_uncertainty(TraceAnalysis& analysis, const CalKit& nominal,
                                const RefitWithKit& refit);

}  // namespace keplo
