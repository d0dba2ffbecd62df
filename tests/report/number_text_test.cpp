// The digits an uncertainty warrants, and exact shortest decimals.

#include "report/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "numeric/float_text.h"

namespace keplo {
namespace {

struct RoundingCase {
  double value, u;
  const char* shown_value;
  const char* shown_u;
};

TEST(NumberText, TwoSignificantDigitsOfTheUncertainty) {
  const RoundingCase cases[] = {
      {99.9934, 0.5213, "99.99", "0.52"},
      {5046.39, 325.79, "5050", "330"},
      {12.3456, 0.996, "12.3", "1.0"},  // u rounds up into a new digit
      {12.3456, 0.0994, "12.346", "0.099"},
      {-0.0004, 0.12, "0.00", "0.12"},  // no "-0.00"
      {-20.04, 2.4, "-20.0", "2.4"},
      {1895.26, 114.86, "1900", "110"},
      {100, 0, "100", "0"},  // no uncertainty: six digits
      {2.68128, std::numeric_limits<double>::quiet_NaN(), "2.68128", "nan"},  // unknown, not exact
      {2.68128, std::numeric_limits<double>::infinity(), "2.68128", "inf"},
      {1.23456789e-9, 1.2e-12, "1.2346e-09", "1.2e-12"},
      {3.2e12, 4.1e9, "3.2000e+12", "4.1e+09"},
      // u far below the value: no more places than the double's 17 digits hold.
      {1.2345678901234567, 1e-12, "1.2345678901235", "0.0000000000010"},
      {1.2345678901234567, 1e-15, "1.2345678901234567", "0.0000000000000010"},
      {1.2345678901234567, 1e-17, "1.2345678901234567", "0.0000000000000000"},
  };
  for (const RoundingCase& c : cases) {
    const RoundedEstimate r = round_to_uncertainty(c.value, c.u);
    EXPECT_EQ(r.value, c.shown_value) << c.value << " " << c.u;
    EXPECT_EQ(r.u, c.shown_u) << c.value << " " << c.u;
  }
  EXPECT_EQ(with_uncertainty(99.9934, 0.5213), "99.99 \u00b1 0.52");
}

TEST(NumberText, ShortestDecimalsReadBackExactly) {
  for (float v : {500.8f, 99.99646f, 1e-30f, 3.4e38f, 0.1f, -2333.3333f}) {
    const std::string text = shortest_text(v);
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    EXPECT_LE(text.size(), 15u) << text;
  }
  for (double v : {1517.68, 0.01, 100.01509476986512, 1e-300})
    EXPECT_EQ(std::strtod(shortest_text(v).c_str(), nullptr), v);
  EXPECT_EQ(shortest_text(500.8f), "500.8");
  EXPECT_EQ(shortest_text(1000.0), "1000");
}

}  // namespace
}  // namespace keplo
