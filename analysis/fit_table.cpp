#include "analysis/fit_table.h"

#include "store/input_file.h"
#include "store/point_table.h"
#include "store/quantity_text.h"

namespace keplo {

Outcome<std::vector<FitPoint>> read_table(std::istream& in, const std::string& name,
                                          TableNotes* notes) {
  try {
    return read_point_table(in, notes);
  } catch (const LineError& error) {
    return Failure{Failure::Kind::BAD_LINE, name, error.line(), error.field(), {}, error.message()};
  }
}

Outcome<std::vector<FitPoint>> read_table_file(const std::string& path, TableNotes* notes) {
  const auto unreadable = [&](const std::string& reason) {
    std::string message = "cannot read '" + escaped(path) + "'";
    if (!reason.empty()) message += ": " + reason;
    return Failure{Failure::Kind::UNREADABLE, path, 0, 0, {}, message};
  };
  try {
    InputFile file(path);
    std::istream in(&file.buffer());
    Outcome<std::vector<FitPoint>> points = read_table(in, path, notes);
    // A line refused comes first, as the reader stopped there.
    if (std::holds_alternative<Failure>(points) || !in.bad()) return points;
    return unreadable("");
  } catch (const InputFileError& error) {
    return unreadable(error.what());
  }
}

Outcome<CoilFit> fit_table(std::vector<FitPoint> points, const Tolerances& tolerances,
                           std::vector<FitPrediction> predictions) {
  CoilFit coil{std::move(points), {}, tolerances, std::move(predictions)};
  try {
    coil.fit = fit_coil(coil.points, coil.tolerances);
    for (FitPrediction& p : coil.predictions)
      p.answer = p.notch_at_capacitor ? predict_notch(coil.fit, p.given, coil.tolerances.C)
                                      : predict_capacitor(coil.fit, p.given);
  } catch (const FitError& error) {
    return Failure{Failure::Kind::UNFITTABLE, {}, 0, 0, {}, error.what()};
  }
  return coil;
}

}  // namespace keplo
