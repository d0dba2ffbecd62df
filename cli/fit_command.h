#pragma once
// `keplo fit`: several notch measurements of one coil from a table, fitted with uncertainties.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace keplo {

// Runs `keplo fit` with the arguments after the subcommand; `in` is standard input (FILE '-' or
// none). Returns the exit status (cli/exit_status.h).
int run_fit_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace keplo
