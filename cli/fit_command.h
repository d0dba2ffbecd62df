#pragma once
// `keplo fit`: several notch measurements of one coil from a table, fitted with uncertainties.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace keplo {

inline constexpr int EXIT_FIT_OUTPUT = 1;      // standard output or the SVG file not written
inline constexpr int EXIT_FIT_USAGE = 2;       // a bad option, an unreadable FILE, a bad line
inline constexpr int EXIT_FIT_UNFITTABLE = 3;  // the measurements cannot be fitted

// Runs `keplo fit` with the arguments after the subcommand; `in` is standard input (FILE '-' or
// none). Returns the exit status.
int run_fit_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace keplo
