#pragma once
// `keplo trace`: a network analyser's sweeps of a resonance (Touchstone files), each fitted whole
// with uncertainties, and from several traps with their capacitors the coil, as `keplo fit`.

#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace keplo {

// Runs `keplo trace` with the arguments after the subcommand. Returns the exit status
// (cli/exit_status.h).
int run_trace_command(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);

}  // namespace keplo
