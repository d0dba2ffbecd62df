#include "cli/fit_command.h"

#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <utility>

#include "analysis/fit_table.h"
#include "cli/command_arguments.h"
#include "cli/failure_text.h"
#include "cli/output_file.h"
#include "cli/tolerance_option.h"
#include "fit/fit.h"
#include "fit/plausibility.h"
#include "report/fit_output.h"
#include "report/fit_svg.h"
#include "report/number_text.h"
#include "store/quantity_text.h"

namespace keplo {

namespace {

constexpr const char* FIT_HELP =
    "Usage: keplo fit [OPTION]... [FILE]\n"
    "\n"
    "Fits several notch measurements of one coil: y = 1/(2 pi f)^2 against the capacitor C is a\n"
    "straight line with slope L and intercept L*Co. Generalised least squares: each point\n"
    "weighted by its uncertainty in y, the capacitor's carried through the slope, and points\n"
    "measured with the same capacitor (the same C and uC) sharing that capacitor's error;\n"
    "iterated to convergence. Standard uncertainties of L, Co, SRF, of each point's Rp, X, Q\n"
    "and Rs and of the predictions by linear propagation through the fit's covariance.\n"
    "\n"
    "Input, from FILE or from standard input when FILE is '-' or left out: one measurement a\n"
    "line, the capacitor C, the notch frequency f and optionally the notch depth A, separated\n"
    "by commas, semicolons, tabs or blanks; fields may be quoted (\"1000\"). '#' starts a\n"
    "comment, blank lines are skipped. A first line of column names sets the order: C, f, A\n"
    "and the per-point standard uncertainties uC, uf, uA (which replace the tolerances for\n"
    "that point), each with an optional unit as 'C [nF]', 'C (nF)', 'C/nF' or 'C_nF', or in\n"
    "a row of units under the names. Units: pF (default), nF, uF, F for C; Hz, kHz\n"
    "(default), MHz for f; dB for A. A value may carry its own unit (470p, 1nF, 500.8kHz,\n"
    "470 pF). Decimal commas are read when semicolons or tabs separate the values on every\n"
    "line (1000;502,37;51,4), or commas separate them and quotes hold the numbers with\n"
    "commas (1000,\"502,37\"); a table that could be read two ways is refused. The decimal\n"
    "mark is one for the whole table: '1,000' or '1.000' reads by what any other number\n"
    "shows, and is refused with both readings where none does; groups before the other\n"
    "mark (1.511,6 or 1,511.6) and of no-break spaces or apostrophes (1'511.6) read.\n"
    "Spreadsheet error values (#DIV/0!, #N/A) are refused, but in A make a point without a\n"
    "depth (noted); NA, nan and - in A are a depth not measured. Numbers without units that\n"
    "give no plausible coil (farads and hertz read as pF and kHz) are refused; with units\n"
    "given, a warning. A comment of column names before the first measurement (numpy's\n"
    "header) sets the order; a first column without a name (a pandas index), row names\n"
    "without a heading (R's write.table, pandas' to_string) and empty columns at the end are\n"
    "skipped. An empty A field is a point without a depth. keplo fit --csv output reads\n"
    "back. At least two different capacitors.\n"
    "\n"
    "Options (anywhere among the arguments; a value as the next argument or after '='):\n"
    "  --tol-c T    capacitor tolerance: 1%, 100ppm or 2pF (default 1%)\n"
    "  --tol-f T    frequency tolerance: 100ppm, 0.01% or 0.05kHz (default 100ppm)\n"
    "  --tol-a T    depth tolerance in dB: 0.5 or 0.5dB (default 0.5dB)\n"
    "               each is one standard uncertainty (one sigma); for a part marked with a\n"
    "               limit (+-1 %), give limit/sqrt(3): --tol-c 0.58%\n"
    "  --at C       also predict the notch with a new capacitor C (330, 330pF, 1.5nF), its u\n"
    "               from the fit's covariance and the capacitor's tolerance --tol-c\n"
    "  --for F      also predict the capacitor that puts the notch at F (455, 455kHz, 1.2MHz)\n"
    "               (--at and --for may each be given several times)\n"
    "  --json       one JSON object instead of the tables\n"
    "  --csv        a header row, a row per point, the coil as '#' comment lines\n"
    "  --svg FILE   also draw the fit into FILE: 1/f^2 against C with error bars, the line down\n"
    "               to -Co, the residuals, and the notch each point predicts; '-' writes the\n"
    "               SVG to standard output instead of the report\n"
    "  --help       this text\n"
    "  --           ends the options\n"
    "\n"
    "Residuals are measured minus fitted frequency, in ppm and in sigma alike. A point more\n"
    "than 3 sigma off the line is marked 'outlier'. With three points or more the reduced\n"
    "chi-square is shown, and a warning when it is far above 1: the tolerances are too small\n"
    "or a point is wrong. The SRF's 95 % interval comes from L*Co +- 2u; where L*Co is known\n"
    "to worse than 10 % a warning says that SRF +- 2u cannot be trusted.\n"
    "\n"
    "Exit status:\n"
    "  0  fitted\n"
    "  1  standard output or the SVG file could not be written\n"
    "  2  a bad option or value, a FILE that cannot be read, or a line that is no measurement\n"
    "     ('FILE:LINE: what is wrong', with <stdin> for standard input)\n"
    "  3  the measurements cannot be fitted, the fit does not converge, L comes out negative,\n"
    "     a prediction has no answer, or numbers without units give no plausible coil\n"
    "     ('keplo: fit: why')\n"
    "  4  out of memory ('keplo: out of memory'): the input is more than the memory holds\n";

constexpr const char* STDIN_NAME = "<stdin>";

constexpr OptionSpec FIT_OPTIONS[] = {
    {"--tol-c", true},    {"--tol-f", true},     {"--tol-a", true},
    {"--json", false},    {"--csv", false},      {"--svg", true},
    {"--at", true, true}, {"--for", true, true}, {"--help", false}};

using Format = FitFormat;

// The value of --at (a capacitance) or --for (a frequency), with or without its unit.
double prediction_value(const GivenOption& option, UnitKind quantity) {
  const QuantityRead read = read_quantity(option.value, quantity, 0);
  if (!read.error.empty()) throw UsageError("option '" + option.name + "': " + read.error);
  return read.value;
}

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
  } else if (option.name == "--at") {
    request.predictions.push_back({true, prediction_value(option, UnitKind::C), {}});
  } else if (option.name == "--for") {
    request.predictions.push_back({false, prediction_value(option, UnitKind::f), {}});
  } else if (option.name == "--svg") {
    if (option.value.empty()) throw UsageError("option '--svg' needs a file name");
    request.svg_path = option.value;
  }
}

