#include "cli/cal_command.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "cli/acquisition.h"
#include "cli/analyser_options.h"
#include "cli/command_arguments.h"
#include "cli/exit_status.h"
#include "cli/fd_stream.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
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
    "                 load_ohm; \"tolerances\": their standard uncertainties, which keplo trace\n"
    "                 and keplo coil --cal carry into their u); ideal standards without it\n"
    "  --isolation    measure the isolation too\n"
    "  -o FILE        the calibration file to write\n"
    "  --help         this text\n"
    "\n"
    "Exit status:\n"
    "  0    written\n"
    "  1    the file could not be written (nothing of it is left)\n"
    "  2    a bad option or value, or a kit file that cannot be read\n"
    "  3    the standards make no calibration (two that read alike)\n"
    "  4    out of memory\n"
    "  5    the analyser: none found, it cannot be opened, or it failed, went away or stopped\n"
    "       answering during a sweep ('keplo: cal: why'); nothing written\n"
    "  6    stopped (q) before the last standard; nothing written\n"
    "  130  interrupted (Ctrl+C, at a prompt or in a sweep): the port put back, nothing written\n";

constexpr OptionSpec CAL_OPTIONS[] = {
    {"--device", true}, {"--protocol", true}, {"--from", true},       {"--to", true},
    {"--points", true}, {"--kit", true},      {"--isolation", false}, {"--average", true},
    {"--ifbw", true},   {"-o", true},         {"--help", false},
};

struct CalRequest {
  AcquisitionOptions acquisition;
  std::string kit_path, output;
  bool isolation = false;
};

CalRequest parse(const std::vector<std::string>& arguments) {
  const SplitArguments split = split_command_arguments("cal", arguments, CAL_OPTIONS);
  if (!split.operands.empty()) {
    throw UsageError("unexpected '" + split.operands.front() + "' (try 'keplo cal --help')");
  }
  CalRequest r;
  AcquisitionOptions& a = r.acquisition;
  bool from = false, to = false;
  for (const GivenOption& o : split.options) {
    if (o.name == "--device") {
      a.device = o.value;
    } else if (o.name == "--protocol") {
      a.protocol = o.value;
    } else if (o.name == "--from") {
      a.plan.start_hz = frequency_option("--from", o.value);
      from = true;
    } else if (o.name == "--to") {
      a.plan.stop_hz = frequency_option("--to", o.value);
      to = true;
    } else if (o.name == "--points") {
      a.plan.points = whole_number_option("--points", o.value, 2, 100000);
    } else if (o.name == "--kit") {
      r.kit_path = o.value;
    } else if (o.name == "--isolation") {
      r.isolation = true;
    } else if (o.name == "--average") {
      a.average = whole_number_option("--average", o.value, 1, 1000);
    } else if (o.name == "--ifbw") {
      a.plan.ifbw_hz = frequency_option("--ifbw", o.value);
    } else if (o.name == "-o") {
      r.output = o.value;
    }
  }
  if (!from || !to) throw UsageError("--from and --to are needed (try 'keplo cal --help')");
  a.has_range = a.has_points = true;
  if (r.output.empty()) throw UsageError("no -o FILE.json (try 'keplo cal --help')");
  return r;
}

CalKit read_kit_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw CommandFailure(ExitStatus::USAGE, "keplo: cal: --kit '" + path + "' cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  try {
    return read_kit(text.str());
  } catch (const InstrumentError& e) {
    throw CommandFailure(ExitStatus::USAGE, "keplo: cal: --kit '" + path + "': " + e.what());
  }
}

