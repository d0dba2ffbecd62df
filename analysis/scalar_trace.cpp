#include "analysis/scalar_trace.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "fit/model_shape.h"
#include "fit/scalar_fit.h"
#include "numeric/exact_math.h"
#include "numeric/float_text.h"
#include "store/quantity_text.h"
#include "store/scalar_sweep.h"

namespace keplo {

namespace {

// Options that do not fit the sweep: `option` is the one at fault.
[[noreturn]] void refuse(const std::string& file, const std::string& option,
                         const std::string& message) {
  throw Failure{Failure::Kind::REQUEST, file, 0, 0, option, message};
}

[[noreturn]] void unfittable(const std::string& file, const std::string& message) {
  throw Failure{Failure::Kind::UNFITTABLE, file, 0, 0, {}, message};
}

ScalarSweep read_file(const std::string& path, const ReadText& read) {
  const std::string text = read(path);
  try {
    return read_scalar_sweep(text);
  } catch (const ScalarSweepError& error) {
    throw Failure{Failure::Kind::BAD_LINE, path, error.line(), 0, {}, error.message()};
  }
}

std::string two_digits(double x) { return float_text(x, std::chars_format::general, 2); }

}  // namespace

FittedTrace fit_scalar_trace(const TraceInput& input, const TraceAnalysisRequest& request,
                             const ReadText& read) {
  const std::string& file = input.file;
  if (request.s11 && *request.s11)
    refuse(file, "--param", file + ": a scalar sweep is |S21|, not S11");
  if (request.isolation || request.delay)
    refuse(file, request.isolation ? "--isolation" : "--delay",
           file +
               ": a scalar sweep has no phase: " + (request.isolation ? "--isolation" : "--delay") +
               " is for a network analyser's complex sweep");
  if (request.weighting != Weighting::UNIFORM)
    refuse(file, "--weighting",
           file + ": a scalar sweep is fitted in dB, each point alike: --weighting is for a " +
               "network analyser's complex sweep");
  if (request.type && *request.type == ResonanceType::REFLECTION)
    refuse(file, "--type", file + ": a reflection is fitted on S11, and a scalar sweep is |S21|");
  const ScalarSweep sweep = read_file(file, read);
  std::optional<ScalarSweep> thru;
  if (request.thru) thru = read_file(*request.thru, read);
  std::vector<double> dB;
  if (const std::string why = relative_to(sweep, thru ? &*thru : nullptr, request.thru_level, dB);
      !why.empty())
    refuse(file, thru ? "--thru" : "--thru-level", file + ": " + why);

  // The window, a bare number in the unit of the frequency heading.
  // (--from and --to were read as frequencies with the request.)
  const double from =
      request.from ? read_frequency(*request.from, sweep.unit_exponent).value_or(0) : 0;
  const double to =
      request.to ? read_frequency(*request.to, sweep.unit_exponent).value_or(0) : INFINITY;
  if (from > to)
    refuse({}, "--from", "--from " + *request.from + " lies above --to " + *request.to);
  ScalarTrace trace;
  for (std::size_t i = 0; i < sweep.hz.size(); ++i) {
    if (sweep.hz[i] < from || sweep.hz[i] > to) continue;
    trace.hz.push_back(sweep.hz[i]);
    trace.dB.push_back(dB[i]);
  }
  if (trace.hz.size() < 8)
    unfittable(file, file + ": the window holds " + std::to_string(trace.hz.size()) +
                         " of the sweep's " + std::to_string(sweep.hz.size()) +
                         " points, fewer than 8; a bare --from or --to is " +
                         "in the unit of the frequency heading, " + sweep.unit);

  FittedTrace t;
  t.file = file;
  t.shown_file = escaped(file);
  t.parameter = "|S21|";
  t.C_pF = input.C_pF;
  t.scalar = true;
  t.notes = sweep.notes;
  t.type_detected = !request.type;
  ResonanceType type = ResonanceType::TRAP;
  if (request.type) {
    type = *request.type;
  } else {
    // A dip is a trap, a peak a transmission, by which extreme lies farther from the ends.
    const auto [low, high] = std::minmax_element(trace.dB.begin(), trace.dB.end());
    const double ends = (trace.dB.front() + trace.dB.back()) / 2;
    type = ends - *low >= *high - ends ? ResonanceType::TRAP : ResonanceType::TRANSMISSION;
  }
  if (input.C_pF && type != ResonanceType::TRAP)
    refuse(file, "--c",
           file + ": --c is for a trap, and the trace is fitted as a " + type_name(type));
  if (request.thru_gain && type == ResonanceType::TRAP)
    refuse(file, "--thru-gain",
           file + ": --thru-gain is for a transmission's or a notch's Q0, and the trace is " +
               "fitted as a trap, whose fit finds the gain");
  // With a thru measured, the gain is divided out: 0 dB.
  const std::optional<double> thru_gain =
      request.thru_gain ? request.thru_gain
                        : (thru || request.thru_level ? std::optional<double>(1) : std::nullopt);
  PhaseCost cost;
  try {
    if (type == ResonanceType::TRAP) {
      TrapResult fitted = fit_scalar_trap(
          trace, input.C_pF ? std::optional<double>(*input.C_pF * 1e-12) : std::nullopt);
      cost = scalar_trap_phase_cost(trace, fitted);
      t.result = std::move(fitted);
    } else {
      ResonanceResult fitted = fit_scalar_resonance(trace, type, thru_gain);
      cost = scalar_resonance_phase_cost(trace, fitted);
      t.result = std::move(fitted);
    }
  } catch (const ResonanceFitError& error) {
    unfittable(file, file + ": " + error.what() + " (fitted on |S21| as a " + type_name(type) +
                         "; --type and --from, --to may help)");
  }
  const bool trap = type == ResonanceType::TRAP;
  // The model u beside u, as for a complex trace (fit/model_shape.h).
  const std::optional<double> C =
      input.C_pF ? std::optional<double>(*input.C_pF * 1e-12) : std::nullopt;
  t.model = trap ? scalar_trap_model_shape(trace, C, t.trap())
                 : scalar_resonance_model_shape(trace, type, thru_gain, t.resonance());
  t.notes.push_back(
      std::string("the phase was not measured (|S21| alone, fitted in dB with the noise taken as "
                  "the same in dB everywhere): u(") +
      (trap ? "f0" : "f_L") + "), u(Q" + (trap ? "0" : "_L") + ")" + (trap ? ", u(Rp)" : "") +
      " are " + two_digits(cost.f) + ", " + two_digits(cost.Q) +
      (trap ? ", " + two_digits(cost.third) : std::string()) +
      " times what a complex fit of the same sweep would give, with as much noise in phase");
  // The points as |S21| with the model's phase, so that the plots show them beside the fit.
  t.data.reference_ohm = trace.reference_ohm;
  t.data.hz = trace.hz;
  for (std::size_t i = 0; i < trace.hz.size(); ++i) {
    const Complex model = t.at(trace.hz[i]);
    const double magnitude = exact_pow(10.0, trace.dB[i] / 20);
    t.data.s.push_back(abs(model) > 0 ? magnitude * model / abs(model) : Complex(magnitude));
  }
  // The size of the resonance in dB, for the residual's share of it.
  const auto [lowest, highest] = std::minmax_element(trace.dB.begin(), trace.dB.end());
  const double size = *highest - *lowest, rms = t.rms_residual();
  std::visit(
      [&](auto& fitted) {
        fitted.warnings = shape_warnings(fitted.warnings, *t.model, t.data, rms, size);
      },
      t.result);
  return t;
}

}  // namespace keplo
