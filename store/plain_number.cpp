#include "store/plain_number.h"

#include <cstdlib>

#include "numeric/decimal_digits.h"

namespace keplo {

namespace {

constexpr int SIGNIFICANT_DIGITS = 7;
constexpr int PLAIN_EXPONENT_LIMIT = 7;  // plain notation for D x 10^e with |e| <= 7 ...
constexpr int PLAIN_INTEGER_DIGITS = 7;  // ... and at most 7 digits before the point

// D x 10^e in plain notation: "1000", "123.456", ".0123".
std::string plain_notation(const std::string& d, int e) {
  int length = static_cast<int>(d.size());
  int before_point = length + e;
  if (e >= 0) return d + std::string(static_cast<std::size_t>(e), '0');
  if (before_point > 0) {
    auto split = static_cast<std::size_t>(before_point);
    return d.substr(0, split) + "." + d.substr(split);
  }
  std::string text = ".";
  text.append(static_cast<std::size_t>(-before_point), '0');
  return text + d;
}

// D x 10^e as one digit, the rest behind a point, and a signed two-digit exponent: "1.5E-07".
std::string exponent_notation(const std::string& d, int e) {
  std::string text(1, d[0]);
  if (d.size() > 1) (text += ".").append(d, 1);
  int exponent = e + static_cast<int>(d.size()) - 1;
  text += exponent < 0 ? "E-" : "E+";
  int magnitude = std::abs(exponent);
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

}  // namespace

std::string format_plain_number(float value) {
  // Infinity and NaN have no digits either; they are written as 0 rather than as text that
  // would not read back.
  DecimalDigits digits = strip_trailing_zeros(
      round_half_away(expand_digits(static_cast<double>(value), 16), SIGNIFICANT_DIGITS));
  if (digits.is_zero()) return "0";
  const std::string& d = digits.digits;
  int e = digits.point - static_cast<int>(d.size());
  bool plain = e >= -PLAIN_EXPONENT_LIMIT && e <= PLAIN_EXPONENT_LIMIT &&
               digits.point <= PLAIN_INTEGER_DIGITS;
  std::string text = value < 0 ? "-" : "";
  text += plain ? plain_notation(d, e) : exponent_notation(d, e);
  return text;
}

}  // namespace keplo
