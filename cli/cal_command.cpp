#include "cli/cal_command.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/analyser_options.h"
#include "cli/command_arguments.h"
#include "cli/fd_stream.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "instrument/analyser.h"
#include "instrument/cal_file.h"
#include "instrument/calibration.h"

namespace keplo {

namespace {

constexpr const char* CAL_HELP =
    "Usage: keplo cal [--device D] [--protocol P] --from F --to F [--points N] [--kit FILE]\n"
    "                 [--isolation] [--average N] [--ifbw HZ] -o FILE.json\n"
    "\n"
    "Calibrates a network analyser on the host: asks for the short, the open and the load on\n"
    "port 1, then the thru from port 1 to port 2 (and with --isolation a load on each port),\n"
    "sweeps each when Enter is pressed (q and Enter stops), and writes the raw standards and the\n"
    "kit to FILE.json for 'keplo sweep --cal FILE.json'. The error terms of a one-path two-port\n"
    "(directivity, source match, reflection and transmission tracking, port 2 load match,\n"
    "isolation) are solved from them, here to check them and again at each use.\n"
    "\n"
    "  --device D, --protocol P, --from F, --to F, --points N, --average N, --ifbw HZ\n"
    "                 as for keplo sweep\n"
    "  --kit FILE     the standards' definition as JSON (offset_delay_s, offset_loss_ohm_per_s,\n"
    "                 offset_z0_ohm; \"c\": [C0..C3] of the open, \"l\": [L0..L3] of the short,\n"
    "                 load_ohm); ideal standards without it\n"
    "  --isolation    measure the isolation too\n"
    "  -o FILE        the calibration file to write\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 written, 1 the file not written, 2 a bad option, 3 no analyser or it failed,\n"
    "4 the standards make no calibration, 5 stopped before the last standard, 130 interrupted.\n";

constexpr OptionSpec CAL_OPTIONS[] = {
    {"--device", true}, {"--protocol", true}, {"--from", true},       {"--to", true},
    {"--points", true}, {"--kit", true},      {"--isolation", false}, {"--average", true},
    {"--ifbw", true},   {"-o", true},         {"--help", false},
};

struct CalRequest {
  std::string device = "auto", protocol, kit_path, output;
  SweepPlan plan;
  bool isolation = false;
  int average = 1;
};

CalRequest parse(const std::vector<std::string>& arguments) {
  SplitArguments split;
  try {
    split = split_arguments(arguments, CAL_OPTIONS);
  } catch (const UsageError& error) {
    throw UsageError(std::string(error.what()) + " (try 'keplo cal --help')");
  }
  if (!split.operands.empty()) {
    throw UsageError("unexpected '" + split.operands.front() + "' (try 'keplo cal --help')");
  }
  CalRequest r;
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
    } else if (o.name == "--kit") {
      r.kit_path = o.value;
    } else if (o.name == "--isolation") {
      r.isolation = true;
    } else if (o.name == "--average") {
      r.average = whole_number_option("--average", o.value, 1, 1000);
    } else if (o.name == "--ifbw") {
      r.plan.ifbw_hz = frequency_option("--ifbw", o.value);
    } else if (o.name == "-o") {
      r.output = o.value;
    }
  }
  if (!from || !to) throw UsageError("--from and --to are needed (try 'keplo cal --help')");
  if (r.output.empty()) throw UsageError("no -o FILE.json (try 'keplo cal --help')");
  if (const std::string why = check_plan(r.plan); !why.empty()) throw UsageError(why);
  return r;
}

// Waits until a line can be read from standard input (what `in` reads), watching for Ctrl+C,
// which a blocking read would not see; false when interrupted.
bool wait_for_input(std::istream& in, const InterruptGuard& guard) {
  while (!guard.interrupted()) {
    if (in.rdbuf()->in_avail() > 0) return true;  // typed ahead: already buffered
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a line, the end, or an error
  }
  return false;
}

struct StandardStep {
  const char* name;
  const char* prompt;
};

