#pragma once
// What to say of a sweep before it is fitted: a window that holds too few of its points, and a
// parameter the analyser did not measure. Pure: no printing, no files.
//
//   window_problem         empty, or why the window [from, to] (Hz; either may be open) holds
//                          fewer than `needed` of the file's points: the window, the sweep's
//                          range, and that a bare number is in the file's unit
//   unmeasured_parameter   empty, or why S21 (s11 false) or S11 of a 2-port file is the same
//                          at every frequency while the other varies: the analyser measured
//                          only the other one (small analysers write 0 for what they did not)

#include <cstddef>
#include <optional>
#include <string>

#include "store/touchstone.h"

namespace keplo {

std::string window_problem(const Touchstone& file, std::optional<double> from,
                           std::optional<double> to, std::size_t needed);

std::string unmeasured_parameter(const Touchstone& file, bool s11);

}  // namespace keplo
