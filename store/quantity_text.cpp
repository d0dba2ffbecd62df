#include "store/quantity_text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <utility>

#include "coil/names.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

// A value quoted in a message is cut after this many bytes, so a huge one stays a short line.
constexpr std::size_t QUOTE_LIMIT = 32;
// An exponent beyond this is out of any double's range whatever the mantissa; reading stops
// growing it there, so that a thousand digits of exponent cost nothing.
constexpr long EXPONENT_CAP = 100000;

struct Unit {
  UnitKind quantity;
  const char* text;
  int exponent;
  bool exact_case;  // a bare prefix: "m" is no "M"
};

constexpr Unit UNITS[] = {
    {UnitKind::C, "pF", 0, false},
    {UnitKind::C, "nF", 3, false},
    {UnitKind::C, "uF", 6, false},
    {UnitKind::C, "\u00b5F", 6, false},
    {UnitKind::C, "\u03bcF", 6, false},
    {UnitKind::C,
     "\xb5"
     "F",
     6, false},
    {UnitKind::C, "F", 12, true},
    {UnitKind::C, "\xb5", 6, true},
    {UnitKind::C, "p", 0, true},
    {UnitKind::C, "n", 3, true},
    {UnitKind::C, "u", 6, true},
    {UnitKind::C, "\u00b5", 6, true},
    {UnitKind::C, "\u03bc", 6, true},
    {UnitKind::f, "Hz", -3, false},
    {UnitKind::f, "kHz", 0, false},
    {UnitKind::f, "MHz", 3, false},
    {UnitKind::f, "k", 0, true},
    {UnitKind::f, "M", 3, true},
    {UnitKind::A, "dB", 0, false},
};

bool same_text(std::string_view a, std::string_view b, bool exact_case) {
  return exact_case ? a == b : same_letters(a, b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view without_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Letters, and the micro sign in either encoding, or as the one byte Windows-1252 has for it (as
// Excel writes it): what a unit is made of.
bool is_unit_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (std::isalpha(c) || c == 0xB5) continue;
    if (i + 1 < s.size() &&
        ((c == 0xC2 && s[i + 1] == '\xB5') || (c == 0xCE && s[i + 1] == '\xBC'))) {
      ++i;
      continue;
    }
    return false;
  }
  return !s.empty();
}

// A decimal split into its parts: "-12,5e3" is mantissa "-12.5", exponent 3.
struct Decimal {
  std::string mantissa;
  long exponent = 0;
  std::size_t length = 0;   // of the text the number took
  bool other_mark = false;  // a '.' where the mark is ',' or the other way round
  bool plain = true;        // the text is the mantissa: no '+', no ',' for the point, no exponent
};

std::optional<Decimal> scan_decimal(std::string_view s, char mark) {
  Decimal d;
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) d.mantissa.push_back(s[i++]);
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') d.mantissa.push_back('-');
    d.plain = s[i] == '-';
    ++i;
  }
  std::size_t count = digits();
  const char other = mark == '.' ? ',' : '.';
  if (i < s.size() && (s[i] == mark || s[i] == other)) {
    d.other_mark = s[i] == other;
    d.plain = d.plain && s[i] == '.';
    d.mantissa.push_back('.');
    ++i;
    count += digits();
  }
  if (count == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    d.plain = false;
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size() || !is_digit(s[i])) return std::nullopt;  // "2.5e" is no number
    while (i < s.size() && is_digit(s[i]))
      d.exponent = std::min(EXPONENT_CAP, d.exponent * 10 + (s[i++] - '0'));
    if (negative) d.exponent = -d.exponent;
  }
  d.length = i;
  return d;
}

// The bytes of one UTF-8 character at the front of `s`, 0 when it is no valid UTF-8, and its code.
std::size_t utf8_length(std::string_view s, std::uint32_t& code) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t n = lead < 0x80         ? 1
                  : (lead >> 5) == 6  ? 2
                  : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4
                                      : 0;
  if (n == 0 || n > s.size()) return 0;
  code = n == 1 ? lead : lead & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3Fu);
  }
  constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Characters that steer a terminal or the direction of text rather than show a glyph, and the
// no-break spaces a spreadsheet groups digits with, which would show as plain blanks.
bool is_hidden(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD || code == 0x061C ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F || code == 0x3000 ||
         (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
         (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF;
}

std::string hex(std::uint32_t code, int digits) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text = digits == 2 ? "\\x" : "\\u";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    text.push_back(DIGITS[(code >> shift) & 0xF]);
  return text;
}

}  // namespace

const char* fit_unit(UnitKind q) {
  switch (q) {
    case UnitKind::C: return "pF";
    case UnitKind::f: return "kHz";
    default: return "dB";
  }
}

std::optional<int> unit_exponent(UnitKind q, std::string_view unit) {
  for (const Unit& u : UNITS) {
    if (u.quantity == q && same_text(unit, u.text, u.exact_case)) return u.exponent;
  }
  return std::nullopt;
}

std::optional<char> ungroup_digits(std::string& text) {
  const std::size_t last = text.find_last_of(".,");
  if (last == std::string::npos) return std::nullopt;
  const char mark = text[last], group = mark == ',' ? '.' : ',';
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  if (text[i] == '+' || text[i] == '-') ++i;
  const std::size_t lead = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i - lead < 1 || i - lead > 3 || text[lead] == '0' || i == last || text[i] != group)
    return std::nullopt;
  while (i < last) {  // each group: the mark and exactly three digits
    if (text[i] != group || last - i < 4) return std::nullopt;
    for (std::size_t k = i + 1; k < i + 4; ++k) {
      if (!is_digit(text[k])) return std::nullopt;
    }
    i += 4;
  }
  std::string plain;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k < last && text[k] == group) continue;
    plain.push_back(text[k]);
  }
  text = std::move(plain);
  return mark;
}

