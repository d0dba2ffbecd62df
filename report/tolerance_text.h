#pragma once
// A fit's tolerance written in the syntax of its option: "1%", "100ppm", "2pF", "0.05kHz", "0.5dB"
// (cli/tolerance_option.h reads that syntax).

#include <string>

#include "fit/fit.h"

namespace keplo {

// Which tolerance an option gives: its absolute unit, and how a relative one is shown.
enum class ToleranceOf { C, f, A };

// "1%", "2pF", "100ppm", "0.05kHz", "0.5dB": what the option would take for the same tolerance;
// C relative in percent, f relative in ppm.
std::string tolerance_text(ToleranceOf quantity, const Tolerance& tolerance);

}  // namespace keplo
