#pragma once
// The fit's tolerance options: "1%", "100ppm", "2pF", "0.05kHz", "0.5dB" read into a Tolerance
// (report/tolerance_text.h writes one back in that syntax).

#include <string>
#include <string_view>

#include "fit/fit.h"
#include "report/tolerance_text.h"

namespace keplo {

// Reads the value of --tol-c, --tol-f or --tol-a; throws UsageError with a message naming the
// option. A relative tolerance (% or ppm) is taken for C and f; for A only dB, the unit optional.
Tolerance parse_tolerance(ToleranceOf quantity, std::string_view text);

}  // namespace keplo
