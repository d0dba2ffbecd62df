#include "analysis/trace_analysis.h"

#include <cctype>

#include "analysis/analysis_stop.h"
#include "analysis/fit_table.h"
#include "analysis/scalar_trace.h"
#include "fit/model_shape.h"
#include "fit/trace_checks.h"
#include "fit/type_choice.h"
#include "store/input_file.h"
#include "store/quantity_text.h"
#include "store/sweep_window.h"
#include "store/touchstone.h"
#include "store/touchstone_words.h"

namespace keplo {

namespace {

namespace words = touchstone_words;

using namespace analysis_detail;

[[noreturn]] void unfittable(const std::string& file, const std::string& message) {
  throw Stop{{Failure::Kind::UNFITTABLE, file, 0, 0, {}, message}};
}

struct FrequencyUnit {
  std::string_view name;
  int shift;
};
constexpr FrequencyUnit FREQUENCY_UNITS[] = {{"Hz", 0}, {"kHz", 3}, {"MHz", 6}, {"GHz", 9}};

std::optional<int> unit_shift(std::string_view name) {
  for (const FrequencyUnit& unit : FREQUENCY_UNITS)
    if (words::equal_ignoring_case(unit.name, name)) return unit.shift;
  return std::nullopt;
}

// One file's sweep of the chosen parameter, in its window.
struct Sweep {
  Trace trace;
  bool s11 = false;
  std::vector<std::string> notes;
};

std::optional<double> window_end(const std::optional<std::string>& text, int shift) {
  return text ? read_frequency(*text, shift) : std::nullopt;
}

Sweep read_sweep(const std::string& path, const TraceAnalysisRequest& request,
                 const ReadText& read) {
  const int ports = touchstone_ports(path);
  // Only the isolation comes here unnamed: a trace's other file is a scalar sweep's table.
  if (ports == 0) refuse(named(path) + " is no Touchstone file name (.s1p or .s2p)", path);
  const std::string text = read_text(path, read);
  const bool s11 = request.s11.value_or(ports == 1);
  Touchstone file;
  try {
    // Only the parameter fitted is kept: a 2-port file's four would take 64 bytes a point.
    file = read_touchstone(
        text, ports, s11 || ports == 1 ? TouchstoneParameter{1, 1} : TouchstoneParameter{2, 1});
  } catch (const TouchstoneError& error) {
    throw Stop{{Failure::Kind::BAD_LINE, path, error.line(), 0, {}, error.message()}};
  }
  Sweep sweep;
  sweep.notes = file.notes;
  sweep.s11 = s11;
  if (!sweep.s11 && ports == 1)
    refuse(escaped(path) + ": a one-port file has no S21 (--param s11)", path, "--param");
  const std::optional<double> from = window_end(request.from, file.unit_exponent);
  const std::optional<double> to = window_end(request.to, file.unit_exponent);
  if (from && to && *from > *to)
    refuse("--from " + *request.from + " lies above --to " + *request.to, {}, "--from");
  if (const std::string why = window_problem(file, from, to, 8); !why.empty())
    unfittable(path, escaped(path) + ": " + why);
  if (const std::string why = unmeasured_parameter(file, sweep.s11); !why.empty())
    unfittable(path, escaped(path) + ": " + why);
  sweep.trace.reference_ohm = file.reference_ohm;
  sweep.trace.hz.reserve(file.hz.size());
  sweep.trace.s.reserve(file.hz.size());
  for (std::size_t i = 0; i < file.hz.size(); ++i) {
    const double hz = file.hz[i];
    if ((from && hz < *from) || (to && hz > *to)) continue;
    sweep.trace.hz.push_back(hz);
    sweep.trace.s.push_back(sweep.s11 ? file.at(i, 1, 1) : file.at(i, 2, 1));
  }
  return sweep;
}

// The type the request names or the data show; a type that needs the other parameter is refused.
ResonanceType type_of(const TraceInput& input, const Sweep& sweep,
                      const TraceAnalysisRequest& request) {
  const ResonanceType type = request.type ? *request.type : detect_type(sweep.trace, sweep.s11);
  const bool wants_s11 = type == ResonanceType::REFLECTION;
  if (wants_s11 != sweep.s11)
    refuse(input.file + ": a " + type_name(type) + " is fitted on " + (wants_s11 ? "S11" : "S21") +
               (sweep.s11 ? ", not S11" : ", not S21"),
           input.file, request.type ? "--type" : "--param");
  if (input.C_pF && type != ResonanceType::TRAP)
    refuse(input.file + ": --c is for a trap, and the trace is fitted as a " + type_name(type),
           input.file, "--c");
  // A trap's fit finds the fixture's gain itself; a thru's would be silently ignored.
  if (request.thru_gain && type == ResonanceType::TRAP)
    refuse(input.file + ": --thru-gain is for a transmission's or a notch's Q0, and the trace is " +
               "fitted as a trap, whose fit finds the fixture's gain (--type notch fits a notch)",
           input.file, "--thru-gain");
  // The general types find the line's phase themselves (fit/resonance_fit.h).
  if (request.delay && type != ResonanceType::TRAP)
    refuse(input.file + ": --delay is for a trap, and the trace is fitted as a " + type_name(type),
           input.file, "--delay");
  return type;
}

// The model u beside the statistical u, and the warnings it allows in place of the fit's
// residual-pattern ones (fit/model_shape.h).
void add_model_shape(FittedTrace& t, const Trace& trace, const TraceInput& input,
                     const TraceAnalysisRequest& request, const ResonanceOptions& options) {
  if (TrapResult* fitted = std::get_if<TrapResult>(&t.result)) {
    TrapOptions trap;
    if (input.C_pF) trap.C = *input.C_pF * 1e-12;
    trap.isolation = options.isolation;
    trap.delay = request.delay.value_or(0);
    t.model = trap_model_shape(trace, trap, *fitted);
    const double r = fitted->Rp.value / (2 * fitted->reference_ohm);
    fitted->warnings = shape_warnings(fitted->warnings, *t.model, trace, fitted->rms_residual,
                                      abs(fitted->gain) * r / (1 + r));
  } else {
    ResonanceResult& resonance = std::get<ResonanceResult>(t.result);
    t.model = resonance_model_shape(trace, resonance.type, options, resonance);
    resonance.warnings = shape_warnings(resonance.warnings, *t.model, trace, resonance.rms_residual,
                                        abs(resonance.diameter));
  }
}

FittedTrace fit_one(const TraceInput& input, const TraceAnalysisRequest& request,
                    const std::optional<Sweep>& isolation, const ReadText& read) {
  // Any other file is a scalar sweep's table (analysis/scalar_trace.h).
  if (touchstone_ports(input.file) == 0) {
    try {
      return fit_scalar_trace(input, request,
                              [&](const std::string& path) { return read_text(path, read); });
    } catch (const Failure& failure) {
      throw Stop{failure};
    }
  }
  if (request.thru || request.thru_level)
    refuse(input.file + ": --thru and --thru-level are for a scalar sweep's table", input.file,
           request.thru ? "--thru" : "--thru-level");
  const Sweep sweep = read_sweep(input.file, request, read);
  FittedTrace t;
  t.file = input.file;
  t.shown_file = escaped(input.file);
  t.parameter = sweep.s11 ? "S11" : "S21";
  t.C_pF = input.C_pF;
  t.notes = sweep.notes;
  ResonanceOptions options;
  options.thru_gain = request.thru_gain;
  options.weighting = request.weighting;
  if (isolation) {
    if (isolation->trace.hz != sweep.trace.hz)
      refuse(*request.isolation + ": its frequencies are not those of " + input.file,
             *request.isolation, "--isolation");
    options.isolation = isolation->trace.s;
  }
  std::optional<ResonanceType> tried;
  try {
    const ResonanceType type = type_of(input, sweep, request);
    tried = type;
    t.type_detected = !request.type;
    if (type == ResonanceType::TRAP) {
      TrapOptions trap;
      if (input.C_pF) trap.C = *input.C_pF * 1e-12;
      trap.isolation = options.isolation;
      trap.delay = request.delay.value_or(0);
      // A dip the data chose may be a notch the trap's model does not describe.
      TrapOrNotch chosen = fit_trap_or_notch(sweep.trace, trap, options,
                                             t.type_detected && !input.C_pF && !request.delay);
      if (chosen.trap)
        t.result = std::move(*chosen.trap);
      else
        t.result = std::move(*chosen.resonance);
      if (!chosen.note.empty()) t.notes.push_back(chosen.note);
    } else {
      t.result = fit_resonance(sweep.trace, type, options);
    }
    if (const ResonanceResult* resonance = std::get_if<ResonanceResult>(&t.result))
      t.notes.insert(t.notes.end(), resonance->notes.begin(), resonance->notes.end());
    add_model_shape(t, sweep.trace, input, request, options);
    t.data = sweep.trace;
    t.data.s = data_of(sweep.trace, options);
  } catch (const ResonanceFitError& error) {
    const std::string why =
        tried ? fit_failure(*tried, t.type_detected, sweep.s11, sweep.trace, error.what())
              : error.what();
    unfittable(input.file, input.file + ": " + why);
  }
  return t;
}

std::optional<CoilFit> coil_of(const std::vector<FittedTrace>& traces,
                               const TraceAnalysisRequest& request) {
  if (traces.size() < 2 || !traces.front().C_pF) return std::nullopt;
  Tolerances tolerances;
  tolerances.C = request.C_tolerance;
  Outcome<CoilFit> coil = fit_table(coil_points(traces), tolerances, request.predictions);
  if (Failure* failure = std::get_if<Failure>(&coil)) {
    failure->message = "the coil: " + failure->message;
    throw Stop{*failure};
  }
  return std::get<CoilFit>(std::move(coil));
}

}  // namespace

std::vector<FitPoint> coil_points(const std::vector<FittedTrace>& traces) {
  std::vector<FitPoint> points;
  for (const FittedTrace& t : traces) {
    FitPoint p;
    p.C = t.C_pF.value_or(0);
    p.f = t.frequency().value / 1e3;
    p.uf = t.frequency().u / 1e3;
    if (t.is_trap()) {
      p.A = t.trap().A.value;
      p.uA = t.trap().A.u;
    }
    points.push_back(p);
  }
  return points;
}

Outcome<TraceAnalysis> analyse_traces(const TraceAnalysisRequest& request) {
  return analyse_traces(request, read_input_file);
}

Outcome<TraceAnalysis> analyse_traces(const TraceAnalysisRequest& request, const ReadText& read) {
  try {
    std::optional<Sweep> isolation;
    if (request.isolation) isolation = read_sweep(*request.isolation, request, read);
    TraceAnalysis analysis;
    for (const TraceInput& input : request.inputs)
      analysis.traces.push_back(fit_one(input, request, isolation, read));
    analysis.coil = coil_of(analysis.traces, request);
    return analysis;
  } catch (Stop& stop) {
    return std::move(stop.failure);
  }
}

std::optional<double> read_frequency(std::string_view text, int file_shift) {
  text = words::trimmed(text);
  std::size_t unit_start = text.size();
  while (unit_start > 0 && std::isalpha(static_cast<unsigned char>(text[unit_start - 1])))
    --unit_start;
  std::string_view unit = text.substr(unit_start);
  int shift = file_shift;
  if (!unit.empty()) {
    const std::optional<int> s = unit_shift(unit);
    if (!s) return std::nullopt;
    shift = *s;
  }
  std::string scratch;
  double hz = 0;
  if (words::read_decimal(words::trimmed(text.substr(0, unit_start)), shift, scratch, hz) !=
      words::Decimal::OK)
    return std::nullopt;
  if (hz < 0) return std::nullopt;
  return hz;
}

std::optional<double> read_delay(std::string_view text) {
  struct TimeUnit {
    std::string_view name;
    int shift;
  };
  static constexpr TimeUnit UNITS[] = {{"s", 0}, {"ms", -3}, {"us", -6}, {"ns", -9}, {"ps", -12}};
  const std::string_view whole = words::trimmed(text);
  std::size_t unit_start = whole.size();
  while (unit_start > 0 && std::isalpha(static_cast<unsigned char>(whole[unit_start - 1])))
    --unit_start;
  const std::string_view unit = whole.substr(unit_start);
  std::optional<int> shift;
  for (const TimeUnit& u : UNITS)
    if (unit == u.name) shift = u.shift;
  std::string scratch;
  double value = 0;
  const bool number = words::read_decimal(words::trimmed(whole.substr(0, unit_start)),
                                          shift.value_or(0), scratch, value) == words::Decimal::OK;
  if (!number || (unit.empty() ? value != 0 : !shift)) return std::nullopt;
  return value;
}

}  // namespace keplo
