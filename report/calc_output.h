#pragma once
// What `keplo calc` prints, in its two formats.

#include <optional>
#include <ostream>

#include "coil/measurements.h"

namespace keplo {

struct CalcReport {
  MeasurementSet m;  // after the calculation's equal-value guards
  CoilResults r;
  std::optional<float> SRF;  // kHz, when L > 0 and Co > 0 and it is within single precision
};

// The sixteen lines of the main screen (trailing blanks dropped), then the SRF line.
void write_calc_text(std::ostream& out, const CalcReport& report);
// One JSON object with the inputs and results under their names with units.
void write_calc_json(std::ostream& out, const CalcReport& report);

}  // namespace keplo
