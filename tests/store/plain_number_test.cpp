#include "store/plain_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

namespace keplo {
namespace {

struct Case {
  float value;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.text; }

const Case CASES[] = {
    // The data file's own examples, value as typed.
    {1000, "1000"},
    {10, "10"},
    {0, "0"},
    {0.5f, ".5"},
    {-0.5f, "-.5"},
    {-3.5f, "-3.5"},
    {0.01f, ".01"},
    {0.0123f, ".0123"},
    {0.012345678f, "1.234568E-02"},
    {123.456f, "123.456"},
    {3.14159265f, "3.141593"},
    {1234.5678f, "1234.568"},
    {2002.0001f, "2002"},
    {9999999, "9999999"},
    {12345678, "1.234568E+07"},
    {1E7f, "1E+07"},
    {3E12f, "3E+12"},
    {2.5E-5f, ".000025"},
    {1E-7f, ".0000001"},
    {1.5E-7f, "1.5E-07"},
    {1E-8f, "1E-08"},
    {3.4E38f, "3.4E+38"},
    // Further edges of the two notations and of the rounding.
    {-0.0f, "0"},
    {1001.000061f, "1001"},
    {1234999.9f, "1235000"},  // the 8th digit carries into the 7th and beyond
    {0.99999999f, "1"},       // that is the float 1
    {0.99999994f, ".9999999"},
    {1E6f, "1000000"},
    {-12345678, "-1.234568E+07"},
    {-1.5E-7f, "-1.5E-07"},
    {1E-7f * 1.2f, "1.2E-07"},  // e = -8: exponent form even with P = -6
    {0.1f, ".1"},
    {100, "100"},
    {1E-37f, "1E-37"},
    {FLT_MIN, "1.175494E-38"},
    {1E-38f, "9.999999E-39"},  // subnormal: fewer digits hold
    {FLT_MAX, "3.402823E+38"},
    {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
};

class PlainNumber : public testing::TestWithParam<Case> {};

TEST_P(PlainNumber, WritesTheShortestSevenDigitForm) {
  EXPECT_EQ(format_plain_number(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainNumber, testing::ValuesIn(CASES));

}  // namespace
}  // namespace keplo
