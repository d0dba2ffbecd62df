#pragma once
// `keplo calc`: one two-point measurement from the command line, calculated and rendered exactly
// as the form does it, without the form.

#include <ostream>
#include <string>
#include <vector>

#include "store/data_file.h"

namespace keplo {

inline constexpr int EXIT_CALC_USAGE = 2;   // a bad name, number or option
inline constexpr int EXIT_CALC_FAILED = 3;  // the calculation failed

// Runs `keplo calc` with the arguments after the subcommand; the names left out come from the
// data file at `data_path`, which is only read. Returns the exit status.
int run_calc_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, const std::string& data_path = DATA_FILE_NAME);

}  // namespace keplo
