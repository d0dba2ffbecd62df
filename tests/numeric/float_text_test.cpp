#include "numeric/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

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

// The reader of both builds (fast_float) against this library's std::from_chars: what is read,
// where it stops, what is beyond a double (the value then left alone), on the cases above, then
// on random shortest texts, random digit strings with exponents, and texts with a tail.
TEST(FloatText, TheReaderOfBothBuildsReadsAsCharconv) {
  const auto same = [](const std::string& s) {
    double expected = -7, actual = -7;
    const auto want =
        std::from_chars(s.data(), s.data() + s.size(), expected, std::chars_format::general);
    const auto got = read_double(s.data(), s.data() + s.size(), actual);
    const bool nan = std::isnan(expected) && std::isnan(actual);
    return got.ec == want.ec && got.ptr == want.ptr &&
           (nan || std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected));
  };
  for (const char* text : READ_CASES) EXPECT_TRUE(same(text)) << text;
  std::mt19937_64 random(20270103);
  int differ = 0;
  for (int i = 0; i < 300'000; ++i) {
    const std::uint64_t bits = random();
    const std::string whole = std::to_string(bits >> (bits % 48));
    const std::size_t point = random() % (whole.size() + 1);
    std::string digits = whole.substr(0, point);
    digits.append(".").append(whole, point);
    std::string scientific = bits & 1 ? "-" : "";
    scientific.append(digits).append("e");
    scientific.append(std::to_string(static_cast<int>(random() % 700) - 350));
    std::string tail = digits;
    tail.append(bits & 2 ? "kHz" : "e+");
    std::string tiny = digits.substr(0, 30);
    tiny.append("1e-330");
    const std::string texts[] = {shortest_text(std::bit_cast<double>(random())), scientific, tail,
                                 tiny};
    for (const std::string& text : texts)
      if (!same(text) && ++differ <= 5) ADD_FAILURE() << text;
  }
  EXPECT_EQ(differ, 0);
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

template <typename Float>
std::string charconv_text(Float value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  EXPECT_EQ(error, std::errc());
  return std::string(buffer, end);
}

// How many random doubles and floats: 10^6 here; KEPLO_FLOAT_TEXT_COUNT=10000000 for the long run.
long random_count() {
  const char* count = std::getenv("KEPLO_FLOAT_TEXT_COUNT");
  return count ? std::atol(count) : 1'000'000;
}

// The one formatter of both builds (Dragonbox's digits, numeric/float_text.cpp's layout) writes
// the bytes of this library's std::to_chars: the edges, then random bit patterns (every exponent
// alike), then round decimals.
TEST(FloatText, ShortestIsCharconvsToTheByte) {
  const double edges[] = {0.0,
                          -0.0,
                          5e-324,
                          -5e-324,
                          std::numeric_limits<double>::denorm_min(),
                          std::nextafter(std::numeric_limits<double>::min(), 0.0),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::epsilon(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN(),
                          9007199254740992.0,
                          9007199254740993.0,
                          18014398509481984.0,
                          123456789012345678901.0,
                          1.2345678901234567e21,
                          0.1,
                          0.2,
                          0.3,
                          2.5,
                          0.125,
                          1.0 / 3,
                          2.0 / 3,
                          5e-5,
                          123.456,
                          -0.001,
                          2.2250738585072011e-308,
                          4.9406564584124654e-324,
                          1.7976931348623157e308};
  for (double d : edges) EXPECT_EQ(shortest_text(d), charconv_text(d)) << charconv_text(d);
  for (int k = -324; k <= 308; ++k) {
    const double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    for (double d : {power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY), -power,
                     3 * power, 5 * power, 0.5 * power}) {
      if (std::isfinite(d)) {
        EXPECT_EQ(shortest_text(d), charconv_text(d)) << charconv_text(d);
      }
    }
  }
  // Whole numbers, and halfway cases: an odd integer over a power of two, exact in binary.
  for (std::int64_t n = 1; n < 4'000'000'000'000'000'000; n = n * 3 + 1) {
    const double d = static_cast<double>(n);
    EXPECT_EQ(shortest_text(d), charconv_text(d)) << n;
    EXPECT_EQ(shortest_text(d / 1024), charconv_text(d / 1024)) << n;
    const float f = static_cast<float>(n);
    EXPECT_EQ(shortest_text(f), charconv_text(f)) << n;
  }
  std::mt19937_64 random(20270102);
  const long count = random_count();
  long differ = 0;
  for (long i = 0; i < count; ++i) {
    const std::uint64_t bits = random();
    const double d = std::bit_cast<double>(bits);
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32));
    const double round =
        static_cast<double>(bits % 1000000) * std::pow(10.0, static_cast<int>(bits >> 58) - 32);
    if (shortest_text(d) != charconv_text(d) || shortest_text(f) != charconv_text(f) ||
        shortest_text(round) != charconv_text(round)) {
      if (++differ <= 5)
        ADD_FAILURE() << charconv_text(d) << ' ' << charconv_text(f) << ' ' << charconv_text(round);
    }
  }
  EXPECT_EQ(differ, 0) << "of " << count;
}

// Fixed forms with few digits come from the shortest digits where those decide the rounding:
// the same bytes as this library's to_chars (printf's %.*f) for every precision from 0 to 14, on
// halfway cases exact in binary (0.125, 2.5), decimals near a boundary (2.675, 1.005), round
// numbers and values of every size up to 1e16, each of both signs.
TEST(FloatText, FixedFormsFromTheShortestDigitsAreThoseOfCharconv) {
  const auto charconv = [](double d, int precision) {
    char buffer[512];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, precision);
    EXPECT_EQ(error, std::errc());
    return std::string(buffer, end);
  };
  std::vector<double> values = {0.125,  0.375, 2.5,     3.5,    0.5,      1.5,
                                2.675,  1.005, 1.115,   0.045,  999.9995, 9.995,
                                0.0005, 1e-12, 1.5e-12, 99.994, 1e15,     123.456};
  std::mt19937_64 random(20270104);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint64_t bits = random();
    const double scale = std::pow(10.0, static_cast<int>(bits % 29) - 13);
    const double x = static_cast<double>(bits >> 40) / 16777216.0 * scale;
    values.push_back(x);
    // Round decimals and halfway points of a few digits, the tables' own numbers.
    values.push_back(static_cast<double>(bits % 100000) / std::pow(10.0, (bits >> 20) % 6));
    values.push_back((static_cast<double>(bits % 1000) + 0.5) / std::pow(10.0, (bits >> 30) % 4));
  }
  long differ = 0;
  for (double v : values)
    for (double d : {v, -v}) {
      const int precision = static_cast<int>(std::bit_cast<std::uint64_t>(d) % 15);
      if (float_text(d, std::chars_format::fixed, precision) != charconv(d, precision) &&
          ++differ <= 5)
        ADD_FAILURE() << charconv(d, 17) << " at " << precision;
      for (int p : {0, 2, 3}) {
        if (float_text(d, std::chars_format::fixed, p) != charconv(d, p) && ++differ <= 5)
          ADD_FAILURE() << charconv(d, 17) << " at " << p;
      }
    }
  EXPECT_EQ(differ, 0);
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
