#include "cli/tolerance_option.h"

#include <charconv>
#include <cmath>
#include <span>

#include "cli/command_arguments.h"
#include "numeric/float_text.h"
#include "store/quantity_text.h"

namespace keplo {

namespace {

struct Unit {
  std::string_view name;
  double scale;  // to a fraction for a relative unit, to pF or kHz or dB for an absolute one
  bool relative;
};

constexpr Unit C_UNITS[] = {{"%", 1e-2, true}, {"ppm", 1e-6, true}, {"pF", 1, false}};
constexpr Unit F_UNITS[] = {
    {"%", 1e-2, true}, {"ppm", 1e-6, true}, {"kHz", 1, false}, {"Hz", 1e-3, false}};
constexpr Unit A_UNITS[] = {{"dB", 1, false}, {"", 1, false}};

std::span<const Unit> units_of(ToleranceOf quantity) {
  switch (quantity) {
    case ToleranceOf::C: return C_UNITS;
    case ToleranceOf::f: return F_UNITS;
    case ToleranceOf::A: return A_UNITS;
  }
  return A_UNITS;
}

std::string option_of(ToleranceOf quantity) {
  switch (quantity) {
    case ToleranceOf::C: return "--tol-c";
    case ToleranceOf::f: return "--tol-f";
    case ToleranceOf::A: return "--tol-a";
  }
  return "--tol-a";
}

const char* examples_of(ToleranceOf quantity) {
  switch (quantity) {
    case ToleranceOf::C: return "1%, 100ppm or 2pF";
    case ToleranceOf::f: return "100ppm, 0.01% or 0.05kHz";
    case ToleranceOf::A: return "0.5 or 0.5dB";
  }
  return "";
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

Tolerance parse_tolerance(ToleranceOf quantity, std::string_view text) {
  const std::string option = option_of(quantity);
  const std::string bad =
      option + ": " + quoted(text) + " is not a tolerance (" + examples_of(quantity) + ")";
  const std::string_view value = trimmed(text);
  double amount = 0;
  // No leading '+' is read; a tolerance has no sign anyway.
  const auto [end, error] = read_double(value.data(), value.data() + value.size(), amount);
  if (error != std::errc() || !std::isfinite(amount)) throw UsageError(bad);
  if (amount < 0) throw UsageError(option + ": a tolerance cannot be negative");
  const std::string_view unit = trimmed(value.substr(static_cast<std::size_t>(end - value.data())));
  for (const Unit& u : units_of(quantity)) {
    if (same_letters(u.name, unit)) return Tolerance{amount * u.scale, u.relative};
  }
  if (unit.empty())
    throw UsageError(option + ": " + quoted(text) + " needs a unit (" + examples_of(quantity) +
                     ")");
  throw UsageError(bad);
}

}  // namespace keplo
