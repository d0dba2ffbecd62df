#include "fit/trace_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/exact_math.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

// The number of runs of equal signs in `signs`, and how many there are of each.
struct Runs {
  double runs = 0;
  double positive = 0;
  double negative = 0;
};

Runs count_runs(std::span<const Complex> residual, bool imaginary) {
  Runs r;
  int last = 0;
  for (const Complex& z : residual) {
    const double v = imaginary ? z.imag() : z.real();
    const int sign = v > 0 ? 1 : -1;
    (sign > 0 ? r.positive : r.negative) += 1;
    if (sign != last) r.runs += 1;
    last = sign;
  }
  return r;
}

// The Wald-Wolfowitz statistic: negative when the signs cluster.
double runs_z(const Runs& r) {
  const double n = r.positive + r.negative;
  if (r.positive == 0 || r.negative == 0 || n < 3) return 0;
  const double mean = 2 * r.positive * r.negative / n + 1;
  const double variance = (mean - 1) * (mean - 2) / (n - 1);
  return variance > 0 ? (r.runs - mean) / std::sqrt(variance) : 0;
}

// The runs test of both parts' signs: the lower z, negative when the signs cluster.
double residual_runs_z(std::span<const Complex> residual) {
  return std::min(runs_z(count_runs(residual, false)), runs_z(count_runs(residual, true)));
}

// The limit, in standard deviations, beyond which a runs test or a correlation is not noise's.
constexpr double NOT_NOISE_Z = 4;

// The complex slope of the residuals against frequency over its standard error: for noise |z|
// is Rayleigh, beyond 4 once in 10^7. The skirt of a neighbouring resonance leaves a slope the
// runs of signs miss when it is small beside the noise at each point.
double trend_z(std::span<const double> hz, std::span<const Complex> residual) {
  const double n = double(hz.size()), span = hz.back() - hz.front();
  double mean = 0;
  for (double f : hz) mean += f;
  mean /= n;
  double xx = 0, power = 0;
  Complex xr = 0;
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const double x = (hz[i] - mean) / span;
    xx += x * x;
    xr += x * residual[i];
    power += norm(residual[i]);
  }
  if (!(xx > 0) || !(power > 0)) return 0;
  return abs(xr / xx) / std::sqrt(power / n / xx);
}

// Three significant digits: enough for a sentence.
std::string text(double x) { return float_text(x, std::chars_format::general, 3); }

}  // namespace

void check_trace(const Trace& trace, const ResonanceOptions& options) {
  const std::size_t n = trace.hz.size();
  if (trace.s.size() != n) throw ResonanceFitError("the trace has frequencies and values apart");
  if (n < 8) throw ResonanceFitError("the trace has fewer than 8 points");
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(trace.hz[i]) || !std::isfinite(trace.s[i].real()) ||
        !std::isfinite(trace.s[i].imag()))
      throw ResonanceFitError("the trace holds a value that is not finite");
    // Two points at one frequency are two measurements of it (a rounded frequency).
    if (!(trace.hz[i] > 0) || (i > 0 && !(trace.hz[i] >= trace.hz[i - 1])))
      throw ResonanceFitError("the trace's frequencies are not positive and rising");
  }
  if (!(trace.hz.back() > trace.hz.front()))
    throw ResonanceFitError("the trace's frequencies are all the same");
  if (options.isolation && options.isolation->size() != n)
    throw ResonanceFitError("the isolation trace has another number of points");
}

std::vector<Complex> data_of(const Trace& trace, const ResonanceOptions& options) {
  std::vector<Complex> s = trace.s;
  if (options.isolation)
    for (std::size_t i = 0; i < s.size(); ++i) s[i] -= (*options.isolation)[i];
  return s;
}

double trace_scale(std::span<const Complex> s) {
  double largest = 0;
  for (const Complex& z : s) largest = std::max(largest, abs(z));
  return largest > 0 ? largest : 1;
}

