#pragma once
// The picture of `keplo trace`, one self-contained SVG 1.1 document: for each trace |S| in dB
// against frequency with the measured points and the fitted curve, the residuals below it, and
// the resonance circle (S in the complex plane) with the fit; with a coil, the plot of
// `keplo fit` (report/fit_svg.h) after them.

#include <string>

#include "report/trace_output.h"

namespace keplo {

// Never fails: values that cannot be drawn are left out, so the text holds no NaN or infinity.
std::string trace_svg(const TraceReport& report);

}  // namespace keplo
