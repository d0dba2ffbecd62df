#pragma once
// An incremental reader of the number syntax. Characters go in one at a time and only a bounded
// part of them is kept, so a data-file item of any length (a gigabyte of digits) is read in
// constant memory and still gets the right value.

#include <cstdint>
#include <string>
#include <string_view>

#include "coil/number_syntax.h"

namespace keplo {

enum class NumberContext {
  TYPED_LINE,  // the whole line must be one number; the space is the only blank
  FILE_ITEM,   // space, TAB, CR and LF ignored anywhere; text after the number ignored
};

class NumberScanner {
 public:
  explicit NumberScanner(NumberContext context) : context_(context) {}

  void feed(char c);
  void feed(std::string_view text) {
    for (char c : text) feed(c);
  }
  // The number read so far, as if the text ended here.
  ParsedNumber finish() const;
  // Ready for the next item, in the same context.
  void reset() { *this = NumberScanner(context_); }

  // Significant digits kept of a long mantissa; the rest only decides the rounding. More than the
  // 768 digits that correct rounding of a double can ever need.
  static constexpr std::size_t MAX_KEPT_DIGITS = 800;

 private:
  enum class Phase {
    LEADING,          // before the number
    RADIX_BASE,       // after '&': 'H', 'O' or an octal digit
    RADIX_DIGITS,     // the digits of an '&' number
    MANTISSA,         // sign, digits, one decimal point
    EXPONENT_START,   // after 'E' or 'D'
    EXPONENT_SIGNED,  // after the exponent's sign
    EXPONENT_DIGITS,  // the exponent's digits
    AFTER_NUMBER,     // where a type mark may stand
    TRAILING,         // after the number and its mark: only blanks may follow on a typed line
    IGNORED,          // file item: the rest of the text does not count
    JUNK,             // typed line: something other than one number
  };

  bool is_blank(char c) const;
  void feed_leading(char c);
  void feed_radix_base(char c);
  void feed_radix_digit(char c);
  void feed_mantissa(char c);
  void feed_exponent(char c);
  void feed_after_number(char c);
  void end_number(char c);
  void add_mantissa_digit(char digit);
  bool integer_fits(std::int64_t low, std::int64_t high) const;
  std::int64_t radix_value() const;
  ParsedNumber decimal_value() const;

  NumberContext context_;
  Phase phase_ = Phase::LEADING;
  bool radix_form_ = false;
  unsigned radix_ = 8;
  std::uint64_t radix_magnitude_ = 0;
  bool radix_too_big_ = false;  // more than 32 bits
  bool negative_ = false;
  bool mantissa_started_ = false;
  bool point_seen_ = false;
  bool exponent_seen_ = false;  // an exponent letter was written
  std::string digits_;          // significant digits, no leading zero, at most MAX_KEPT_DIGITS
  bool dropped_nonzero_ = false;
  std::int64_t point_ = 0;  // the value is 0.<digits_> x 10^point_
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;  // saturates far beyond any double
  bool type_mismatch_ = false;
};

}  // namespace keplo
