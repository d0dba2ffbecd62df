/*
 * Checks the reading of tolerance options and the writing of tolerances in reports. A table pairs
 * each text with either the amount and kind it must give or the exact message of the UsageError it
 * must raise, and one parameterised test handles both outcomes. A second test goes the other way:
 * it formats a tolerance, compares the text, then parses that text again, so a change to either
 * function that breaks the pairing shows up here.
 */
#include "cli/tolerance_option.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/command_arguments.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

struct ToleranceCase {
  const char* name;
  ToleranceOf quantity;
  const char* text;
  double amount;  // a fraction when relative, else pF, kHz or dB
  bool relative;
  const char* error;  // the UsageError's message; nullptr when the text is taken
};

// Amounts are held in base form: 100ppm is the fraction 100e-6, and 50Hz is 0.05 because
// frequencies are kept in kHz. Only A may go without a unit, as a bare number for C or f is
// refused.
const ToleranceCase CASES[] = {
    {"C percent", ToleranceOf::C, "1%", 0.01, true, nullptr},
    {"C ppm", ToleranceOf::C, "100ppm", 100e-6, true, nullptr},
    {"C picofarads", ToleranceOf::C, "2pF", 2, false, nullptr},
    {"C unit in any case and spaced", ToleranceOf::C, " 2 PF ", 2, false, nullptr},
    {"C exponent", ToleranceOf::C, "1e-1%", 1e-3, true, nullptr},
    {"f ppm", ToleranceOf::f, "100ppm", 100e-6, true, nullptr},
    {"f percent", ToleranceOf::f, "0.01%", 1e-4, true, nullptr},
    {"f kilohertz", ToleranceOf::f, "0.05kHz", 0.05, false, nullptr},
    {"f hertz", ToleranceOf::f, "50Hz", 0.05, false, nullptr},
    {"A decibels", ToleranceOf::A, "0.5dB", 0.5, false, nullptr},
    {"A without its unit", ToleranceOf::A, "0.5", 0.5, false, nullptr},
    {"zero", ToleranceOf::C, "0%", 0, true, nullptr},
    {"C needs a unit", ToleranceOf::C, "1", 0, false,
     "--tol-c: '1' needs a unit (1%, 100ppm or 2pF)"},
    {"f needs a unit", ToleranceOf::f, "100", 0, false,
     "--tol-f: '100' needs a unit (100ppm, 0.01% or 0.05kHz)"},
    {"A is never relative", ToleranceOf::A, "1%", 0, false,
     "--tol-a: '1%' is not a tolerance (0.5 or 0.5dB)"},
    {"C in kilohertz", ToleranceOf::C, "1kHz", 0, false,
     "--tol-c: '1kHz' is not a tolerance (1%, 100ppm or 2pF)"},
    {"negative", ToleranceOf::f, "-1ppm", 0, false, "--tol-f: a tolerance cannot be negative"},
    {"not a number", ToleranceOf::C, "abc", 0, false,
     "--tol-c: 'abc' is not a tolerance (1%, 100ppm or 2pF)"},
    {"empty", ToleranceOf::A, "", 0, false, "--tol-a: '' is not a tolerance (0.5 or 0.5dB)"},
    {"infinite", ToleranceOf::C, "inf%", 0, false,
     "--tol-c: 'inf%' is not a tolerance (1%, 100ppm or 2pF)"},
    {"plus sign", ToleranceOf::C, "+1%", 0, false,
     "--tol-c: '+1%' is not a tolerance (1%, 100ppm or 2pF)"},
    {"two numbers", ToleranceOf::C, "1 2pF", 0, false,
     "--tol-c: '1 2pF' is not a tolerance (1%, 100ppm or 2pF)"},
};

class ToleranceOptionTest : public testing::TestWithParam<ToleranceCase> {};

TEST_P(ToleranceOptionTest, ReadsTheOptionOrSaysWhatIsWrong) {
  const ToleranceCase& c = GetParam();
  try {
    const Tolerance t = parse_tolerance(c.quantity, c.text);
    // Reached only when parsing did not throw, so a row that expects a message fails here and
    // names the text that was wrongly taken.
    ASSERT_EQ(c.error, nullptr) << "taken: " << c.text;
    // The margin scales with the amount, a few rounding steps wide; for "0%" it is zero, so the
    // result must be exactly 0.
    EXPECT_NEAR(t.amount, c.amount, 1e-15 * std::fabs(c.amount));
    EXPECT_EQ(t.relative, c.relative);
  } catch (const UsageError& error) {
    // The null check comes first because the message is compared with this pointer next. It also
    // prints the unexpected error when a text that should be taken is refused.
    ASSERT_NE(c.error, nullptr) << error.what();
    EXPECT_STREQ(error.what(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToleranceOptionTest, testing::ValuesIn(CASES), test::BY_NAME);

// What the reports write for a tolerance is what the option takes for it again.
TEST(ToleranceText, ReadsBackAsTheSameTolerance) {
  const struct {
    ToleranceOf quantity;
    Tolerance tolerance;
    const char* text;
  } cases[] = {
      {ToleranceOf::C, {0.01, true}, "1%"},       {ToleranceOf::C, {2, false}, "2pF"},
      {ToleranceOf::f, {100e-6, true}, "100ppm"}, {ToleranceOf::f, {0.05, false}, "0.05kHz"},
      {ToleranceOf::A, {0.5, false}, "0.5dB"},    {ToleranceOf::C, {0.0125, true}, "1.25%"},
  };
  for (const auto& c : cases) {
    // The form depends on the quantity: a relative 0.01 for C is written as 1%, while 100e-6 for f
    // is written as 100ppm.
    const std::string text = tolerance_text(c.quantity, c.tolerance);
    EXPECT_EQ(text, c.text);
    const Tolerance back = parse_tolerance(c.quantity, text);
    // The value has passed through decimal text, so it is compared to within 1e-12 of itself and
    // not bit for bit.
    EXPECT_NEAR(back.amount, c.tolerance.amount, 1e-12 * c.tolerance.amount) << text;
    EXPECT_EQ(back.relative, c.tolerance.relative) << text;
  }
}

}  // namespace
}  // namespace keplo
