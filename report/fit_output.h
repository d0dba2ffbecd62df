#pragma once
// What `keplo fit` prints, in its three formats.

#include <ostream>
#include <string>
#include <vector>

#include "fit/fit.h"

namespace keplo {

// A question asked of the fit: the notch with a capacitor (--at), or the capacitor for a notch
// (--for).
struct FitPrediction {
  bool notch_at_capacitor = true;  // given a C in pF, the answer a notch in kHz; else the reverse
  double given = 0;
  Estimate answer;
};

struct FitReport {
  const std::vector<FitPoint>& points;
  const FitResult& fit;
  const Tolerances& tolerances;
  const std::vector<FitPrediction>& predictions;
};

// A coil fitted from its measurements, with the questions asked of it answered: what keplo fit
// makes of a table and keplo trace of several traps.
struct CoilFit {
  std::vector<FitPoint> points;
  FitResult fit;
  Tolerances tolerances;
  std::vector<FitPrediction> predictions;
  FitReport report() const { return {points, fit, tolerances, predictions}; }
};

// What looks wrong, a sentence each, the same in every format: outliers, a chi-square far above
// its degrees of freedom, an SRF whose u cannot be trusted.
std::vector<std::string> fit_warnings(const FitReport& report);

// "f at 330 pF = 849.5 ± 4.3 kHz", "C for 455 kHz = 1214 ± 13 pF"
std::string prediction_text(const FitPrediction& p);

// "4570 to 5520 kHz" or "above 4570 kHz": the SRF's interval of about 95 %; empty when none.
std::string srf_interval_text(const FitResult& fit);

// The notes an SVG of the fit carries at its foot: what the text report says beside the coil
// (the correlation of L and Co, the SRF's interval, the predictions, the warnings).
std::vector<std::string> svg_notes(const FitReport& report);

// Tables for a person: the coil with uncertainties, each point's fit and losses, the warnings.
void write_fit_text(std::ostream& out, const FitReport& report);
// One JSON object: each quantity as {"value": v, "u": u}, the points as an array.
void write_fit_json(std::ostream& out, const FitReport& report);
// A header row, one row per point, then the coil and the tolerances as '#' comment lines.
void write_fit_csv(std::ostream& out, const FitReport& report);

}  // namespace keplo
