#pragma once
// `keplo coil`: a coil measured alone from one vector-analyser sweep through its self-resonance
// (a Touchstone file), fitted with a circuit model on its impedance (analysis/coil_sweep.h).

#include <ostream>
#include <string>
#include <vector>

#include "cli/coil_request.h"
#include "cli/exit_status.h"
#include "report/coil_output.h"

namespace keplo {

// What keplo coil writes to standard output in `format` (cli/coil_request.h).
std::string coil_report_text(CoilFormat format, const CoilReport& report);

// Runs `keplo coil` with the arguments after the subcommand. Returns the exit status
// (cli/exit_status.h).
int run_coil_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace keplo
