#pragma once
// `keplo fit`: several notch measurements of one coil from a table, fitted with uncertainties.

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "fit/fit.h"
#include "report/fit_output.h"

namespace keplo {

enum class FitFormat { TEXT, JSON, CSV };

// The command line of keplo fit, read.
struct FitRequest {
  Tolerances tolerances;
  FitFormat format = FitFormat::TEXT;
  std::optional<std::string> svg_path;
  std::optional<std::string> file;         // standard input when absent
  std::vector<FitPrediction> predictions;  // the questions, answered after the fit
  bool help = false;
};

// Throws UsageError (cli/command_arguments.h) with the message after "keplo: fit: ".
FitRequest parse_fit_request(const std::vector<std::string>& arguments);

// What keplo fit writes to standard output in `format`, and with --svg=- instead.
std::string fit_report_text(FitFormat format, const FitReport& report);
std::string fit_svg_text(const FitReport& report);

// Runs `keplo fit` with the arguments after the subcommand; `in` is standard input (FILE '-' or
// none). Returns the exit status (cli/exit_status.h).
int run_fit_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace keplo
