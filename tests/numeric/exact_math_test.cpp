#include "numeric/exact_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>

#include "numeric/exact_complex.h"
#include "support/test_name.h"

namespace keplo {
namespace {

// The peer: the C library's long double functions, 11 bits more precise than a double on x86-64.
// Where long double is a double there is no such peer, and the sample is skipped.
constexpr bool HAVE_PEER = LDBL_MANT_DIG >= 64;

// |got - true| in units of the last place of the double nearest the true value.
double ulps(double got, long double truth) {
  const double nearest = static_cast<double>(truth);
  const double ulp = std::nextafter(std::fabs(nearest), HUGE_VAL) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - truth)) / ulp;
}

struct Sample {
  const char* name;
  std::function<double(double)> mine;
  std::function<long double(double)> peer;
  double lo, hi;  // |x| drawn log-uniformly from [lo, hi] (lo < 0: uniformly, signed)
  bool signed_x;
  double max_ulps;  // the bound held; measured on 200,000 draws
};

void PrintTo(const Sample& s, std::ostream* out) { *out << s.name; }

class ExactMathSample : public testing::TestWithParam<Sample> {};

TEST_P(ExactMathSample, WithinItsUlpsOfTheLongDoubleFunction) {
  if (!HAVE_PEER) GTEST_SKIP() << "long double is no more precise than double here";
  const Sample& s = GetParam();
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> exponent(std::log(s.lo), std::log(s.hi));
  double worst = 0, worst_x = 0;
  for (int i = 0; i < 200000; ++i) {
    double x = std::exp(exponent(random));
    if (s.signed_x && (random() & 1)) x = -x;
    const double e = ulps(s.mine(x), s.peer(x));
    if (e > worst) worst = e, worst_x = x;
  }
  EXPECT_LE(worst, s.max_ulps) << "at x = " << worst_x;
}

const Sample SAMPLES[] = {
    {"sin", exact_sin, [](double x) { return sinl(x); }, 1e-12, 1e6, true, 0.8},
    {"cos", exact_cos, [](double x) { return cosl(x); }, 1e-12, 1e6, true, 0.8},
    {"exp", exact_exp, [](double x) { return expl(x); }, 1e-12, 700, true, 0.9},
    {"log", exact_log, [](double x) { return logl(x); }, 1e-300, 1e300, false, 0.8},
    {"log_near_1", [](double x) { return exact_log(1 + x); },
     [](double x) { return logl(static_cast<long double>(1 + x)); }, 1e-9, 0.4, true, 0.8},
    {"log10", exact_log10, [](double x) { return log10l(x); }, 1e-300, 1e300, false, 0.7},
    {"ten_to_the_dB", [](double dB) { return exact_pow(10, dB / 20); },
     [](double dB) { return powl(10, static_cast<long double>(dB / 20)); }, 1e-6, 400, true, 1.3},
    {"pow_2_7", [](double x) { return exact_pow(x, 2.7); },
     [](double x) { return powl(x, static_cast<long double>(2.7)); }, 1e-50, 1e50, false, 1.4},
    {"hypot", [](double x) { return exact_hypot(x, 0.3 * x); },
     [](double x) { return hypotl(x, static_cast<long double>(0.3 * x)); }, 1e-300, 1e300, true,
     0.55},
    {"atan2", [](double x) { return exact_atan2(x, 1.7); },
     [](double x) { return atan2l(x, 1.7L); }, 1e-10, 1e10, true, 1.5},
    {"atan2_left", [](double x) { return exact_atan2(x, -0.3); },
     [](double x) { return atan2l(x, -0.3L); }, 1e-10, 1e10, true, 1.5},
};

INSTANTIATE_TEST_SUITE_P(Functions, ExactMathSample, testing::ValuesIn(SAMPLES), test::BY_NAME);

TEST(ExactMath, PowersOfTenAreExact) {
  for (int n = -22; n <= 22; ++n) {
    EXPECT_EQ(exact_pow(10, n), std::pow(10.0, n)) << n;  // both the nearest double
  }
  for (int n = -307; n <= 308; ++n) EXPECT_EQ(exact_log10(std::pow(10.0, n)), n) << n;
}

