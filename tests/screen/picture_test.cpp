/*
 * Pins the exact text format_picture returns for a picture and a float. A table of cases drives
 * one parameterized test that compares whole strings. Two further tests check lengths only: a
 * value that fits gives a text as long as its picture, and the widest overflow has 22 characters.
 * Length matters because the main screen rewrites these texts in place, where a shorter one leaves
 * the end of a longer one standing.
 */
#include "screen/picture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace keplo {
namespace {

// Six integer positions and one decimal. A minus sign takes one of the integer positions, and the
// characters around the field are copied as they stand.
constexpr const char* C1_PICTURE = "C1 =######.# pF ";
constexpr const char* A1_PICTURE = "A1 =   ###.# dB";
constexpr const char* L_PICTURE = "L  =####.### uH ";
constexpr const char* RP1_PICTURE = "Rp1=######.# kohm";
constexpr const char* Q1_PICTURE = "Q1 =######.#    ";

struct PictureCase {
  const char* picture;
  float value;
  const char* rendered;
};

// GoogleTest finds this through the namespace of PictureCase and prints the picture and value of a
// failing case.
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << '"' << c.picture << "\" with " << c.value;
}

// Rounding goes by the stored float: the exact tie 12.25 gives 12.3, but 999999.95f is stored as
// 999999.9375 and gives 999999.9. A value needing more positions gets "%": -99999.96f rounds to
// -100000.0, seven positions with its sign. Far larger values take the exponent form: with six
// positions 1000000000.0 is still written out, while 1E10f becomes "% 10000.0E+06", five digits
// after a place kept for the sign. A small negative value keeps its minus when it rounds to zero,
// but -0.0f shows none.
const std::vector<PictureCase> CASES = {
    // Fixed form: blanks, sign, digits, point, decimals.
    {C1_PICTURE, 1000, "C1 =  1000.0 pF "},
    {C1_PICTURE, 12.25f, "C1 =    12.3 pF "},
    {C1_PICTURE, 12.35f, "C1 =    12.4 pF "},
    {C1_PICTURE, 0.45f, "C1 =     0.4 pF "},
    {C1_PICTURE, -3.5f, "C1 =    -3.5 pF "},
    {C1_PICTURE, 0, "C1 =     0.0 pF "},
    {C1_PICTURE, 0.04f, "C1 =     0.0 pF "},
    {C1_PICTURE, 0.05f, "C1 =     0.1 pF "},
    {C1_PICTURE, -0.04f, "C1 =    -0.0 pF "},
    {C1_PICTURE, -123.456f, "C1 =  -123.5 pF "},
    {C1_PICTURE, 99999.95f, "C1 =100000.0 pF "},
    {C1_PICTURE, 999999.95f, "C1 =999999.9 pF "},
    // Overflow form: "%", no blanks, widened.
    {C1_PICTURE, -99999.96f, "C1 =%-100000.0 pF "},
    {C1_PICTURE, 1234567.8f, "C1 =%1234567.8 pF "},
    {C1_PICTURE, 12345678, "C1 =%12345678.0 pF "},
    // Exponent form.
    {C1_PICTURE, 1E10f, "C1 =% 10000.0E+06 pF "},
    {C1_PICTURE, -1E10f, "C1 =%-10000.0E+06 pF "},
    // Three integer positions.
    {A1_PICTURE, 12.25f, "A1 =    12.3 dB"},
    {A1_PICTURE, -99.95f, "A1 =   -99.9 dB"},
    {A1_PICTURE, 999.95f, "A1 =   %1000.0 dB"},
    {A1_PICTURE, -123.456f, "A1 =   %-123.5 dB"},
    {A1_PICTURE, 12345678, "A1 =   % 12.3E+06 dB"},
    // Three decimal places.
    {L_PICTURE, 12.3456f, "L  =  12.346 uH "},
    {L_PICTURE, 0.0625f, "L  =   0.063 uH "},
    {L_PICTURE, 0.0004f, "L  =   0.000 uH "},
    {L_PICTURE, -3.5f, "L  =  -3.500 uH "},
    {L_PICTURE, 1000, "L  =1000.000 uH "},
    {L_PICTURE, 12345678, "L  =%12345678.000 uH "},
    {L_PICTURE, 123456789.0f, "L  =% 123.457E+06 uH "},
    // The caller passes Rp in kohm, rounded to float.
    {RP1_PICTURE, static_cast<float>(12345.0f / 1000.0L), "Rp1=    12.3 kohm"},
    {Q1_PICTURE, 57.75f, "Q1 =    57.8    "},
    // The edges of the float range and of the overflow form.
    {C1_PICTURE, FLT_MAX, "C1 =% 34028.2E+34 pF "},
    {C1_PICTURE, -FLT_MAX, "C1 =%-34028.2E+34 pF "},
    {C1_PICTURE, 999999999.0f, "C1 =%1000000000.0 pF "},
    {C1_PICTURE, 9999999999.0f, "C1 =% 10000.0E+06 pF "},
    {C1_PICTURE, FLT_TRUE_MIN, "C1 =     0.0 pF "},
    {C1_PICTURE, -FLT_TRUE_MIN, "C1 =    -0.0 pF "},
    {C1_PICTURE, -0.0f, "C1 =     0.0 pF "},
    {C1_PICTURE, 0.9999f, "C1 =     1.0 pF "},
    {C1_PICTURE, -0.96f, "C1 =    -1.0 pF "},
    {C1_PICTURE, 1000000.0f, "C1 =%1000000.0 pF "},
    {C1_PICTURE, -999999.9f, "C1 =%-999999.9 pF "},
    {L_PICTURE, -0.0004f, "L  =  -0.000 uH "},
    {L_PICTURE, 0.0005f, "L  =   0.001 uH "},
    {L_PICTURE, 9999.9996f, "L  =%10000.000 uH "},
};

class PictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, RendersExactly) {
  const PictureCase& c = GetParam();
  EXPECT_EQ(format_picture(c.picture, c.value), c.rendered);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureTest, testing::ValuesIn(CASES));

// Whenever the value fits, the text is exactly as long as the picture.
TEST(PictureLengthTest, FittingValuesKeepThePictureLength) {
  const std::vector<const char*> pictures = {C1_PICTURE,        A1_PICTURE, L_PICTURE,
                                             RP1_PICTURE,       Q1_PICTURE, "f1 =######.# kHz",
                                             "Rs1=######.# ohm"};
  // These must fit the narrowest picture, A1 with three integer positions: 999.9f uses all three,
  // and -99.94f rounds to -99.9, where -99.96f would become -100.0 and overflow.
  const std::vector<float> values = {0,    -0.0f,  0.01f,  -0.01f,  1,     -1,
                                     9.5f, -99.5f, 123.4f, -99.94f, 999.9f};
  for (const char* picture : pictures) {
    for (float value : values) {
      EXPECT_EQ(format_picture(picture, value).size(), std::string(picture).size())
          << picture << " with " << value;
    }
  }
}

// The widest rendering any picture of the system can produce must fit from column 38.
TEST(PictureLengthTest, WidestRenderingIsTwentyTwoCharacters) {
  EXPECT_EQ(format_picture(RP1_PICTURE, -FLT_MAX).size(), 22u);
  // Written out with its sign this value would need 23 characters, so a length of 22 means it
  // takes the exponent form, as -FLT_MAX does.
  EXPECT_EQ(format_picture(RP1_PICTURE, -999999999.0f).size(), 22u);
}

}  // namespace
}  // namespace keplo
