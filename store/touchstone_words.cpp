#include "store/touchstone_words.h"

#include <algorithm>
#include <system_error>

#include "numeric/float_text.h"

namespace keplo::touchstone_words {

namespace {

// A value quoted in a message is cut after this many bytes, so a huge one stays a short line.
constexpr std::size_t QUOTE_LIMIT = 32;
// Beyond this a decimal exponent means 0 or infinity whatever the digits; it keeps the sum with
// a unit's exponent in range.
constexpr long EXPONENT_LIMIT = 100000;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a plain decimal's exponent begins (its 'e', or its end); npos when `s` is none: digits
// with an optional sign and point, then perhaps an exponent. No "inf", "nan" or hexadecimal.
std::size_t exponent_of(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::string_view::npos;
  const std::size_t exponent = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return std::string_view::npos;
  }
  return i == s.size() ? exponent : std::string_view::npos;
}

// "inf", "-Infinity", "NaN", "nan(0x7)": what some programs write for a value they have not.
bool names_no_finite_number(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return equal_ignoring_case(s, "inf") || equal_ignoring_case(s, "infinity") ||
         (equal_ignoring_case(s.substr(0, 3), "nan") && (s.size() == 3 || s[3] == '('));
}

// An exponent's text ("+12", "-3", "7") as a number, held within EXPONENT_LIMIT.
long exponent_value(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  long value = 0;
  for (char c : s) value = std::min(value * 10 + (c - '0'), EXPONENT_LIMIT);
  return negative ? -value : value;
}

}  // namespace

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view next_word(std::string_view& rest) {
  rest = trimmed(rest);
  std::size_t length = 0;
  while (length < rest.size() && !is_blank(rest[length])) ++length;
  const std::string_view word = rest.substr(0, length);
  rest.remove_prefix(length);
  return word;
}

std::string shown(std::string_view text) {
  std::size_t length = std::min(text.size(), QUOTE_LIMIT);
  while (length < text.size() && length > 0 && (text[length] & 0xC0) == 0x80) --length;
  std::string s;
  for (char c : text.substr(0, length)) {
    const auto byte = static_cast<unsigned char>(c);
    s.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  if (length < text.size()) s += "...";
  return s;
}

std::string quoted(std::string_view text) {
  std::string q(1, '\'');
  q += shown(text);
  q += '\'';
  return q;
}

Decimal read_decimal(std::string_view word, int shift, std::string& scratch, double& value) {
  const std::size_t exponent = exponent_of(word);
  if (exponent == std::string_view::npos)
    return names_no_finite_number(word) ? Decimal::NOT_FINITE : Decimal::NOT_A_NUMBER;
  std::string_view digits = word.front() == '+' ? word.substr(1) : word;  // from_chars takes no '+'
  if (shift != 0) {
    const std::size_t cut = exponent - (word.size() - digits.size());
    const long sum = exponent_value(digits.substr(std::min(cut + 1, digits.size()))) + shift;
    scratch.assign(digits.substr(0, cut));
    scratch += 'e';
    scratch += std::to_string(sum);
    digits = scratch;
  }
  double read = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, error] = read_double(digits.data(), last, read);
  if (error != std::errc() || end != last) return Decimal::OUT_OF_RANGE;
  value = read;
  return Decimal::OK;
}

}  // namespace keplo::touchstone_words
