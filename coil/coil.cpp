#include "coil/coil.h"

#include <cmath>
#include <string>

#include "coil/run_failure.h"
#include "coil/trap.h"
#include "numeric/extended_math.h"

namespace keplo {

namespace {

// Beyond this binary exponent the extended format can hold neither the value nor its reciprocal.
constexpr Extended EXPONENT_LIMIT = 16384;
// A negative base takes only whole exponents below this (the integers of a 64-bit significand).
constexpr Extended HUGE_EXPONENT = 18446744073709551616.0L;  // 2^64

// The phrase naming the step that runs, e.g. "the calculation of Rs1".
using Where = const std::string&;

[[noreturn]] void fail(FailureKind kind, Where where) { throw RunFailure(kind, where); }

// An extended intermediate that became infinite or undefined is an overflow. Every intermediate
// passes here, and keeps the extended format's precision on every build.
Extended checked(Extended x, Where where) {
  if (!std::isfinite(x)) fail(FailureKind::OVERFLOW, where);
  return to_extended_precision(x);
}

Extended subtract(Extended a, Extended b, Where where) { return checked(a - b, where); }

Extended multiply(Extended a, Extended b, Where where) { return checked(a * b, where); }

// A zero divisor fails before the division: 0 / 0 is an invalid operation, anything else / 0 a
// division by zero.
Extended divide(Extended a, Extended b, Where where) {
  if (b == 0) fail(a == 0 ? FailureKind::OVERFLOW : FailureKind::DIVISION_BY_ZERO, where);
  return checked(a / b, where);
}

// Storing rounds to single precision; a value that rounds beyond the float range is an overflow.
float store(Extended x, Where where) {
  const float stored = static_cast<float>(checked(x, where));
  if (std::isinf(stored)) fail(FailureKind::OVERFLOW, where);
  return stored;
}

bool is_whole(Extended y) { return std::trunc(y) == y; }

bool is_odd(Extended y) { return std::fmod(y, 2) != 0; }

// x > 0: 2^(y log2 x). That exponent decides the range; std::pow gives the value, because it is
// exact where the result is representable (10^12, squares of stored floats), and
// exp2(y * log2(x)) is not.
Extended positive_power(Extended x, Extended y, Where where) {
  const Extended exponent = y * extended_log2(x);  // may be infinite, and then decides alike
  if (exponent >= EXPONENT_LIMIT) fail(FailureKind::OVERFLOW, where);
  if (exponent <= -EXPONENT_LIMIT) return 0;
  return checked(extended_pow(x, y), where);
}

Extended power_in(Extended x, Extended y, Where where) {
  if (!std::isfinite(x) || !std::isfinite(y)) fail(FailureKind::OVERFLOW, where);
  const bool negative_base = std::signbit(x);  // -0 counts as negative
  if (!negative_base) {
    if (x > 0) return positive_power(x, y, where);
    if (y == 0) return 1;
    if (y > 0) return 0;
    fail(FailureKind::ILLEGAL_FUNCTION_CALL, where);
  }
  if (y == 0) return 1;
  if (!is_whole(y) || std::fabs(y) >= HUGE_EXPONENT)
    fail(FailureKind::ILLEGAL_FUNCTION_CALL, where);
  // The magnitude takes the first row; for -0 that row starts with log2 0.
  if (x == 0) fail(FailureKind::DIVISION_BY_ZERO, where);
  const Extended magnitude = positive_power(-x, y, where);
  return is_odd(y) ? -magnitude : magnitude;
}

// Keeps a failure inside `formula` (power's included) reported at the step that was running.
template <typename Formula>
float compute_step(Where where, Formula formula) {
  try {
    return store(formula(where), where);
  } catch (const RunFailure& failure) {
    if (failure.where() == where) throw;
    throw RunFailure(failure.kind(), where, failure.message());
  }
}

// Moves the first value of an equal pair apart by EQUAL_VALUE_FACTOR.
void separate_equal(float& moved, float kept, Where where) {
  if (moved != kept) return;
  moved = compute_step(where, [&](Where w) { return multiply(kept, EQUAL_VALUE_FACTOR, w); });
}

Extended self_capacitance(const MeasurementSet& m, Where where) {
  const Extended f2_squared = power(m.f2, 2);
  const Extended second = multiply(f2_squared, m.C2, where);
  const Extended f1_squared = power(m.f1, 2);
  const Extended first = multiply(f1_squared, m.C1, where);
  const Extended numerator = subtract(second, first, where);
  const Extended f1_squared_again = power(m.f1, 2);
  const Extended f2_squared_again = power(m.f2, 2);
  const Extended denominator = subtract(f1_squared_again, f2_squared_again, where);
  return divide(numerator, denominator, where);
}

Extended inductance(const MeasurementSet& m, Where where) {
  const Extended unit = power(10, 12);
  const Extended inverse_f2_squared = divide(1, power(m.f2, 2), where);
  const Extended inverse_f1_squared = divide(1, power(m.f1, 2), where);
  const Extended difference = subtract(inverse_f2_squared, inverse_f1_squared, where);
  const Extended numerator = multiply(unit, difference, where);
  const Extended capacitance_step = subtract(m.C2, m.C1, where);
  const Extended pi_squared = power(PI, 2);
  const Extended denominator = multiply(multiply(capacitance_step, pi_squared, where), 4, where);
  return divide(numerator, denominator, where);
}

// The parallel loss resistance: the notch depth A = 20 log10(1 + Rp / 100 ohm) solved for Rp, in
// the form's extended precision (rp_from_depth of coil/trap.h is the double one).
Extended resistance(float A, Where where) {
  const Extended exponent = divide(A, 20, where);
  return multiply(subtract(power(10, exponent), 1, where), NOTCH_LOAD_OHM, where);
}

Extended reactance(float f, float L, Where where) {
  const Extended product = multiply(multiply(multiply(PI, f, where), L, where), 2, where);
  return divide(product, 1000, where);
}

}  // namespace

Extended power(Extended x, Extended y) { return power_in(x, y, "the power function"); }

void compute_results(MeasurementSet& m, CoilResults& r) {
  separate_equal(m.f1, m.f2, "the adjustment of f1");
  separate_equal(m.C2, m.C1, "the adjustment of C2");
  r.Co = compute_step("the calculation of Co", [&](Where w) { return self_capacitance(m, w); });
  r.L = compute_step("the calculation of L", [&](Where w) { return inductance(m, w); });
  r.Rp1 = compute_step("the calculation of Rp1", [&](Where w) { return resistance(m.A1, w); });
  r.Rp2 = compute_step("the calculation of Rp2", [&](Where w) { return resistance(m.A2, w); });
  r.X1 = compute_step("the calculation of X1", [&](Where w) { return reactance(m.f1, r.L, w); });
  r.X2 = compute_step("the calculation of X2", [&](Where w) { return reactance(m.f2, r.L, w); });
  r.Q1 = compute_step("the calculation of Q1", [&](Where w) { return divide(r.Rp1, r.X1, w); });
  r.Q2 = compute_step("the calculation of Q2", [&](Where w) { return divide(r.Rp2, r.X2, w); });
  r.Rs1 = compute_step("the calculation of Rs1", [&](Where w) { return divide(r.X1, r.Q1, w); });
  r.Rs2 = compute_step("the calculation of Rs2", [&](Where w) { return divide(r.X2, r.Q2, w); });
}

}  // namespace keplo
