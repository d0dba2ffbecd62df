#include "coil/number_scanner.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

#include "numeric/float_text.h"

namespace keplo {

namespace {

// Both saturate far beyond the double range, so no run of digits can overflow them.
constexpr std::int64_t EXPONENT_LIMIT = 1'000'000'000'000;
constexpr std::int64_t POINT_LIMIT = 1'000'000'000'000'000;
// Decimal exponents beyond these are outside the double range whatever the digits.
constexpr std::int64_t DOUBLE_EXPONENT_MAX = 400;
constexpr std::int64_t DOUBLE_EXPONENT_MIN = -400;
// Half a unit above the largest float: from here on the nearest float is infinity.
constexpr double FLOAT_OVERFLOW_THRESHOLD = static_cast<double>(FLT_MAX) + 0x1p103;
constexpr std::uint64_t UINT32_MAX_VALUE = 0xFFFF'FFFFu;

// The nearest double to "<digits>e<n>"; result_out_of_range when it overflows or underflows.
std::errc parse_double(const std::string& text, double& value) {
  return read_double(text.data(), text.data() + text.size(), value).ec;
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

ParsedNumber accepted(double value) {
  float f = static_cast<float>(value);
  if (f == 0) f = 0;  // no negative zero
  return ParsedNumber{f, NumberRejection::NONE};
}

ParsedNumber rejected(NumberRejection rejection) { return ParsedNumber{0, rejection}; }

}  // namespace

bool NumberScanner::is_blank(char c) const {
  if (context_ == NumberContext::TYPED_LINE) return c == ' ';
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void NumberScanner::feed(char c) {
  // In a file item a blank counts nowhere, not even inside an '&' number.
  if (context_ == NumberContext::FILE_ITEM && is_blank(c)) return;
  switch (phase_) {
    case Phase::LEADING: feed_leading(c); break;
    case Phase::RADIX_BASE: feed_radix_base(c); break;
    case Phase::RADIX_DIGITS: feed_radix_digit(c); break;
    case Phase::MANTISSA: feed_mantissa(c); break;
    case Phase::EXPONENT_START:
    case Phase::EXPONENT_SIGNED:
    case Phase::EXPONENT_DIGITS: feed_exponent(c); break;
    case Phase::AFTER_NUMBER: feed_after_number(c); break;
    case Phase::TRAILING:
      if (!is_blank(c))
        phase_ = context_ == NumberContext::TYPED_LINE ? Phase::JUNK : Phase::IGNORED;
      break;
    case Phase::IGNORED:
    case Phase::JUNK: break;
  }
}

void NumberScanner::feed_leading(char c) {
  if (is_blank(c)) return;
  if (c == '&') {
    radix_form_ = true;
    phase_ = Phase::RADIX_BASE;
    return;
  }
  phase_ = Phase::MANTISSA;
  feed_mantissa(c);
}

void NumberScanner::feed_radix_base(char c) {
  phase_ = Phase::RADIX_DIGITS;
  if (c == 'H' || c == 'h') {
    radix_ = 16;
  } else if (c == 'O' || c == 'o') {
    radix_ = 8;
  } else {
    radix_ = 8;  // a bare '&' is followed directly by octal digits
    feed_radix_digit(c);
  }
}

void NumberScanner::feed_radix_digit(char c) {
  int d = digit_value(c);
  if (d < 0 || static_cast<unsigned>(d) >= radix_) {
    // The '&' forms are read without skipping spaces: a space ends the number, and a type mark
    // must stand directly behind it.
    if (is_blank(c)) {
      phase_ = Phase::TRAILING;
    } else {
      end_number(c);
    }
    return;
  }
  if (radix_too_big_) return;
  radix_magnitude_ = radix_magnitude_ * radix_ + static_cast<unsigned>(d);
  if (radix_magnitude_ > UINT32_MAX_VALUE) radix_too_big_ = true;
}

void NumberScanner::add_mantissa_digit(char digit) {
  if (digits_.empty() && digit == '0') {
    if (point_seen_ && point_ > -POINT_LIMIT) --point_;  // a zero between the point and the value
    return;
  }
  if (digits_.size() < MAX_KEPT_DIGITS) {
    digits_.push_back(digit);
  } else if (digit != '0') {
    dropped_nonzero_ = true;
  }
  if (!point_seen_ && point_ < POINT_LIMIT) ++point_;
}

void NumberScanner::feed_mantissa(char c) {
  if (is_blank(c)) return;  // spaces inside a decimal number are ignored
  if (is_decimal_digit(c)) {
    mantissa_started_ = true;
    add_mantissa_digit(c);
  } else if ((c == '+' || c == '-') && !mantissa_started_) {
    mantissa_started_ = true;
    negative_ = c == '-';
  } else if (c == '.' && !point_seen_) {
    mantissa_started_ = true;
    point_seen_ = true;
  } else if (is_exponent_letter(c)) {
    exponent_seen_ = true;
    phase_ = Phase::EXPONENT_START;
  } else {
    end_number(c);  // a second point, a letter, a mark, a comma ...
  }
}

void NumberScanner::feed_exponent(char c) {
  if (is_blank(c)) return;
  if (is_decimal_digit(c)) {
    phase_ = Phase::EXPONENT_DIGITS;
    exponent_ = std::min(exponent_ * 10 + (c - '0'), EXPONENT_LIMIT);
  } else if ((c == '+' || c == '-') && phase_ == Phase::EXPONENT_START) {
    phase_ = Phase::EXPONENT_SIGNED;
    exponent_negative_ = c == '-';
  } else {
    end_number(c);  // an exponent letter without digits counts as exponent 0
  }
}

void NumberScanner::end_number(char c) {
  phase_ = Phase::AFTER_NUMBER;
  feed_after_number(c);
}

void NumberScanner::feed_after_number(char c) {
  if (is_blank(c)) return;
  bool written_as_integer = radix_form_ || (!point_seen_ && !exponent_seen_);
  switch (c) {
    case '!':
    case '#': phase_ = Phase::TRAILING; return;
    case '%':
      type_mismatch_ = !(written_as_integer && integer_fits(-32768, 32767));
      phase_ = Phase::TRAILING;
      return;
    case '&':
      type_mismatch_ = !(written_as_integer && integer_fits(INT32_MIN, INT32_MAX));
      phase_ = Phase::TRAILING;
      return;
    default: phase_ = context_ == NumberContext::TYPED_LINE ? Phase::JUNK : Phase::IGNORED;
  }
}

std::int64_t NumberScanner::radix_value() const {
  auto v = static_cast<std::int64_t>(radix_magnitude_);
  if (v <= 0xFFFF) return v >= 0x8000 ? v - 0x10000 : v;  // a 16-bit integer
  return v >= 0x8000'0000 ? v - 0x1'0000'0000 : v;        // a 32-bit integer
}

bool NumberScanner::integer_fits(std::int64_t low, std::int64_t high) const {
  if (radix_form_) {
    if (radix_too_big_) return false;
    std::int64_t v = radix_value();
    return v >= low && v <= high;
  }
  if (digits_.empty()) return true;  // zero
  if (point_ > 10) return false;
  // Without point or exponent every kept digit is an integer digit: point_ == digits_.size().
  std::int64_t magnitude = 0;
  for (char d : digits_) magnitude = magnitude * 10 + (d - '0');
  std::int64_t v = negative_ ? -magnitude : magnitude;
  return v >= low && v <= high;
}

ParsedNumber NumberScanner::decimal_value() const {
  if (digits_.empty()) return accepted(0);
  std::int64_t exponent = exponent_negative_ ? -exponent_ : exponent_;
  std::int64_t scale = point_ + exponent;  // the value is 0.<digits> x 10^scale
  if (scale > DOUBLE_EXPONENT_MAX) return rejected(NumberRejection::OVERFLOW);
  if (scale < DOUBLE_EXPONENT_MIN) return accepted(0);

  // "<digits>e<n>" with no decimal point, so no locale can change its meaning. A dropped non-zero
  // digit leaves a sticky 1 behind the kept ones, which keeps the rounding right.
  std::string text = digits_;
  if (dropped_nonzero_) text.push_back('1');
  text.push_back('e');
  text += std::to_string(scale - static_cast<std::int64_t>(text.size() - 1));
  double magnitude = 0;
  if (parse_double(text, magnitude) == std::errc::result_out_of_range) {
    if (scale > 0) return rejected(NumberRejection::OVERFLOW);
    magnitude = 0;
  }
  if (magnitude >= FLOAT_OVERFLOW_THRESHOLD) return rejected(NumberRejection::OVERFLOW);
  return accepted(negative_ ? -magnitude : magnitude);
}

ParsedNumber NumberScanner::finish() const {
  // The faults are answered in the order the number is read: a refused type mark is decided
  // before anything after it is looked at, and what follows the number before its conversion.
  if (type_mismatch_) return rejected(NumberRejection::TYPE_MISMATCH);
  if (phase_ == Phase::JUNK) return rejected(NumberRejection::REDO_FROM_START);
  if (radix_form_) {
    // More than 32 bits cannot be any of the program's integer types.
    if (radix_too_big_) return rejected(NumberRejection::OVERFLOW);
    return accepted(static_cast<double>(radix_value()));
  }
  return decimal_value();
}

}  // namespace keplo
