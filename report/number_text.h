#pragma once
// Numbers written out by the command-line front ends with the digits an uncertainty warrants: two
// significant digits of u, the value to the same place ("99.99" and "0.52", "5030" and "280").
// The exact form (the shortest decimal that reads back) is shortest_text, in numeric/float_text.h.

#include <string>

namespace keplo {

struct RoundedEstimate {
  std::string value;
  std::string u;
};

// A zero or non-finite u leaves the value at six significant digits and u as "0". Values beyond
// 1e9 or below 1e-6 in magnitude take the exponent form ("1.2346e-09", "1.2e-13").
RoundedEstimate round_to_uncertainty(double value, double u);

// `value` with `decimals` places; a value that rounds to zero has no sign ("0.00", not "-0.00").
std::string fixed_decimals(double value, int decimals);

// `value` with `digits` significant digits at most, as printf's %g writes it: 0.00024, 1.23, 123.
std::string significant_digits(double value, int digits);

// "99.99 ± 0.52"
std::string with_uncertainty(double value, double u);

}  // namespace keplo
