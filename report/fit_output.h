#pragma once
// What `keplo fit` prints, in its three formats.

#include <ostream>
#include <vector>

#include "model/fit.h"

namespace keplo {

struct FitReport {
  const std::vector<FitPoint>& points;
  const FitResult& fit;
  const Tolerances& tolerances;
};

// Tables for a person: the coil with uncertainties, each point's fit and losses, the warnings.
void write_fit_text(std::ostream& out, const FitReport& report);
// One JSON object: each quantity as {"value": v, "u": u}, the points as an array.
void write_fit_json(std::ostream& out, const FitReport& report);
// A header row, one row per point, then the coil and the tolerances as '#' comment lines.
void write_fit_csv(std::ostream& out, const FitReport& report);

}  // namespace keplo
