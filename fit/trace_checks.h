#pragma once
// What the trap and the general resonance fits share: the trace's checks, the start frequency and
// the warnings about the data. Pure: no printing, no files. The warnings' tests and thresholds
// are argued in docs/fits.md.

#include <optional>
#include <span>
#include <vector>

#include "fit/resonance_fit.h"

namespace keplo {

// Throws ResonanceFitError for a trace that cannot be fitted: fewer than 8 points, sizes that
// differ, values that are not finite, frequencies that are not positive or that fall (equal
// neighbours are allowed, all equal are not), an isolation of another length.
void check_trace(const Trace& trace, const ResonanceOptions& options);

// The trace's S with the isolation (when given) subtracted.
std::vector<Complex> data_of(const Trace& trace, const ResonanceOptions& options);

// The largest |S| (1 when all are 0): the fits divide by it, so that no magnitude a file can hold
// under- or overflows a sum of squares.
double trace_scale(std::span<const Complex> s);

// The index of the point farthest from the line through the two end points in the complex plane:
// where a resonance shows most.
std::size_t farthest_point(std::span<const Complex> s);

// The number of frequencies within half_width of f (both Hz).
std::size_t points_within(std::span<const double> hz, double f, double half_width);

// FEW_POINTS when fewer than 10 points lie within f / Q of f.
std::optional<TraceWarning> few_points_warning(std::span<const double> hz, double f, double Q);

// RESIDUAL_PATTERN when the residuals do not look like noise: the signs of the real or the
// imaginary parts run in too few runs (Wald-Wolfowitz, z < -4), or the residuals slope across the
// window (their complex slope against f beyond 4 of its standard error).
std::optional<TraceWarning> residual_pattern_warning(std::span<const double> hz,
                                                     std::span<const Complex> residual);

// DEEP_NOTCH when the notch floor (|S| at the resonance) is within 15 dB of the isolation's RMS
// level, or, without an isolation, when depth_dB exceeds 70 dB.
std::optional<TraceWarning> deep_notch_warning(double floor, double depth_dB,
                                               const ResonanceOptions& options);

}  // namespace keplo
