#include "cli/trace_request.h"

#include <cmath>

#include "cli/analyser_options.h"
#include "cli/command_arguments.h"
#include "cli/tolerance_option.h"
#include "coil/trap.h"
#include "store/quantity_text.h"
#include "store/touchstone_words.h"

namespace keplo {

namespace {

namespace words = touchstone_words;

constexpr OptionSpec TRACE_OPTIONS[] = {
    {"--type", true},      {"--param", true},     {"--from", true},         {"--to", true},
    {"--c", true, true},   {"--thru-gain", true}, {"--isolation", true},    {"--points", true},
    {"--svg", true},       {"--tol-c", true},     {"--json", false},        {"--csv", false},
    {"--help", false},     {"--at", true, true},  {"--for", true, true},    {"--delay", true},
    {"--weighting", true}, {"--thru", true},      {"--thru-level", true},   {"--device", true},
    {"--protocol", true},  {"--cal", true},       {"--sweep-points", true}, {"--average", true},
    {"--ifbw", true},      {"--watch", false}};

ResonanceType parse_type(const std::string& text) {
  for (ResonanceType t : {ResonanceType::TRAP, ResonanceType::NOTCH, ResonanceType::TRANSMISSION,
                          ResonanceType::REFLECTION})
    if (same_letters(text, type_name(t))) return t;
  throw UsageError("--type " + quoted(text) + ": one of trap, notch, transmission, reflection");
}

bool parse_param(const std::string& text) {
  if (same_letters(text, "s11")) return true;
  if (same_letters(text, "s21")) return false;
  throw UsageError("--param " + quoted(text) + ": s11 or s21");
}

Weighting parse_weighting(const std::string& text) {
  if (same_letters(text, "uniform")) return Weighting::UNIFORM;
  if (same_letters(text, "npl")) return Weighting::NPL;
  throw UsageError("--weighting " + quoted(text) + ": uniform or npl");
}

double parse_capacitor(const std::string& text) {
  const QuantityRead read = read_quantity(text, UnitKind::C, 0);
  if (!read.error.empty()) throw UsageError("--c " + read.error);
  if (!(read.value > 0)) throw UsageError("--c " + quoted(text) + ": the capacitor must be > 0");
  return read.value;
}

// A linear |S21| (0.874) or a level in dB (-1.17dB).
double parse_gain(const std::string& text) {
  std::string_view number = text;
  const bool dB =
      number.size() > 2 && words::equal_ignoring_case(number.substr(number.size() - 2), "dB");
  if (dB) number.remove_suffix(2);
  std::string scratch;
  double value = 0;
  if (words::read_decimal(words::trimmed(number), 0, scratch, value) != words::Decimal::OK)
    throw UsageError("--thru-gain " + quoted(text) + " is not a number (0.874 or -1.17dB)");
  if (dB) value = magnitude_from_dB(value);
  if (!(value > 0) || !std::isfinite(value))
    throw UsageError("--thru-gain " + quoted(text) + ": the gain must be > 0");
  return value;
}

// A level in dBm ("-10dBm", "-10").
double parse_level(const std::string& text) {
  std::string_view number = words::trimmed(text);
  if (number.size() > 3 && words::equal_ignoring_case(number.substr(number.size() - 3), "dBm"))
    number.remove_suffix(3);
  std::string scratch;
  double value = 0;
  if (words::read_decimal(words::trimmed(number), 0, scratch, value) != words::Decimal::OK)
    throw UsageError("--thru-level " + quoted(text) + " is not a level (such as -10dBm)");
  return value;
}

// A delay in seconds with its unit (5ns, 1.2e-9s): a cable's, never negative.
double parse_delay(const std::string& text) {
  const std::optional<double> value = read_delay(text);
  if (!value)
    throw UsageError("--delay " + quoted(text) + " is not a delay (such as 5ns or 1.2e-9s)");
  if (!(*value >= 0) || !std::isfinite(*value))
    throw UsageError("--delay " + quoted(text) + ": the delay must be >= 0");
  return *value;
}

void set_once(std::optional<std::string>& slot, const GivenOption& option) {
  if (option.value.empty()) throw UsageError("option '" + option.name + "' needs a file name");
  slot = option.value;
}

void choose_format(TraceRequest& request, TraceFormat format) {
  if (request.format != TraceFormat::TEXT && request.format != format)
    throw UsageError("choose one of --json and --csv");
  request.format = format;
}

// Everything but --c, which pairs with the operand after it.
void apply(TraceRequest& r, const GivenOption& o) {
  const std::string& v = o.value;
  if (o.name == "--type")
    r.type = parse_type(v);
  else if (o.name == "--param")
    r.s11 = parse_param(v);
  else if (o.name == "--from" || o.name == "--to") {
    if (!read_frequency(v, 9))
      throw UsageError(o.name + " " + quoted(v) + " is not a frequency (such as 1.75GHz)");
    (o.name == "--from" ? r.from : r.to) = v;
  } else if (o.name == "--thru-gain")
    r.thru_gain = parse_gain(v);
  else if (o.name == "--delay")
    r.delay = parse_delay(v);
  else if (o.name == "--weighting")
    r.weighting = parse_weighting(v);
  else if (o.name == "--isolation")
    set_once(r.isolation, o);
  else if (o.name == "--thru")
    set_once(r.thru, o);
  else if (o.name == "--thru-level")
    r.thru_level = parse_level(v);
  else if (o.name == "--points")
    set_once(r.points_path, o);
  else if (o.name == "--svg")
    set_once(r.svg_path, o);
  else if (o.name == "--tol-c")
    r.C_tolerance = parse_tolerance(ToleranceOf::C, v);
  else if (o.name == "--at" || o.name == "--for") {
    const bool at = o.name == "--at";
    const QuantityRead read = read_quantity(v, at ? UnitKind::C : UnitKind::f, 0);
    if (!read.error.empty()) throw UsageError("option '" + o.name + "': " + read.error);
    r.predictions.push_back({at, read.value, {}});
  } else if (o.name == "--json")
    choose_format(r, TraceFormat::JSON);
  else if (o.name == "--csv")
    choose_format(r, TraceFormat::CSV);
  else if (o.name == "--help")
    r.help = true;
  else if (o.name == "--watch")
    r.watch = true;
  else
    apply_analyser_option(r.device, o);
}

// An analyser's sweep in place of the FILEs: its plan from --from and --to unless a calibration
// gives the grid (then they only cut the window, as for a file).
void check_device(TraceRequest& r, const SplitArguments& split) {
  check_device_options(r.device, split, r.from, r.to);
  if (!r.device) return;
  if (r.watch && (r.points_path || r.svg_path))
    throw UsageError("--watch prints a line a sweep: no --points or --svg");
  if (r.watch && r.format == TraceFormat::JSON)
    throw UsageError("--watch prints a line a sweep: text or --csv, not --json");
  r.inputs.push_back({SWEEP_NAME, {}});
}

// Each --c names the capacitor of the FILE that follows it.
void pair_capacitors(TraceRequest& r, const SplitArguments& split) {
  for (const GivenOption& o : split.options) {
    if (o.name != "--c") continue;
    if (o.operands_before >= r.inputs.size())
      throw UsageError("--c " + quoted(o.value) + " is not followed by a FILE", "--c");
    TraceInput& input = r.inputs[o.operands_before];
    if (input.C_pF) throw UsageError("two capacitors for " + quoted(input.file), "--c", input.file);
    try {
      input.C_pF = parse_capacitor(o.value);
    } catch (const UsageError& error) {
      throw UsageError(error.what(), "--c", input.file);
    }
  }
}

void check(const TraceRequest& r) {
  if (r.inputs.empty()) throw UsageError("no FILE (try 'keplo trace --help')");
  std::size_t with_C = 0;
  for (const TraceInput& input : r.inputs)
    if (input.C_pF) ++with_C;
  if (with_C != 0 && with_C != r.inputs.size())
    throw UsageError("a --c for every FILE or for none");
  if (r.points_path && with_C == 0) throw UsageError("--points needs a --c for every FILE");
  if (!r.predictions.empty() && (with_C == 0 || r.inputs.size() < 2))
    throw UsageError("--at and --for ask the coil: several FILEs, each with its --c");
  if (r.points_path && r.svg_path && *r.points_path == "-" && *r.svg_path == "-")
    throw UsageError("only one of --points and --svg can be '-' (standard output)");
}

}  // namespace

TraceRequest parse_trace_request(const std::vector<std::string>& arguments) {
  const SplitArguments split = split_command_arguments("trace", arguments, TRACE_OPTIONS);
  TraceRequest request;
  for (const GivenOption& option : split.options) applying(option, [&] { apply(request, option); });
  if (request.help) return request;
  check_device(request, split);
  for (const std::string& operand : split.operands) request.inputs.push_back({operand, {}});
  pair_capacitors(request, split);
  check(request);
  return request;
}

CommandFiles trace_files(const TraceRequest& request) {
  CommandFiles files;
  if (request.isolation) files.inputs.push_back({"--isolation", *request.isolation});
  add_analyser_files(files, request.device);
  for (const TraceInput& input : request.inputs) files.inputs.push_back({"", input.file});
  if (request.points_path) files.outputs.push_back({"--points", *request.points_path});
  if (request.svg_path) files.outputs.push_back({"--svg", *request.svg_path});
  return files;
}

}  // namespace keplo
