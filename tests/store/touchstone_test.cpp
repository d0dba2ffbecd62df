#include "store/touchstone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

using test::BY_NAME;
using C = std::complex<double>;
constexpr double RAD = 3.141592653589793 / 180;

struct Point {
  double hz;
  std::vector<C> s;  // S11, or S11 S12 S21 S22
};

struct AcceptedFile {
  const char* name;
  int ports;
  std::string text;
  std::vector<Point> points;
  double reference_ohm = 50;
  std::vector<std::string> notes = {};
};

// A 2-port record as version 1 writes it: S11 S21 S12 S22, each its own value so that a swap shows.
const std::string V1_RECORD = "11 1 21 2 12 3 22 4";
const Point V1_POINT = {1, {{11, 1}, {12, 3}, {21, 2}, {22, 4}}};

const std::string V2_HEAD = "[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n";

const AcceptedFile ACCEPTED[] = {
    {"defaults GHz S MA R 50", 1, "#\n1 0.5 0\n2 0.25 180\n", {{1e9, {0.5}}, {2e9, {-0.25}}}},
    {"options in any order and case",
     1,
     "# ri r 75 mhz s\n1.5 0.1 -0.2\n",
     {{1.5e6, {{0.1, -0.2}}}},
     75},
    {"blanks before # and after R 50", 1, "  \t# Hz S RI R 50 \t \n10 1 2\n", {{10, {{1, 2}}}}},
    {"option line without blank after #", 1, "#kHz RI\n1 1 2\n", {{1e3, {{1, 2}}}}},
    {"only the first option line counts",
     1,
     "# Hz S RI R 50\n1 1 0\n# GHz S MA R 75\n2 0 1\n",
     {{1, {{1, 0}}}, {2, {{0, 1}}}}},
    {"kHz", 1, "# kHz S RI\n0.001 1 0\n2.5 1 0\n", {{1, {1}}, {2500, {1}}}},
    {"GHz exact in Hz",
     1,
     "# GHz RI\n1.75 1 0\n3.98732331 1 0\n",
     {{1750000000, {1}}, {3987323310, {1}}}},
    {"exponents with a unit",
     1,
     "# MHz RI\n1.5e-3 1 0\n+2E+0 1 0\n25e-1 1 0\n",
     {{1500, {1}}, {2e6, {1}}, {2.5e6, {1}}}},
    {"DB",
     1,
     "# MHz S DB R 50\n1 -20 0\n2 0 90\n3 6.0205999132796239 -90\n",
     {{1e6, {0.1}}, {2e6, {{0, 1}}}, {3e6, {{0, -2}}}}},
    {"MA",
     1,
     "# Hz MA\n1 2 90\n2 1 -180\n3 0.5 45\n",
     {{1, {{0, 2}}}, {2, {-1}}, {3, {{std::sqrt(0.125), std::sqrt(0.125)}}}}},
    {"comments everywhere",
     1,
     "! title\n!\n# Hz S RI R 50 ! options\n! between\n1 0.5 0.5 ! after data\n\n! again\n"
     "2 0.25 0.25\n",
     {{1, {{0.5, 0.5}}}, {2, {{0.25, 0.25}}}}},
    {"CR LF", 1, "! a\r\n# Hz RI\r\n1 1 2\r\n2 3 4\r\n", {{1, {{1, 2}}}, {2, {{3, 4}}}}},
    {"lone CR", 1, "! a\r# Hz RI\r1 1 2\r2 3 4", {{1, {{1, 2}}}, {2, {{3, 4}}}}},
    {"byte-order mark", 1, "\xEF\xBB\xBF# Hz RI\n1 1 2\n", {{1, {{1, 2}}}}},
    {"zero with a huge exponent",
     1,
     "# GHz RI\n0e99999999999999999999 1 0\n1e-9 1 0\n",
     {{0, {1}}, {1, {1}}}},
    {"zero frequency first", 1, "# Hz RI\n0 1 0\n1 1 0\n", {{0, {1}}, {1, {1}}}},
    {"version 1 two-port order", 2, "# Hz S RI R 50\n1 " + V1_RECORD + "\n", {V1_POINT}},
    {"two-port record over lines", 2, "# Hz RI\n1 11 1 21 2\n! half\n\n12 3\n 22 4\n", {V1_POINT}},
    {"two-port records on lines of 3 values",
     2,
     "# GHz RI\n1 11 1\n21 2 12\n22 22 4\n! the second falls back: a 2-port file\n2 11 1\n"
     "21 2 12\n22 22 4\n",
     {{1e9, {{11, 1}, {12, 22}, {21, 2}, {22, 4}}}, {2e9, {{11, 1}, {12, 22}, {21, 2}, {22, 4}}}}},
    {"one-port record over lines", 1, "# Hz RI\n1\n1 2\n2 3\n4\n", {{1, {{1, 2}}}, {2, {{3, 4}}}}},
    {"version 2 order 12_21",
     2,
     V2_HEAD + "[Two-Port Data Order] 12_21\n[Number of Frequencies] 1\n[Network Data]\n"
               "1 11 1 12 3 21 2 22 4\n[End]\n",
     {V1_POINT}},
    {"version 2 order 21_12",
     2,
     V2_HEAD + "[Two-Port Data Order] 21_12\n[Network Data]\n1 " + V1_RECORD + "\n[End]\n",
     {V1_POINT}},
    {"version 2 keywords in any case",
     1,
     "[version] 2.0\n# Hz RI\n[NUMBER OF PORTS] 1\n[number of frequencies] 2\n[network data]\n"
     "1 1 0\n2 1 0\n[end]\n",
     {{1, {1}}, {2, {1}}}},
    {"version 2 reference over lines",
     2,
     V2_HEAD + "[Two-Port Data Order] 21_12\n[Reference] 75\n75\n[Network Data]\n1 " + V1_RECORD +
         "\n",
     {V1_POINT},
     75},
    {"version 2 reference on the next line",
     1,
     "[Version] 2.0\n# Hz RI R 50\n[Number of Ports] 1\n[Reference]\n 12.5\n[Network Data]\n"
     "1 1 0\n",
     {{1, {1}}},
     12.5},
    {"version 2 information, matrix format and noise skipped",
     2,
     V2_HEAD + "[Two-Port Data Order] 12_21\n[Number of Frequencies] 1\n"
               "[Number of Noise Frequencies] 1\n[Matrix Format] Full\n[Begin Information]\n"
               "anything 1 2 [x]\n[End Information]\n[Network Data]\n1 11 1 12 3 21 2 22 4\n"
               "[Noise Data]\n1 2 0.5 10 0.3\n[End]\n",
     {V1_POINT},
     50,
     {"noise data (from line 13) skipped"}},
    {"version 2 one-port lower matrix",
     1,
     "[Version] 2.0\n# Hz RI\n[Number of Ports] 1\n[Matrix Format] Lower\n[Network Data]\n1 1 0\n",
     {{1, {1}}}},
    {"version 1 noise data skipped",
     2,
     "# Hz RI\n1 " + V1_RECORD + "\n2 " + V1_RECORD + "\n1 2 0.5 10 0.3\n2 2 0.5 10 0.3\n",
     {V1_POINT, {2, V1_POINT.s}},
     50,
     {"noise data (2 frequencies from line 4) skipped"}},
    {"noise starting at the last frequency",
     2,
     "# Hz RI\n1 " + V1_RECORD + "\n1 2 0.5 10 0.3\n",
     {V1_POINT},
     50,
     {"noise data (1 frequency from line 3) skipped"}},
    {"small analyser: integer Hz, CR LF, zeros for S12 and S22",
     2,
     "! Touchstone file exported by an analyser\r\n! start 1000000 stop 2000000\r\n"
     "# Hz S RI R 50\r\n1000000 0.5 -0.25 0.125 0.0625 0 0 0 0\r\n"
     "2000000 0.25 -0.125 0.5 0.25 0 0 0 0\r\n",
     {{1e6, {{0.5, -0.25}, 0, {0.125, 0.0625}, 0}}, {2e6, {{0.25, -0.125}, 0, {0.5, 0.25}, 0}}}},
    {"small analyser: HZ in capitals",
     1,
     "# HZ S RI R 50\n100000 -0.5 0.5\n",
     {{1e5, {{-0.5, 0.5}}}}},
    {"frequency repeats",
     1,
     "# Hz RI\n1 1 0\n2 1 0\n2 3 0\n",
     {{1, {1}}, {2, {1}}, {2, {3}}},
     50,
     {"1 frequency is written twice (the first 2 Hz at line 4), as an analyser rounding its "
      "frequencies writes them: read as two points at one frequency"}},
    // 4.7 Hz steps at 11 MHz printed with 7 significant digits: 10 Hz apart or equal.
    {"analyser rounding to 7 digits",
     2,
     "! 7 digits\n# MHz S MA R 50\n11.00000 0 0 0.5 10 0 0 0 0\n11.00000 0 0 0.5 20 0 0 0 0\n"
     "11.00001 0 0 0.5 30 0 0 0 0\n11.00001 0 0 0.5 40 0 0 0 0\n11.00002 0 0 0.5 50 0 0 0 0\n",
     {{11e6, {0, 0, std::polar(0.5, 10 * RAD), 0}},
      {11e6, {0, 0, std::polar(0.5, 20 * RAD), 0}},
      {11.00001e6, {0, 0, std::polar(0.5, 30 * RAD), 0}},
      {11.00001e6, {0, 0, std::polar(0.5, 40 * RAD), 0}},
      {11.00002e6, {0, 0, std::polar(0.5, 50 * RAD), 0}}},
     50,
     {"2 frequencies are written twice (the first 11.00000 MHz at line 4), as an analyser "
      "rounding its frequencies writes them: read as two points at one frequency"}},
    {"desktop program: MHz MA fixed decimals",
     1,
     "! title\n! date\n# MHz S MA R 50\n1.000000 0.500000 0.000000\n1.500000 0.250000 180.000000\n",
     {{1e6, {0.5}}, {1.5e6, {-0.25}}}},
};

