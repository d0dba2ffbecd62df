#include "cli/trace_command.h"

#include <sstream>

#include "analysis/trace_analysis.h"
#include "cli/command_arguments.h"
#include "cli/failure_text.h"
#include "cli/output_file.h"
#include "cli/trace_device.h"
#include "cli/trace_request.h"
#include "report/trace_output.h"
#include "report/trace_svg.h"

namespace keplo {

namespace {

constexpr const char* TRACE_HELP =
    "Usage: keplo trace [OPTION]... [--c C] FILE...\n"
    "       keplo trace --device D [--cal FILE] [--watch] [OPTION]... [--c C]\n"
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
    "A dip read from the data that the trap's model does not describe (its fit fails, or leaves\n"
    "3 times the notch's residual) and the notch's does is fitted as a notch, with a note.\n"
    "\n"
    "Scalar sweeps (any FILE not named .s1p or .s2p): |S21| alone, from a generator and a\n"
    "power meter, a spectrum analyser's tracking generator or a handheld analyser. A table (CSV,\n"
    "or columns apart by semicolons, tabs or blanks; '#' comments) with a row of headings that\n"
    "name the units: a frequency in Hz, kHz, MHz or GHz, then a level in dB ('f [MHz], S21 [dB]')\n"
    "or in dBm with the thru's (--thru or --thru-level). Such detectors are logarithmic: the\n"
    "noise is taken as the same in dB at every point, and the fit is made in dB, each point\n"
    "alike, u scaled by the residual. A dip is fitted with the trap's exact model and a free\n"
    "real gain (f0, A, Rp, Q0, ...), a peak (or --type notch) as the general circle seen through\n"
    "|.|, its leakage's phase making it asymmetric. A note says what the missing phase costs in\n"
    "u against a complex fit of the same sweep (about 1.4 times on a trap).\n"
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
    "  --weighting W   uniform (default) or npl: a circle's points weighed alike, or each by\n"
    "                  1/|1 + jQ_L t| as NPL Report MAT 58 does\n"
    "  --thru FILE     a scalar sweep's thru: the same sweep with a cable in the trap's place,\n"
    "                  its level taken off the FILE's\n"
    "  --thru-level L  a scalar sweep's thru as one level: -10dBm\n"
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
    "From a network analyser instead of a FILE (as keplo sweep takes it; the sweep is fitted as\n"
    "a .s2p named <sweep>.s2p, never written):\n"
    "  --device D      auto, a serial port (/dev/ttyACM0) or tcp:HOST[:PORT]; --from and --to\n"
    "                  are then the sweep's start and stop (Hz, or with kHz, MHz, GHz)\n"
    "  --protocol P    console, v2 or scpi; by default from the USB ids\n"
    "  --cal FILE      a calibration made by keplo cal: the sweep takes its grid (--from and\n"
    "                  --to then only cut the window) and is corrected with it; the kit's\n"
    "                  tolerances, where it has them, are added to each u (first order)\n"
    "  --sweep-points N  points of the sweep (default 101, or the calibration's)\n"
    "  --average N     N sweeps averaged point by point\n"
    "  --ifbw HZ       the IF bandwidth, where the analyser sets one\n"
    "  --watch         sweep and fit again and again, a line a sweep (with --csv a row), a\n"
    "                  live meter until Ctrl+C; a sweep that cannot be fitted says so and the\n"
    "                  meter goes on\n"
    "Progress goes to standard error (a bar on a terminal). Ctrl+C stops the sweep in progress\n"
    "and puts the port back as it was.\n"
    "\n"
    "Warnings (a line each, in every format): fewer than 10 points within f0/Q0 of f0, a window\n"
    "too narrow to tell the fixture's gain from Rp (with the span that would do), a notch deeper\n"
    "than the analyser can see (within 15 dB of the isolation, or beyond 70 dB), two resonances\n"
    "in the window, residuals over a tenth of the resonance's size, and a model u larger than\n"
    "the statistical u. The model u (printed beside u where it is not 0; u_model in JSON and\n"
    "CSV) is how far refits on the window's two sides, each with the resonance and one skirt,\n"
    "move a result beyond their noise: the shape the model lacks.\n"
    "\n"
    "Exit status:\n"
    "  0  fitted\n"
    "  1  standard output or a file could not be written\n"
    "  2  a bad option or value, or a FILE that cannot be read ('FILE:LINE: what is wrong')\n"
    "  3  a trace or the coil cannot be fitted ('keplo: trace: FILE: why')\n"
    "  4  out of memory ('keplo: out of memory'): the input is more than the memory holds\n"
    "  5  --device: the analyser was not found or opened, or it failed, went away or stopped\n"
    "     answering during a sweep ('keplo: trace: why')\n"
    "  130  --device: interrupted (Ctrl+C; the way --watch ends): the port put back\n";

ExitStatus trace(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 bool terminal) {
  TraceRequest request;
  try {
    request = parse_trace_request(arguments);
  } catch (const UsageError& error) {
    throw CommandFailure(ExitStatus::USAGE, std::string("keplo: trace: ") + error.what());
  }
  if (request.help) {
    out << TRACE_HELP << std::flush;
    return out ? ExitStatus::OK : ExitStatus::OUTPUT;
  }
  refuse_same_files("trace", trace_files(request));
  if (request.device) return trace_from_device(request, out, err, terminal);
  return write_trace_outputs(request, take(analyse_traces(request), "trace"), out);
}

}  // namespace

std::string trace_report_text(TraceFormat format, const TraceReport& report) {
  std::ostringstream out;
  out.exceptions(std::ios::badbit);  // no memory for the text: out of memory, never a cut report
  switch (format) {
    case TraceFormat::TEXT: write_trace_text(out, report); break;
    case TraceFormat::JSON: write_trace_json(out, report); break;
    case TraceFormat::CSV: write_trace_csv(out, report); break;
  }
  return out.str();
}

ExitStatus write_trace_outputs(const TraceRequest& request, const TraceAnalysis& analysis,
                               std::ostream& out) {
  const TraceReport report = analysis.report();
  std::string standard_output = trace_report_text(request.format, report);
  if (request.points_path) {
    std::ostringstream table;
    table.exceptions(std::ios::badbit);
    write_trace_points(table, coil_points(analysis.traces));
    save_output("trace", *request.points_path, table.str(), standard_output);
  }
  if (request.svg_path) save_output("trace", *request.svg_path, trace_svg(report), standard_output);
  out << standard_output;
  flush_output("trace", out);
  return ExitStatus::OK;
}

int run_trace_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err) {
  return run_trace_with_progress(arguments, out, err, standard_error_is_terminal());
}

int run_trace_with_progress(const std::vector<std::string>& arguments, std::ostream& out,
                            std::ostream& err, bool terminal) {
  return run_guarded(err, [&] { return trace(arguments, out, err, terminal); });
}

}  // namespace keplo
