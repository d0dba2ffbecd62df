// Keplo's entry point: the command-line options of an installed command, then the interactive
// program on the controlling terminal.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/fd_stream.h"
#include "cli/subcommands.h"
#include "form/driver.h"
#include "screen/text_screen.h"
#include "store/data_file.h"
#include "terminal/terminal_console.h"

#ifndef KEPLO_VERSION
#define KEPLO_VERSION "0.0.0"
#endif

namespace {

constexpr const char* USAGE_REST =
    "\n"
    "Keys on the main screen:\n"
    "  a, c, f, then 1 or 2   type a new notch depth (dB), capacitor (pF) or frequency (kHz)\n"
    "  Space                  calculate with the values shown\n"
    "  F1                     information pages (Space turns, Esc leaves)\n"
    "  F7                     save the values and exit\n"
    "  Ctrl+C while typing    exit without saving\n"
    "\n"
    "Environment:\n"
    "  NO_COLOR   set (not empty): no colour at all; the cursor shows in reverse video\n"
    "  TERM       the terminal; vt100, vt220, vt52 (and the rest of that family) and types\n"
    "             ending in -mono or -m have no colour and draw as with NO_COLOR\n"
    "  COLORTERM  truecolor or 24bit: exact 24-bit colours; otherwise the 256-colour table\n"
    "\n"
    "Files:\n"
    "  keplo1.dat in the current directory holds the six values between runs.\n"
    "\n"
    "Exit status:\n"
    "  0    saved and ended with F7, or ended with Ctrl+C while typing\n"
    "  1    not started: standard input or output is not a terminal (a subcommand,\n"
    "       --help and --version: their output could not be written)\n"
    "  2    a bad command-line argument (a subcommand: also a bad value, input line or file)\n"
    "  3    calc: the calculation failed; fit: the measurements cannot be fitted; trace: a\n"
    "       trace or the coil cannot be fitted; coil: no model of a coil fits the sweep; cal:\n"
    "       the standards make no calibration\n"
    "  4    a subcommand out of memory ('keplo: out of memory'): the input is more than the\n"
    "       memory holds\n"
    "  5    sweep, cal, trace --device: the analyser was not found or opened, or it failed,\n"
    "       went away or stopped answering\n"
    "  6    cal: stopped before the last standard\n"
    "  70   a subcommand's fault of this build, with its message (please report it)\n"
    "  130  sweep, cal, trace --device: interrupted (Ctrl+C); the port put back\n"
    "  255  ended by a second failed calculation or save in the same run\n"
    "  128+N  ended by signal N from outside, without saving\n";

// keplo --help: the subcommands' lines come from their table (cli/subcommands.h).
std::string usage() {
  return "Usage: keplo [--help | --version]\n" + keplo::subcommand_usage() +
         "\n"
         "Keplo computes a multi-turn coil's inductance L, its self-capacitance Co and, at each "
         "of\n"
         "two notch frequencies, Rp, X, Q and Rs, from two notch measurements in a 50 ohm line,\n"
         "each taken with a known capacitor across the coil (C1, f1, A1 and C2, f2, A2).\n"
         "\n"
         "With no argument Keplo runs the full-screen form on the terminal.\n"
         "\n"
         "Subcommands (each with its own --help):\n" +
         keplo::subcommand_list() + USAGE_REST;
}

// What was printed to standard output reached it: OK, else one line on standard error and
// OUTPUT (a full medium, a closed pipe), as the subcommands end.
int standard_output_written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return keplo::code(keplo::ExitStatus::OK);
  std::fputs("keplo: standard output could not be written\n", stderr);
  return keplo::code(keplo::ExitStatus::OUTPUT);
}

int run_interactive() {
  if (auto reason = keplo::TerminalConsole::unusable_reason()) {
    std::fprintf(stderr, "keplo: %s\n", reason->c_str());
    return keplo::code(keplo::ExitStatus::OUTPUT);
  }
  try {
    keplo::TextScreen screen;
    keplo::TerminalConsole console(screen);
    const keplo::RunOutcome outcome = keplo::run_program(screen, console, keplo::DATA_FILE_NAME);
    console.restore();
    return keplo::exit_status(outcome);
  } catch (const std::exception& error) {
    // Only the platform can fail this way (the terminal refused its settings); the console has
    // given the terminal back by now.
    std::fprintf(stderr, "keplo: %s\n", error.what());
    return keplo::code(keplo::ExitStatus::OUTPUT);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (const keplo::Subcommand* command = keplo::find_subcommand(argv[1])) {
      const std::vector<std::string> rest(argv + 2, argv + argc);
      keplo::FdInputBuffer in_buffer(STDIN_FILENO);
      keplo::FdOutputBuffer out_buffer(STDOUT_FILENO), err_buffer(STDERR_FILENO);
      std::istream in(&in_buffer);
      std::ostream out(&out_buffer), err(&err_buffer);
      err.setf(std::ios::unitbuf);  // each message whole as it is made, as stderr should be
      return keplo::run_subcommand(*command, rest, in, out, err);
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(usage().c_str(), stdout);
      return standard_output_written();
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("keplo %s\n", KEPLO_VERSION);
      return standard_output_written();
    }
    std::fprintf(stderr, "keplo: unknown argument '%s' (try 'keplo --help')\n", argv[1]);
    return keplo::code(keplo::ExitStatus::USAGE);
  }
  return run_interactive();
}
