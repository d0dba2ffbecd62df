#include "cli/sweep_command.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/analyser_options.h"
#include "cli/command_arguments.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "instrument/analyser.h"
#include "instrument/cal_file.h"
#include "instrument/calibration.h"
#include "numeric/float_text.h"
#include "store/touchstone.h"

#ifndef KEPLO_VERSION
#define KEPLO_VERSION "1.0.0"
#endif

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
    "Exit status: 0 written, 1 the file not written, 2 a bad option, 3 no analyser or it failed,\n"
    "4 the calibration cannot be read or applied, 130 interrupted.\n";

constexpr OptionSpec SWEEP_OPTIONS[] = {
    {"--device", true}, {"--protocol", true}, {"--from", true}, {"--to", true}, {"--points", true},
    {"--cal", true},    {"--average", true},  {"--ifbw", true}, {"-o", true},   {"--help", false},
};

std::string read_file(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(std::string(what) + " '" + path + "' cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SweepRequest {
  std::string device = "auto", protocol, cal_path, output;
  SweepPlan plan;
  bool has_range = false, has_points = false;
  int average = 1;
};

SweepRequest parse(const std::vector<std::string>& arguments) {
  SplitArguments split;
  try {
    split = split_arguments(arguments, SWEEP_OPTIONS);
  } catch (const UsageError& error) {
    throw UsageError(std::string(error.what()) + " (try 'keplo sweep --help')");
  }
  if (!split.operands.empty()) {
    throw UsageError("unexpected '" + split.operands.front() + "' (try 'keplo sweep --help')");
  }
  SweepRequest r;
  bool from = false, to = false;
  for (const GivenOption& o : split.options) {
    if (o.name == "--device") {
      r.device = o.value;
    } else if (o.name == "--protocol") {
      r.protocol = o.value;
    } else if (o.name == "--from") {
      r.plan.start_hz = frequency_option("--from", o.value);
      from = true;
    } else if (o.name == "--to") {
      r.plan.stop_hz = frequency_option("--to", o.value);
      to = true;
    } else if (o.name == "--points") {
      r.plan.points = whole_number_option("--points", o.value, 2, 100000);
      r.has_points = true;
    } else if (o.name == "--cal") {
      r.cal_path = o.value;
    } else if (o.name == "--average") {
      r.average = whole_number_option("--average", o.value, 1, 1000);
    } else if (o.name == "--ifbw") {
      r.plan.ifbw_hz = frequency_option("--ifbw", o.value);
    } else if (o.name == "-o") {
      r.output = o.value;
    }
  }
  if (from != to) throw UsageError("--from and --to go together");
  r.has_range = from;
  if (r.output.empty()) throw UsageError("no -o FILE.s2p (try 'keplo sweep --help')");
  if (touchstone_ports(r.output) == 0) {
    throw UsageError("-o '" + r.output + "': the file must end .s2p or .s1p");
  }
  if (!r.has_range && r.cal_path.empty()) throw UsageError("no --from and --to, and no --cal");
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

int run_sweep_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err) {
  for (const std::string& a : arguments) {
    if (a == "--") break;
    if (a == "--help") {
      out << SWEEP_HELP;
      return 0;
    }
  }
  SweepRequest request;
  Calibration cal;
  try {
    request = parse(arguments);
    CommandFiles files{{}, {{"-o", request.output}}};
    if (!request.cal_path.empty()) files.inputs.push_back({"--cal", request.cal_path});
    if (const std::string clash = same_file_clash(files); !clash.empty()) throw UsageError(clash);
    if (!request.cal_path.empty()) {
      const std::string text = read_file(request.cal_path, "--cal");
      try {
        cal = read_calibration(text);
      } catch (const InstrumentError& e) {
        err << "keplo: " << request.cal_path << ": " << e.what() << "\n";
        return EXIT_SWEEP_CALIBRATION;
      }
      const std::vector<double>& hz = cal.standards.hz;
      if (!request.has_range) {
        request.plan.start_hz = hz.front();
        request.plan.stop_hz = hz.back();
      }
      if (!request.has_points) request.plan.points = static_cast<int>(hz.size());
    }
    if (const std::string why = check_plan(request.plan); !why.empty()) throw UsageError(why);
  } catch (const UsageError& e) {
    err << "keplo: " << e.what() << "\n";
    return EXIT_SWEEP_USAGE;
  }

  InterruptGuard guard;
  RawSweep sweep;
  std::string where;
  DeviceIdentity identity;
  try {
    Analyser session(request.device, request.protocol);
    where = session.where();
    err << "keplo: sweeping " << request.plan.points << " points on " << where << "\n";
    int shown = -1;
    sweep = session.sweep(request.plan, request.average, guard.flag(), [&](double done) {
      const int percent = static_cast<int>(done * 100);
      if (percent / 25 != shown / 25 || percent == 100) {
        if (percent != shown) err << "keplo: " << percent << " %\n";
        shown = percent;
      }
    });
    identity = session.identity();
  } catch (const std::invalid_argument& e) {
    err << "keplo: " << e.what() << "\n";
    return EXIT_SWEEP_USAGE;
  } catch (const InstrumentError& e) {
    if (e.kind() == InstrumentError::Kind::INTERRUPTED) {
      err << "keplo: interrupted: the sweep stopped and the port was put back\n";
      return EXIT_INTERRUPTED;
    }
    err << "keplo: " << e.what() << "\n";
    return EXIT_SWEEP_INSTRUMENT;
  }

  std::vector<std::string> header = {
      std::string("Keplo ") + KEPLO_VERSION + " sweep",
      "instrument: " + identity.model + " (" + identity.protocol + ") on " + where,
      "firmware: " + identity.firmware,
      "time: " + utc_time_text(),
  };
  if (request.average > 1)
    header.push_back("averaged: " + std::to_string(request.average) + " sweeps");
  if (!request.cal_path.empty()) {
    try {
      sweep = apply_calibration(cal, sweep);
    } catch (const InstrumentError& e) {
      err << "keplo: " << request.cal_path << ": " << e.what() << "\n";
      return EXIT_SWEEP_CALIBRATION;
    }
    header.push_back("calibration: " + request.cal_path + " (short, open, load, thru" +
                     (cal.standards.isolation_s21.empty() ? "" : ", isolation") + "; made " +
                     cal.created + " on " + cal.instrument + ")");
  } else {
    header.push_back(std::string("calibration: none on the host; ") +
                     (sweep.device_corrected ? "the device's own" : "raw, uncorrected"));
  }
  const int ports = touchstone_ports(request.output);
  if (ports == 2)
    header.push_back("S12 and S22 are not measured by a one-path analyser: written as 0");
  const std::string failure =
      write_whole_file(request.output, sweep_touchstone(sweep, ports, header));
  if (!failure.empty()) {
    err << "keplo: " << request.output << ": " << failure << "\n";
    return EXIT_SWEEP_OUTPUT;
  }
  err << "keplo: wrote " << request.output << "\n";
  return 0;
}

}  // namespace keplo
