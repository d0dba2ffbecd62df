#include "numeric/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace keplo {
namespace {

// The browser build reads and writes numbers through the C library; both ways must agree with
// <charconv> on what is read, where it stops, and on a text that reads back exactly.
const char* const READ_CASES[] = {
    "0",
    "-0",
    "1",
    "500.8",
    "-3.5",
    ".5",
    "5.",
    "1e3",
    "1E-3",
    "1e+20",
    "2.5e",
    "2.5e+",
    "1e308",
    "1e309",
    "-1e309",
    "1e-320",
    "1e-400",
    "4.9e-324",
    "abc",
    "+1",
    " 1",
    "-",
    ".",
    "e5",
    "inf",
    "-INF",
    "infinity",
    "nan",
    "0x10",
    "12kHz",
    "1.5.5",
    "100pF",
    "123456789012345678901234567890",
    "0.000000000000000000000000000000000001",
};

TEST(FloatText, TheCLibraryReadsAsCharconv) {
  for (const char* text : READ_CASES) {
    SCOPED_TRACE(text);
    const std::string s = text;
    double expected = -7, actual = -7;
    auto want =
        std::from_chars(s.data(), s.data() + s.size(), expected, std::chars_format::general);
    auto got = c_library::read_double(s.data(), s.data() + s.size(), actual);
    EXPECT_EQ(got.ec, want.ec);
    EXPECT_EQ(got.ptr - s.data(), want.ptr - s.data());
    if (want.ec == std::errc() && !std::isnan(expected)) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected));
    }
  }
}

TEST(FloatText, ShortestTextsReadBackExactlyAndAreNoLonger) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    const double d = std::bit_cast<double>((std::uint64_t{random()} << 32) | random());
    if (!std::isfinite(f) || !std::isfinite(d)) continue;
    const std::string fs = c_library::shortest_text(f), ds = c_library::shortest_text(d);
    ASSERT_EQ(std::strtof(fs.c_str(), nullptr), f) << fs;
    ASSERT_EQ(std::strtod(ds.c_str(), nullptr), d) << ds;
    // The same count of significant digits as the shortest form <charconv> finds.
    auto digits = [](const std::string& t) {
      std::string mantissa = t.substr(0, t.find_first_of("eE"));
      int n = 0;
      bool leading = true;
      for (char c : mantissa) {
        if (c < '0' || c > '9') continue;
        if (c == '0' && leading) continue;
        leading = false;
        ++n;
      }
      while (!mantissa.empty() && mantissa.find('.') != std::string::npos && mantissa.back() == '0')
        mantissa.pop_back(), --n;
      return n;
    };
    EXPECT_LE(digits(fs), digits(shortest_text(f))) << fs << " vs " << shortest_text(f);
    EXPECT_LE(digits(ds), digits(shortest_text(d))) << ds << " vs " << shortest_text(d);
  }
}

// Where <charconv> lacks the floating-point forms (the browser build) the report must still read
// alike: the same text, fixed where that is no longer, as to_chars writes it.
TEST(FloatText, ShortestTextsAreThoseOfCharconv) {
  for (double d : {1000.0, 500.0, 1e15, 1e16, 1e17, 123456.0, 0.001, 0.0001, 1e-5, -2200.0, 0.0,
                   502.37, 1.5e-300, 3.0e300, 100.0, 1e21, 1e22, 4.7e-11}) {
    EXPECT_EQ(c_library::shortest_text(d), shortest_text(d)) << d;
  }
  std::mt19937 random(20261225);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>((std::uint64_t{random()} << 32) | random());
    const int exponent = static_cast<int>(random() % 30) - 15;
    const double round = static_cast<double>(random() % 100000) * std::pow(10.0, exponent);
    const float f = static_cast<float>(round);
    if (std::isfinite(d)) {
      EXPECT_EQ(c_library::shortest_text(d), shortest_text(d)) << d;
    }
    EXPECT_EQ(c_library::shortest_text(round), shortest_text(round)) << round;
    EXPECT_EQ(c_library::shortest_text(f), shortest_text(f)) << f;
  }
}

TEST(FloatText, FixedAndExponentFormsAreThoseOfPrintf) {
  EXPECT_EQ(float_text(99.994, std::chars_format::fixed, 2), "99.99");
  EXPECT_EQ(float_text(0.5, std::chars_format::fixed, 0), "0");
  EXPECT_EQ(float_text(1.5, std::chars_format::fixed, 0), "2");
  EXPECT_EQ(float_text(1234.5, std::chars_format::scientific, 2), "1.23e+03");
  EXPECT_EQ(float_text(1e-7, std::chars_format::general, 6), "1e-07");
}

}  // namespace
}  // namespace keplo
