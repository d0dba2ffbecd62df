#include "numeric/decimal_digits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace keplo {
namespace {

struct ExpandCase {
  double value;
  std::string digits;
  int point;
};

const std::vector<ExpandCase> EXPAND_CASES = {
    {0, "", 0},
    {-0.0, "", 0},
    {1000, "1", 4},
    {-3.5, "35", 1},
    {0.45f, "449999988079071", 0},    // the stored float, not the typed text
    {12.35f, "1235000038146973", 2},  // rounded to nearest at the 16th digit
    {0.0625, "625", -1},
    {1e10, "1", 11},
    {FLT_MAX, "3402823466385289", 39},
    {FLT_TRUE_MIN, "1401298464324817", -44},
};

TEST(ExpandDigitsTest, SixteenSignificantDigitsOfTheMagnitude) {
  for (const ExpandCase& c : EXPAND_CASES) {
    const DecimalDigits d = expand_digits(c.value);
    EXPECT_EQ(d.digits, c.digits) << c.value;
    if (!c.digits.empty()) {
      EXPECT_EQ(d.point, c.point) << c.value;
    }
  }
}

struct RoundCase {
  std::string digits;
  int point;
  int keep;
  std::string rounded;
  int rounded_point;
};

const std::vector<RoundCase> ROUND_CASES = {
    {"1225", 2, 3, "123", 2},                         // an exact half goes up in magnitude
    {"1224", 2, 3, "122", 2}, {"995", 1, 2, "1", 2},  // carry through every digit: 9.95 -> 10
    {"5", 0, 0, "1", 1},      // rounding at the place before the first digit
    {"49", 0, 0, "", 0},      // below half a unit becomes zero
    {"5", -1, -1, "", 0},     // a place further left still gives zero
    {"123", 3, 5, "123", 3},  // nothing to drop
    {"1201", 4, 3, "12", 4},  // trailing zeros of the kept part go
};

TEST(RoundHalfAwayTest, RoundsWithCarry) {
  for (const RoundCase& c : ROUND_CASES) {
    const DecimalDigits d = round_half_away(DecimalDigits{c.digits, c.point}, c.keep);
    EXPECT_EQ(d.digits, c.rounded) << c.digits << " keep " << c.keep;
    if (!c.rounded.empty()) {
      EXPECT_EQ(d.point, c.rounded_point) << c.digits << " keep " << c.keep;
    }
  }
}

}  // namespace
}  // namespace keplo
