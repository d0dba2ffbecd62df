// The sentences every format of `keplo fit` shares: its warnings, its predictions, the SVG's notes.

#include <cmath>
#include <string>
#include <vector>

#include "numeric/float_text.h"
#include "report/fit_output.h"
#include "report/number_text.h"

namespace keplo {

namespace {

// Four significant digits: enough for the ends of an interval.
std::string four_digits(double x) { return significant_digits(x, 4); }

}  // namespace

std::vector<std::string> fit_warnings(const FitReport& report) {
  std::vector<std::string> warnings;
  std::size_t outliers = 0;
  for (const FitPointResult& r : report.fit.points) outliers += r.outlier ? 1 : 0;
  if (outliers == 1) warnings.push_back("1 point is more than 3 sigma off the line (outlier)");
  if (outliers > 1)
    warnings.push_back(std::to_string(outliers) +
                       " points are more than 3 sigma off the line (outlier)");
  if (report.fit.chi2_too_high)
    warnings.push_back(
        "the reduced chi-square is far above 1: the tolerances are too small or a point is wrong");
  if (report.fit.SRF_u_unreliable) {
    const double relative = std::sqrt(report.fit.cov_intercept) / report.fit.intercept;
    warnings.push_back("u(SRF) is unreliable (L*Co known to " +
                       float_text(100 * relative, std::chars_format::fixed, 0) +
                       " %): SRF \u00b1 2u holds the truth too seldom; 95 % interval " +
                       srf_interval_text(report.fit));
  }
  return warnings;
}

std::string prediction_text(const FitPrediction& p) {
  const std::string value = with_uncertainty(p.answer.value, p.answer.u);
  if (p.notch_at_capacitor) return "f at " + shortest_text(p.given) + " pF = " + value + " kHz";
  return "C for " + shortest_text(p.given) + " kHz = " + value + " pF";
}

std::string srf_interval_text(const FitResult& fit) {
  if (!fit.SRF_low) return "";
  if (!fit.SRF_high) return "above " + four_digits(*fit.SRF_low) + " kHz";
  return four_digits(*fit.SRF_low) + " to " + four_digits(*fit.SRF_high) + " kHz";
}

std::vector<std::string> svg_notes(const FitReport& report) {
  std::vector<std::string> notes = {"correlation of L and Co = " +
                                    fixed_decimals(report.fit.correlation_L_Co, 3)};
  if (report.fit.SRF_low) notes.push_back("SRF 95 % interval: " + srf_interval_text(report.fit));
  for (const FitPrediction& p : report.predictions) notes.push_back(prediction_text(p));
  for (const std::string& w : fit_warnings(report)) notes.push_back("warning: " + w);
  return notes;
}

}  // namespace keplo
