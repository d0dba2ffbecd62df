#include "cli/fit_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "cli/command_arguments.h"
#include "cli/tolerance_option.h"
#include "model/fit.h"
#include "model/run_failure.h"
#include "report/fit_output.h"
#include "report/fit_svg.h"
#include "store/data_file.h"
#include "store/point_table.h"

namespace keplo {

namespace {

constexpr const char* FIT_HELP =
    "Usage: keplo fit [OPTION]... [FILE]\n"
    "\n"
    "Fits several notch measurements of one coil: y = 1/(2 pi f)^2 against the capacitor C is a\n"
    "straight line with slope L and intercept L*Co. Weighted least squares, each point weighted\n"
    "by its uncertainty in y including the capacitor's tolerance carried through the slope,\n"
    "iterated to convergence; standard uncertainties of L, Co, SRF and of each point's Rp, X, Q\n"
    "and Rs by linear propagation through the fit's covariance.\n"
    "\n"
    "Input, from FILE or from standard input when FILE is '-' or left out: one measurement a\n"
    "line, the capacitor C in pF, the notch frequency f in kHz and optionally the notch depth A\n"
    "in dB, separated by commas, semicolons, tabs or blanks. '#' starts a comment, blank lines\n"
    "are skipped, and a first line of column names (C, f, A in any order, units in brackets\n"
    "allowed, e.g. 'f [kHz]; C [pF]') sets the order. At least two different capacitors.\n"
    "\n"
    "Options (anywhere among the arguments; a value as the next argument or after '='):\n"
    "  --tol-c T    capacitor tolerance: 1%, 100ppm or 2pF (default 1%)\n"
    "  --tol-f T    frequency tolerance: 100ppm, 0.01% or 0.05kHz (default 100ppm)\n"
    "  --tol-a T    depth tolerance in dB: 0.5 or 0.5dB (default 0.5dB)\n"
    "               each is one standard uncertainty (one sigma)\n"
    "  --json       one JSON object instead of the tables\n"
    "  --csv        a header row, a row per point, the coil as '#' comment lines\n"
    "  --svg FILE   also draw the fit into FILE: 1/f^2 against C with error bars, the line down\n"
    "               to -Co, the residuals, and the notch each point predicts\n"
    "  --help       this text\n"
    "  --           ends the options\n"
    "\n"
    "A point more than 3 sigma off the line is marked 'outlier'. With three points or more the\n"
    "reduced chi-square is shown, and a warning when it is far above 1: the tolerances are too\n"
    "small or a point is wrong.\n"
    "\n"
    "Exit status:\n"
    "  0  fitted\n"
    "  1  standard output or the SVG file could not be written\n"
    "  2  a bad option or value, a FILE that cannot be read, or a line that is no measurement\n"
    "     ('FILE:LINE: what is wrong', with <stdin> for standard input)\n"
    "  3  the measurements cannot be fitted ('keplo: fit: why')\n";

constexpr const char* STDIN_NAME = "<stdin>";

constexpr OptionSpec FIT_OPTIONS[] = {{"--tol-c", true}, {"--tol-f", true}, {"--tol-a", true},
                                      {"--json", false}, {"--csv", false},  {"--svg", true},
                                      {"--help", false}};

enum class Format { TEXT, JSON, CSV };

struct FitRequest {
  Tolerances tolerances;
  Format format = Format::TEXT;
  std::optional<std::string> svg_path;
  std::optional<std::string> file;  // standard input when absent
  bool help = false;
};

void choose_format(FitRequest& request, Format format) {
  if (request.format != Format::TEXT && request.format != format)
    throw UsageError("choose one of --json and --csv");
  request.format = format;
}

void apply_option(FitRequest& request, const GivenOption& option) {
  Tolerances& t = request.tolerances;
  if (option.name == "--tol-c") {
    t.C = parse_tolerance(ToleranceOf::C, option.value);
  } else if (option.name == "--tol-f") {
    t.f = parse_tolerance(ToleranceOf::f, option.value);
  } else if (option.name == "--tol-a") {
    t.A = parse_tolerance(ToleranceOf::A, option.value).amount;
  } else if (option.name == "--json") {
    choose_format(request, Format::JSON);
  } else if (option.name == "--csv") {
    choose_format(request, Format::CSV);
  } else if (option.name == "--help") {
    request.help = true;
  } else if (option.name == "--svg") {
    if (option.value.empty()) throw UsageError("option '--svg' needs a file name");
    request.svg_path = option.value;
  }
}

SplitArguments split_fit_arguments(const std::vector<std::string>& arguments) {
  try {
    return split_arguments(arguments, FIT_OPTIONS);
  } catch (const UsageError& error) {
    throw UsageError(std::string(error.what()) + " (try 'keplo fit --help')");
  }
}

FitRequest parse_request(const std::vector<std::string>& arguments) {
  const SplitArguments split = split_fit_arguments(arguments);
  FitRequest request;
  for (const GivenOption& option : split.options) apply_option(request, option);
  if (split.operands.size() > 1)
    throw UsageError("one FILE at most, but '" + split.operands[1] + "' follows '" +
                     split.operands[0] + "'");
  if (!split.operands.empty() && split.operands[0] != "-") request.file = split.operands[0];
  return request;
}

// A FILE that cannot be read, in words.
struct InputError {
  std::string message;
};

std::vector<FitPoint> read_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw InputError{"cannot read '" + path + "': " + std::strerror(EISDIR)};
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError{"cannot read '" + path + "': " + std::strerror(errno)};
  std::vector<FitPoint> points = read_point_table(file);
  if (file.bad()) throw InputError{"cannot read '" + path + "'"};
  return points;
}

int fail(std::ostream& err, const std::string& message, int status) {
  err << "keplo: " << message << '\n';
  return status;
}

void write_report(std::ostream& out, Format format, const FitReport& report) {
  switch (format) {
    case Format::TEXT: write_fit_text(out, report); return;
    case Format::JSON: write_fit_json(out, report); return;
    case Format::CSV: write_fit_csv(out, report); return;
  }
}

}  // namespace

