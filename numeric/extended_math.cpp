#include "numeric/extended_math.h"

// Only the binary128 build has anything to compile here; elsewhere the header's inline functions
// are the standard ones.

#if LDBL_MANT_DIG == 113
#include "numeric/bit_cast.h"

namespace keplo {

namespace {

using Bits = unsigned __int128;
constexpr int DROPPED_BITS = 113 - 64;
constexpr int EXPONENT_SHIFT = 112;
constexpr unsigned EXPONENT_MASK = 0x7FFF;
constexpr long double LN2 = 0.6931471805599453094172321214581765680755L;
constexpr long double SQRT_HALF = 0.7071067811865475244008443621048490392848L;
constexpr int SERIES_TERMS = 40;  // far beyond the 113 bits either series needs here

// ln(m) for m in [sqrt(1/2), sqrt(2)): 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172.
long double log_near_one(long double m) {
  const long double s = (m - 1) / (m + 1);
  const long double s2 = s * s;
  long double term = s;
  long double sum = 0;
  for (int k = 0; k < SERIES_TERMS; ++k) {
    sum += term / (2 * k + 1);
    term *= s2;
  }
  return 2 * sum;
}

// e^r for |r| <= ln(2) / 2, by its Taylor series.
long double exp_small(long double r) {
  long double term = 1;
  long double sum = 1;
  for (int k = 1; k < SERIES_TERMS; ++k) {
    term *= r / k;
    sum += term;
  }
  return sum;
}

// log2 x for finite x > 0 to binary128 precision.
long double full_log2(long double x) {
  int exponent = 0;
  long double m = std::frexp(x, &exponent);  // [1/2, 1)
  if (m < SQRT_HALF) {
    m *= 2;
    --exponent;
  }
  return exponent + log_near_one(m) / LN2;
}

// 2^t to binary128 precision; 0 or infinity beyond the range.
long double full_exp2(long double t) {
  if (t > 16400) return HUGE_VALL;
  if (t < -16600) return 0;
  const long double whole = std::nearbyint(t);
  return std::ldexp(exp_small((t - whole) * LN2), static_cast<int>(whole));
}

}  // namespace

long double to_extended_precision(long double x) {
  Bits bits = bit_cast<Bits>(x);
  const unsigned exponent = static_cast<unsigned>(bits >> EXPONENT_SHIFT) & EXPONENT_MASK;
  if (exponent == 0 || exponent == EXPONENT_MASK) return x;  // zero, subnormal, infinite
  const Bits dropped_mask = (Bits{1} << DROPPED_BITS) - 1;
  const Bits half = Bits{1} << (DROPPED_BITS - 1);
  const Bits dropped = bits & dropped_mask;
  bits &= ~dropped_mask;
  const bool odd = ((bits >> DROPPED_BITS) & 1) != 0;
  if (dropped > half || (dropped == half && odd)) bits += Bits{1} << DROPPED_BITS;  // to even
  return bit_cast<long double>(bits);
}

long double extended_pow(long double x, long double y) {
  // Whole powers of small whole bases (squares, 10^12) are exact, as in the x87 powl.
  if (y == 2) return to_extended_precision(x * x);
  return to_extended_precision(full_exp2(y * full_log2(x)));
}

long double extended_log2(long double x) { return to_extended_precision(full_log2(x)); }

}  // namespace keplo

#endif
