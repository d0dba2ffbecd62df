#include "numeric/float_text.h"

#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <version>

#include "numeric/bit_cast.h"

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define KEPLO_FLOAT_CHARCONV 1
#else
#define KEPLO_FLOAT_CHARCONV 0
#endif

namespace keplo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_word(const char* p, const char* last, std::string_view word) {
  if (last - p < static_cast<std::ptrdiff_t>(word.size())) return false;
  for (char w : word) {
    char c = *p++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}

// The end of the longest general-format number at `p`, or `p` itself when there is none.
const char* number_end(const char* p, const char* last) {
  const char* start = p;
  if (p != last && *p == '-') ++p;
  if (starts_with_word(p, last, "infinity")) return p + 8;
  if (starts_with_word(p, last, "inf")) return p + 3;
  if (starts_with_word(p, last, "nan")) return p + 3;
  const char* digits = p;
  while (p != last && is_digit(*p)) ++p;
  bool any = p != digits;
  if (p != last && *p == '.') {
    const char* fraction = ++p;
    while (p != last && is_digit(*p)) ++p;
    any = any || p != fraction;
  }
  if (!any) return start;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    const char* exponent = q;
    while (q != last && is_digit(*q)) ++q;
    if (q != exponent) p = q;
  }
  return p;
}

template <typename Float>
Float read_back(const char* text);
template <>
float read_back<float>(const char* text) {
  return std::strtof(text, nullptr);
}
template <>
double read_back<double>(const char* text) {
  return std::strtod(text, nullptr);
}

// The fewest significant digits that read back to the same value, laid out as <charconv>'s
// shortest form: fixed or scientific, whichever is shorter, fixed on a tie (1000, not 1e+03).
template <typename Float>
std::string shortest_by_printf(Float value, int max_digits) {
  // Room for the widest whole double in fixed form (%.0f of 1e308), which the optimiser cannot
  // bound any tighter either.
  char buffer[320];
  int digits = 1;
  for (; digits < max_digits; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
    if (read_back<Float>(buffer) == value) break;
  }
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
  const std::string scientific = buffer;
  const std::size_t e = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string mantissa;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (scientific[i] != '.') mantissa += scientific[i];
  }
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  const int count = static_cast<int>(mantissa.size());
  std::string fixed = negative ? "-" : "";
  if (exponent < 0) {
    fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  } else if (exponent + 1 >= count) {
    // A whole number in fixed form is written exactly, as printf's %f writes it.
    std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
    fixed = buffer;
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    fixed += mantissa.substr(0, point) + "." + mantissa.substr(point);
  }
  return fixed.size() <= scientific.size() ? fixed : scientific;
}

std::string printf_text(double value, std::chars_format format, int precision) {
  const char* conversion = format == std::chars_format::fixed        ? "%.*f"
                           : format == std::chars_format::scientific ? "%.*e"
                                                                     : "%.*g";
  const int size = std::snprintf(nullptr, 0, conversion, precision, value);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, conversion, precision, value);
  return text;
}

}  // namespace

namespace {

// The shortest digits (Dragonbox: the fewest that read back, the nearest of those, ties to even,
// as <charconv> chooses them) laid out as <charconv>'s shortest form: fixed or scientific,
// whichever is shorter, fixed on a tie; infinities and NaNs as it writes them. The same code in
// every build, so that the browser's bytes are the desktop's (and far faster than trying 1 to 17
// digits through printf and strtod).
template <typename Float>
std::string shortest(Float value) {
  const bool negative = std::signbit(value);
  if (std::isnan(value)) return negative ? "-nan" : "nan";
  if (std::isinf(value)) return negative ? "-inf" : "inf";
  if (value == 0) return negative ? "-0" : "0";
  const auto decimal = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
  char digits[24];
  int count = 0;
  for (auto d = decimal.significand; d != 0; d /= 10)
    digits[count++] = static_cast<char>('0' + d % 10);
  std::reverse(digits, digits + count);
  const int point = count + decimal.exponent;  // digits before the point in fixed form
  const int exponent = point - 1;              // in scientific form
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int scientific_size = count + (count > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  const int fixed_size = point <= 0 ? 2 - point + count : point >= count ? point : count + 1;
  char text[40];  // fixed is chosen no longer than scientific: 24 bytes at most with the sign
  char* p = text;
  if (negative) *p++ = '-';
  const auto append = [&p](const char* from, int n) { p = std::copy(from, from + n, p); };
  if (fixed_size > scientific_size) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      append(digits + 1, count - 1);
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
    *p++ = static_cast<char>('0' + magnitude / 10 % 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
  } else if (point <= 0) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -point, '0');
    append(digits, count);
  } else if (point >= count) {
    // A whole number in fixed form is written exactly, as printf's %f writes it: past 2^53 (2^24
    // for a float) its digits are not the shortest ones followed by zeros.
    const double whole = std::fabs(static_cast<double>(value));
    if (whole >= 1e19) {
      char exact[32];
      std::snprintf(exact, sizeof exact, "%.0f", static_cast<double>(value));
      return exact;
    }
    p = std::to_chars(p, text + sizeof text, static_cast<unsigned long long>(whole)).ptr;
  } else {
    append(digits, point);
    *p++ = '.';
    append(digits + point, count - point);
  }
  return std::string(text, p);
}

}  // namespace

