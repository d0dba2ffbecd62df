#include "coil/number_syntax.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "coil/number_scanner.h"

namespace keplo {
namespace {

using R = NumberRejection;

struct Case {
  std::string text;
  R rejection;
  float value;  // only when accepted
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  os << "'";
  for (char ch : c.text) {
    if (static_cast<unsigned char>(ch) < 32) {
      os << "\\x" << std::hex << int(ch) << std::dec;
    } else {
      os << ch;
    }
  }
  return os << "'";
}

void expect_parsed(const ParsedNumber& got, const Case& c) {
  EXPECT_EQ(got.rejection, c.rejection) << c;
  if (c.rejection == R::NONE) {
    EXPECT_EQ(got.value, c.value) << c;
    EXPECT_FALSE(std::signbit(got.value) && got.value == 0) << c << " gives a negative zero";
  }
}

// ---- typed lines ----

const Case TYPED_CASES[] = {
    // blanks and the empty line
    {"", R::NONE, 0},
    {"     ", R::NONE, 0},
    {"12 34", R::NONE, 1234},
    {" +7 ", R::NONE, 7},
    {"- 5", R::NONE, -5},
    {"1.5 E 3", R::NONE, 1500},
    {"1 2 . 5", R::NONE, 12.5f},
    // decimal forms
    {"2.5E3", R::NONE, 2500},
    {"2.5e3", R::NONE, 2500},
    {"2.5d3", R::NONE, 2500},
    {"2.5D3", R::NONE, 2500},
    {"2.5E+3", R::NONE, 2500},
    {"25E-1", R::NONE, 2.5f},
    {"0.1", R::NONE, 0.1f},
    {".5", R::NONE, 0.5f},
    {"5.", R::NONE, 5},
    {"-20", R::NONE, -20},
    {"00000000001", R::NONE, 1},
    {"12E", R::NONE, 12},
    {"12E+", R::NONE, 12},
    {".", R::NONE, 0},
    {"-", R::NONE, 0},
    {"-0", R::NONE, 0},
    {"500.8", R::NONE, 500.8f},
    // integers in other bases
    {"&H10", R::NONE, 16},
    {"&h10", R::NONE, 16},
    {"&hff", R::NONE, 255},
    {"&17", R::NONE, 15},
    {"&O17", R::NONE, 15},
    {"&o17", R::NONE, 15},
    {"  &H10  ", R::NONE, 16},
    {"&HFFFF", R::NONE, -1},
    {"&H8000", R::NONE, -32768},
    {"&H7FFF", R::NONE, 32767},
    {"&H10000", R::NONE, 65536},
    {"&H7FFFFFFF", R::NONE, 2147483647.0f},
    {"&H80000000", R::NONE, -2147483648.0f},
    {"&HFFFFFFFF", R::NONE, -1},
    {"&H00000000000000010", R::NONE, 16},
    {"&H100000000", R::OVERFLOW, 0},
    {"&HFFFFFFFFFFFFFFFFFFFFFFFF", R::OVERFLOW, 0},
    {"&", R::NONE, 0},
    {"&H", R::NONE, 0},
    {"&H1 0", R::REDO_FROM_START, 0},
    {"&HG", R::REDO_FROM_START, 0},
    {"&8", R::REDO_FROM_START, 0},
    {"&H1.5", R::REDO_FROM_START, 0},
    // type marks
    {"5!", R::NONE, 5},
    {"5#", R::NONE, 5},
    {"5 !", R::NONE, 5},
    {"2.5!", R::NONE, 2.5f},
    {"1E3#", R::NONE, 1000},
    {"15%", R::NONE, 15},
    {"32767%", R::NONE, 32767},
    {"-32768%", R::NONE, -32768},
    {"32768%", R::TYPE_MISMATCH, 0},
    {"-32769%", R::TYPE_MISMATCH, 0},
    {"99999999999999999999999999%", R::TYPE_MISMATCH, 0},
    {"1.5%", R::TYPE_MISMATCH, 0},
    {"5.%", R::TYPE_MISMATCH, 0},
    {"1E3%", R::TYPE_MISMATCH, 0},
    {"1E%", R::TYPE_MISMATCH, 0},
    {"2147483647&", R::NONE, 2147483647.0f},
    {"-2147483648&", R::NONE, -2147483648.0f},
    {"2147483648&", R::TYPE_MISMATCH, 0},
    {"1.0&", R::TYPE_MISMATCH, 0},
    {"&HFFFF%", R::NONE, -1},
    {"&H10000%", R::TYPE_MISMATCH, 0},
    // a refused mark is answered before the text behind it
    {"1.5%x", R::TYPE_MISMATCH, 0},
    {"40000%,5", R::TYPE_MISMATCH, 0},
    {"&H10000%x", R::TYPE_MISMATCH, 0},
    {"1.5% ", R::TYPE_MISMATCH, 0},
    {"1.5%%", R::TYPE_MISMATCH, 0},
    {"1.5x%", R::REDO_FROM_START, 0},
    {"5!x", R::REDO_FROM_START, 0},
    {"&H10000&", R::NONE, 65536},
    {"&H10%", R::NONE, 16},
    {"&H10 %", R::REDO_FROM_START, 0},
    {"5!!", R::REDO_FROM_START, 0},
    {"5! 3", R::REDO_FROM_START, 0},
    {"5@", R::REDO_FROM_START, 0},
    // not one number
    {"1,5", R::REDO_FROM_START, 0},
    {"abc", R::REDO_FROM_START, 0},
    {"1.2.3", R::REDO_FROM_START, 0},
    {"1..", R::REDO_FROM_START, 0},
    {"--5", R::REDO_FROM_START, 0},
    {"5-", R::REDO_FROM_START, 0},
    {"1E5E", R::REDO_FROM_START, 0},
    {"1E+-5", R::REDO_FROM_START, 0},
    {"12kHz", R::REDO_FROM_START, 0},
    {"1\x01", R::REDO_FROM_START, 0},
    {"\x01", R::REDO_FROM_START, 0},
    {"\t1", R::REDO_FROM_START, 0},
    {"1\t", R::REDO_FROM_START, 0},
    {"1\x1b", R::REDO_FROM_START, 0},
    {"1\xe9", R::REDO_FROM_START, 0},
    {"1E39x", R::REDO_FROM_START, 0},
    // range
    {"1E39", R::OVERFLOW, 0},
    {"-1E39", R::OVERFLOW, 0},
    {"1E39!", R::OVERFLOW, 0},
    {"3.4028235E38", R::NONE, FLT_MAX},  // rounds to the largest float
    {"-3.4028235E38", R::NONE, -FLT_MAX},
    {"3.4028236E38", R::OVERFLOW, 0},  // past the halfway point to infinity
    {"1E309", R::OVERFLOW, 0},         // beyond double while reading
    {"1E999999999999", R::OVERFLOW, 0},
    {"1E99999999999999999999999999999", R::OVERFLOW, 0},
    {"0E999999999999", R::NONE, 0},
    {"1E-50", R::NONE, 0},
    {"-1E-50", R::NONE, 0},
    {"1E-40", R::NONE, 1E-40f},  // a subnormal float
    {"1E-999999999999", R::NONE, 0},
    {"1E-99999999999999999999999999999", R::NONE, 0},
};

class TypedLine : public testing::TestWithParam<Case> {};

TEST_P(TypedLine, ParsesAsTheEntryExpects) {
  expect_parsed(parse_number(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedLine, testing::ValuesIn(TYPED_CASES));

// The longest typed line: 255 digits.
TEST(TypedLineLength, FullLinesOfDigitsStayInRange) {
  expect_parsed(parse_number(std::string(255, '9')), {"255 nines", R::OVERFLOW, 0});
  expect_parsed(parse_number(std::string(1, '1').append(254, '0')), {"1e254", R::OVERFLOW, 0});
  expect_parsed(parse_number(std::string(254, '0') + "7"), {"leading zeros", R::NONE, 7});
  expect_parsed(parse_number(std::string(1, '.').append(254, '9')), {".999...", R::NONE, 1});
  expect_parsed(parse_number(std::string(1, '.').append(253, '0').append("1")),
                {"1e-254", R::NONE, 0});
  expect_parsed(parse_number(std::string(1, '1').append(200, '0').append("E-200")),
                {"1e200e-200", R::NONE, 1});
  expect_parsed(parse_number("1E" + std::string(253, '9')), {"huge exponent", R::OVERFLOW, 0});
}

TEST(RejectionText, NamesTheFailureBeforeRedo) {
  EXPECT_EQ(rejection_text(R::OVERFLOW), "Overflow");
  EXPECT_EQ(rejection_text(R::TYPE_MISMATCH), "Type mismatch");
  EXPECT_EQ(rejection_text(R::REDO_FROM_START), "");
  EXPECT_EQ(rejection_text(R::NONE), "");
}

// ---- data file items ----

const Case FILE_CASES[] = {
    {"", R::NONE, 0},
    {"abc", R::NONE, 0},
    {"Echo", R::NONE, 0},
    {"-", R::NONE, 0},
    {"+", R::NONE, 0},
    {"1000", R::NONE, 1000},
    {"1e3", R::NONE, 1000},
    {"2D3", R::NONE, 2000},
    {"+10", R::NONE, 10},
    {"2E+1", R::NONE, 20},
    {"1000.0", R::NONE, 1000},
    {"2000x", R::NONE, 2000},
    {"12E", R::NONE, 12},
    {"12E+", R::NONE, 12},
    {"12Ex", R::NONE, 12},
    {"1.2.3", R::NONE, 1.2f},
    {"1,5", R::NONE, 1},
    {"1000\t2000", R::NONE, 10002000},
    {"1000\n2000", R::NONE, 10002000},
    {"\t\n 1\r\n.\t5 E\n1", R::NONE, 15},
    {"5!", R::NONE, 5},
    {"5%", R::NONE, 5},
    {"5%x", R::NONE, 5},
    {"5 %", R::NONE, 5},
    {"5@", R::NONE, 5},
    {"2.5!junk", R::NONE, 2.5f},
    {"&H10", R::NONE, 16},
    {"&HFFFF", R::NONE, -1},
    {"&17x", R::NONE, 15},
    {"&H10000%", R::TYPE_MISMATCH, 0},
    {"&H100000000", R::OVERFLOW, 0},
    {"1.5%", R::TYPE_MISMATCH, 0},
    {"1.5%x", R::TYPE_MISMATCH, 0},
    {"40000%", R::TYPE_MISMATCH, 0},
    {"40000%,5", R::TYPE_MISMATCH, 0},
    {"1.0&", R::TYPE_MISMATCH, 0},
    {"1E39", R::OVERFLOW, 0},
    {"1E39junk", R::OVERFLOW, 0},
    {"-1E39", R::OVERFLOW, 0},
    {"3.4028235E38", R::NONE, FLT_MAX},
    {"1E-50", R::NONE, 0},
};

class FileItem : public testing::TestWithParam<Case> {};

TEST_P(FileItem, ParsesAsTheLoaderExpects) {
  expect_parsed(parse_file_number(GetParam().text), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, FileItem, testing::ValuesIn(FILE_CASES));

// Items of any length: the scanner keeps only a bounded part and must still get the value right.
TEST(FileItemLength, LongDigitRunsKeepTheirValue) {
  const std::string zeros(200000, '0');
  expect_parsed(parse_file_number(zeros + "1"), {"leading zeros", R::NONE, 1});
  expect_parsed(parse_file_number(zeros), {"only zeros", R::NONE, 0});
  expect_parsed(parse_file_number("1" + zeros), {"1e200000", R::OVERFLOW, 0});
  expect_parsed(parse_file_number("." + zeros + "1"), {"1e-200001", R::NONE, 0});
  expect_parsed(parse_file_number("1" + zeros + "E-200000"), {"scaled back", R::NONE, 1});
  expect_parsed(parse_file_number("25" + zeros + "E-200001"), {"scaled back", R::NONE, 2.5f});
  expect_parsed(parse_file_number("0." + zeros + "1E200001"), {"scaled up", R::NONE, 1});
  expect_parsed(parse_file_number(std::string(200000, '7') + "E-199999"),
                {"sevens", R::NONE, 7.7777777f});
}

// 1 + 2^-24 + 2^-53 lies exactly halfway between two doubles; as a tie it goes to the even one,
// 1 + 2^-24, which is itself halfway between two floats and goes down to 1. Any non-zero digit
// far behind it, even past the kept digits, must push the double up and so the float up too.
TEST(FileItemLength, DigitsBeyondTheKeptOnesStillDecideTheRounding) {
  const std::string tie = "1.00000005960464488641292746251565404236316680908203125";
  const std::string far_zeros(NumberScanner::MAX_KEPT_DIGITS + 200, '0');
  EXPECT_EQ(parse_file_number(tie).value, 1.0f);
  EXPECT_EQ(parse_file_number(tie + far_zeros).value, 1.0f);
  EXPECT_EQ(parse_file_number(tie + far_zeros + "1").value, std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(parse_file_number(tie + "1").value, std::nextafter(1.0f, 2.0f));
}

TEST(NumberScanner, FeedingPieceByPieceEqualsFeedingAtOnce) {
  for (const Case& c : FILE_CASES) {
    NumberScanner scanner(NumberContext::FILE_ITEM);
    for (char ch : c.text) scanner.feed(ch);
    expect_parsed(scanner.finish(), c);
    scanner.reset();
    scanner.feed(c.text);
    expect_parsed(scanner.finish(), c);
  }
}

}  // namespace
}  // namespace keplo
