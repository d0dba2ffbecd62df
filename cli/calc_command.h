#pragma once
// `keplo calc`: one two-point measurement from the command line, calculated and rendered exactly
// as the form does it, without the form.

#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "store/data_file.h"

namespace keplo {

// Runs `keplo calc` with the arguments after the subcommand; the names left out come from the
// data file at `data_path`, which is only read. Returns the exit status (cli/exit_status.h).
int run_calc_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, const std::string& data_path = DATA_FILE_NAME);

}  // namespace keplo
