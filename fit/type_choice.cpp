#include "fit/type_choice.h"

#include <algorithm>
#include <cmath>

#include "fit/model_shape.h"
#include "fit/trace_checks.h"
#include "numeric/float_text.h"

namespace keplo {

namespace {

// A trap whose RMS residual is this many times the notch's leaves a shape its model lacks.
constexpr double TRAP_RESIDUAL_LIMIT = 3;
// Short of that, the notch's fit must be better by this F statistic (its two more parameters).
constexpr double TRAP_F_LIMIT = 100;

std::string hz_text(double hz) {
  static constexpr struct {
    const char* name;
    double hz;
  } UNITS[] = {{"GHz", 1e9}, {"MHz", 1e6}, {"kHz", 1e3}, {"Hz", 1}};
  for (const auto& unit : UNITS)
    if (std::fabs(hz) >= unit.hz || unit.hz == 1)
      return float_text(hz / unit.hz, std::chars_format::general, 6) + " " + unit.name;
  return "";
}

std::string digits(double x) { return float_text(x, std::chars_format::general, 3); }

}  // namespace

TrapOrNotch fit_trap_or_notch(const Trace& trace, const TrapOptions& trap,
                              const ResonanceOptions& notch, bool fall_back) {
  TrapOrNotch chosen;
  std::string trap_failure;
  try {
    chosen.trap = fit_trap(trace, trap);
  } catch (const ResonanceFitError& error) {
    if (!fall_back) throw;
    trap_failure = error.what();
  }
  if (!fall_back) return chosen;
  std::optional<ResonanceResult> general;
  std::string notch_failure;
  try {
    general = fit_resonance(trace, ResonanceType::NOTCH, notch);
  } catch (const ResonanceFitError& error) {
    notch_failure = error.what();
  }
  if (!chosen.trap && !general)
    throw ResonanceFitError("as a trap (a dip in S21): " + trap_failure +
                            "; as a notch: " + notch_failure);
  if (!general) return chosen;
  std::string why;
  if (!chosen.trap) {
    why = trap_failure;
  } else if (chosen.trap->rms_residual > TRAP_RESIDUAL_LIMIT * general->rms_residual) {
    why = "its RMS residual " + digits(chosen.trap->rms_residual) + ", the notch's " +
          digits(general->rms_residual);
  } else {
    // Nearer: the notch must fit far better (an F-test of its two more parameters) and the
    // trap's refits on the window's sides must move its results beyond their u.
    const double n = double(trace.hz.size()), dof = 2 * n - 7;
    const double trap_rss = n * chosen.trap->rms_residual * chosen.trap->rms_residual;
    const double notch_rss = n * general->rms_residual * general->rms_residual;
    if (!(notch_rss > 0) || !((trap_rss - notch_rss) / 2 > TRAP_F_LIMIT * notch_rss / dof))
      return chosen;
    const ModelShape shape = trap_model_shape(trace, trap, *chosen.trap);
    if (!shape.known || !(shape.ratio > 1)) return chosen;
    why = "refits on the window's two sides move its results by " + digits(shape.ratio) +
          " times their u; its RMS residual " + digits(chosen.trap->rms_residual) +
          ", the notch's " + digits(general->rms_residual);
  }
  chosen.note =
      "fitted as a notch, not a trap: the trap's lumped model does not describe the dip (";
  chosen.note += why;
  chosen.note += ") and the general notch does; --type trap insists on the trap";
  chosen.type = ResonanceType::NOTCH;
  chosen.trap.reset();
  chosen.resonance = std::move(general);
  return chosen;
}

std::vector<double> separate_extremes(const Trace& trace) {
  const std::size_t n = std::min(trace.hz.size(), trace.s.size());
  if (n < 8) return {};
  // Each point's distance from the chord through the end points (from the first when they
  // coincide), as the median of it and its neighbours': a lone noisy point neither makes a
  // region nor splits one.
  const Complex first = trace.s.front(), direction = trace.s[n - 1] - first;
  const double length = abs(direction);
  const auto distance = [&](std::size_t i) {
    const Complex z = trace.s[i] - first;
    return length > 0 ? std::fabs((z * conj(direction)).imag()) / length : abs(z);
  };
  std::vector<double> d(n), steps;
  for (std::size_t i = 0; i < n; ++i) {
    double x[3];
    for (std::size_t k = 0; k < 3; ++k) x[k] = distance(std::clamp(i + k, std::size_t{1}, n) - 1);
    std::sort(x, x + 3);
    d[i] = x[1];
  }
  for (std::size_t i = 1; i < n; ++i) steps.push_back(abs(trace.s[i] - trace.s[i - 1]));
  std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
  const double noise = steps[steps.size() / 2];
  const double largest = *std::max_element(d.begin(), d.end());
  if (!(largest > 10 * noise)) return {};
  std::vector<double> centres;
  bool inside = false;
  double peak = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!inside && d[i] > largest / 2) {
      inside = true;
      peak = 0;
    }
    if (inside && d[i] > peak) {
      peak = d[i];
      at = i;
    }
    if (inside && (d[i] < largest / 5 || i + 1 == n)) {
      inside = false;
      centres.push_back(trace.hz[at]);
    }
  }
  return centres;
}

std::string fit_failure(ResonanceType type, bool detected, bool s11, const Trace& trace,
                        const std::string& why) {
  std::string text = why + " (";
  // A trap first tried and then a notch names both itself.
  if (why.rfind("as a trap", 0) != 0) {
    text += std::string("fitted as a ") + type_name(type);
    if (detected)
      text += type == ResonanceType::REFLECTION ? ", as S11 is" : ", the type the data showed";
    text += "; ";
  }
  const std::vector<double> centres = separate_extremes(trace);
  if (centres.size() >= 2)
    text += "the window holds " +
            (centres.size() == 2 ? std::string("two") : std::to_string(centres.size())) +
            " resonances, near " + hz_text(centres[0]) + " and " + hz_text(centres[1]) +
            ": --from and --to around one)";
  else if (s11 && detected)
    text += "a trap or a notch is measured as S21, in a .s2p file)";
  else if (detected)
    text += "--type names another type, --from and --to another window)";
  else
    text += "--from and --to choose a window around the resonance)";
  return text;
}

}  // namespace keplo
