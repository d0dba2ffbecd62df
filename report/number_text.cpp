#include "report/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "numeric/exact_math.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

constexpr int U_DIGITS = 2;
constexpr double LARGEST_POSITIONAL = 1e9;
constexpr double SMALLEST_POSITIONAL = 1e-6;

constexpr int DOUBLE_DIGITS = 17;  // beyond these a double has no more digits to show

std::string six_digits(double value) { return float_text(value, std::chars_format::general, 6); }

// The place of u's last kept digit, as a power of ten: -2 for 0.52, 1 for 280. Rounding can
// carry into a new digit (0.996 becomes 1.0), which moves the place up by one.
int last_place(double u) {
  int place = decimal_exponent(u) - (U_DIGITS - 1);
  const double unit = exact_pow(10.0, place);
  const double rounded = std::round(u / unit) * unit;
  if (decimal_exponent(rounded) - (U_DIGITS - 1) > place) ++place;
  return place;
}

// `x` in fixed form with `decimals` places; a value that rounds to zero without its sign. The
// text is made in place: this runs for a million table cells.
std::string unsigned_fixed(double x, int decimals) {
  std::string text = float_text(x, std::chars_format::fixed, decimals);
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string positional(double x, int place) {
  if (place >= 0) {
    const double unit = exact_pow(10.0, place);
    return unsigned_fixed(std::round(x / unit) * unit, 0);
  }
  return unsigned_fixed(x, -place);
}

std::string exponent_form(double x, int place) {
  const int digits = x == 0 ? 0 : decimal_exponent(x) - place;
  return float_text(x, std::chars_format::scientific, digits > 0 ? digits : 0);
}

}  // namespace

std::string fixed_decimals(double value, int decimals) { return unsigned_fixed(value, decimals); }

std::string significant_digits(double value, int digits) {
  return float_text(value, std::chars_format::general, digits);
}

RoundedEstimate round_to_uncertainty(double value, double u) {
  if (!std::isfinite(value)) return {six_digits(value), six_digits(u)};
  // An unknown u (a singular covariance) must not read as an exact value.
  if (!std::isfinite(u)) return {six_digits(value), six_digits(u)};
  if (!(u > 0)) return {six_digits(value), "0"};
  int place = last_place(u);
  // The value's own last digit matters only where u is some 16 places below it; short of 13
  // (the digits of the table's numbers) the place is u's whatever the value's exponent.
  if (value != 0 && !(std::fabs(value) < u * 1e13))
    place = std::max(place, decimal_exponent(value) - (DOUBLE_DIGITS - 1));
  const double magnitude = std::fmax(std::fabs(value), u);
  if (magnitude >= LARGEST_POSITIONAL || magnitude < SMALLEST_POSITIONAL)
    return {exponent_form(value, place), exponent_form(u, place)};
  return {positional(value, place), positional(u, place)};
}

std::string with_uncertainty(double value, double u) {
  const RoundedEstimate r = round_to_uncertainty(value, u);
  return r.value + " \u00b1 " + r.u;
}

}  // namespace keplo
