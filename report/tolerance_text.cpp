#include "report/tolerance_text.h"

#include "report/number_text.h"

namespace keplo {

namespace {

// Six significant digits at most, no trailing zeros: 1, 0.5, 1.25.
std::string short_number(double value) { return significant_digits(value, 6); }

}  // namespace

std::string tolerance_text(ToleranceOf quantity, const Tolerance& tolerance) {
  if (tolerance.relative) {
    if (quantity == ToleranceOf::C) return short_number(tolerance.amount * 100) + "%";
    return short_number(tolerance.amount * 1e6) + "ppm";
  }
  switch (quantity) {
    case ToleranceOf::C: return short_number(tolerance.amount) + "pF";
    case ToleranceOf::f: return short_number(tolerance.amount) + "kHz";
    case ToleranceOf::A: break;
  }
  return short_number(tolerance.amount) + "dB";
}

}  // namespace keplo
