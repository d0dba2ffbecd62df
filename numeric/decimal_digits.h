#pragma once
// Decimal digit strings of a magnitude, the common ground of every number the program writes:
// expand to 16 significant digits, then round that string half away from zero.

#include <string>

namespace keplo {

// The magnitude 0.<digits> x 10^point; `digits` has no leading zero, and is empty for zero.
struct DecimalDigits {
  std::string digits;
  int point = 0;  // digits before the decimal point (may be zero or negative)
  bool is_zero() const { return digits.empty(); }
};

// |value| to `count` significant digits, rounded to nearest.
DecimalDigits expand_digits(double value, int count = 16);

// Keeps the first `keep` digits (keep may be zero or negative: rounding at a place before the
// first digit), rounding half away from zero with carry; trailing digits past `keep` are dropped.
DecimalDigits round_half_away(DecimalDigits d, int keep);

// Drops trailing zero digits (the value stays the same).
DecimalDigits strip_trailing_zeros(DecimalDigits d);

}  // namespace keplo