bool group_shaped(std::string_view s, char mark) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t lead = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i - lead < 1 || i - lead > 3 || s[lead] == '0' || i == s.size() || s[i] != mark) return false;
  const std::size_t after = ++i;
  while (i < s.size() && is_digit(s[i])) ++i;
  // No one writes digit groups with an exponent: "1,055e20" is a decimal.
  return i - after == 3 && (i == s.size() || (s[i] != 'e' && s[i] != 'E'));
}

bool remove_unambiguous_groups(std::string& text) {
  // The marks that group digits and are never a decimal mark: no-break space, narrow no-break
  // space, thin space (UTF-8), the apostrophe and the right single quote (Swiss).
  static constexpr std::string_view MARKS[] = {"\u00a0", "\u202f", "\u2009", "'", "\u2019"};
  // Most numbers hold none: one scan for the marks' first bytes instead of a search for each.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return c == '\xC2' || c == '\xE2' || c == '\''; }))
    return false;
  for (std::string_view mark : MARKS) {
    const std::size_t first = text.find(mark);
    if (first == std::string::npos) continue;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t lead = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i - lead < 1 || i - lead > 3 || i != first) return false;
    std::string plain = text.substr(0, i);
    while (text.compare(i, mark.size(), mark) == 0) {  // each group: the mark and three digits
      i += mark.size();
      if (i + 3 > text.size() || !is_digit(text[i]) || !is_digit(text[i + 1]) ||
          !is_digit(text[i + 2]) || (i + 3 < text.size() && is_digit(text[i + 3])))
        return false;
      plain.append(text, i, 3);
      i += 3;
    }
    if (text.find(mark, i) != std::string::npos) return false;  // a mark after the decimals
    text = plain + text.substr(i);
    return true;
  }
  return false;
}

bool several_digit_groups(std::string_view text, char group) {
  std::string copy(text);
  return std::count(copy.begin(), copy.end(), group) > 1 && remove_digit_groups(copy, group);
}

bool remove_digit_groups(std::string& text, char group) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t lead = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i - lead < 1 || i - lead > 3 || text[lead] == '0') return false;
  std::size_t groups = 0;
  while (i + 3 < text.size() && text[i] == group && is_digit(text[i + 1]) &&
         is_digit(text[i + 2]) && is_digit(text[i + 3])) {
    i += 4;
    ++groups;
  }
  // The groups end the number: no fourth digit, no decimal mark, no exponent after them.
  if (groups == 0 || (i < text.size() && (is_digit(text[i]) || text[i] == '.' || text[i] == ',' ||
                                          text[i] == 'e' || text[i] == 'E')))
    return false;
  std::string plain;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k >= i || text[k] != group) plain.push_back(text[k]);
  }
  text = std::move(plain);
  return true;
}

bool is_unit_word(std::string_view word) {
  return std::any_of(std::begin(UNITS), std::end(UNITS), [&](const Unit& u) {
    return !u.exact_case && same_text(word, u.text, false);
  });
}

QuantityRead read_quantity(std::string_view text, UnitKind q, int column_exponent,
                           char decimal_mark) {
  QuantityRead read;
  // A quoted cell may hold blanks around its number (" 100 "), and a unit may stand after a
  // blank as SI writes it ("470 pF").
  text = without_blanks(text);
  const std::optional<Decimal> d = scan_decimal(text, decimal_mark);
  const std::string_view unit = d ? without_blanks(text.substr(d->length)) : std::string_view();
  if (!d || (!unit.empty() && !is_unit_text(unit))) {
    read.error = quoted(text) + " is not a number";
    return read;
  }
  int exponent = column_exponent;
  if (!unit.empty()) {
    const std::optional<int> e = unit_exponent(q, unit);
    if (!e) {
      read.error = quoted(text) + ": unknown unit " + quoted(unit) + " (" + fit_unit(q) +
                   (q == UnitKind::C   ? ", nF, uF"
                    : q == UnitKind::f ? ", Hz, MHz"
                                       : "") +
                   ")";
      return read;
    }
    exponent = *e;
    read.unit_given = true;
  }
  // A number written as the reader takes it ('-', digits, '.') and in the fit's unit is read as
  // it stands: the same decimal, so the same correctly rounded double, without a copy.
  const bool as_written = d->exponent + exponent == 0 && d->plain;
  const std::string number =
      as_written ? std::string() : d->mantissa + "e" + std::to_string(d->exponent + exponent);
  const std::string_view digits = as_written ? text.substr(0, d->length) : number;
  const auto [end, error] = read_double(digits.data(), digits.data() + digits.size(), read.value);
  if (error != std::errc() || end != digits.data() + digits.size())
    read.error = quoted(text) + " is out of range";
  return read;
}

// Each character as it is, or its escape.
std::string escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    const std::size_t n = utf8_length(text.substr(i), code);
    if (n == 0) {
      out += hex(static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    if (is_hidden(code)) {
      out += code < 0x80 ? hex(code, 2) : hex(code, 4);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::size_t length = std::min(text.size(), QUOTE_LIMIT);
  while (length < text.size() && length > 0 && (text[length] & 0xC0) == 0x80) --length;
  std::string q = "'";
  q += escaped(text.substr(0, length));
  if (length < text.size()) q += "...";
  q += '\'';
  return q;
}

}  // namespace keplo
