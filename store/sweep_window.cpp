#include "store/sweep_window.h"

#include <cmath>

#include "numeric/exact_math.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

// A frequency in the file's own unit, with seven digits: as the user would type it back.
std::string in_unit(double hz, const Touchstone& file) {
  return float_text(hz / exact_pow(10.0, file.unit_exponent), std::chars_format::general, 7) + " " +
         file.unit;
}

}  // namespace

std::string window_problem(const Touchstone& file, std::optional<double> from,
                           std::optional<double> to, std::size_t needed) {
  if ((!from && !to) || file.hz.empty()) return "";
  std::size_t inside = 0;
  for (double hz : file.hz)
    if (!(from && hz < *from) && !(to && hz > *to)) ++inside;
  if (inside >= needed) return "";
  const std::string window =
      (from ? "from " + in_unit(*from, file) : std::string("from the start")) +
      (to ? " to " + in_unit(*to, file) : std::string(" to the end"));
  return "the window " + window + " holds " + std::to_string(inside) + " of the sweep's " +
         std::to_string(file.hz.size()) + " points (" + in_unit(file.hz.front(), file) + " to " +
         in_unit(file.hz.back(), file) + "), fewer than " + std::to_string(needed) +
         "; a bare --from or --to is in the file's unit, " + file.unit +
         " (give a unit to say another: 510kHz)";
}

std::string unmeasured_parameter(const Touchstone& file, bool s11) {
  if (file.ports != 2 || file.hz.empty()) return "";
  // S11 is bit 0 of `varying`, S21 bit 2.
  const auto constant = [&](int row) { return (file.varying & (1u << (2 * (row - 1)))) == 0; };
  if (!constant(s11 ? 1 : 2) || constant(s11 ? 2 : 1)) return "";
  const std::string name = s11 ? "S11" : "S21", other = s11 ? "S21" : "S11";
  return name + " is the same at every frequency and " + other + " is not: the analyser " +
         "measured only " + other + " (--param " + (s11 ? "s21" : "s11") + ")";
}

}  // namespace keplo