// The table's answer must be exact_log10's wherever it gives one: at and around each power of
// ten (where a log10 within an ulp can land on the whole number above), and anywhere between.
TEST(ExactMath, DecimalExponentIsTheFloorOfExactLog10) {
  const auto floor_log10 = [](double x) {
    return static_cast<int>(std::floor(exact_log10(std::fabs(x))));
  };
  for (int n = -320; n <= 308; ++n) {
    const double power = std::pow(10.0, n);
    double near = power;
    for (int step = 0; step < 4; ++step) near = std::nextafter(near, 0.0);
    for (int step = 0; step < 8; ++step, near = std::nextafter(near, HUGE_VAL)) {
      for (double x : {near, -near, near * (1 + 1e-6), near * (1 - 1e-6), near * (1 + 3e-6)}) {
        if (x != 0 && std::isfinite(x)) {
          EXPECT_EQ(decimal_exponent(x), floor_log10(x)) << x;
        }
      }
    }
  }
  std::mt19937_64 random(20270102);
  std::uniform_real_distribution<double> exponent(-310, 308);
  for (int i = 0; i < 200000; ++i) {
    const double x = std::pow(10.0, exponent(random));
    ASSERT_EQ(decimal_exponent(x), floor_log10(x)) << x;
  }
  EXPECT_EQ(decimal_exponent(DBL_MAX), 308);
  EXPECT_EQ(decimal_exponent(DBL_TRUE_MIN), -324);
}

TEST(ExactMath, EdgesAsTheCLibraryHasThem) {
  const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(exact_sin(0), 0);
  EXPECT_EQ(exact_cos(0), 1);
  EXPECT_TRUE(std::isnan(exact_sin(inf)));
  EXPECT_EQ(exact_exp(0), 1);
  EXPECT_EQ(exact_exp(-inf), 0);
  EXPECT_EQ(exact_exp(710), inf);
  EXPECT_GT(exact_exp(-740), 0);  // subnormal, not flushed
  EXPECT_EQ(exact_log(1), 0);
  EXPECT_EQ(exact_log(0), -inf);
  EXPECT_TRUE(std::isnan(exact_log(-1)));
  EXPECT_EQ(exact_log(inf), inf);
  EXPECT_EQ(exact_pow(0, 2), 0);
  EXPECT_EQ(exact_pow(-2, 3), -8);
  EXPECT_TRUE(std::isnan(exact_pow(-2, 0.5)));
  EXPECT_EQ(exact_hypot(3e300, 4e300), 5e300);  // no overflow in the squares
  EXPECT_EQ(exact_hypot(3e-310, 4e-310), 5e-310);
  EXPECT_EQ(exact_hypot(-inf, nan), inf);
  EXPECT_EQ(exact_atan2(0, -1), std::atan2(0, -1));
  EXPECT_EQ(exact_atan2(-0.0, -1), -std::atan2(0, -1));
  EXPECT_EQ(exact_atan2(1, 0), std::atan2(1, 0));
}

TEST(ExactComplex, OperationsAsTheirDefinitions) {
  const Complex a(3, -4), b(1e200, 2e200);
  EXPECT_EQ(abs(a), 5);
  EXPECT_EQ(norm(a), 25);
  EXPECT_EQ(a * conj(a), Complex(25, 0));
  const Complex q = b / b;  // Smith's method: no overflow in |b|^2
  EXPECT_NEAR(q.real(), 1, 1e-15);
  EXPECT_NEAR(q.imag(), 0, 1e-15);
  const Complex r = a / Complex(0, 2);
  EXPECT_EQ(r, Complex(-2, -1.5));
  EXPECT_NEAR(arg(polar(2, 3)), 3, 1e-15);
  EXPECT_NEAR(abs(polar(2, 3)), 2, 1e-15);
}

}  // namespace
}  // namespace keplo