int run_fit_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  FitRequest request;
  try {
    request = parse_request(arguments);
  } catch (const UsageError& error) {
    return fail(err, std::string("fit: ") + error.what(), EXIT_FIT_USAGE);
  }
  if (request.help) {
    out << FIT_HELP << std::flush;
    return out ? 0 : EXIT_FIT_OUTPUT;
  }

  std::vector<FitPoint> points;
  const std::string input_name = request.file.value_or(STDIN_NAME);
  try {
    points = request.file ? read_file(*request.file) : read_point_table(in);
  } catch (const PointTableError& error) {
    err << input_name << ':' << error.line() << ": " << error.message() << '\n';
    return EXIT_FIT_USAGE;
  } catch (const InputError& error) {
    return fail(err, "fit: " + error.message, EXIT_FIT_USAGE);
  }

  FitResult fit;
  try {
    fit = fit_coil(points, request.tolerances);
  } catch (const FitError& error) {
    return fail(err, std::string("fit: ") + error.what(), EXIT_FIT_UNFITTABLE);
  }

  if (request.svg_path) {
    const std::string& path = *request.svg_path;
    try {
      save_file_content(path, fit_svg(points, fit, request.tolerances), "the writing of " + path);
    } catch (const RunFailure& failure) {
      return fail(err, "fit: cannot write '" + path + "': " + failure.message(), EXIT_FIT_OUTPUT);
    }
  }

  write_report(out, request.format, FitReport{points, fit, request.tolerances});
  out.flush();
  if (!out) return fail(err, "fit: standard output could not be written", EXIT_FIT_OUTPUT);
  return 0;
}

}  // namespace keplo
