#pragma once
// What the panels of the fit's plot share (report/fit_svg.cpp draws the coil's panels,
// report/notch_panel.cpp the predicted notches): the picture's geometry, its colours, and each
// measurement as drawn.

#include <optional>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "report/plot_axes.h"
#include "report/svg_writer.h"

namespace keplo::plot {

inline constexpr double WIDTH = 860;
inline constexpr double PLOT_LEFT = 96;
inline constexpr double PLOT_RIGHT = WIDTH - 28;

inline constexpr const char* POINT_COLOR = "#1f4e9a";
inline constexpr const char* OUTLIER_COLOR = "#c62828";
inline constexpr const char* LINE_COLOR = "#e07b00";
inline constexpr const char* BAND_COLOR = "#f6c27a";
// One colour per measurement in the notch panel, told apart also in grey print.
inline constexpr const char* CURVE_COLORS[] = {"#1f4e9a", "#c0392b", "#2e8b57", "#8e44ad",
                                               "#d35400", "#16a085", "#7f6000", "#555555"};

// What is drawn of one measurement, in the fit's units (C in pF, y in 1e-18 s^2).
struct Drawn {
  double C = 0;  // pF
  double f = 0;  // kHz
  double y = 0;  // 1e-18 s^2
  double u_C = 0;
  double u_y = 0;
  double residual_sigma = 0;
  double residual_ppm = 0;
  bool outlier = false;
  std::optional<double> A;   // dB, positive
  std::optional<double> Rp;  // ohm
};

// Four significant digits, "?" for what is not finite.
std::string short_number(double v);

// The picture of the fit (fit_svg of report/fit_svg.h).
std::string draw_fit(const std::vector<FitPoint>& points, const FitResult& fit,
                     const Tolerances& tolerances, const std::vector<std::string>& notes = {});

// The notch each measurement with a depth predicts, with the legend beside the panel; nothing when
// no point has a depth (the caller leaves the panel out then).
void draw_notches(Svg& svg, const Box& box, const std::vector<Drawn>& points, const FitResult& fit);

}  // namespace keplo::plot
