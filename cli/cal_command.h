#pragma once
// `keplo cal`: a host calibration of a network analyser. It walks the user through the standards
// (short, open and load on port 1, then the thru, then the isolation if asked), sweeping each
// when the user presses Enter, and writes the raw standards and the kit as a JSON file for
// keplo sweep --cal.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace keplo {

// Prompts go to `err`, answers come from `in` (a line each: Enter to sweep, q to stop). When `in`
// reads a descriptor (cli/fd_stream.h), a prompt waits on it with poll(), so that Ctrl+C ends
// the wait. Returns the exit status (cli/exit_status.h).
int run_cal_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace keplo