int run_cal(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
            std::ostream& err, bool in_is_stdin) {
  for (const std::string& a : arguments) {
    if (a == "--") break;
    if (a == "--help") {
      out << CAL_HELP;
      return 0;
    }
  }
  CalRequest request;
  CalKit kit = CalKit::ideal();
  try {
    request = parse(arguments);
    CommandFiles files{{}, {{"-o", request.output}}};
    if (!request.kit_path.empty()) files.inputs.push_back({"--kit", request.kit_path});
    if (const std::string clash = same_file_clash(files); !clash.empty()) throw UsageError(clash);
    if (!request.kit_path.empty()) {
      std::ifstream file(request.kit_path, std::ios::binary);
      if (!file) throw UsageError("--kit '" + request.kit_path + "' cannot be read");
      std::stringstream text;
      text << file.rdbuf();
      try {
        kit = read_kit(text.str());
      } catch (const InstrumentError& e) {
        throw UsageError("--kit '" + request.kit_path + "': " + e.what());
      }
    }
  } catch (const UsageError& e) {
    err << "keplo: " << e.what() << "\n";
    return EXIT_CAL_USAGE;
  }

  std::vector<StandardStep> steps = {
      {"short", "connect the SHORT to port 1"},
      {"open", "connect the OPEN to port 1"},
      {"load", "connect the LOAD to port 1"},
      {"thru", "connect the THRU from port 1 to port 2"},
  };
  if (request.isolation) steps.push_back({"isolation", "connect a LOAD to each port"});

  InterruptGuard guard;
  CalStandards standards;
  std::string instrument;
  try {
    Analyser session(request.device, request.protocol);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      err << "keplo cal: " << k + 1 << "/" << steps.size() << ": " << steps[k].prompt
          << ", then press Enter (q to stop)\n";
      std::string answer;
      if (in_is_stdin && !wait_for_input(in, guard)) {
        err << "keplo: interrupted: the calibration stopped, nothing written, the port put back\n";
        return EXIT_INTERRUPTED;
      }
      if (!std::getline(in, answer) || answer == "q" || answer == "Q") {
        err << "keplo: calibration stopped before the " << steps[k].name << ": nothing written\n";
        return EXIT_CAL_STOPPED;
      }
      const RawSweep sweep = session.sweep(request.plan, request.average, guard.flag());
      if (k == 0) {
        standards.hz = sweep.hz;
        instrument = session.identity().model + " (" + session.identity().protocol + ", firmware " +
                     session.identity().firmware + ") on " + session.where();
      } else if (sweep.hz != standards.hz) {
        throw InstrumentError(
            InstrumentError::Kind::PROTOCOL,
            "the " + std::string(steps[k].name) + " was swept at other frequencies than the short");
      }
      const std::string name = steps[k].name;
      if (name == "short") standards.short_s11 = sweep.s11;
      if (name == "open") standards.open_s11 = sweep.s11;
      if (name == "load") standards.load_s11 = sweep.s11;
      if (name == "thru") {
        standards.thru_s11 = sweep.s11;
        standards.thru_s21 = sweep.s21;
      }
      if (name == "isolation") standards.isolation_s21 = sweep.s21;
      err << "keplo cal: " << name << " measured\n";
    }
  } catch (const std::invalid_argument& e) {
    err << "keplo: " << e.what() << "\n";
    return EXIT_CAL_USAGE;
  } catch (const InstrumentError& e) {
    if (e.kind() == InstrumentError::Kind::INTERRUPTED) {
      err << "keplo: interrupted: the calibration stopped, nothing written, the port put back\n";
      return EXIT_INTERRUPTED;
    }
    err << "keplo: " << e.what() << "\n";
    return EXIT_CAL_INSTRUMENT;
  }

  Calibration cal;
  try {
    cal = make_calibration(std::move(standards), kit, instrument, utc_time_text());
  } catch (const InstrumentError& e) {
    err << "keplo: " << e.what() << "\n";
    return EXIT_CAL_CALIBRATION;
  }
  const std::string failure = write_whole_file(request.output, calibration_json(cal));
  if (!failure.empty()) {
    err << "keplo: " << request.output << ": " << failure << "\n";
    return EXIT_CAL_OUTPUT;
  }
  err << "keplo cal: wrote " << request.output << " (" << cal.standards.hz.size() << " points)\n";
  return 0;
}

}  // namespace

int run_cal_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  return run_cal(arguments, in, out, err, false);
}

int run_cal_command(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err) {
  FdInputBuffer buffer(STDIN_FILENO);
  std::istream in(&buffer);
  return run_cal(arguments, in, out, err, true);
}

}  // namespace keplo
