#pragma once
// keplo fit as a library: a table of measurements read, the coil fitted, the questions asked of
// it answered. Nothing printed; a failure comes back as a Failure (analysis/failure.h).

#include <istream>
#include <string>
#include <vector>

#include "analysis/failure.h"
#include "fit/fit.h"
#include "report/fit_output.h"
#include "store/point_table.h"

namespace keplo {

// The measurements of `in`, named `name` in a failure ("<stdin>"): BAD_LINE at the first line
// that is no measurement. `notes`, when given, gets what the reader noticed and accepted.
Outcome<std::vector<FitPoint>> read_table(std::istream& in, const std::string& name,
                                          TableNotes* notes = nullptr);

// The measurements of the file at `path`; UNREADABLE when it cannot be read.
Outcome<std::vector<FitPoint>> read_table_file(const std::string& path,
                                               TableNotes* notes = nullptr);

// The coil from `points` with `tolerances`, and each prediction's answer; UNFITTABLE when the
// points cannot be fitted or a prediction has no answer.
Outcome<CoilFit> fit_table(std::vector<FitPoint> points, const Tolerances& tolerances,
                           std::vector<FitPrediction> predictions);

}  // namespace keplo
