#include "coil/coil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "coil/run_failure.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

constexpr Extended TWO_TO_64 = 18446744073709551616.0L;

using test::BY_NAME;

// ---------------------------------------------------------------------------------------------
// power

struct PowerCase {
  const char* name;
  Extended x;
  Extended y;
  std::optional<Extended> result;  // exact expected value, when the call succeeds
  std::optional<FailureKind> failure;
};

const std::vector<PowerCase> POWER_CASES = {
    {"ten to the twelve is exact", 10, 12, 1e12L, {}},
    {"square of a stored float is exact", 500.8f, 2, Extended{500.8f} * Extended{500.8f}, {}},
    {"square of a whole number", 355, 2, 126025, {}},
    {"square of the pi constant", PI, 2, Extended{PI} * Extended{PI}, {}},
    {"ten to the one", 10, 1, 10, {}},
    {"ten to the zero", 10, 0, 1, {}},
    {"one to a huge exponent", 1, 1e30L, 1, {}},
    {"negative exponent of a positive base", 4, -2, 0.0625L, {}},
    {"just below the exponent limit", 2, 16383, std::ldexp(1.0L, 16383), {}},
    {"exponent limit reached overflows", 2, 16384, {}, FailureKind::OVERFLOW},
    {"far beyond the limit overflows", 10, 1e6L, {}, FailureKind::OVERFLOW},
    {"negative exponent limit gives zero", 2, -16384, 0, {}},
    {"far below the limit gives zero", 10, -1e6L, 0, {}},
    {"largest exponent overflows", 10, LDBL_MAX, {}, FailureKind::OVERFLOW},
    {"most negative exponent gives zero", 10, -LDBL_MAX, 0, {}},
    {"small base to the largest exponent", 0.5L, LDBL_MAX, 0, {}},
    {"zero to the zero", 0.0L, 0, 1, {}},
    {"zero to a positive power", 0.0L, 3, 0, {}},
    {"zero to a fractional positive power", 0.0L, 0.5L, 0, {}},
    {"zero to a negative power", 0.0L, -1, {}, FailureKind::ILLEGAL_FUNCTION_CALL},
    {"negative base to the zero", -2, 0, 1, {}},
    {"negative base, even exponent", -2, 2, 4, {}},
    {"negative base, odd exponent", -2, 3, -8, {}},
    {"negative base, negative odd exponent", -2, -1, -0.5L, {}},
    {"negative frequency squared", -500.8f, 2, Extended{500.8f} * Extended{500.8f}, {}},
    {"negative base, fractional exponent", -2, 0.5L, {}, FailureKind::ILLEGAL_FUNCTION_CALL},
    {"negative base, largest odd exponent below 2^64", -1, TWO_TO_64 - 1, -1, {}},
    {"negative base, even exponent 2^63", -1, TWO_TO_64 / 2, 1, {}},
    {"negative base, exponent 2^64", -1, TWO_TO_64, {}, FailureKind::ILLEGAL_FUNCTION_CALL},
    {"negative base, exponent -2^64", -1, -TWO_TO_64, {}, FailureKind::ILLEGAL_FUNCTION_CALL},
    {"negative base, overflowing magnitude", -2, TWO_TO_64 / 2, {}, FailureKind::OVERFLOW},
    {"negative zero to the zero", -0.0L, 0, 1, {}},
    {"negative zero squared goes through log2 0", -0.0L, 2, {}, FailureKind::DIVISION_BY_ZERO},
    {"negative zero to a negative power", -0.0L, -2, {}, FailureKind::DIVISION_BY_ZERO},
    {"negative zero to a fractional power", -0.0L, 0.5L, {}, FailureKind::ILLEGAL_FUNCTION_CALL},
};

class PowerTest : public testing::TestWithParam<PowerCase> {};

TEST_P(PowerTest, FollowsItsTable) {
  const PowerCase& c = GetParam();
  if (c.failure) {
    try {
      power(c.x, c.y);
      FAIL() << "expected a failure";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.kind(), *c.failure);
      EXPECT_FALSE(failure.where().empty());
    }
  } else {
    const Extended result = power(c.x, c.y);
    EXPECT_EQ(result, *c.result);
    EXPECT_EQ(std::signbit(result), std::signbit(*c.result));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PowerTest, testing::ValuesIn(POWER_CASES), BY_NAME);

