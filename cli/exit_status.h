#pragma once
// How a subcommand ends: one exit status for each way, the same in every command and in both
// entry points, and one way to fail, a CommandFailure caught in one place (run_guarded).

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace keplo {

enum class ExitStatus : int {
  OK = 0,
  OUTPUT = 1,         // standard output or a file not written
  USAGE = 2,          // a bad option or value, a FILE that cannot be read, a bad line
  UNFITTABLE = 3,     // calc: the calculation failed; fit, trace: no fit; cal: no calibration
  OUT_OF_MEMORY = 4,  // "keplo: out of memory": the input is more than the memory holds
  DEVICE = 5,         // the analyser: none found or opened, or it failed, went away, fell silent
  STOPPED = 6,        // cal: the user stopped before the last standard
  FAULT = 70,         // nothing the command meant to say: a fault of this build
  INTERRUPTED = 130,  // Ctrl+C (SIGINT, SIGTERM, SIGHUP) during an acquisition: the port put back
};

constexpr int code(ExitStatus status) { return static_cast<int>(status); }

// What ends a command early: what() is its whole line for standard error, without the newline.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(ExitStatus status, const std::string& line)
      : std::runtime_error(line), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

// Runs a command's body and gives its exit status: a CommandFailure's own with its line on `err`,
// OUT_OF_MEMORY for std::bad_alloc, FAULT for any other exception.
int run_guarded(std::ostream& err, const std::function<ExitStatus()>& body);

}  // namespace keplo
