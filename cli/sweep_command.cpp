#include "cli/sweep_command.h"

#include "cli/acquisition.h"
#include "cli/analyser_options.h"
#include "cli/command_arguments.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "numeric/float_text.h"
#include "store/touchstone.h"

namespace keplo {

namespace {

constexpr const char* SWEEP_HELP =
    "Usage: keplo sweep [--device D] [--protocol P] [--from F --to F] [--points N]\n"
    "                   [--cal FILE] [--average N] [--ifbw HZ] -o FILE.s2p|FILE.s1p\n"
    "\n"
    "Takes a sweep from a network analyser and writes it as a Touchstone file (RI, Hz), with the\n"
    "instrument, its firmware, the calibration and the time in its '!' header. Progress goes to\n"
    "standard error; Ctrl+C stops the sweep and gives the port back as it was.\n"
    "\n"
    "  --device D     auto (the only analyser plugged in; the default), a serial port such as\n"
    "                 /dev/ttyACM0 or a /dev/serial/by-id name, or tcp:HOST[:PORT] for\n"
    "                 LibreVNA-GUI's SCPI server (port 19542 by default)\n"
    "  --protocol P   console (NanoVNA), v2 (NanoVNA V2) or scpi; by default from the USB ids\n"
    "  --from F, --to F   the sweep's start and stop (Hz, or with kHz, MHz, GHz)\n"
    "  --points N     points of the sweep (default 101); more than the firmware holds are\n"
    "                 taken as segments\n"
    "  --cal FILE     a calibration made by keplo cal: the sweep is corrected with it, and by\n"
    "                 default takes its frequencies; a sweep off its grid is refused\n"
    "  --average N    N sweeps averaged point by point (1 to 1000)\n"
    "  --ifbw HZ      the IF bandwidth, where the analyser sets one\n"
    "  -o FILE        the Touchstone file: .s2p (S11 and S21) or .s1p (S11)\n"
    "  --help         this text\n"
    "\n"
    "Exit status:\n"
    "  0    written\n"
    "  1    the file could not be written (nothing of it is left)\n"
    "  2    a bad option or value; a calibration that cannot be read, or a sweep off its grid\n"
    "  4    out of memory\n"
    "  5    the analyser: none found, it cannot be opened, or it failed, went away or stopped\n"
    "       answering during the sweep ('keplo: sweep: why'); nothing written\n"
    "  130  interrupted (Ctrl+C): the sweep stopped, the port put back, nothing written\n";

constexpr OptionSpec SWEEP_OPTIONS[] = {
    {"--device", true}, {"--protocol", true}, {"--from", true}, {"--to", true}, {"--points", true},
    {"--cal", true},    {"--average", true},  {"--ifbw", true}, {"-o", true},   {"--help", false},
};

struct SweepRequest {
  AcquisitionOptions acquisition;
  std::string output;
};

SweepRequest parse(const std::vector<std::string>& arguments) {
  const SplitArguments split = split_command_arguments("sweep", arguments, SWEEP_OPTIONS);
  if (!split.operands.empty()) {
    throw UsageError("unexpected '" + split.operands.front() + "' (try 'keplo sweep --help')");
  }
  SweepRequest r;
  bool from = false, to = false;
  for (const GivenOption& o : split.options) {
    if (o.name == "--device") {
      r.acquisition.device = o.value;
    } else if (o.name == "--protocol") {
      r.acquisition.protocol = o.value;
    } else if (o.name == "--from") {
      r.acquisition.plan.start_hz = frequency_option("--from", o.value);
      from = true;
    } else if (o.name == "--to") {
      r.acquisition.plan.stop_hz = frequency_option("--to", o.value);
      to = true;
    } else if (o.name == "--points") {
      r.acquisition.plan.points = whole_number_option("--points", o.value, 2, 100000);
      r.acquisition.has_points = true;
    } else if (o.name == "--cal") {
      r.acquisition.cal_path = o.value;
    } else if (o.name == "--average") {
      r.acquisition.average = whole_number_option("--average", o.value, 1, 1000);
    } else if (o.name == "--ifbw") {
      r.acquisition.plan.ifbw_hz = frequency_option("--ifbw", o.value);
    } else if (o.name == "-o") {
      r.output = o.value;
    }
  }
  if (from != to) throw UsageError("--from and --to go together");
  r.acquisition.has_range = from;
  if (r.output.empty()) throw UsageError("no -o FILE.s2p (try 'keplo sweep --help')");
  if (touchstone_ports(r.output) == 0) {
    throw UsageError("-o '" + r.output + "': the file must end .s2p or .s1p");
  }
  if (!r.acquisition.has_range && r.acquisition.cal_path.empty())
    throw UsageError("no --from and --to, and no --cal");
  return r;
}

}  // namespace

std::string sweep_touchstone(const RawSweep& sweep, int ports,
                             const std::vector<std::string>& header) {
  std::string text;
  for (const std::string& line : header) {
    text += "! ";
    text += line;
    text += '\n';
  }
  text += "# Hz S RI R 50\n";
  auto column = [&text](double value) {
    text += ' ';
    text += shortest_text(value);
  };
  for (std::size_t i = 0; i < sweep.hz.size(); ++i) {
    text += shortest_text(sweep.hz[i]);
    column(sweep.s11[i].real());
    column(sweep.s11[i].imag());
    if (ports == 2) {
      column(sweep.s21[i].real());
      column(sweep.s21[i].imag());
      text += " 0 0 0 0";
    }
    text += '\n';
  }
  return text;
}

namespace {

// Nothing is written until the sweep is whole and corrected: a device that goes away, Ctrl+C or
// a calibration that does not fit leaves no file.
ExitStatus sweep(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 bool terminal) {
  for (const std::string& a : arguments) {
    if (a == "--") break;
    if (a == "--help") {
      out << SWEEP_HELP << std::flush;
      return out ? ExitStatus::OK : ExitStatus::OUTPUT;
    }
  }
  SweepRequest request;
  try {
    request = parse(arguments);
    CommandFiles files{{}, {{"-o", request.output}}};
    if (!request.acquisition.cal_path.empty())
      files.inputs.push_back({"--cal", request.acquisition.cal_path});
    if (const std::string clash = same_file_clash(files); !clash.empty()) throw UsageError(clash);
  } catch (const UsageError& e) {
    throw CommandFailure(ExitStatus::USAGE, std::string("keplo: sweep: ") + e.what());
  }
  Acquisition acquisition(request.acquisition, "sweep");
  InterruptGuard guard;
  SweepProgress progress(err, terminal, "sweep");
  const TakenSweep taken = acquisition.take(guard, &progress);
  std::vector<std::string> header = acquisition.header(taken);
  const int ports = touchstone_ports(request.output);
  if (ports == 2)
    header.push_back("S12 and S22 are not measured by a one-path analyser: written as 0");
  const std::string failure =
      write_whole_file(request.output, sweep_touchstone(taken.corrected, ports, header));
  if (!failure.empty())
    throw CommandFailure(ExitStatus::OUTPUT,
                         "keplo: sweep: cannot write '" + request.output + "': " + failure);
  err << "keplo: sweep: wrote " << request.output << "\n";
  return ExitStatus::OK;
}

}  // namespace

int run_sweep_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err) {
  return run_sweep_with_progress(arguments, out, err, standard_error_is_terminal());
}

int run_sweep_with_progress(const std::vector<std::string>& arguments, std::ostream& out,
                            std::ostream& err, bool terminal) {
  return run_guarded(err, [&] { return sweep(arguments, out, err, terminal); });
}

}  // namespace keplo
