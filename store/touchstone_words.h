#pragma once
// The words of a Touchstone file's lines: blanks (spaces, tabs) between them, case ignored, and
// numbers read exactly, with a frequency unit's power of ten applied before the one rounding.

#include <string>
#include <string_view>

namespace keplo::touchstone_words {

char lower(char c);  // ASCII only, as the files are
bool equal_ignoring_case(std::string_view a, std::string_view b);

std::string_view trimmed(std::string_view s);  // without blanks at either end
// The next word of `rest`, taken off its front; empty at the end.
std::string_view next_word(std::string_view& rest);

// Text from the input, made fit for a one-line message: cut short, control bytes as '?'.
std::string shown(std::string_view text);
std::string quoted(std::string_view text);  // shown, between single quotes

enum class Decimal { OK, NOT_A_NUMBER, NOT_FINITE, OUT_OF_RANGE };

// Reads `word` as a plain decimal (digits with an optional sign and point, then perhaps an
// exponent; no "inf", "nan" or hexadecimal, which are NOT_FINITE and NOT_A_NUMBER) times
// 10^shift, correctly rounded. `scratch` holds the shifted text. `value` is set only when OK;
// OUT_OF_RANGE when the result is beyond a double or too small to be other than 0.
Decimal read_decimal(std::string_view word, int shift, std::string& scratch, double& value);

}  // namespace keplo::touchstone_words
