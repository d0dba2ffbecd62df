#pragma once
// `keplo coil`: a coil measured alone from one vector-analyser sweep through its self-resonance
// (a Touchstone file), fitted with a circuit model on its impedance (analysis/coil_sweep.h).

#include <ostream>
#include <string>
#include <vector>

namespace keplo {

inline constexpr int EXIT_COIL_OUTPUT = 1;      // standard output or a file not written
inline constexpr int EXIT_COIL_USAGE = 2;       // a bad option, a FILE that cannot be read
inline constexpr int EXIT_COIL_UNFITTABLE = 3;  // no model of a coil fits the sweep

// Runs `keplo coil` with the arguments after the subcommand. Returns the exit status.
int run_coil_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace keplo
