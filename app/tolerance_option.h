#pragma once
// The fit's tolerance options: "1%", "100ppm", "2pF", "0.05kHz", "0.5dB" read into a Tolerance,
// and a Tolerance written back in that syntax.

#include <string>
#include <string_view>

#include "model/fit.h"

namespace keplo {

// Which tolerance an option gives: its absolute unit, and how a relative one is shown.
enum class ToleranceOf { C, f, A };

// Reads the value of --tol-c, --tol-f or --tol-a; throws UsageError with a message naming the
// option. A relative tolerance (% or ppm) is taken for C and f; for A only dB, the unit optional.
Tolerance parse_tolerance(ToleranceOf quantity, std::string_view text);

// "1%", "2pF", "100ppm", "0.05kHz", "0.5dB": what the option would take for the same tolerance;
// C relative in percent, f relative in ppm.
std::string tolerance_text(ToleranceOf quantity, const Tolerance& tolerance);

}  // namespace keplo
