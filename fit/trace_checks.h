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

// How the residuals follow one another along the sweep. Noise on independent points leaves rho
// within a few of its standard error 1 / sqrt(2N) of 0 and the runs of signs near their expected
// number; noise correlated from point to point leaves its own correlation and a shape the model
// lacks one near 1, and either the signs in long runs. `found` when either is beyond what white
// noise gives (rho_z > 4, or runs_z < -4, as RESIDUAL_PATTERN's runs test: the three together about
// once in 10,000 traces of white noise) and rho > 0. The fits then allow for the correlation in
// their covariance.
struct SerialCorrelation {
  double rho = 0;      // the lag-1 autocorrelation, real and imaginary parts together
  double rho_z = 0;    // rho in its standard errors for white noise
  double runs_z = 0;   // the Wald-Wolfowitz z of the signs' runs, the lower of the two parts'
  bool found = false;  // the residuals are correlated beyond what white noise gives
};
SerialCorrelation serial_correlation(std::span<const Complex> residual);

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
