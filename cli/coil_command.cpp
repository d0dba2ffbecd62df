#include "cli/coil_command.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "analysis/coil_sweep.h"
#include "cli/command_arguments.h"
#include "cli/output_file.h"
#include "cli/trace_request.h"
#include "store/quantity_text.h"
#include "store/touchstone_words.h"

namespace keplo {

namespace {

namespace words = touchstone_words;

constexpr const char* COIL_HELP =
    "Usage: keplo coil [OPTION]... FILE\n"
    "\n"
    "Measures a coil alone from one vector-analyser sweep through its self-resonance (a\n"
    "Touchstone file, .s1p or .s2p): the coil's impedance Z from S, exactly for the way it was\n"
    "connected, fitted with a circuit model by weighted least squares, each point weighted by\n"
    "how the analyser's noise reaches Z. By default the window runs from the sweep's lowest\n"
    "frequency to 1.5 times the resonance.\n"
    "\n"
    "Connections (--connection; by default read from the data and printed):\n"
    "  series   the coil between port 1 and port 2: Z = 2 Z0 (1 - S21) / S21; low frequencies\n"
    "           pass. Best for an impedance well above Z0, as a coil's near its resonance\n"
    "  shunt    the coil from a thru line to ground: Z = Z0 S21 / (2 (1 - S21)); low\n"
    "           frequencies are shorted. Best for an impedance well below Z0\n"
    "  s11      the coil on one port: Z = Z0 (1 + S11) / (1 - S11); best near Z0\n"
    "\n"
    "Models (--model; by default the lowest Bayesian information criterion, the runner-up\n"
    "printed; wound stands unless another is lower by more than 6):\n"
    "  wound     air or powder core: L in series with R0 + k sqrt(f), all parallel Co\n"
    "  wound-rp  the same with a parallel loss resistance Rp\n"
    "  ferrite   a relaxing permeability, L0 / (1 + (j f/fm)^(1 - alpha)), with R0, parallel Co\n"
    "  chip      multilayer or thin-film: wound plus a terminal inductance Ls outside Co\n"
    "\n"
    "Results: L (the low-frequency inductance), Co, SRF (where the model's reactance falls\n"
    "through zero, and SRF* where the data's does), R0, k and the model's own, Q at SRF/2, and\n"
    "with --at the model's L_eff = Im Z / (2 pi f), Rs = Re Z and Q there.\n"
    "Uncertainties are standard (one sigma), in three parts, combined in quadrature:\n"
    "  noise        the fit's covariance, the noise estimated from its residuals\n"
    "  window       refits with the window's top and bottom each moved in by a tenth: a move\n"
    "               beyond twice what the noise explains counts\n"
    "  calibration  an analyser's residual errors after its calibration, as rms values of a\n"
    "               complex error of any phase (standard uncertainties, not bounds):\n"
    "               directivity -40 dB, source and load match -35 dB, tracking 0.05 dB\n"
    "\n"
    "Options (anywhere among the arguments; a value as the next argument or after '='):\n"
    "  --connection C  series, shunt or s11\n"
    "  --delay T       the fixture's port extension: each port's one-way delay ('45ps')\n"
    "  --open FILE     the fixture open, and\n"
    "  --short FILE    shorted, swept the same way: taken out as Z = (Zm - Zs) /\n"
    "                  (1 - (Zm - Zs) / (Zo - Zs)), interpolated onto the coil's frequencies\n"
    "                  (they must cover them)\n"
    "  --from F        the window: from F, to F ('12MHz', or a bare number in the unit of\n"
    "  --to F          the file's option line)\n"
    "  --model M       wound, wound-rp, ferrite or chip\n"
    "  --dcr R[,U]     a measured DC resistance (ohm) and its u (default 1 % + 1 mohm) that\n"
    "                  constrains R0\n"
    "  --cal-u S       the calibration's residual errors times S (0 leaves that part out)\n"
    "  --at F          also the model's L_eff, Rs and Q at F (repeatable)\n"
    "  --json          one JSON object instead of the text\n"
    "  --csv           the results a row each, then a row per point of the sweep\n"
    "  --svg FILE      also draw |Z| and its phase with the model and residuals, L_eff and Q\n"
    "                  ('-': to standard output, instead of the report)\n"
    "  --help          this text\n"
    "\n"
    "A good coil's R and Q are often beyond a bare sweep: its impedance there is reactance to\n"
    "a part in a thousand. The report says so, with u(Rs); a trap of the coil with a known\n"
    "capacitor, measured with 'keplo trace', measures its loss.\n"
    "\n"
    "Warnings (a line each, in every format): no self-resonance in the window (Co then a bound),\n"
    "few points around it, residuals far above the points' noise, a further delay the data\n"
    "suggest, a connection the data contradict, a connection that would suit the impedance\n"
    "better, a loss the sweep cannot resolve.\n"
    "\n"
    "Exit status:\n"
    "  0  fitted\n"
    "  1  standard output or a file could not be written\n"
    "  2  a bad option or value, or a FILE that cannot be read ('FILE:LINE: what is wrong')\n"
    "  3  no model of a coil fits the sweep\n";

constexpr OptionSpec COIL_OPTIONS[] = {{"--connection", true}, {"--delay", true}, {"--open", true},
                                       {"--short", true},      {"--from", true},  {"--to", true},
                                       {"--model", true},      {"--dcr", true},   {"--cal-u", true},
                                       {"--at", true},         {"--json", false}, {"--csv", false},
                                       {"--svg", true},        {"--help", false}};

enum class Format { TEXT, JSON, CSV };

struct Request {
  std::string file;
  std::optional<std::string> open, shorted, svg;
  std::optional<std::string> from, to;
  std::vector<std::string> at;
  CoilSweepRequest sweep;
  Format format = Format::TEXT;
  bool help = false;
};

struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void usage(const std::string& message) {
  throw Failure{EXIT_COIL_USAGE, "keplo: coil: " + message};
}

std::string named(const std::string& path) {
  std::string text(1, '\'');
  text += escaped(path);
  text += '\'';
  return text;
}

double read_number(std::string_view text, const std::string& option) {
  std::string scratch;
  double value = 0;
  if (words::read_decimal(words::trimmed(text), 0, scratch, value) != words::Decimal::OK)
    usage(option + " " + words::quoted(text) + " is not a number");
  return value;
}

// A delay with its unit (45ps, 1.2e-9s); a bare number only when it is 0.
double parse_delay(const std::string& text) {
  struct TimeUnit {
    std::string_view name;
    int shift;
  };
  static constexpr TimeUnit UNITS[] = {{"s", 0}, {"ms", -3}, {"us", -6}, {"ns", -9}, {"ps", -12}};
  const std::string_view whole = words::trimmed(text);
  std::size_t start = whole.size();
  while (start > 0 && std::isalpha(static_cast<unsigned char>(whole[start - 1]))) --start;
  const std::string_view unit = whole.substr(start);
  std::optional<int> shift;
  for (const TimeUnit& u : UNITS)
    if (unit == u.name) shift = u.shift;
  std::string scratch;
  double value = 0;
  const bool number = words::read_decimal(words::trimmed(whole.substr(0, start)), shift.value_or(0),
                                          scratch, value) == words::Decimal::OK;
  if (!number || (unit.empty() ? value != 0 : !shift))
    usage("--delay " + words::quoted(text) + " is not a delay (such as 45ps or 1.2e-9s)");
  if (!std::isfinite(value)) usage("--delay " + words::quoted(text) + " is not finite");
  return value;
}

Connection parse_connection(const std::string& v) {
  for (Connection c : {Connection::SERIES, Connection::SHUNT, Connection::REFLECTION})
    if (same_letters(v, connection_name(c))) return c;
  usage("--connection " + words::quoted(v) + ": one of series, shunt, s11");
}

CoilModel parse_model(const std::string& v) {
  for (CoilModel m : COIL_MODELS)
    if (same_letters(v, model_name(m))) return m;
  usage("--model " + words::quoted(v) + ": one of wound, wound-rp, ferrite, chip");
}

void apply(Request& r, const GivenOption& o) {
  const std::string& v = o.value;
  auto file = [&](std::optional<std::string>& slot) {
    if (v.empty()) usage("option '" + o.name + "' needs a file name");
    slot = v;
  };
  auto format = [&](Format f) {
    if (r.format != Format::TEXT && r.format != f) usage("choose one of --json and --csv");
    r.format = f;
  };
  if (o.name == "--connection")
    r.sweep.connection = parse_connection(v);
  else if (o.name == "--delay")
    r.sweep.delay = parse_delay(v);
  else if (o.name == "--open")
    file(r.open);
  else if (o.name == "--short")
    file(r.shorted);
  else if (o.name == "--svg")
    file(r.svg);
  else if (o.name == "--from" || o.name == "--to" || o.name == "--at") {
    if (!read_frequency(v, 9))
      usage(o.name + " " + words::quoted(v) + " is not a frequency (such as 12MHz)");
    if (o.name == "--at")
      r.at.push_back(v);
    else
      (o.name == "--from" ? r.from : r.to) = v;
  } else if (o.name == "--model")
    r.sweep.fit.model = parse_model(v);
  else if (o.name == "--dcr") {
    const std::size_t comma = v.find(',');
    Estimate dcr{read_number(std::string_view(v).substr(0, comma), "--dcr"), 0};
    if (comma != std::string::npos)
      dcr.u = read_number(std::string_view(v).substr(comma + 1), "--dcr");
    if (!(dcr.value >= 0) || !(dcr.u >= 0) || !std::isfinite(dcr.value) || !std::isfinite(dcr.u))
      usage("--dcr " + words::quoted(v) + ": a resistance >= 0 and its u >= 0 (0.52 or 0.52,0.01)");
    r.sweep.fit.dcr = dcr;
  } else if (o.name == "--cal-u") {
    const double scale = read_number(v, "--cal-u");
    if (!(scale >= 0) || !std::isfinite(scale))
      usage("--cal-u " + words::quoted(v) + ": a factor >= 0");
    r.sweep.fit.cal_scale = scale;
  } else if (o.name == "--json")
    format(Format::JSON);
  else if (o.name == "--csv")
    format(Format::CSV);
  else if (o.name == "--help")
    r.help = true;
}

Request parse(const std::vector<std::string>& arguments) {
  SplitArguments split;
  try {
    split = split_arguments(arguments, COIL_OPTIONS);
  } catch (const UsageError& error) {
    usage(std::string(error.what()) + " (try 'keplo coil --help')");
  }
  Request r;
  for (const GivenOption& o : split.options) apply(r, o);
  if (r.help) return r;
  if (split.operands.empty()) usage("no FILE (try 'keplo coil --help')");
  if (split.operands.size() > 1) usage("one FILE: a coil is measured from one sweep");
  r.file = split.operands.front();
  return r;
}

std::string read_text(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    usage("cannot read " + named(path) + ": " + std::strerror(EISDIR));
  std::ifstream file(path, std::ios::binary);
  if (!file) usage("cannot read " + named(path) + ": " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) usage("cannot read " + named(path));
  return text.str();
}

CoilSweepFile read_file(const std::string& path) {
  if (touchstone_ports(path) == 0)
    usage(named(path) + " is no Touchstone file name (.s1p or .s2p)");
  try {
    return read_coil_file(path, read_text(path));
  } catch (const CoilAnalysisInputError& error) {
    throw Failure{EXIT_COIL_USAGE, escaped(error.what())};
  }
}

double frequency(const std::string& text, const Touchstone& file) {
  return *read_frequency(text, file.unit_exponent);
}

int run(Request& request, std::ostream& out) {
  const CoilSweepFile coil = read_file(request.file);
  std::optional<CoilSweepFile> open, shorted;
  if (request.open) open = read_file(*request.open);
  if (request.shorted) shorted = read_file(*request.shorted);
  CoilFitOptions& fit = request.sweep.fit;
  if (request.from) fit.from = frequency(*request.from, coil.data);
  if (request.to) fit.to = frequency(*request.to, coil.data);
  if (fit.from && fit.to && *fit.from > *fit.to)
    usage("--from " + *request.from + " lies above --to " + *request.to);
  for (const std::string& at : request.at) {
    const double hz = frequency(at, coil.data);
    if (!(hz > 0)) usage("--at " + words::quoted(at) + ": a frequency > 0");
    fit.at.push_back(hz);
  }
  CoilReport report;
  try {
    report = analyse_coil_sweep(coil, open ? &*open : nullptr, shorted ? &*shorted : nullptr,
                                request.sweep);
  } catch (const CoilAnalysisInputError& error) {
    usage(escaped(error.what()));
  } catch (const CoilFitError& error) {
    throw Failure{EXIT_COIL_UNFITTABLE,
                  "keplo: coil: " + escaped(request.file) + ": " + error.what()};
  }
  std::ostringstream text;
  switch (request.format) {
    case Format::TEXT: write_coil_text(text, report); break;
    case Format::JSON: write_coil_json(text, report); break;
    case Format::CSV: write_coil_csv(text, report); break;
  }
  std::string standard_output = text.str();
  if (request.svg) {
    const std::string svg = coil_svg(report);
    if (*request.svg == "-")
      standard_output = svg;
    else if (const std::string why = write_whole_file(*request.svg, svg); !why.empty())
      throw Failure{EXIT_COIL_OUTPUT,
                    "keplo: coil: cannot write " + named(*request.svg) + ": " + why};
  }
  out << standard_output << std::flush;
  if (!out) throw Failure{EXIT_COIL_OUTPUT, "keplo: coil: standard output could not be written"};
  return 0;
}

}  // namespace

int run_coil_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
  try {
    Request request = parse(arguments);
    if (request.help) {
      out << COIL_HELP << std::flush;
      return out ? 0 : EXIT_COIL_OUTPUT;
    }
    return run(request, out);
  } catch (const Failure& failure) {
    err << failure.message << '\n';
    return failure.status;
  }
}

}  // namespace keplo
