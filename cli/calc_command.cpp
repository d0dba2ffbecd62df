#include "cli/calc_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli/command_arguments.h"
#include "coil/coil.h"
#include "coil/number_syntax.h"
#include "coil/run_failure.h"
#include "coil/trap.h"
#include "report/calc_output.h"

namespace keplo {

namespace {

constexpr const char* CALC_HELP =
    "Usage: keplo calc [--json] [NAME=VALUE]...\n"
    "\n"
    "Calculates one two-point measurement as the form does and prints what its main screen\n"
    "shows, without the form. NAME is one of C1 f1 A1 C2 f2 A2 (pF, kHz, dB; letters in either\n"
    "case) and VALUE a number as typed into the form (1000, 2.5E3, 12 34, &H10). A name left out\n"
    "takes its value from keplo1.dat in the current directory as the form loads it (the defaults\n"
    "when there is none or it cannot be read); keplo1.dat is never written.\n"
    "\n"
    "Output: the six value lines, Rp1 Rs1 X1 Q1, Rp2 Rs2 X2 Q2, L and Co, each exactly as the\n"
    "main screen renders it (trailing blanks dropped), then the self-resonant frequency\n"
    "SRF = 1 / (2 pi sqrt(L Co)) in kHz, or 'none' when L or Co is not positive. The value lines\n"
    "show the values calculated with, as the form shows and saves them after a calculation: a\n"
    "depth is made positive, and of two equal frequencies f1, of two equal capacitors C2 is\n"
    "moved apart by the factor 1.001.\n"
    "\n"
    "Options (anywhere among the arguments):\n"
    "  --json   one JSON object: C1_pF f1_kHz A1_dB C2_pF f2_kHz A2_dB L_uH Co_pF Rp1_ohm\n"
    "           Rs1_ohm X1_ohm Q1 Rp2_ohm Rs2_ohm X2_ohm Q2 SRF_kHz (null when there is none),\n"
    "           each the stored single-precision value in the shortest decimal that reads back\n"
    "           to it\n"
    "  --help   this text\n"
    "  --       the arguments after it are all NAME=VALUE\n"
    "\n"
    "Exit status:\n"
    "  0  calculated\n"
    "  1  standard output could not be written\n"
    "  2  a bad name, number or option (one line on standard error, nothing on standard output)\n"
    "  3  the calculation failed: the form's message and where, e.g. 'Division by zero in the\n"
    "     calculation of L', on standard error\n"
    "  4  out of memory ('keplo: out of memory')\n";

constexpr const char* NAMES = "the names are C1 f1 A1 C2 f2 A2";

constexpr OptionSpec CALC_OPTIONS[] = {{"--json", false}, {"--help", false}};

struct NamedQuantity {
  std::string_view name;
  Quantity quantity;
};

constexpr NamedQuantity QUANTITIES[] = {{"C1", Quantity::C1}, {"f1", Quantity::f1},
                                        {"A1", Quantity::A1}, {"C2", Quantity::C2},
                                        {"f2", Quantity::f2}, {"A2", Quantity::A2}};

const NamedQuantity* find_quantity(std::string_view name) {
  for (const NamedQuantity& q : QUANTITIES)
    if (same_letters(q.name, name)) return &q;
  return nullptr;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The value of a NAME=VALUE argument in the typed-entry syntax, a depth as its magnitude.
float parse_value(const NamedQuantity& q, std::string_view text) {
  const std::string name(q.name);
  if (is_blank(text)) throw UsageError(name + ": no value after '='");
  const ParsedNumber parsed = parse_number(text);
  switch (parsed.rejection) {
    case NumberRejection::NONE: break;
    case NumberRejection::REDO_FROM_START:
      throw UsageError(name + ": '" + std::string(text) + "' is not a number");
    case NumberRejection::OVERFLOW:
    case NumberRejection::TYPE_MISMATCH:
      throw UsageError(name + ": " + std::string(rejection_text(parsed.rejection)));
  }
  float v = parsed.value;
  const bool magnitude_only = q.quantity == Quantity::A1 || q.quantity == Quantity::A2;
  if (magnitude_only && v < 0) v = -v;  // as the form stores a typed depth
  return v;
}

struct GivenValue {
  Quantity quantity;
  float value;
};

std::vector<GivenValue> parse_assignments(const std::vector<std::string>& operands) {
  std::vector<GivenValue> given;
  bool seen[std::size(QUANTITIES)] = {};
  for (const std::string& operand : operands) {
    const std::size_t equals = operand.find('=');
    if (equals == std::string::npos)
      throw UsageError("'" + operand + "' is not NAME=VALUE (" + NAMES + ")");
    const std::string name = operand.substr(0, equals);
    const NamedQuantity* q = find_quantity(name);
    if (!q) throw UsageError("unknown value '" + name + "' (" + NAMES + ")");
    const auto index = static_cast<std::size_t>(q - QUANTITIES);
    if (seen[index]) throw UsageError(std::string(q->name) + " is given twice");
    seen[index] = true;
    given.push_back({q->quantity, parse_value(*q, std::string_view(operand).substr(equals + 1))});
  }
  return given;
}

bool file_is_missing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The values the form starts with: the data file's, or the defaults when there is none or it
// cannot be read (then with one warning line).
MeasurementSet saved_measurements(const std::string& data_path, std::ostream& err) {
  if (file_is_missing(data_path)) return default_measurements();
  MeasurementSet m;
  try {
    load_measurements(m, data_path);
  } catch (const RunFailure& failure) {
    err << "keplo: warning: " << failure.message() << " in " << failure.where()
        << "; calculating with the default values\n";
    m = default_measurements();
  }
  return m;
}

// The resonance the model's own L and Co make, in kHz, as the fit gives it.
std::optional<float> self_resonance(const CoilResults& r) {
  if (!(r.L > 0) || !(r.Co > 0)) return std::nullopt;
  const double kHz = resonance_kHz(double{r.L} * double{r.Co}, FORM_PI);
  const float stored = static_cast<float>(kHz);
  if (!std::isfinite(stored)) return std::nullopt;
  return stored;
}

[[noreturn]] void usage_error(const std::string& message) {
  throw CommandFailure(ExitStatus::USAGE, "keplo: " + message);
}

ExitStatus calc(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                const std::string& data_path) {
  SplitArguments split;
  bool json = false;
  try {
    split = split_arguments(arguments, CALC_OPTIONS);
  } catch (const UsageError& error) {
    usage_error(std::string("calc: ") + error.what() + " (try 'keplo calc --help')");
  }
  for (const GivenOption& option : split.options) {
    if (option.name == "--help") {
      out << CALC_HELP << std::flush;
      return out ? ExitStatus::OK : ExitStatus::OUTPUT;
    }
    json = json || option.name == "--json";
  }
  std::vector<GivenValue> given;
  try {
    given = parse_assignments(split.operands);
  } catch (const UsageError& error) {
    usage_error(error.what());
  }

  CalcReport report;
  report.m = saved_measurements(data_path, err);
  for (const GivenValue& g : given) field_of(report.m, g.quantity) = g.value;
  try {
    compute_results(report.m, report.r);
  } catch (const RunFailure& failure) {
    throw CommandFailure(ExitStatus::UNFITTABLE,
                         "keplo: " + failure.message() + " in " + failure.where());
  }
  report.SRF = self_resonance(report.r);

  std::ostringstream text;
  text.exceptions(std::ios::badbit);  // no memory for the text: out of memory, never a cut one
  if (json)
    write_calc_json(text, report);
  else
    write_calc_text(text, report);
  out << text.str() << std::flush;
  if (!out)
    throw CommandFailure(ExitStatus::OUTPUT, "keplo: calc: standard output could not be written");
  return ExitStatus::OK;
}

}  // namespace

int run_calc_command(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, const std::string& data_path) {
  return run_guarded(err, [&] { return calc(arguments, out, err, data_path); });
}

}  // namespace keplo
