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

inline constexpr int EXIT_CAL_OUTPUT = 1;       // the file not written
inline constexpr int EXIT_CAL_USAGE = 2;        // a bad option, a kit file that cannot be read
inline constexpr int EXIT_CAL_INSTRUMENT = 3;   // no analyser, or it failed
inline constexpr int EXIT_CAL_CALIBRATION = 4;  // the standards do not make a calibration
inline constexpr int EXIT_CAL_STOPPED = 5;      // the user stopped before the last standard

// Prompts go to `err`, answers come from `in` (a line each: Enter to sweep, q to stop).
int run_cal_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err);
// The same with standard input.
int run_cal_command(const std::vector<std::string>& arguments, std::ostream& out,
                    std::ostream& err);

}  // namespace keplo
