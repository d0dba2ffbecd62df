#include "screen/picture.h"

#include <cstddef>
#include <string>

#include "numeric/decimal_digits.h"

namespace keplo {

namespace {

// The excess from which a value is shown as "%" mantissa "E" exponent instead of widened.
constexpr int EXPONENT_FORM_EXCESS = 5;

// A picture cut into prefix, field ("#" x n, ".", "#" x m) and suffix.
struct Picture {
  std::string_view prefix;
  int n = 0;  // integer positions
  int m = 0;  // decimal places
  std::string_view suffix;
};

std::size_t count_hashes(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && text[end] == '#') ++end;
  return end - from;
}

Picture parse_picture(std::string_view picture) {
  Picture p;
  std::size_t start = picture.find('#');
  if (start == std::string_view::npos) start = picture.find('.');
  if (start == std::string_view::npos) {
    p.prefix = picture;
    return p;
  }
  p.prefix = picture.substr(0, start);
  std::size_t at = start;
  const std::size_t integer_positions = count_hashes(picture, at);
  at += integer_positions;
  std::size_t decimal_places = 0;
  if (at < picture.size() && picture[at] == '.') {
    ++at;
    decimal_places = count_hashes(picture, at);
    at += decimal_places;
  }
  p.n = static_cast<int>(integer_positions);
  p.m = static_cast<int>(decimal_places);
  p.suffix = picture.substr(at);
  return p;
}

// The digit of 0.<digits> x 10^point at `index` (0 = the first significant one); zero past the end.
char digit_at(const DecimalDigits& d, int index) {
  if (index < 0 || index >= static_cast<int>(d.digits.size())) return '0';
  return d.digits[static_cast<std::size_t>(index)];
}

// A rounded magnitude in positional notation: `integer_digits` places before the point, ".",
// `decimals` places after it; places outside the significant digits are "0".
std::string positional_digits(const DecimalDigits& d, int integer_digits, int decimals) {
  std::string text;
  for (int place = integer_digits; place > 0; --place) text.push_back(digit_at(d, d.point - place));
  text.push_back('.');
  for (int place = 1; place <= decimals; ++place) text.push_back(digit_at(d, d.point + place - 1));
  return text;
}

std::string fixed_field(const DecimalDigits& rounded, int I, bool negative, const Picture& p) {
  const int s = negative ? 1 : 0;
  int blanks = p.n - I - s;
  const bool leading_zero = I == 0 && blanks >= 1;
  if (leading_zero) --blanks;
  std::string field(static_cast<std::size_t>(blanks), ' ');
  if (negative) field.push_back('-');
  if (leading_zero) field.push_back('0');
  field += positional_digits(rounded, I, p.m);
  return field;
}

std::string overflow_field(const DecimalDigits& rounded, int I, bool negative, const Picture& p) {
  std::string field = "%";
  if (negative) field.push_back('-');
  field += positional_digits(rounded, I, p.m);
  return field;
}

std::string two_digit_exponent(int exponent) {
  std::string text = exponent < 0 ? "-" : "+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) text.push_back('0');
  text += std::to_string(magnitude);
  return text;
}

std::string exponent_field(const DecimalDigits& digits, bool negative, const Picture& p) {
  const int k = p.n - 1;
  const DecimalDigits mantissa = round_half_away(digits, k + p.m);
  DecimalDigits shifted = mantissa;
  shifted.point = k;  // the mantissa with exactly k digits before the point
  std::string field = "%";
  field.push_back(negative ? '-' : ' ');
  field += positional_digits(shifted, k, p.m);
  field += 'E';
  field += two_digit_exponent(mantissa.point - k);
  return field;
}

std::string render_field(float value, const Picture& p) {
  const bool negative = value < 0;  // -0 counts as positive
  const DecimalDigits digits = expand_digits(value, 16);
  const DecimalDigits rounded = round_half_away(digits, digits.point + p.m);
  const int I = rounded.is_zero() || rounded.point < 0 ? 0 : rounded.point;
  const int excess = I + (negative ? 1 : 0) - p.n;
  if (excess <= 0) return fixed_field(rounded, I, negative, p);
  if (excess < EXPONENT_FORM_EXCESS) return overflow_field(rounded, I, negative, p);
  return exponent_field(digits, negative, p);
}

}  // namespace

std::string format_picture(std::string_view picture, float value) {
  const Picture p = parse_picture(picture);
  std::string text(p.prefix);
  text += render_field(value, p);
  text += p.suffix;
  return text;
}

}  // namespace keplo
