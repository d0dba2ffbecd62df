#include "cli/coil_command.h"

#include "cli/analyser_options.h"

#include <sstream>

#include "analysis/coil_sweep.h"
#include "cli/acquisition.h"
#include "cli/coil_calibrated.h"
#include "cli/command_arguments.h"
#include "cli/failure_text.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/sweep_command.h"
#include "cli/trace_request.h"
#include "report/number_text.h"
#include "store/input_file.h"
#include "store/quantity_text.h"

namespace keplo {

namespace {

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
    "               beyond twice what the noise and the calibration explain counts\n"
    "  calibration  an analyser's residual errors after its calibration, as rms values of a\n"
    "               complex error of any phase (standard uncertainties, not bounds):\n"
    "               directivity -40 dB, source and load match -35 dB, tracking 0.05 dB;\n"
    "               each put into the data at four phases and the model refitted. With\n"
    "               --device and a --cal whose kit states tolerances, instead the kit's\n"
    "               tolerances carried through a recalibration and refit (a note gives\n"
    "               them), the residuals above added only with --cal-u\n"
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
    "  --cal-u S       the calibration's residual errors times S (0 leaves that part out;\n"
    "                  with a kit's tolerances, on top of theirs)\n"
    "  --at F          also the model's L_eff, Rs and Q at F (repeatable)\n"
    "  --json          one JSON object instead of the text\n"
    "  --csv           the results a row each, then a row per point of the sweep\n"
    "  --svg FILE      also draw |Z| and its phase with the model and residuals, L_eff and Q\n"
    "                  ('-': to standard output, instead of the report)\n"
    "  --help          this text\n"
    "\n"
    "From a network analyser instead of the FILE, as keplo trace --device takes it:\n"
    "  --device D      auto, a serial port or tcp:HOST[:PORT]; --from and --to the sweep's\n"
    "  --protocol P    console, v2 or scpi\n"
    "  --cal FILE      a calibration made by keplo cal: its grid, its correction, its kit's\n"
    "                  tolerances in u\n"
    "  --sweep-points N  points of the sweep (default 101, or the calibration's)\n"
    "  --average N     N sweeps averaged point by point\n"
    "  --ifbw HZ       the IF bandwidth, where the analyser sets one\n"
    "  --watch         sweep and fit again and again, a line a sweep (L, Co, SRF), until\n"
    "                  Ctrl+C\n"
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
    "  3  no model of a coil fits the sweep ('keplo: coil: FILE: why')\n"
    "  4  out of memory ('keplo: out of memory'): the input is more than the memory holds\n"
    "  5  --device: the analyser was not found or opened, or it failed, went away or stopped\n"
    "     answering during a sweep ('keplo: coil: why')\n"
    "  130  --device: interrupted (Ctrl+C; the way --watch ends): the port put back\n";

// The report and the plot are made before anything is written, so a failure leaves standard
// output empty.
ExitStatus write_outputs(const CoilRequest& request, const CoilReport& report, std::ostream& out) {
  std::string standard_output = coil_report_text(request.format, report);
  if (request.svg_path) save_output("coil", *request.svg_path, coil_svg(report), standard_output);
  out << standard_output;
  flush_output("coil", out);
  return ExitStatus::OK;
}

// The sweep taken, fitted through the same analysis with its text in memory; with --watch a
// line a sweep until Ctrl+C.
ExitStatus coil_from_device(const CoilRequest& request, std::ostream& out, std::ostream& err,
                            bool terminal) {
  Acquisition acquisition(*request.device, "coil");
  InterruptGuard guard;
  SweepProgress progress(err, terminal, "coil");
  for (long n = 1;; ++n) {
    const TakenSweep taken = acquisition.take(guard, &progress);
    if (!request.watch)
      return write_outputs(request, take(analyse_taken_coil(request, acquisition, taken), "coil"),
                           out);
    const Outcome<CoilReport> outcome = analyse_taken_coil(request, acquisition, taken);
    out << "sweep " << n << ": ";
    if (const Failure* failure = std::get_if<Failure>(&outcome)) {
      out << "no fit: " << failure->message << '\n';
    } else {
      const CoilSweepResult& r = std::get<CoilReport>(outcome).result;
      out << "L " << with_uncertainty(r.L.value * 1e6, r.L.u() * 1e6) << " uH, Co "
          << with_uncertainty(r.Co.value * 1e12, r.Co.u() * 1e12) << " pF";
      if (r.srf)
        out << ", SRF " << with_uncertainty(r.srf->value / 1e6, r.srf->u() / 1e6) << " MHz";
      out << '\n';
    }
    flush_output("coil", out);
  }
}

ExitStatus coil(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                bool terminal) {
  CoilRequest request;
  try {
    request = parse_coil_request(arguments);
  } catch (const UsageError& error) {
    throw CommandFailure(ExitStatus::USAGE, std::string("keplo: coil: ") + error.what());
  }
  if (request.help) {
    out << COIL_HELP << std::flush;
    return out ? ExitStatus::OK : ExitStatus::OUTPUT;
  }
  // Checked before a sweep is taken: --svg must not overwrite the --cal, --open or --short file.
  CommandFiles files;
  if (!request.device) files.inputs.push_back({"", request.file});
  add_analyser_files(files, request.device);
  if (request.open) files.inputs.push_back({"--open", *request.open});
  if (request.shorted) files.inputs.push_back({"--short", *request.shorted});
  if (request.svg_path) files.outputs.push_back({"--svg", *request.svg_path});
  refuse_same_files("coil", files);
  if (request.device) return coil_from_device(request, out, err, terminal);
  return write_outputs(request, take(analyse_coil_sweep(request), "coil"), out);
}

}  // namespace

std::string coil_report_text(CoilFormat format, const CoilReport& report) {
  std::ostringstream out;
  out.exceptions(std::ios::badbit);  // no memory for the text: out of memory, never a cut report
  switch (format) {
    case CoilFormat::TEXT: write_coil_text(out, report); break;
    case CoilFormat::JSON: write_coil_json(out, report); break;
    case CoilFormat::CSV: write_coil_csv(out, report); break;
  }
  return out.str();
}

int run_coil_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
  return run_guarded(err, [&] { return coil(arguments, out, err, standard_error_is_terminal()); });
}

}  // namespace keplo