std::size_t farthest_point(std::span<const Complex> s) {
  const Complex first = s.front(), direction = s.back() - s.front();
  const double length = abs(direction);
  std::size_t best = s.size() / 2;
  double farthest = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Complex z = s[i] - first;
    // Distance from the chord, or from its first end when the ends coincide.
    const double d = length > 0 ? std::abs((z * conj(direction)).imag()) / length : abs(z);
    if (d > farthest) {
      farthest = d;
      best = i;
    }
  }
  return best;
}

std::size_t points_within(std::span<const double> hz, double f, double half_width) {
  std::size_t count = 0;
  for (double x : hz) count += std::fabs(x - f) <= half_width ? 1 : 0;
  return count;
}

std::optional<TraceWarning> few_points_warning(std::span<const double> hz, double f, double Q) {
  const std::size_t count = points_within(hz, f, f / Q);
  if (count >= 10) return std::nullopt;
  return TraceWarning{TraceWarning::Kind::FEW_POINTS,
                      "only " + std::to_string(count) +
                          " points lie within f0/Q of the resonance; 10 or more pin it",
                      std::nullopt};
}

SerialCorrelation serial_correlation(std::span<const Complex> residual) {
  SerialCorrelation c;
  const std::size_t n = residual.size();
  if (n < 3) return c;
  double lagged = 0, power = norm(residual[0]);
  for (std::size_t i = 1; i < n; ++i) {
    lagged +=
        residual[i].real() * residual[i - 1].real() + residual[i].imag() * residual[i - 1].imag();
    power += norm(residual[i]);
  }
  if (!(power > 0)) return c;
  c.rho = std::min(lagged / power, 1.0);
  c.rho_z = c.rho * std::sqrt(2 * double(n));
  c.runs_z = residual_runs_z(residual);
  c.found = c.rho > 0 && (c.rho_z > NOT_NOISE_Z || c.runs_z < -NOT_NOISE_Z);
  return c;
}

std::optional<TraceWarning> residual_pattern_warning(std::span<const double> hz,
                                                     std::span<const Complex> residual) {
  const double z = residual_runs_z(residual);
  if (z < -NOT_NOISE_Z)
    return TraceWarning{TraceWarning::Kind::RESIDUAL_PATTERN,
                        "the residuals are not noise (runs test z = " + text(z) +
                            "): a second resonance in the window, or a shape the model lacks",
                        std::nullopt};
  const double trend = trend_z(hz, residual);
  if (trend <= 4) return std::nullopt;
  return TraceWarning{TraceWarning::Kind::RESIDUAL_PATTERN,
                      "the residuals slope across the window (z = " + text(trend) +
                          "): the skirt of a resonance beside it, or a shape the model lacks; "
                          "fit a window centred on the resonance",
                      std::nullopt};
}

std::optional<TraceWarning> deep_notch_warning(double floor, double depth_dB,
                                               const ResonanceOptions& options) {
  if (options.isolation && !options.isolation->empty()) {
    double power = 0;
    for (const Complex& z : *options.isolation) power += norm(z);
    const double level_dB = 10 * exact_log10(power / double(options.isolation->size()));
    const double floor_dB = 20 * exact_log10(floor);
    if (floor_dB - level_dB >= 15) return std::nullopt;
    return TraceWarning{TraceWarning::Kind::DEEP_NOTCH,
                        "the notch floor (" + text(floor_dB) +
                            " dB) is within 15 dB of the "
                            "isolation (" +
                            text(level_dB) + " dB): the depth is not to be trusted",
                        std::nullopt};
  }
  if (depth_dB <= 70) return std::nullopt;
  return TraceWarning{TraceWarning::Kind::DEEP_NOTCH,
                      "the notch is " + text(depth_dB) +
                          " dB deep, more than most analysers can see: measure the isolation",
                      std::nullopt};
}

}  // namespace keplo