SplitArguments split_fit_arguments(const std::vector<std::string>& arguments) {
  return split_command_arguments("fit", arguments, FIT_OPTIONS);
}

}  // namespace

FitRequest parse_fit_request(const std::vector<std::string>& arguments) {
  const SplitArguments split = split_fit_arguments(arguments);
  FitRequest request;
  for (const GivenOption& option : split.options)
    applying(option, [&] { apply_option(request, option); });
  if (split.operands.size() > 1)
    throw UsageError("one FILE at most, but '" + escaped(split.operands[1]) + "' follows '" +
                     escaped(split.operands[0]) + "'");
  if (!split.operands.empty() && split.operands[0] != "-") request.file = split.operands[0];
  return request;
}

namespace {

[[noreturn]] void fail(const std::string& message, ExitStatus status) {
  throw CommandFailure(status, "keplo: " + message);
}

CommandFiles fit_files(const FitRequest& request) {
  CommandFiles files;
  if (request.file) files.inputs.push_back({"", *request.file});
  if (request.svg_path) files.outputs.push_back({"--svg", *request.svg_path});
  return files;
}

// The report as it is written, kept in blocks: whole before a byte of it goes out (no memory for
// it is out of memory, never a cut report), without the copies of a string grown by doubling and
// the room it leaves unused, up to the report's size again (140 MB at a million points).
class BlockText : public std::streambuf {
 public:
  void write_to(std::ostream& out) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t used =
          i + 1 < blocks_.size() ? BLOCK : static_cast<std::size_t>(pptr() - pbase());
      out.write(blocks_[i].get(), static_cast<std::streamsize>(used));
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    blocks_.emplace_back(new char[BLOCK]);
    setp(blocks_.back().get(), blocks_.back().get() + BLOCK);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
};

void write_report(std::ostream& out, FitFormat format, const FitReport& report) {
  switch (format) {
    case FitFormat::TEXT: write_fit_text(out, report); break;
    case FitFormat::JSON: write_fit_json(out, report); break;
    case FitFormat::CSV: write_fit_csv(out, report); break;
  }
}

// The SVG to its file, or with '-' to standard output in place of the report; then the report.
ExitStatus write_outputs(const FitRequest& request, const FitReport& report, std::ostream& out) {
  const bool svg_only = request.svg_path && *request.svg_path == "-";
  if (request.svg_path) {
    const std::string svg = fit_svg_text(report);
    if (svg_only) {
      out << svg;
    } else if (const std::string why = write_whole_file(*request.svg_path, svg); !why.empty()) {
      fail(escaped(*request.svg_path) + ": " + why, ExitStatus::OUTPUT);
    }
  }
  if (!svg_only) {
    BlockText text;
    std::ostream text_out(&text);
    text_out.exceptions(std::ios::badbit);  // no memory for the text: out of memory
    write_report(text_out, request.format, report);
    text.write_to(out);
  }
  out.flush();
  if (!out) fail("fit: standard output could not be written", ExitStatus::OUTPUT);
  return ExitStatus::OK;
}

ExitStatus fit(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err) {
  FitRequest request;
  try {
    request = parse_fit_request(arguments);
  } catch (const UsageError& error) {
    fail(std::string("fit: ") + error.what(), ExitStatus::USAGE);
  }
  if (request.help) {
    out << FIT_HELP << std::flush;
    return out ? ExitStatus::OK : ExitStatus::OUTPUT;
  }
  refuse_same_files("fit", fit_files(request));
  TableNotes notes;
  std::vector<FitPoint> points = take(
      request.file ? read_table_file(*request.file, &notes) : read_table(in, STDIN_NAME, &notes),
      "fit");
  const CoilFit coil =
      take(fit_table(std::move(points), request.tolerances, request.predictions), "fit");
  const std::string input_name = request.file.value_or(STDIN_NAME);
  for (const TableNote& note : notes.notes)
    err << escaped(input_name) << ':' << note.line << ": note: " << note.message << '\n';
  // Numbers without units that describe no coil are most likely in other units: no result.
  if (const auto warning = implausible_coil(coil.fit, coil.points, notes.units_given)) {
    if (!notes.units_given) fail("fit: " + *warning, ExitStatus::UNFITTABLE);
    err << "keplo: fit: warning: " << *warning << '\n';
  }
  return write_outputs(request, coil.report(), out);
}

}  // namespace

std::string fit_report_text(FitFormat format, const FitReport& report) {
  std::ostringstream out;
  out.exceptions(std::ios::badbit);  // no memory for the text: out of memory, never a cut report
  write_report(out, format, report);
  return std::move(out).str();  // taken, not copied: a million points' report is 140 MB
}

std::string fit_svg_text(const FitReport& report) {
  return fit_svg(report.points, report.fit, report.tolerances, svg_notes(report));
}

int run_fit_command(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  return run_guarded(err, [&] { return fit(arguments, in, out, err); });
}

}  // namespace keplo
