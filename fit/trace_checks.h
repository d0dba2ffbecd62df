#pragma once
// What the trap and the general resonance fits share: the trace's checks, the start frequency and
// the warnings about the data. Pure: no printing, no files.
//
//   check_trace              throws ResonanceFitError for a trace that cannot be fitted: fewer
//                            than 8 points, sizes that differ, values that are not finite,
//                            frequencies that do not rise, an isolation of another length
//   data_of                  the trace's S with the isolation (when given) subtracted
//   trace_scale              the largest |S| (1 when all are 0): the fits divide by it, so that
//                            no magnitude a file can hold under- or overflows a sum of squares
//   farthest_point           the index of the point farthest from the line through the two end
//                            points in the complex plane: where a resonance shows most
//   points_within            the number of frequencies within half_width of f
//   few_points_warning       FEW_POINTS when fewer than 10 points lie within f / Q of f
//   residual_pattern_warning RESIDUAL_PATTERN when the signs of the real or the imaginary
//                            residuals run in too few runs for noise (Wald-Wolfowitz, z < -4),
//                            or the residuals slope across the window (their complex slope
//                            against f beyond 4 of its standard error): a second resonance, a
//                            neighbour's skirt, or a shape the model does not have
//   deep_notch_warning       DEEP_NOTCH when the notch floor (|S| at the resonance) is within
//                            15 dB of the isolation's RMS level, or without one when the depth
//                            exceeds 70 dB

#include <optional>
#include <span>
#include <vector>

#include "fit/resonance_fit.h"

namespace keplo {

void check_trace(const Trace& trace, const ResonanceOptions& options);

std::vector<Complex> data_of(const Trace& trace, const ResonanceOptions& options);

double trace_scale(std::span<const Complex> s);

std::size_t farthest_point(std::span<const Complex> s);

std::size_t points_within(std::span<const double> hz, double f, double half_width);

std::optional<TraceWarning> few_points_warning(std::span<const double> hz, double f, double Q);

std::optional<TraceWarning> residual_pattern_warning(std::span<const double> hz,
                                                     std::span<const Complex> residual);

std::optional<TraceWarning> deep_notch_warning(double floor, double depth_dB,
                                               const ResonanceOptions& options);

}  // namespace keplo
