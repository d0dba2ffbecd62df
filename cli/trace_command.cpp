#include "cli/trace_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/command_arguments.h"
#include "cli/output_file.h"
#include "cli/trace_request.h"
#include "fit/trace_checks.h"
#include "report/trace_output.h"
#include "report/trace_svg.h"
#include "store/quantity_text.h"
#include "store/touchstone.h"
#include "store/touchstone_words.h"

namespace keplo {

namespace {

using touchstone_words::quoted;

constexpr const char* TRACE_HELP =
    "Usage: keplo trace [OPTION]... [--c C] FILE...\n"
    "\n"
    "Fits the resonance in a network analyser's sweep (a Touchstone file, .s1p or .s2p, version\n"
    "1.0, 1.1 or 2.0) on the complex data, by weighted nonlinear least squares from a start that\n"
    "needs no guess; standard uncertainties from the fit's covariance, the noise estimated from\n"
    "the residuals. S21 is taken from a .s2p file and S11 from a .s1p file (never S12 for S21).\n"
    "\n"
    "Types (--type; by default read from the data and printed):\n"
    "  trap          the coil and its capacitor, a parallel tank in series in the line (a dip\n"
    "                in S21), fitted exactly: f0, the depth A, Rp, Q0, the loaded Q, X and Rs\n"
    "                at f0, L and C + Co; Co with --c\n"
    "  notch         an absorption resonator beside the line (a dip in S21)\n"
    "  transmission  a resonator between the ports (a peak in S21)\n"
    "  reflection    a resonator on one port (S11)\n"
    "                these three as resonance circles with coupling and leakage (NPL Report\n"
    "                MAT 58's model): the loaded f_L and Q_L, the coupling and Q0\n"
    "\n"
    "Several FILEs of one coil, each with its capacitor (--c C before it), give the coil: a row\n"
    "per trace, then L, Co and the rest fitted as 'keplo fit' does, each trace's f0 and depth\n"
    "with their uncertainties as the points' own.\n"
    "\n"
    "Options (anywhere among the arguments; a value as the next argument or after '='):\n"
    "  --type T        trap, notch, transmission or reflection\n"
    "  --param P       s21 or s11: the parameter to fit\n"
    "  --from F        the window of the sweep: from F, to F; '1.75GHz', '510kHz', or a\n"
    "  --to F          bare number in the unit of the file's option line\n"
    "  --c C           the capacitor across the coil for the FILE after it: '470pF', '1nF'\n"
    "  --tol-c T       the capacitors' tolerance for the coil: 1%, 100ppm or 2pF (default 1%)\n"
    "  --at C          also predict the coil's notch with a capacitor C, as 'keplo fit --at'\n"
    "  --for F         also predict the capacitor for a notch at F, as 'keplo fit --for'\n"
    "  --thru-gain G   |S21| of a thru in the resonator's place: 0.874 or -1.17dB (Q0 of a\n"
    "                  transmission needs it)\n"
    "  --delay T       a trap's uncalibrated cable: the delay between the calibration plane\n"
    "                  and the trap ('5ns', '1.2e-9s'; its length over 0.66 c for common\n"
    "                  coax, about 5 ns a metre), taken out before the fit. Each trap's\n"
    "                  report gives the delay that would bias Rp by its u when left out\n"
    "  --isolation FILE  the same sweep with the resonator removed and the ports open:\n"
    "                  subtracted from the data, and the notch floor checked against it\n"
    "  --points FILE   write each trace's C, f, A and their uncertainties uf, uA as a table\n"
    "                  'keplo fit' reads ('-': to standard output, instead of the report)\n"
    "  --json          one JSON object instead of the tables\n"
    "  --csv           a header row, a row per trace, the coil after a blank line\n"
    "  --svg FILE      also draw each trace into FILE ('-': standard output): |S| in dB with\n"
    "                  the fit and its residuals, the resonance circle; with a coil, its plot\n"
    "  --help          this text\n"
    "  --              ends the options\n"
    "\n"
    "Warnings (a line each, in every format): fewer than 10 points within f0/Q0 of f0, a window\n"
    "too narrow to tell the fixture's gain from Rp (with the span that would do), a notch deeper\n"
    "than the analyser can see (within 15 dB of the isolation, or beyond 70 dB), and residuals\n"
    "with a pattern the model does not explain (a second resonance in the window).\n"
    "\n"
    "Exit status:\n"
    "  0  fitted\n"
    "  1  standard output or a file could not be written\n"
    "  2  a bad option or value, or a FILE that cannot be read ('FILE:LINE: what is wrong')\n"
    "  3  a trace or the coil cannot be fitted ('keplo: trace: FILE: why')\n";

// What ends the command: the line for standard error (complete) and the status.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void usage(const std::string& message) {
  throw Failure{EXIT_TRACE_USAGE, "keplo: trace: " + message};
}

// A file's name in a message whole: it is the user's own, and a cut one would name another.
// A file name as the user's terminal may show it: control and format characters escaped.
// Appended to rather than built from a literal: GCC 12's -Wrestrict warns on the latter.
std::string named(const std::string& path) {
  std::string text(1, '\'');
  text += escaped(path);
  text += '\'';
  return text;
}

std::string read_text(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    usage("cannot read " + named(path) + ": " + std::strerror(EISDIR));
  std::ifstream file(path, std::ios::binary);
  if (!file) usage("cannot read " + named(path) + ": " + std::strerror(errno));
  std::ostringstream text;  // a whole buffer at a time, not a character at a time
  text << file.rdbuf();
  if (file.bad()) usage("cannot read " + named(path));
  return text.str();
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

Sweep read_sweep(const std::string& path, const TraceRequest& request) {
  const int ports = touchstone_ports(path);
  if (ports == 0) usage(named(path) + " is no Touchstone file name (.s1p or .s2p)");
  const std::string text = read_text(path);
  Touchstone file;
  try {
    file = read_touchstone(text, ports);
  } catch (const TouchstoneError& error) {
    throw Failure{EXIT_TRACE_USAGE,
                  escaped(path) + ':' + std::to_string(error.line()) + ": " + error.message()};
  }
  Sweep sweep;
  sweep.notes = file.notes;
  sweep.s11 = request.s11.value_or(ports == 1);
  if (!sweep.s11 && ports == 1) usage(escaped(path) + ": a one-port file has no S21 (--param s11)");
  const std::optional<double> from = window_end(request.from, file.unit_exponent);
  const std::optional<double> to = window_end(request.to, file.unit_exponent);
  if (from && to && *from > *to)
    usage("--from " + *request.from + " lies above --to " + *request.to);
  sweep.trace.reference_ohm = file.reference_ohm;
  for (std::size_t i = 0; i < file.hz.size(); ++i) {
    const double hz = file.hz[i];
    if ((from && hz < *from) || (to && hz > *to)) continue;
    sweep.trace.hz.push_back(hz);
    sweep.trace.s.push_back(sweep.s11 ? file.at(i, 1, 1) : file.at(i, 2, 1));
  }
  return sweep;
}

// The type the request names or the data show; a type that needs the other parameter is refused.
ResonanceType type_of(const TraceInput& input, const Sweep& sweep, const TraceRequest& request,
                      bool& detected) {
  detected = !request.type;
  const ResonanceType type = request.type ? *request.type : detect_type(sweep.trace, sweep.s11);
  const bool wants_s11 = type == ResonanceType::REFLECTION;
  if (wants_s11 != sweep.s11)
    usage(input.file + ": a " + type_name(type) + " is fitted on " + (wants_s11 ? "S11" : "S21") +
          (sweep.s11 ? ", not S11" : ", not S21"));
  if (input.C_pF && type != ResonanceType::TRAP)
    usage(input.file + ": --c is for a trap, and the trace is fitted as a " + type_name(type));
  // The general types find the line's phase themselves (fit/resonance_fit.h).
  if (request.delay && type != ResonanceType::TRAP)
    usage(input.file + ": --delay is for a trap, and the trace is fitted as a " + type_name(type));
  return type;
}

FittedTrace fit_one(const TraceInput& input, const TraceRequest& request,
                    const std::optional<Sweep>& isolation) {
  const Sweep sweep = read_sweep(input.file, request);
  FittedTrace t;
  t.file = input.file;
  t.parameter = sweep.s11 ? "S11" : "S21";
  t.C_pF = input.C_pF;
  t.notes = sweep.notes;
  ResonanceOptions options;
  options.thru_gain = request.thru_gain;
  if (isolation) {
    if (isolation->trace.hz != sweep.trace.hz)
      usage(*request.isolation + ": its frequencies are not those of " + input.file);
    options.isolation = isolation->trace.s;
  }
  try {
    t.type = type_of(input, sweep, request, t.type_detected);
    if (t.type == ResonanceType::TRAP) {
      TrapOptions trap;
      if (input.C_pF) trap.C = *input.C_pF * 1e-12;
      trap.isolation = options.isolation;
      trap.delay = request.delay.value_or(0);
      t.trap = fit_trap(sweep.trace, trap);
    } else {
      t.resonance = fit_resonance(sweep.trace, t.type, options);
    }
    t.data = sweep.trace;
    t.data.s = data_of(sweep.trace, options);
  } catch (const ResonanceFitError& error) {
    throw Failure{EXIT_TRACE_UNFITTABLE, "keplo: trace: " + input.file + ": " + error.what()};
  }
  return t;
}

// Each trap's notch as a measurement of the coil, with the fit's uncertainties as its own.
std::vector<FitPoint> points_of(const std::vector<FittedTrace>& traces) {
  std::vector<FitPoint> points;
  for (const FittedTrace& t : traces) {
    FitPoint p;
    p.C = t.C_pF.value_or(0);
    p.f = t.frequency().value / 1e3;
    p.uf = t.frequency().u / 1e3;
    if (t.trap) {
      p.A = t.trap->A.value;
      p.uA = t.trap->A.u;
    }
    points.push_back(p);
  }
  return points;
}

std::optional<TraceCoil> coil_of(const std::vector<FittedTrace>& traces,
                                 const TraceRequest& request) {
  if (traces.size() < 2 || !traces.front().C_pF) return std::nullopt;
  TraceCoil coil;
  coil.points = points_of(traces);
  coil.tolerances.C = request.C_tolerance;
  coil.predictions = request.predictions;
  try {
    coil.fit = fit_coil(coil.points, coil.tolerances);
    for (FitPrediction& p : coil.predictions)
      p.answer = p.notch_at_capacitor ? predict_notch(coil.fit, p.given, coil.tolerances.C)
                                      : predict_capacitor(coil.fit, p.given);
  } catch (const FitError& error) {
    throw Failure{EXIT_TRACE_UNFITTABLE, std::string("keplo: trace: the coil: ") + error.what()};
  }
  return coil;
}

std::string report_text(TraceFormat format, const TraceReport& report) {
  std::ostringstream out;
  switch (format) {
    case TraceFormat::TEXT: write_trace_text(out, report); break;
    case TraceFormat::JSON: write_trace_json(out, report); break;
    case TraceFormat::CSV: write_trace_csv(out, report); break;
  }
  return out.str();
}

// A named file is written whole or not at all; "-" is standard output's, returned.
void save(const std::optional<std::string>& path, const std::string& content,
          std::string& standard_output) {
  if (!path) return;
  if (*path == "-") {
    standard_output = content;
    return;
  }
  if (const std::string why = write_whole_file(*path, content); !why.empty())
    throw Failure{EXIT_TRACE_OUTPUT, "keplo: trace: cannot write " + named(*path) + ": " + why};
}

// Everything is made before anything is written, so a failure leaves standard output empty.
int run(const TraceRequest& request, std::ostream& out) {
  std::optional<Sweep> isolation;
  if (request.isolation) isolation = read_sweep(*request.isolation, request);
  std::vector<FittedTrace> traces;
  for (const TraceInput& input : request.inputs)
    traces.push_back(fit_one(input, request, isolation));
  const std::optional<TraceCoil> coil = coil_of(traces, request);
  const TraceReport report{traces, coil ? &*coil : nullptr};

  std::string standard_output = report_text(request.format, report);
  if (request.points_path) {
    std::ostringstream table;
    write_trace_points(table, points_of(traces));
    save(request.points_path, table.str(), standard_output);
  }
  if (request.svg_path) save(request.svg_path, trace_svg(report), standard_output);
  out << standard_output << std::flush;
  if (!out) throw Failure{EXIT_TRACE_OUTPUT, "keplo: trace: standard output could not be written"};
  return 0;
}

}  // namespace

int run_trace_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err) {
  try {
    TraceRequest request;
    try {
      request = parse_trace_request(arguments);
    } catch (const UsageError& error) {
      usage(error.what());
    }
    if (request.help) {
      out << TRACE_HELP << std::flush;
      return out ? 0 : EXIT_TRACE_OUTPUT;
    }
    return run(request, out);
  } catch (const Failure& failure) {
    err << failure.message << '\n';
    return failure.status;
  }
}

}  // namespace keplo
