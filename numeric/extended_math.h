#pragma once
// The extended-precision operations of the coil calculation, the same on every build. The
// calculation is defined by the 80-bit long double of x86-64 (a 64-bit significand); where long
// double is wider (IEEE binary128 in WebAssembly, whose C library computes powl and log2l only to
// double precision), these functions round every intermediate to that significand and compute
// powers and logarithms to full precision, so the results stored as floats are the same.

#include <cfloat>
#include <cmath>

namespace keplo {

#if LDBL_MANT_DIG == 113
// x rounded to a 64-bit significand, the precision of every x87 operation; x itself where long
// double has that precision already.
long double to_extended_precision(long double x);

// x to the power y for x > 0, to the precision of the x87 powl.
long double extended_pow(long double x, long double y);

// The binary logarithm of x > 0, to the precision of the x87 log2l.
long double extended_log2(long double x);
#else
// The x87 format itself (or a double-only long double): the standard functions unchanged.
inline long double to_extended_precision(long double x) { return x; }
inline long double extended_pow(long double x, long double y) { return std::pow(x, y); }
inline long double extended_log2(long double x) { return std::log2(x); }
#endif

}  // namespace keplo
