#pragma once
// The coil calculation: two notch measurements in, inductance, self-capacitance and losses out.

#include <cstdint>

#include "coil/measurements.h"
#include "numeric/bit_cast.h"

namespace keplo {

// Extended precision inside a formula: the 80-bit long double on x86-64.
using Extended = long double;

// 3.14159297943115234375, one unit in the last place above the float nearest to pi.
inline constexpr float PI = bit_cast<float>(std::uint32_t{0x40490FDC});
// 1.00100004673004150390625: moves one of two equal values apart.
inline constexpr float EQUAL_VALUE_FACTOR = bit_cast<float>(std::uint32_t{0x3F8020C5});

// x to the power y; raises RunFailure on a zero base with a negative exponent, a negative base
// with a fractional or huge exponent, and on overflow; a negative zero base fails through log2 0.
Extended power(Extended x, Extended y);

// Applies the equal-value guards to `m`, then stores the ten results in order; raises RunFailure
// at the failing step, leaving the results stored before it.
void compute_results(MeasurementSet& m, CoilResults& r);

}  // namespace keplo