TEST(PowerAccuracyTest, FractionalExponentOfPositiveBase) {
  EXPECT_NEAR(static_cast<double>(power(10, 0.5L)), std::sqrt(10.0), 1e-15);
  EXPECT_NEAR(static_cast<double>(power(10, 0.5L)), 3.1622776601683795, 1e-15);
}

// ---------------------------------------------------------------------------------------------
// compute_results: worked examples

struct Expected {
  double value;
  double tolerance;
};

struct WorkedExample {
  const char* name;
  MeasurementSet input;
  Expected Co, L, Rp1, Rp2, X1, X2, Q1, Q2, Rs1, Rs2;
};

// Tolerances are half a unit of the last digit the example gives; 900 ohm is exact.
const std::vector<WorkedExample> WORKED_EXAMPLES = {
    {"a real coil",
     {500.8f, 355.0f, 20, 20, 1000, 2000},
     {10.013, 5e-4},
     {99.996, 5e-4},
     {900, 0},
     {900, 0},
     {314.651, 5e-4},
     {223.045, 5e-4},
     {2.860, 5e-4},
     {4.035, 5e-4},
     {110.006, 5e-4},
     {55.277, 5e-4}},
    {"a negative first frequency",
     {-500.8f, 355.0f, 20, 20, 1000, 2000},
     {10.013, 5e-4},
     {99.996, 5e-4},
     {900, 0},
     {900, 0},
     {-314.651, 5e-4},
     {223.045, 5e-4},
     {-2.860, 5e-4},
     {4.035, 5e-4},
     {110.006, 5e-4},
     {55.277, 5e-4}},
    {"the defaults",
     {1000, 2000, 10, 20, 1000, 2000},
     {-2333.333, 5e-4},
     {-18.998, 5e-4},
     {216.228, 5e-4},
     {900, 0},
     {-119.366, 5e-4},
     {-238.732, 5e-4},
     {-1.811, 5e-4},
     {-3.770, 5e-4},
     {65.895, 5e-4},
     {63.326, 5e-4}},
    {"a negative depth from the data file",
     {1000, 2000, -6, 20, 1000, 2000},
     {-2333.333, 5e-4},
     {-18.998, 5e-4},
     {-49.881, 5e-4},
     {900, 0},
     {-119.366, 5e-4},
     {-238.732, 5e-4},
     {0.418, 5e-4},
     {-3.770, 5e-4},
     {-285.644, 5e-4},
     {63.326, 5e-4}},
};

