// The workbench's entry point in a browser tab: one subcommand run as the installed command runs
// it, on files the page has put in the in-memory file system. The page only moves text and files;
// every number comes from the same cli/ code as keplo's main().

#include <emscripten.h>
#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "cli/subcommands.h"

namespace {

// Where the page finds what the command wrote, beside the files it gave it.
constexpr const char* STDOUT_PATH = "/workbench/.stdout";
constexpr const char* STDERR_PATH = "/workbench/.stderr";

// The page passes argv as one string, an argument a line: no argument it builds holds a newline.
std::vector<std::string> split_lines(std::string_view joined) {
  std::vector<std::string> arguments;
  while (!joined.empty()) {
    const std::size_t end = joined.find('\n');
    arguments.emplace_back(joined.substr(0, end));
    if (end == std::string_view::npos) break;
    joined.remove_prefix(end + 1);
  }
  return arguments;
}

keplo::ExitStatus run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  if (argv.empty()) {
    err << "keplo: no subcommand\n";
    return keplo::ExitStatus::USAGE;
  }
  const keplo::Subcommand* command = keplo::find_subcommand(argv[0]);
  if (!command) {
    err << "keplo: unknown argument '" << argv[0] << "' (try 'keplo --help')\n";
    return keplo::ExitStatus::USAGE;
  }
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  std::istringstream no_input;  // standard input is empty: the page gives FILEs by name
  return static_cast<keplo::ExitStatus>(keplo::run_subcommand(*command, rest, no_input, out, err));
}

void write_bytes(const char* path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

}  // namespace

// Runs `keplo ARGV...` in the current directory; its standard output and error land in
// STDOUT_PATH and STDERR_PATH byte for byte. Returns the exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int keplo_workbench_run(const char* joined_arguments) {
  // Emscripten's umask starts with every permission masked, which leaves a written file (the
  // SVG) unreadable to the page; files here get the usual rw-r--r--.
  ::umask(022);
  std::ostringstream out, err;
  const int status =
      keplo::run_guarded(err, [&] { return run(split_lines(joined_arguments), out, err); });
  write_bytes(STDOUT_PATH, out.str());
  write_bytes(STDERR_PATH, err.str());
  return status;
}