namespace c_library {

std::from_chars_result read_double(const char* first, const char* last, double& value) {
  const char* end = number_end(first, last);
  if (end == first) return {first, std::errc::invalid_argument};
  const std::string text(first, end);
  errno = 0;
  const double read = std::strtod(text.c_str(), nullptr);
  // strtod also says ERANGE for a result that underflows to a subnormal; only overflow or a
  // total loss to zero of a non-zero text is beyond a double, as from_chars has it.
  const bool lost = read == 0 && text.find_first_of("123456789") != std::string::npos;
  if (errno == ERANGE && (read > 1 || read < -1 || lost)) {
    return {end, std::errc::result_out_of_range};
  }
  value = read;
  return {end, std::errc{}};
}

std::string shortest_text(float value) { return shortest_by_printf(value, 9); }
std::string shortest_text(double value) { return shortest_by_printf(value, 17); }

}  // namespace c_library

// fast_float (third_party/fast_float, correctly rounded as from_chars is) in every build: the
// browser's C library's strtod works in software long double, ten times the native reading.
std::from_chars_result read_double(const char* first, const char* last, double& value) {
  double read = 0;
  const auto [end, error] = fast_float::from_chars(first, last, read);
  if (error == std::errc()) value = read;  // beyond a double, from_chars leaves the value
  return {end, error};
}

namespace {

// 10^0 to 10^19, every power of ten a 64-bit number holds.
constexpr std::uint64_t TEN_TO_THE[] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000,
                                        10000000000000000,
                                        100000000000000000,
                                        1000000000000000000,
                                        10000000000000000000u};

// `kept` units of the last of `precision` places, as printf writes them: the whole part
// without leading zeros, then the point and exactly `precision` digits.
std::string fixed_digits(std::uint64_t kept, int precision, bool negative) {
  char text[48];
  char* const end = text + sizeof text;
  char* p = end;
  for (int i = 0; i < precision; ++i, kept /= 10) *--p = static_cast<char>('0' + kept % 10);
  if (precision > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + kept % 10);
    kept /= 10;
  } while (kept != 0);
  if (negative) *--p = '-';
  return std::string(p, end);
}

// printf's %.*f from the shortest digits, where they decide it: the exact value lies within half
// an ulp of them, so when no rounding boundary at `precision` digits lies within an ulp of the
// shortest decimal, both round alike. Empty where that is not sure (then the exact conversion
// runs): a hundred times faster for the tables' numbers, and the same in every build.
std::string fixed_from_shortest(double value, int precision) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > 1e-12) || !(magnitude < 1e15) || precision < 0 || precision > 12) return {};
  const double scale = static_cast<double>(TEN_TO_THE[precision]);
  if (!(magnitude * scale < 1e18)) return {};
  const auto decimal = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
  // The exact value lies within half an ulp of the shortest decimal; an ulp far below the last
  // place asked keeps every boundary but the one at half of it out of reach.
  // The next double up, as nextafter finds it for a positive finite one, without a call.
  const double ulp = bit_cast<double>(bit_cast<std::uint64_t>(magnitude) + 1) - magnitude;
  if (!(ulp * scale < 0.25)) return {};
  const int exponent = decimal.exponent;
  std::uint64_t kept = 0;
  if (exponent >= -precision) {
    // No more digits than asked: the exact value rounds to the shortest decimal itself.
    kept = decimal.significand * TEN_TO_THE[exponent + precision];
  } else {
    const int fraction = -exponent, dropped = fraction - precision;
    if (fraction > 19) return {};
    const std::uint64_t unit = TEN_TO_THE[dropped], tail = decimal.significand % unit;
    kept = decimal.significand / unit;
    // The boundary at half the last place kept: the shortest decimal and the exact value must
    // both lie clearly on one side of it (in units of the shortest's last digit).
    const double half = static_cast<double>(unit) / 2;
    const double distance = std::fabs(static_cast<double>(tail) - half);
    if (!(distance > 4 * ulp * static_cast<double>(TEN_TO_THE[fraction]))) return {};
    if (static_cast<double>(tail) > half) ++kept;
  }
  return fixed_digits(kept, precision, std::signbit(value));
}

// printf's %.*f worked out exactly from the double's bits: |value| = m 2^e with e < 0 below 1e6,
// so |value| 10^p is the whole number m 10^p (at most 93 bits) shifted right by -e, rounded half
// to even as printf rounds the exact value. Empty beyond its reach (zero, subnormals, 1e6 and
// up, more than 12 places): ten times faster than finding the shortest digits first.
std::string fixed_exactly(double value, int precision) {
  __extension__ typedef unsigned __int128 Wide;  // GCC's and Clang's, in every build Keplo has
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e6) || precision < 0 || precision > 12) return {};
  const auto bits = bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return {};
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - biased;  // -e: at least 33 below 1e6
  const Wide scaled = static_cast<Wide>(m) * TEN_TO_THE[precision];
  std::uint64_t kept = 0;
  if (shift < 128) {  // further right the whole number is below half of the last place: 0
    const Wide one = 1;
    kept = static_cast<std::uint64_t>(scaled >> shift);
    const Wide rest = scaled & ((one << shift) - 1), half = one << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  return fixed_digits(kept, precision, std::signbit(value));
}

}  // namespace

std::string float_text(double value, std::chars_format format, int precision) {
  if (format == std::chars_format::fixed) {
    std::string text = fixed_exactly(value, precision);
    if (text.empty()) text = fixed_from_shortest(value, precision);
    if (!text.empty()) return text;
  }
#if KEPLO_FLOAT_CHARCONV
  char buffer[512];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (error == std::errc()) return std::string(buffer, end);
#endif
  return printf_text(value, format, precision);
}

std::string shortest_text(float value) { return shortest(value); }
std::string shortest_text(double value) { return shortest(value); }

}  // namespace keplo