class TouchstoneAccepted : public testing::TestWithParam<AcceptedFile> {};

TEST_P(TouchstoneAccepted, ReadsEveryValue) {
  const AcceptedFile& c = GetParam();
  const Touchstone t = read_touchstone(c.text, c.ports);
  EXPECT_EQ(t.ports, c.ports);
  EXPECT_EQ(t.reference_ohm, c.reference_ohm);
  EXPECT_EQ(t.notes, c.notes);
  ASSERT_EQ(t.hz.size(), c.points.size());
  ASSERT_EQ(t.s.size(), c.points.size() * static_cast<std::size_t>(c.ports * c.ports));
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    EXPECT_EQ(t.hz[i], c.points[i].hz) << i;  // frequencies are exact
    for (std::size_t k = 0; k < c.points[i].s.size(); ++k) {
      const C got = t.at(i, static_cast<int>(k) / c.ports + 1, static_cast<int>(k) % c.ports + 1);
      // An angle's cosine and sine are a rounding away from 0 and 1; RI is exact.
      EXPECT_NEAR(got.real(), c.points[i].s[k].real(), 1e-15) << i << ' ' << k;
      EXPECT_NEAR(got.imag(), c.points[i].s[k].imag(), 1e-15) << i << ' ' << k;
    }
  }
  // Read for each parameter alone: the same values to the bit, one a frequency.
  for (int row = 1; row <= c.ports; ++row)
    for (int col = 1; col <= c.ports; ++col) {
      const Touchstone one = read_touchstone(c.text, c.ports, {row, col});
      EXPECT_EQ(one.hz, t.hz);
      EXPECT_EQ(one.notes, t.notes);
      ASSERT_EQ(one.s.size(), t.hz.size());
      for (std::size_t i = 0; i < t.hz.size(); ++i)
        EXPECT_EQ(one.at(i, row, col), t.at(i, row, col));
      if (c.ports == 2) {
        EXPECT_THROW(one.at(0, 3 - row, col), std::out_of_range);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneAccepted, testing::ValuesIn(ACCEPTED), BY_NAME);

TEST(Touchstone, KeepsTheOptionLinesUnit) {
  struct Case {
    std::string text;
    const char* unit;
    int exponent;
  };
  const Case cases[] = {
      {"# Hz RI\n1 1 0\n", "Hz", 0},      {"#khz RI\n1 1 0\n", "kHz", 3},
      {"# RI MHZ\n1 1 0\n", "MHz", 6},    {"# RI\n1 1 0\n", "GHz", 9},
      {"! a\r# Hz RI\r1 1 0\r", "Hz", 0}, {"# kHz RI\n1 1 0\n# MHz RI\n2 1 0\n", "kHz", 3},
  };
  for (const Case& c : cases) {
    const Touchstone t = read_touchstone(c.text, 1);
    EXPECT_EQ(t.unit, c.unit) << c.text;
    EXPECT_EQ(t.unit_exponent, c.exponent) << c.text;
  }
}

TEST(Touchstone, RealAndImaginaryAreExactToTheBit) {
  const Touchstone t =
      read_touchstone("# Hz RI\n1 0.1 -0.0044849\n2 1e-300 3.3333333333333335\n", 1);
  EXPECT_EQ(t.s[0], C(0.1, -0.0044849));
  EXPECT_EQ(t.s[1], C(1e-300, 3.3333333333333335));
  EXPECT_FALSE(std::signbit(read_touchstone("# Hz RI\n-0 1 0\n", 1).hz[0])) << "-0 Hz is 0";
}

struct BadFile {
  const char* name;
  int ports;
  std::string text;
  long line;
  const char* message;
};

const std::string V2_2PORT = V2_HEAD + "[Two-Port Data Order] 12_21\n";

const BadFile BAD[] = {
    {"empty", 1, "", 1, "no data"},
    {"only comments and options", 1, "! a\n# Hz RI\n\n! b\n", 4, "no data"},
    {"no option line", 1, "! a\n1 0.5 0\n", 2,
     "data before the option line (such as '# GHz S MA R 50')"},
    {"not a number", 1, "#\n1 0.5 x\n", 2, "'x' is not a number"},
    {"comma separated", 1, "#\n1,0.5,0\n", 2, "'1,0.5,0' is not a number"},
    {"not a number frequency", 1, "#\nf 0.5 0\n", 2, "'f' is not a number"},
    {"NaN", 1, "#\n1 NaN 0\n", 2, "'NaN' is not a finite number"},
    {"infinity", 1, "#\n1 0.5 -inf\n", 2, "'-inf' is not a finite number"},
    {"hexadecimal", 1, "#\n1 0x1p-3 0\n", 2, "'0x1p-3' is not a number"},
    {"exponent without digits", 1, "#\n1 2e 0\n", 2, "'2e' is not a number"},
    {"overflow", 1, "#\n1 1e999 0\n", 2, "'1e999' is out of range"},
    {"frequency overflow with its unit", 1, "# GHz\n1e300 1 0\n", 2, "'1e300' is out of range"},
    {"exponent beyond any double", 1, "# GHz RI\n1e-99999999999999999999 1 0\n", 2,
     "'1e-99999999999999999999' is out of range"},
    {"dB beyond a double", 1, "# DB\n1 7000 0\n", 2, "a value of frequency 1 GHz is out of range"},
    {"dB beyond a double in S22, which S21's reader skips", 2, "# DB\n1 0 0 0 0 0 0 7000 0\n", 2,
     "a value of frequency 1 GHz is out of range"},
    {"control byte shown as ?", 1, "#\n1 0.5\x01 0\n", 2, "'0.5?' is not a number"},
    {"long value cut short", 1, "#\n1 " + std::string(100, '7') + "x 0\n", 2,
     "'77777777777777777777777777777777...' is not a number"},
    {"too many values", 1, "#\n1 0.5 0 7\n", 2,
     "expected 3 values (a frequency and a pair), found 4"},
    {"too many values in a 2-port", 2, "#\n1 0 0 0 0 0 0 0 0 0 0\n", 2,
     "expected 9 values (a frequency and 4 pairs), found 11"},
    {"values running past a record", 2, "# Hz\n1 0 0 0 0\n0 0 0 0 5\n", 3,
     "the values of frequency 1 Hz (line 2) run past 9"},
    {"last frequency short", 1, "#\n1 0.5 0\n2 0.5\n", 3, "frequency 2 GHz has 2 of its 3 values"},
    {"short record before the end", 2, "# MHz\n1 0 0 0 0\n", 2,
     "frequency 1 MHz has 5 of its 9 values"},
    {"frequency falls", 1, "# MHz\n1.5 1 0\n1.2 1 0\n", 3,
     "frequency 1.2 MHz does not rise (the one before is 1.5 MHz)"},
    {"frequency falls after a repeat", 1, "# Hz RI\n1 1 0\n2 1 0\n2 1 0\n1.5 1 0\n", 5,
     "frequency 1.5 Hz does not rise (the one before is 2 Hz)"},
    {"five values falling in a 1-port", 1, "# Hz RI\n2 1 0\n1 2 0.5\n10 0.3\n", 3,
     "frequency 1 Hz does not rise (the one before is 2 Hz)"},
    {"network data after noise data", 2,
     "# Hz RI\n2 " + V1_RECORD + "\n1 2 0.5 10 0.3\n3 " + V1_RECORD + "\n", 4,
     "the noise data from line 3 has 5 values a line, found 9"},
    {"a 1-port file named .s2p", 2,
     "# GHz RI\n! 1\n1 0.5 0.1\n1.5 0.4 0.2\n2 0.3 0.3\n2.5 0.5 0.1\n3 0.4 0.2\n3.5 0.3 0.3\n", 3,
     "every line has 3 values and reads as a 1-port file's as well (is it a .s1p file?)"},
    {"a 1-port file named .s2p, its lines not a multiple of 3", 2,
     "# GHz RI\n1 0.5 0.1\n1.5 0.4 0.2\n2 0.3 0.3\n2.5 0.5 0.1\n3 0.4 0.2\n", 2,
     "every line has 3 values, as a 1-port file's, and the last frequency has 6 of its 9 values: "
     "is it a .s1p file?"},
    // As a Windows program saves "Unicode text": little-endian with its mark, or without.
    {"UTF-16 with its byte-order mark", 1, std::string("\xFF\xFE#\0 \0H\0z\0\n\0", 12), 1,
     "UTF-16 text (a Windows program's \"Unicode\"): save the file as ASCII or UTF-8"},
    {"UTF-16 big-endian without a mark", 2, std::string("\0#\0 \0H\0z\0\n", 10), 1,
     "UTF-16 text (a Windows program's \"Unicode\"): save the file as ASCII or UTF-8"},
    {"noise frequency falls", 2, "# Hz RI\n2 " + V1_RECORD + "\n1 2 0.5 10 0.3\n0.5 2 0.5 10 0.3\n",
     4, "noise frequency 0.5 Hz does not rise"},
    {"negative frequency", 1, "#\n-1 1 0\n", 2, "frequency -1 GHz is negative"},
    {"unknown option", 1, "# GHz S MA R 50 X\n", 1,
     "unknown option 'X' (a unit, S, DB, MA, RI, or R and ohms)"},
    {"two units", 1, "# GHz S MHz\n", 1, "the option line gives the frequency unit twice"},
    {"two formats", 1, "# RI MA\n", 1, "the option line gives the format twice"},
    {"two resistances", 1, "# R 50 R 75\n", 1, "the option line gives R twice"},
    {"R without ohms", 1, "# GHz S MA R\n", 1, "R needs the reference resistance after it"},
    {"R not a number", 1, "# R fifty\n", 1, "'fifty' is not a number"},
    {"R zero", 1, "# R 0\n", 1, "the reference resistance 0 is not positive"},
    {"R glued to its value", 1, "# R50\n", 1,
     "unknown option 'R50' (a unit, S, DB, MA, RI, or R and ohms)"},
    {"Y parameters", 1, "# GHz Y MA\n", 1, "Y parameters are not read, only S"},
    {"z parameters", 2, "# z\n", 1, "Z parameters are not read, only S"},
    {"H parameters", 2, "# H\n", 1, "H parameters are not read, only S"},
    {"version 1.1 keyword", 1, "[Version] 1.1\n", 1, "version '1.1' is not read, only 2.0"},
    {"version after the option line", 1, "# Hz\n[Version] 2.0\n", 2,
     "[Version] must come before everything else"},
    {"keyword in a version 1 file", 1, "# Hz\n[Number of Ports] 1\n", 2,
     "[Number of Ports] needs [Version] 2.0 at the top"},
    {"ports disagree with the file name", 1, "[Version] 2.0\n# Hz\n[Number of Ports] 2\n", 3,
     "[Number of Ports] is 2 but the file name says 1 (.s1p)"},
    {"ports not a count", 1, "[Version] 2.0\n# Hz\n[Number of Ports] one\n", 3,
     "'one' is not a count"},
    {"unknown keyword", 1, "[Version] 2.0\n[Frequency Unit] GHz\n", 2,
     "unknown keyword '[Frequency Unit]'"},
    {"keyword not closed", 1, "[Version 2.0\n", 1, "the keyword '[Version 2.0' has no closing ']'"},
    {"keyword twice", 1, "[Version] 2.0\n# Hz\n[Number of Ports] 1\n[Number of Ports] 1\n", 4,
     "[Number of Ports] appears twice"},
    {"ports missing", 1, "[Version] 2.0\n# Hz\n[Network Data]\n", 3,
     "[Number of Ports] is missing"},
    {"option line missing in version 2", 1, "[Version] 2.0\n[Number of Ports] 1\n[Network Data]\n",
     3, "[Network Data] before the option line"},
    {"two-port order missing", 2, V2_HEAD + "[Network Data]\n", 4,
     "[Two-Port Data Order] is missing"},
    {"two-port order unknown", 2, V2_HEAD + "[Two-Port Data Order] 12_12\n", 4,
     "[Two-Port Data Order] must be 12_21 or 21_12, not '12_12'"},
    {"two-port order in a 1-port", 1, "[Version] 2.0\n[Two-Port Data Order] 12_21\n", 2,
     "[Two-Port Data Order] in a 1-port file"},
    {"data before network data", 2, V2_2PORT + "1 " + V1_RECORD + "\n", 5,
     "data before [Network Data]"},
    {"frequency count wrong", 2,
     V2_2PORT + "[Number of Frequencies] 2\n[Network Data]\n1 " + V1_RECORD + "\n[End]\n", 5,
     "[Number of Frequencies] is 2, the file has 1"},
    {"references differ", 2, V2_2PORT + "[Reference] 50 75\n", 5,
     "the ports' references differ (50 and 75 ohms); only one is read"},
    {"references too few", 2, V2_2PORT + "[Reference] 50\n[Network Data]\n", 6,
     "[Reference] needs 2 values, one a port, found 1"},
    {"references too many", 1, "[Version] 2.0\n[Reference] 50 50\n", 2,
     "[Reference] has more than one value a port"},
    {"network data with an argument", 1,
     "[Version] 2.0\n# Hz\n[Number of Ports] 1\n[Network Data] 1\n", 4,
     "[Network Data] takes nothing after it, not '1'"},
    {"mixed mode", 2, V2_2PORT + "[Mixed-Mode Order] D2,1 C2,1\n", 5,
     "mixed-mode data is not read"},
    {"lower matrix in a 2-port", 2, V2_2PORT + "[Matrix Format] Lower\n", 5,
     "[Matrix Format] Lower is not read, only Full"},
    {"unknown matrix format", 1, "[Version] 2.0\n[Matrix Format] Diagonal\n", 2,
     "[Matrix Format] must be Full, Lower or Upper, not 'Diagonal'"},
    {"data after the end", 2,
     V2_2PORT + "[Network Data]\n1 " + V1_RECORD + "\n[End]\n2 " + V1_RECORD + "\n", 8,
     "nothing may follow [End]"},
    {"information not closed", 1, "[Version] 2.0\n[Begin Information]\n1 2 3\n", 3,
     "[Begin Information] has no [End Information]"},
    {"end information alone", 1, "[Version] 2.0\n[End Information]\n", 2,
     "[End Information] without [Begin Information]"},
};

class TouchstoneBad : public testing::TestWithParam<BadFile> {};

TEST_P(TouchstoneBad, NamesTheLineAndWhatIsWrong) {
  const BadFile& c = GetParam();
  try {
    read_touchstone(c.text, c.ports);
    FAIL() << "read without error";
  } catch (const TouchstoneError& e) {
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(std::string(e.what()), std::to_string(c.line) + ": " + c.message);
  }
  // Read for the one parameter a fit takes, the file is refused alike.
  try {
    read_touchstone(c.text, c.ports,
                    c.ports == 2 ? TouchstoneParameter{2, 1} : TouchstoneParameter{1, 1});
    FAIL() << "read for one parameter without error";
  } catch (const TouchstoneError& e) {
    EXPECT_EQ(std::string(e.what()), std::to_string(c.line) + ": " + c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TouchstoneBad, testing::ValuesIn(BAD), BY_NAME);

TEST(Touchstone, PortsFromTheFileName) {
  EXPECT_EQ(touchstone_ports("trap.s1p"), 1);
  EXPECT_EQ(touchstone_ports("dir.s2p/TRAP.S2P"), 2);
  EXPECT_EQ(touchstone_ports(".s2p"), 2);
  EXPECT_EQ(touchstone_ports("trap.s3p"), 0);
  EXPECT_EQ(touchstone_ports("trap.s2p.txt"), 0);
  EXPECT_EQ(touchstone_ports("s1p"), 0);
  EXPECT_THROW(read_touchstone("# Hz\n1 0 0\n", 0), std::invalid_argument);
  EXPECT_THROW(read_touchstone("# Hz\n1 0 0\n", 3), std::invalid_argument);
  EXPECT_THROW(read_touchstone("# Hz\n1 0 0\n", 1, {2, 1}), std::invalid_argument);
  EXPECT_THROW(read_touchstone("# Hz\n1 0 0\n", 1, {1, 0}), std::invalid_argument);
}

TEST(Touchstone, AtChecksItsIndices) {
  const Touchstone t = read_touchstone("# Hz RI\n1 " + V1_RECORD + "\n", 2);
  EXPECT_EQ(t.at(0, 2, 1), C(21, 2));
  EXPECT_THROW(t.at(0, 3, 1), std::out_of_range);
  EXPECT_THROW(t.at(0, 1, 0), std::out_of_range);
  EXPECT_THROW(t.at(1, 1, 1), std::out_of_range);
}

}  // namespace
}  // namespace keplo
