#pragma once
// What `keplo coil` prints of a coil measured alone from one sweep (fit/coil_sweep.h): the
// connection, the model chosen and its runner-up, the values with their standard uncertainties
// in three parts, the warnings, and the curves. One writer per format.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fit/coil_sweep.h"

namespace keplo {

struct CoilReport {
  std::string file;  // as named on the command line
  Connection connection = Connection::SERIES;
  bool connection_detected = false;    // read from the data rather than given
  double delay = 0;                    // the port extension taken out, s
  bool open = false, shorted = false;  // an open / short correction applied
  double cal_scale = 1;
  bool cal_kit = false;  // the calibration part holds a host calibration kit's tolerances
  CoilImpedance data;    // every point of the file, the fixture taken out
  CoilSweepResult result;
  std::vector<std::string> notes;  // what the reader skipped, a sentence each
};

// "no_self_resonance", "few_points", ...
const char* coil_warning_kind_name(CoilWarning::Kind kind);
// The warning as a sentence for the user, with its number.
std::string coil_warning_text(const CoilWarning& warning);

// For a person: the measurement, the values rounded to their u with its three parts, the
// curves' values at the --at frequencies, the warnings.
void write_coil_text(std::ostream& out, const CoilReport& report);
// One JSON object; every value as {"value", "u", "u_noise", "u_window", "u_cal"}.
void write_coil_json(std::ostream& out, const CoilReport& report);
// A row per result (quantity, unit, value and the u's), '#' lines for the warnings, then after
// a blank line a row per point: f, the measured and fitted Z, L_eff, Rs and Q of the model.
void write_coil_csv(std::ostream& out, const CoilReport& report);
// |Z| and phase against f on log axes, measured and the model with the residuals; L_eff and Q
// of the model against f. Never fails; what cannot be drawn is left out.
std::string coil_svg(const CoilReport& report);

}  // namespace keplo
