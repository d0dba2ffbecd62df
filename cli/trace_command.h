#pragma once
// `keplo trace`: a network analyser's sweeps of a resonance (Touchstone files), each fitted whole
// with uncertainties, and from several traps with their capacitors the coil, as `keplo fit`.

#include <ostream>
#include <string>
#include <vector>

namespace keplo {

inline constexpr int EXIT_TRACE_OUTPUT = 1;      // standard output or a file not written
inline constexpr int EXIT_TRACE_USAGE = 2;       // a bad option, a FILE that cannot be read
inline constexpr int EXIT_TRACE_UNFITTABLE = 3;  // a trace (or the coil) that cannot be fitted

// Runs `keplo trace` with the arguments after the subcommand. Returns the exit status.
int run_trace_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);

}  // namespace keplo
