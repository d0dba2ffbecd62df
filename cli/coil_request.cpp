#include "cli/coil_request.h"

#include <cctype>
#include <cmath>

#include "analysis/trace_analysis.h"
#include "cli/analyser_options.h"
#include "cli/command_arguments.h"
#include "cli/trace_request.h"
#include "store/quantity_text.h"
#include "store/touchstone_words.h"

namespace keplo {

namespace {

namespace words = touchstone_words;

constexpr OptionSpec COIL_OPTIONS[] = {
    {"--connection", true}, {"--delay", true},        {"--open", true},    {"--short", true},
    {"--from", true},       {"--to", true},           {"--model", true},   {"--dcr", true},
    {"--cal-u", true},      {"--at", true, true},     {"--json", false},   {"--csv", false},
    {"--svg", true},        {"--help", false},        {"--device", true},  {"--protocol", true},
    {"--cal", true},        {"--sweep-points", true}, {"--average", true}, {"--ifbw", true},
    {"--watch", false}};

double read_number(std::string_view text, const std::string& option) {
  std::string scratch;
  double value = 0;
  if (words::read_decimal(words::trimmed(text), 0, scratch, value) != words::Decimal::OK)
    throw UsageError(option + " " + words::quoted(text) + " is not a number");
  return value;
}

// A delay with its unit (45ps, 1.2e-9s). A port extension may be negative: a reference plane set
// beyond the coil's.
double parse_delay(const std::string& text) {
  const std::optional<double> value = read_delay(text);
  if (!value)
    throw UsageError("--delay " + words::quoted(text) +
                     " is not a delay (such as 45ps or 1.2e-9s)");
  if (!std::isfinite(*value)) throw UsageError("--delay " + words::quoted(text) + " is not finite");
  return *value;
}

Connection parse_connection(const std::string& v) {
  for (Connection c : {Connection::SERIES, Connection::SHUNT, Connection::REFLECTION})
    if (same_letters(v, connection_name(c))) return c;
  throw UsageError("--connection " + words::quoted(v) + ": one of series, shunt, s11");
}

CoilModel parse_model(const std::string& v) {
  for (CoilModel m : COIL_MODELS)
    if (same_letters(v, model_name(m))) return m;
  throw UsageError("--model " + words::quoted(v) + ": one of wound, wound-rp, ferrite, chip");
}

Estimate parse_dcr(const std::string& v) {
  const std::size_t comma = v.find(',');
  Estimate dcr{read_number(std::string_view(v).substr(0, comma), "--dcr"), 0};
  if (comma != std::string::npos)
    dcr.u = read_number(std::string_view(v).substr(comma + 1), "--dcr");
  if (!(dcr.value >= 0) || !(dcr.u >= 0) || !std::isfinite(dcr.value) || !std::isfinite(dcr.u))
    throw UsageError("--dcr " + words::quoted(v) +
                     ": a resistance >= 0 and its u >= 0 (0.52 or 0.52,0.01)");
  return dcr;
}

void apply(CoilRequest& r, const GivenOption& o) {
  const std::string& v = o.value;
  auto file = [&](std::optional<std::string>& slot) {
    if (v.empty()) throw UsageError("option '" + o.name + "' needs a file name");
    slot = v;
  };
  auto format = [&](CoilFormat f) {
    if (r.format != CoilFormat::TEXT && r.format != f)
      throw UsageError("choose one of --json and --csv");
    r.format = f;
  };
  if (o.name == "--connection")
    r.connection = parse_connection(v);
  else if (o.name == "--delay")
    r.delay = parse_delay(v);
  else if (o.name == "--open")
    file(r.open);
  else if (o.name == "--short")
    file(r.shorted);
  else if (o.name == "--svg")
    file(r.svg_path);
  else if (o.name == "--from" || o.name == "--to" || o.name == "--at") {
    if (!read_frequency(v, 9))
      throw UsageError(o.name + " " + words::quoted(v) + " is not a frequency (such as 12MHz)");
    if (o.name == "--at")
      r.at.push_back(v);
    else
      (o.name == "--from" ? r.from : r.to) = v;
  } else if (o.name == "--model")
    r.fit.model = parse_model(v);
  else if (o.name == "--dcr")
    r.fit.dcr = parse_dcr(v);
  else if (o.name == "--cal-u") {
    const double scale = read_number(v, "--cal-u");
    if (!(scale >= 0) || !std::isfinite(scale))
      throw UsageError("--cal-u " + words::quoted(v) + ": a factor >= 0");
    r.fit.cal_scale = scale;
    r.cal_scale_given = true;
  } else if (o.name == "--json")
    format(CoilFormat::JSON);
  else if (o.name == "--csv")
    format(CoilFormat::CSV);
  else if (o.name == "--help")
    r.help = true;
  else if (o.name == "--watch")
    r.watch = true;
  else
    apply_analyser_option(r.device, o);
}

// The sweep from an analyser in place of the FILE, as keplo trace --device takes it.
void check_device(CoilRequest& r, const SplitArguments& split) {
  check_device_options(r.device, split, r.from, r.to);
  if (!r.device) return;
  if (r.watch && (r.svg_path || r.format == CoilFormat::JSON))
    throw UsageError("--watch prints a line a sweep: no --svg or --json");
  r.file = SWEEP_NAME;
}

}  // namespace

CoilRequest parse_coil_request(const std::vector<std::string>& arguments) {
  const SplitArguments split = split_command_arguments("coil", arguments, COIL_OPTIONS);
  CoilRequest request;
  for (const GivenOption& option : split.options) applying(option, [&] { apply(request, option); });
  if (request.help) return request;
  check_device(request, split);
  if (request.device) return request;
  if (split.operands.empty()) throw UsageError("no FILE (try 'keplo coil --help')");
  if (split.operands.size() > 1) throw UsageError("one FILE: a coil is measured from one sweep");
  request.file = split.operands.front();
  return request;
}

}  // namespace keplo