class WorkedExampleTest : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExampleTest, GivesTheDocumentedResults) {
  const WorkedExample& e = GetParam();
  MeasurementSet m = e.input;
  CoilResults r;
  ASSERT_NO_THROW(compute_results(m, r));
  EXPECT_EQ(m, e.input) << "no guard may fire on distinct values";
  EXPECT_NEAR(r.Co, e.Co.value, e.Co.tolerance);
  EXPECT_NEAR(r.L, e.L.value, e.L.tolerance);
  EXPECT_NEAR(r.Rp1, e.Rp1.value, e.Rp1.tolerance);
  EXPECT_NEAR(r.Rp2, e.Rp2.value, e.Rp2.tolerance);
  EXPECT_NEAR(r.X1, e.X1.value, e.X1.tolerance);
  EXPECT_NEAR(r.X2, e.X2.value, e.X2.tolerance);
  EXPECT_NEAR(r.Q1, e.Q1.value, e.Q1.tolerance);
  EXPECT_NEAR(r.Q2, e.Q2.value, e.Q2.tolerance);
  EXPECT_NEAR(r.Rs1, e.Rs1.value, e.Rs1.tolerance);
  EXPECT_NEAR(r.Rs2, e.Rs2.value, e.Rs2.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Examples, WorkedExampleTest, testing::ValuesIn(WORKED_EXAMPLES), BY_NAME);

TEST(ComputeResultsTest, NegativeFrequencyKeepsEveryMagnitude) {
  MeasurementSet plus{500.8f, 355.0f, 20, 20, 1000, 2000};
  MeasurementSet minus = plus;
  minus.f1 = -500.8f;
  CoilResults a, b;
  compute_results(plus, a);
  compute_results(minus, b);
  EXPECT_EQ(a.Co, b.Co);
  EXPECT_EQ(a.L, b.L);
  EXPECT_EQ(a.Rp1, b.Rp1);
  EXPECT_EQ(a.Rs1, b.Rs1);
  EXPECT_EQ(a.X1, -b.X1);
  EXPECT_EQ(a.Q1, -b.Q1);
}

// Each field is a float and later steps read the stored floats: X1 follows from the stored L
// with the constant 40490FDC, in extended precision, and not from the float nearest to pi.
TEST(ComputeResultsTest, ReactanceUsesStoredInductanceAndThePiConstant) {
  MeasurementSet m = default_measurements();
  CoilResults r;
  compute_results(m, r);
  const Extended pi = std::bit_cast<float>(std::uint32_t{0x40490FDC});
  EXPECT_EQ(r.X1, static_cast<float>(pi * m.f1 * r.L * 2 / 1000));
  EXPECT_EQ(r.Q1, static_cast<float>(Extended{r.Rp1} / r.X1));
  EXPECT_EQ(r.Rs1, static_cast<float>(Extended{r.X1} / r.Q1));
  const float nearest_pi = std::bit_cast<float>(std::uint32_t{0x40490FDB});
  EXPECT_NE(r.X1, static_cast<float>(Extended{nearest_pi} * m.f1 * r.L * 2 / 1000));
}

TEST(ComputeResultsTest, EqualPairsAreMovedApartOnce) {
  MeasurementSet m{1000, 1000, 10, 20, 1000, 1000};
  CoilResults r;
  compute_results(m, r);
  const float adjusted = static_cast<float>(1000 * 1.0010000467L);
  EXPECT_EQ(adjusted, 1001.000061035156250f);
  EXPECT_EQ(m.f1, adjusted);
  EXPECT_EQ(m.f2, 1000);
  EXPECT_EQ(m.C1, 1000);
  EXPECT_EQ(m.C2, adjusted);
  EXPECT_NEAR(r.Co, -500.250, 5e-4);
  EXPECT_NEAR(r.L, 50.585, 5e-4);

  const MeasurementSet adjusted_set = m;
  const CoilResults first = r;
  compute_results(m, r);
  EXPECT_EQ(m, adjusted_set);
  EXPECT_EQ(r, first);
}

TEST(ComputeResultsTest, DepthOfZeroGivesExactlyZeroResistance) {
  MeasurementSet m = default_measurements();
  m.A1 = 0;
  CoilResults r;
  EXPECT_THROW(compute_results(m, r), RunFailure);
  EXPECT_EQ(r.Rp1, 0.0f);
  EXPECT_FALSE(std::signbit(r.Rp1));
  EXPECT_EQ(r.Q1, 0.0f);
}

TEST(ComputeResultsTest, LargestDepthBelowTheLimitIsStored) {
  MeasurementSet m = default_measurements();
  m.A1 = 730.6f;
  CoilResults r;
  ASSERT_NO_THROW(compute_results(m, r));
  EXPECT_GT(r.Rp1, 3.3e38f);
}

// ---------------------------------------------------------------------------------------------
// compute_results: failures

struct FailureCase {
  const char* name;
  MeasurementSet input;
  const char* step;  // the field whose step fails
  FailureKind kind;
  const char* message;
};

const std::vector<FailureCase> FAILURE_CASES = {
    {"both frequencies zero", {0, 0, 10, 20, 1000, 2000}, "Co", FailureKind::OVERFLOW, "Overflow"},
    {"opposite frequencies",
     {500, -500, 10, 20, 1000, 2000},
     "Co",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"opposite frequencies, no capacitors",
     {500, -500, 10, 20, 0, 0},
     "Co",
     FailureKind::OVERFLOW,
     "Overflow"},
    {"first frequency zero",
     {0, 355, 10, 20, 1000, 2000},
     "L",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"second frequency zero",
     {500.8f, 0, 10, 20, 1000, 2000},
     "L",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"negative zero frequency",
     {-0.0f, 355, 10, 20, 1000, 2000},
     "Co",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"both capacitors zero",
     {500.8f, 355, 10, 20, 0, 0},
     "L",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"first depth zero",
     {1000, 2000, 0, 20, 1000, 2000},
     "Rs1",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"second depth zero",
     {1000, 2000, 10, 0, 1000, 2000},
     "Rs2",
     FailureKind::DIVISION_BY_ZERO,
     "Division by zero"},
    {"first depth too large",
     {1000, 2000, 730.7f, 20, 1000, 2000},
     "Rp1",
     FailureKind::OVERFLOW,
     "Overflow"},
    {"second depth too large",
     {1000, 2000, 10, 731, 1000, 2000},
     "Rp2",
     FailureKind::OVERFLOW,
     "Overflow"},
    {"self-capacitance beyond float",
     {1, 2, 10, 20, 1e38f, 3e38f},
     "Co",
     FailureKind::OVERFLOW,
     "Overflow"},
    {"inductance beyond float",
     {1e-3f, 2e-3f, 10, 20, 1e-25f, 2e-25f},
     "L",
     FailureKind::OVERFLOW,
     "Overflow"},
    {"reactance beyond float",
     {1000, 2000, 10, 20, 1e-34f, 2e-34f},
     "X1",
     FailureKind::OVERFLOW,
     "Overflow"},
};

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, FailsAtItsStep) {
  const FailureCase& c = GetParam();
  MeasurementSet m = c.input;
  CoilResults r;
  try {
    compute_results(m, r);
    FAIL() << "expected a failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.kind(), c.kind);
    EXPECT_EQ(failure.message(), c.message);
    EXPECT_EQ(failure.where(), std::string("the calculation of ") + c.step);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FailureTest, testing::ValuesIn(FAILURE_CASES), BY_NAME);

TEST(ComputeResultsTest, BothFrequenciesZeroKeepsFirstFrequencyAtZero) {
  MeasurementSet m{0, 0, 10, 20, 1000, 2000};
  CoilResults r;
  EXPECT_THROW(compute_results(m, r), RunFailure);
  EXPECT_EQ(m.f1, 0.0f);
}

TEST(ComputeResultsTest, AdjustmentBeyondFloatFailsAtTheGuard) {
  MeasurementSet m{FLT_MAX, FLT_MAX, 10, 20, 1000, 2000};
  CoilResults r;
  try {
    compute_results(m, r);
    FAIL() << "expected a failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::OVERFLOW);
    EXPECT_EQ(failure.where(), "the adjustment of f1");
  }
  EXPECT_EQ(m.f1, FLT_MAX);
}

// A failure part-way leaves the fields before the failing step stored and the rest as they were.
TEST(ComputeResultsTest, FailureKeepsEarlierFieldsAndLeavesLaterOnesAlone) {
  MeasurementSet m = default_measurements();
  m.A1 = 0;
  CoilResults r;
  const float old = 7.5f;
  r = CoilResults{old, old, old, old, old, old, old, old, old, old};
  EXPECT_THROW(compute_results(m, r), RunFailure);
  EXPECT_NEAR(r.Co, -2333.333, 5e-4);
  EXPECT_NEAR(r.L, -18.998, 5e-4);
  EXPECT_EQ(r.Rp1, 0.0f);
  EXPECT_EQ(r.Rp2, 900.0f);
  EXPECT_NEAR(r.X1, -119.366, 5e-4);
  EXPECT_NEAR(r.X2, -238.732, 5e-4);
  EXPECT_EQ(r.Q1, 0.0f);
  EXPECT_NEAR(r.Q2, -3.770, 5e-4);
  EXPECT_EQ(r.Rs1, old);
  EXPECT_EQ(r.Rs2, old);
}

TEST(ComputeResultsTest, OverflowAtFirstResistanceLeavesTheRestAlone) {
  MeasurementSet m = default_measurements();
  m.A1 = 800;
  CoilResults r;
  const float old = 7.5f;
  r = CoilResults{old, old, old, old, old, old, old, old, old, old};
  EXPECT_THROW(compute_results(m, r), RunFailure);
  EXPECT_NE(r.L, old);
  EXPECT_EQ(r.Rp1, old);
  EXPECT_EQ(r.Rp2, old);
  EXPECT_EQ(r.Rs2, old);
}

}  // namespace
}  // namespace keplo