// Waits until a line can be read from `in`, watching for Ctrl+C. A blocking read() of a terminal
// is not ended by a signal whose handler leaves the flag alone (the C++ stream retries EINTR),
// so a descriptor's stream is polled first; any other stream (a test's) never blocks.
bool wait_for_input(std::istream& in, const InterruptGuard& guard) {
  const auto* buffer = dynamic_cast<const FdInputBuffer*>(in.rdbuf());
  if (buffer == nullptr) return true;
  while (!guard.interrupted()) {
    if (in.rdbuf()->in_avail() > 0) return true;  // typed ahead: already buffered
    pollfd p{buffer->fd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a line, the end, or an error
  }
  return false;
}

struct StandardStep {
  const char* name;
  const char* prompt;
};

[[noreturn]] void interrupted_at_prompt() {
  throw CommandFailure(ExitStatus::INTERRUPTED,
                       "keplo: cal: interrupted: the calibration stopped, nothing written, the "
                       "port put back");
}

ExitStatus cal(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err) {
  for (const std::string& a : arguments) {
    if (a == "--") break;
    if (a == "--help") {
      out << CAL_HELP << std::flush;
      return out ? ExitStatus::OK : ExitStatus::OUTPUT;
    }
  }
  CalRequest request;
  try {
    request = parse(arguments);
    CommandFiles files{{}, {{"-o", request.output}}};
    if (!request.kit_path.empty()) files.inputs.push_back({"--kit", request.kit_path});
    if (const std::string clash = same_file_clash(files); !clash.empty()) throw UsageError(clash);
  } catch (const UsageError& e) {
    throw CommandFailure(ExitStatus::USAGE, std::string("keplo: cal: ") + e.what());
  }
  const CalKit kit = request.kit_path.empty() ? CalKit::ideal() : read_kit_file(request.kit_path);

  std::vector<StandardStep> steps = {
      {"short", "connect the SHORT to port 1"},
      {"open", "connect the OPEN to port 1"},
      {"load", "connect the LOAD to port 1"},
      {"thru", "connect the THRU from port 1 to port 2"},
  };
  if (request.isolation) steps.push_back({"isolation", "connect a LOAD to each port"});

  Acquisition acquisition(request.acquisition, "cal");
  InterruptGuard guard;
  SweepProgress progress(err, standard_error_is_terminal(), "cal");
  CalStandards standards;
  std::string instrument;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    err << "keplo cal: " << k + 1 << "/" << steps.size() << ": " << steps[k].prompt
        << ", then press Enter (q to stop)\n";
    std::string answer;
    if (!wait_for_input(in, guard)) interrupted_at_prompt();
    if (!std::getline(in, answer) || answer == "q" || answer == "Q") {
      if (guard.interrupted()) interrupted_at_prompt();
      throw CommandFailure(
          ExitStatus::STOPPED,
          "keplo: cal: stopped before the " + std::string(steps[k].name) + ": nothing written");
    }
    const RawSweep sweep = acquisition.take(guard, &progress).raw;
    Analyser& session = acquisition.analyser();
    if (k == 0) {
      standards.hz = sweep.hz;
      instrument = session.identity().model + " (" + session.identity().protocol + ", firmware " +
                   session.identity().firmware + ") on " + session.where();
    } else if (sweep.hz != standards.hz) {
      throw CommandFailure(ExitStatus::DEVICE,
                           "keplo: cal: the " + std::string(steps[k].name) +
                               " was swept at other frequencies than the short");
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

  Calibration made;
  try {
    made = make_calibration(std::move(standards), kit, instrument, utc_time_text());
  } catch (const InstrumentError& e) {
    throw CommandFailure(ExitStatus::UNFITTABLE, std::string("keplo: cal: ") + e.what());
  }
  if (const std::string why = write_whole_file(request.output, calibration_json(made));
      !why.empty())
    throw CommandFailure(ExitStatus::OUTPUT,
                         "keplo: cal: cannot write '" + request.output + "': " + why);
  err << "keplo cal: wrote " << request.output << " (" << made.standards.hz.size() << " points)\n";
  return ExitStatus::OK;
}

}  // namespace

int run_cal_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  return run_guarded(err, [&] { return cal(arguments, in, out, err); });
}

}  // namespace keplo
