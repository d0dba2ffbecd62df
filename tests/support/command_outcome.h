#pragma once
// What a command run in-process gives back: its exit status and the text of its two streams.

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

namespace keplo::test {

struct CommandOutcome {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Calls `run(out, err)`, a command writing to the two streams and returning its status.
template <class Run>
CommandOutcome run_command(Run run) {
  std::ostringstream out, err;
  CommandOutcome o;
  o.status = run(static_cast<std::ostream&>(out), static_cast<std::ostream&>(err));
  o.out = out.str();
  o.err = err.str();
  return o;
}

inline std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace keplo::test
