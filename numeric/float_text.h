#pragma once
// Floating-point numbers to and from decimal text, alike on every platform Keplo builds for: the
// C++ library's <charconv> where it has the floating-point forms, and where it lacks them (the
// browser build's library) the C library's correctly rounded conversions in the "C" locale.

#include <charconv>
#include <string>

namespace keplo {

// Reads the longest prefix of [first, last) in the form std::chars_format::general takes: an
// optional '-', digits with an optional point, an optional exponent; "inf" and "nan" too. No
// blanks, no '+', no hexadecimal. As std::from_chars: ptr == first and invalid_argument when no
// number starts there, result_out_of_range (value unchanged) when it is beyond a double.
std::from_chars_result read_double(const char* first, const char* last, double& value);

// `value` with `precision` digits in `format`, exactly as printf's %f, %e or %g would write it.
std::string float_text(double value, std::chars_format format, int precision);

// The shortest decimal that reads back to the same value ("500.8", "1e+20").
std::string shortest_text(float value);
std::string shortest_text(double value);

// The same through the C library alone: what the functions above use where <charconv> lacks the
// floating-point forms, built everywhere so that the tests can hold them against <charconv>.
namespace c_library {
std::from_chars_result read_double(const char* first, const char* last, double& value);
std::string shortest_text(float value);
std::string shortest_text(double value);
}  // namespace c_library

}  // namespace keplo
