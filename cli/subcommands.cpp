#include "cli/subcommands.h"

#include <algorithm>

#include "cli/cal_command.h"
#include "cli/calc_command.h"
#include "cli/coil_command.h"
#include "cli/fit_command.h"
#include "cli/sweep_command.h"
#include "cli/trace_command.h"

namespace keplo {

namespace {

// keplo calc reads the data file of the current directory.
int run_calc(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  return run_calc_command(arguments, out, err);
}

constexpr Subcommand SUBCOMMANDS[] = {
    {"calc", "[--json] [NAME=VALUE]...",
     "one two-point measurement on the command line, printed as the form shows it", run_calc},
    {"fit",
     "[--tol-c T] [--tol-f T] [--tol-a T] [--at C]... [--for F]... [--json | --csv]\n"
     "[--svg FILE] [FILE]",
     "several measurements of one coil from a table: L, Co, SRF, Rp, X, Q, Rs with\n"
     "their uncertainties, outliers, the chi-square, a plot",
     run_fit_command},
    {"trace",
     "[--type T] [--param P] [--from F] [--to F] [--thru-gain G] [--delay T]\n"
     "[--weighting W] [--isolation FILE] [--thru FILE | --thru-level L] [--tol-c T]\n"
     "[--at C]... [--for F]... [--json | --csv] [--points FILE] [--svg FILE]\n"
     "[--c C] FILE...\n"
     "[--device D [--protocol P] [--cal FILE] [--sweep-points N] [--average N]\n"
     " [--ifbw HZ] [--watch]] (in place of the FILEs)",
     "a network analyser's sweeps (Touchstone .s1p, .s2p, or taken with --device) or |S21|\n"
     "tables of a resonance, fitted whole: f0, depth, Rp, Q0, Q_L with uncertainties;\n"
     "with --c per file, the coil as fit",
     run_trace_command},
    {"coil",
     "[--connection C] [--delay T] [--open FILE] [--short FILE] [--from F] [--to F]\n"
     "[--model M] [--dcr R[,U]] [--cal-u S] [--at F]... [--json | --csv]\n"
     "[--svg FILE] FILE\n"
     "[--device D [--protocol P] [--cal FILE] [--sweep-points N] [--average N]\n"
     " [--ifbw HZ] [--watch]] (in place of the FILE)",
     "a coil alone from one sweep through its self-resonance (series, shunt or S11):\n"
     "L, Co, SRF, R, Q fitted with a circuit model, u from noise, window and calibration",
     run_coil_command},
    {"sweep",
     "[--device D] [--protocol P] [--from F --to F] [--points N] [--cal FILE]\n"
     "[--average N] [--ifbw HZ] -o FILE.s2p|FILE.s1p",
     "a sweep from a network analyser (NanoVNA, NanoVNA V2, LibreVNA) written as a\n"
     "Touchstone file, corrected with a host calibration",
     run_sweep_command},
    {"cal",
     "[--device D] [--protocol P] --from F --to F [--points N] [--kit FILE]\n"
     "[--isolation] [--average N] [--ifbw HZ] -o FILE.json",
     "a host calibration of a network analyser: short, open, load, thru (and isolation)\n"
     "measured at the prompts, written for sweep --cal and trace --cal",
     run_cal_command},
};

// `text` with each line after the first indented by `indent` spaces, and a newline at its end.
std::string indented(std::string_view text, std::size_t indent) {
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (start > 0) out.append(indent, ' ');
    out += text.substr(start, end - start);
    out += '\n';
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::span<const Subcommand> subcommands() { return SUBCOMMANDS; }

const Subcommand* find_subcommand(std::string_view name) {
  for (const Subcommand& command : SUBCOMMANDS)
    if (command.name == name) return &command;
  return nullptr;
}

int run_subcommand(const Subcommand& command, const std::vector<std::string>& arguments,
                   std::istream& in, std::ostream& out, std::ostream& err) {
  if (const CommandRunWithInput* run = std::get_if<CommandRunWithInput>(&command.run))
    return (*run)(arguments, in, out, err);
  return std::get<CommandRun>(command.run)(arguments, out, err);
}

std::string subcommand_usage() {
  std::string usage;
  for (const Subcommand& command : SUBCOMMANDS) {
    const std::string head = "       keplo " + std::string(command.name) + ' ';
    usage += head + indented(command.synopsis, head.size());
  }
  return usage;
}

std::string subcommand_list() {
  std::size_t width = 0;
  for (const Subcommand& command : SUBCOMMANDS) width = std::max(width, command.name.size());
  std::string list;
  for (const Subcommand& command : SUBCOMMANDS) {
    std::string head = "  " + std::string(command.name);
    head.resize(2 + width + 2, ' ');
    list += head + indented(command.summary, head.size());
  }
  return list;
}

}  // namespace keplo
