#include "report/fit_svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "coil/trap.h"
#include "report/fit_plot.h"
#include "report/number_text.h"
#include "report/plot_axes.h"
#include "report/svg_writer.h"
#include "report/tolerance_text.h"

namespace keplo::plot {

namespace {

constexpr double SIGMA_GUIDE = 3;  // the residual panel's guide lines, as the outlier test
constexpr std::size_t RESIDUAL_LABELS = 16;  // more points than this, and the labels would crowd
// More points than this are thinned to what the picture can show (see thinned).
constexpr std::size_t DRAWN_POINTS = 3000;
constexpr std::size_t DRAWN_OUTLIERS = 1000;  // beyond these the outliers are thinned too

bool finite(double v) { return std::isfinite(v); }

// ---------------------------------------------------------------------------------------------
// Text.

// A value with its standard uncertainty, rounded as the text table rounds it.
std::string estimate_text(double value, double u, const std::string& unit) {
  if (!finite(value)) return "undetermined";
  return keplo::with_uncertainty(value, finite(u) ? u : 0) + " " + unit;
}

// A tolerance as its option takes it ("1%", "100ppm", "0.5dB").
std::string tolerance_shown(ToleranceOf quantity, const Tolerance& t) {
  return finite(t.amount) ? tolerance_text(quantity, t) : "?";
}

// ---------------------------------------------------------------------------------------------
// What is drawn: the points and the line in the fit's units (C in pF, y in 1e-18 s^2).

std::vector<Drawn> drawable(const std::vector<FitPoint>& points, const FitResult& fit,
                            const Tolerances& tol) {
  std::vector<Drawn> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FitPoint& p = points[i];
    if (!finite(p.C) || !finite(p.f) || p.f <= 0) continue;
    const double y = notch_y(p.f);
    if (!finite(y)) continue;
    Drawn d;
    d.C = p.C;
    d.f = p.f;
    d.y = y;
    // dy/df = -2 y / f carries the frequency's uncertainty into y.
    d.u_C = finite(tol.C.of(p.C)) ? tol.C.of(p.C) : 0;
    d.u_y = finite(2 * y * tol.f.of(p.f) / p.f) ? 2 * y * tol.f.of(p.f) / p.f : 0;
    if (i < fit.points.size()) {
      const FitPointResult& r = fit.points[i];
      d.residual_sigma = finite(r.residual_sigma) ? r.residual_sigma : 0;
      d.residual_ppm = finite(r.residual_ppm) ? r.residual_ppm : 0;
      d.outlier = r.outlier;
      if (r.Rp && finite(r.Rp->value)) d.Rp = r.Rp->value;
    }
    if (p.A && finite(*p.A)) {
      d.A = std::fabs(*p.A);
      if (!d.Rp) d.Rp = rp_from_depth(*d.A);
      if (!finite(*d.Rp)) d.Rp.reset();
    }
    out.push_back(d);
  }
  return out;
}

double line_y(const FitResult& fit, double C) { return fit.intercept + fit.slope * C; }

// The standard uncertainty of the fitted line's y at C, from the covariance of the fit.
double line_u(const FitResult& fit, double C) {
  const double variance =
      fit.cov_intercept + 2 * C * fit.cov_slope_intercept + C * C * fit.cov_slope;
  return variance > 0 && finite(variance) ? std::sqrt(variance) : 0;
}

// Where the line crosses y = 0: C = -intercept / slope, which is -Co.
std::optional<double> crossing(const FitResult& fit) {
  if (!finite(fit.slope) || !finite(fit.intercept) || fit.slope == 0) return std::nullopt;
  const double c = -fit.intercept / fit.slope;
  return finite(c) ? std::optional<double>(c) : std::nullopt;
}

// The unit of y on the axis: the power of ten of s^2 (in steps of 1e6, the square of a prefix)
// that brings the largest value to 0.1 or more.
struct YUnit {
  double scale;  // fit units (1e-18 s^2) per displayed unit
  const char* name;
};

YUnit y_unit(double largest) {
  static constexpr YUnit UNITS[] = {
      {1e18, "s²"}, {1e12, "ms²"}, {1e6, "µs²"}, {1, "ns²"}, {1e-6, "ps²"}};
  for (const YUnit& u : UNITS)
    if (largest >= 0.1 * u.scale) return u;
  return UNITS[4];
}

// ---------------------------------------------------------------------------------------------
// The panels.

struct Layout {
  Box main;
  Box residuals;
  std::optional<Box> notch;
  double height;
};

Layout layout(bool with_notch) {
  Layout l{};
  l.main = {PLOT_LEFT, 84, PLOT_RIGHT - PLOT_LEFT, 330};
  l.residuals = {PLOT_LEFT, l.main.bottom() + 16, PLOT_RIGHT - PLOT_LEFT, 130};
  l.height = l.residuals.bottom() + 56;
  if (with_notch) {
    l.notch = Box{PLOT_LEFT, l.height + 48, 540, 280};
    l.height = l.notch->bottom() + 56;
  }
  return l;
}

// 18 pixels, or smaller for a long title (tiny values in many digits) to stay on the picture; a
// bold sans-serif digit is about 0.7 of the size wide.
double title_size(const std::string& title) {
  const auto characters = std::count_if(title.begin(), title.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not a UTF-8 continuation byte
  });
  const double fitting = (WIDTH - PLOT_LEFT - 12) / (0.7 * static_cast<double>(characters));
  return std::clamp(fitting, 9.0, 18.0);
}

void draw_title(Svg& svg, const FitResult& fit, const Tolerances& tol, std::size_t count) {
  std::string title = "L = " + estimate_text(fit.L.value, fit.L.u, "µH") +
                      "\u2003 Co = " + estimate_text(fit.Co.value, fit.Co.u, "pF");
  if (fit.SRF) title += "\u2003 SRF = " + estimate_text(fit.SRF->value, fit.SRF->u, "kHz");
  svg.text(PLOT_LEFT, 30, minus_signed(title),
           "font-size=\"" + px(title_size(title)) + "\" font-weight=\"bold\"");
  std::string sub = std::to_string(count) + " measurements";
  if (fit.chi2_reduced && finite(*fit.chi2_reduced))
    sub += ", reduced χ² = " + printed("%.2g", *fit.chi2_reduced);
  sub += ";\u2003tolerances (1σ): C " + tolerance_shown(ToleranceOf::C, tol.C) + ", f " +
         tolerance_shown(ToleranceOf::f, tol.f) + ", A " +
         tolerance_shown(ToleranceOf::A, Tolerance{tol.A, false});
  svg.text(PLOT_LEFT, 50, sub, "font-size=\"12\" fill=\"#444444\"");
  if (fit.chi2_too_high)
    svg.text(PLOT_LEFT, 66, "χ² far above 1: the tolerances are too small or a point is wrong",
             std::string("font-size=\"12\" fill=\"") + OUTLIER_COLOR + "\"");
}

// Error bars and one marker per point; the marker's title says what it is.
void draw_points(Svg& svg, const Panel& p, const std::vector<Drawn>& points,
                 const std::string& cls) {
  svg.begin_group("error-bars");
  for (const Drawn& d : points) {
    const double x = p.to_x(d.C), y = p.to_y(d.y);
    const char* color = d.outlier ? OUTLIER_COLOR : POINT_COLOR;
    const double x1 = p.to_x(d.C - d.u_C), x2 = p.to_x(d.C + d.u_C);
    const double y1 = p.to_y(d.y - d.u_y), y2 = p.to_y(d.y + d.u_y);
    svg.line(x1, y, x2, y, stroke(color, 1.2));
    svg.line(x1, y - 3, x1, y + 3, stroke(color, 1.2));
    svg.line(x2, y - 3, x2, y + 3, stroke(color, 1.2));
    if (y1 - y2 > 1.5) {
      svg.line(x, y1, x, y2, stroke(color, 1.2));
      svg.line(x - 3, y1, x + 3, y1, stroke(color, 1.2));
      svg.line(x - 3, y2, x + 3, y2, stroke(color, 1.2));
    }
  }
  svg.end_group();
  for (const Drawn& d : points) {
    svg.raw("<circle class=\"" + cls + std::string(d.outlier ? " outlier" : "") + "\" cx=\"" +
            px(p.to_x(d.C)) + "\" cy=\"" + px(p.to_y(d.y)) + "\" r=\"4\" fill=\"" +
            (d.outlier ? OUTLIER_COLOR : POINT_COLOR) + "\" keplo:C=\"" + datum(d.C) +
            "\" keplo:y=\"" + datum(d.y) + "\"><title>" +
            escaped("C = " + short_number(d.C) + " pF, f = " + printed("%.6g", d.f) + " kHz") +
            "</title></circle>\n");
  }
}

// The fitted line between C = from and C = to, with its 1-sigma band.
void draw_line(Svg& svg, const Panel& p, const FitResult& fit, double from, double to,
               const std::string& cls) {
  std::vector<std::pair<double, double>> band;
  constexpr int STEPS = 40;
  for (int i = 0; i <= STEPS; ++i) {
    const double C = from + (to - from) * i / STEPS;
    band.emplace_back(p.to_x(C), p.to_y(line_y(fit, C) + line_u(fit, C)));
  }
  for (int i = STEPS; i >= 0; --i) {
    const double C = from + (to - from) * i / STEPS;
    band.emplace_back(p.to_x(C), p.to_y(line_y(fit, C) - line_u(fit, C)));
  }
  svg.polygon(band, "class=\"fit-band\" fill=\"" + std::string(BAND_COLOR) +
                        "\" fill-opacity=\"0.45\" stroke=\"none\"");
  svg.line(
      p.to_x(from), p.to_y(line_y(fit, from)), p.to_x(to), p.to_y(line_y(fit, to)),
      stroke(LINE_COLOR, 2),
      " class=\"" + cls + "\" keplo:C1=\"" + datum(from) + "\" keplo:C2=\"" + datum(to) + "\"");
}

// The axes through the origin, so that y = 0 and C = 0 are seen.
void draw_origin(Svg& svg, const Panel& p) {
  if (p.y.lo <= 0 && p.y.hi >= 0)
    svg.line(p.box.left, p.to_y(0), p.box.right(), p.to_y(0), stroke(INK, 1.2),
             " class=\"zero-axis\"");
  if (p.x.lo <= 0 && p.x.hi >= 0)
    svg.line(p.to_x(0), p.box.top, p.to_x(0), p.box.bottom(), stroke(INK, 1.2));
}

// The crossing at C = -Co, with its uncertainty on the axis.
void draw_crossing(Svg& svg, const Panel& p, const FitResult& fit, double at, bool label) {
  const double x = p.to_x(at), y = p.to_y(0);
  const double u = finite(fit.Co.u) ? fit.Co.u : 0;
  svg.line(p.to_x(at - u), y, p.to_x(at + u), y, stroke(OUTLIER_COLOR, 3));
  svg.raw("<circle class=\"crossing\" cx=\"" + px(x) + "\" cy=\"" + px(y) +
          "\" r=\"3.5\" fill=\"#ffffff\" stroke=\"" + OUTLIER_COLOR +
          "\" stroke-width=\"1.5\"/>\n");
  if (label) svg.text(x + 6, y + 16, "−Co", "fill=\"" + std::string(OUTLIER_COLOR) + "\"");
}

Range main_x_range(const std::vector<Drawn>& points, std::optional<double> cross) {
  Range x{0, 0};
  for (const Drawn& d : points) {
    x.include(d.C - d.u_C);
    x.include(d.C + d.u_C);
  }
  if (cross) x.include(*cross);
  return sane(x, 0.04);
}

// The crossing is drawn on the main panel only when it is not far beyond the points.
std::optional<double> shown_crossing(const std::vector<Drawn>& points, const FitResult& fit) {
  const std::optional<double> cross = crossing(fit);
  if (!cross) return std::nullopt;
  double extent = 0;
  for (const Drawn& d : points) extent = std::max(extent, std::fabs(d.C));
  if (std::fabs(*cross) > 4 * std::max(extent, 1e-12)) return std::nullopt;
  return cross;
}

// What is drawn of many points: every outlier (while they are few), the points that set the panels'
// ranges, and in each pixel column of the panels the highest and the lowest point and residual,
// of the outliers and the rest apart; in the order of the table. A column's markers overlap,
// so the picture is the same to the eye, and its size no longer grows with the table.
std::vector<Drawn> thinned(const std::vector<Drawn>& points, Range x, double columns) {
  if (points.size() <= DRAWN_POINTS) return points;
  const std::size_t outliers = static_cast<std::size_t>(
      std::count_if(points.begin(), points.end(), [](const Drawn& d) { return d.outlier; }));
  std::vector<bool> kept(points.size(), false);
  // The extremes: what main_x_range, draw_main, shown_crossing and draw_residuals take in.
  const auto keep_extreme = [&](auto key) {
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (key(points[i]) < key(points[lo])) lo = i;
      if (key(points[i]) > key(points[hi])) hi = i;
    }
    kept[lo] = kept[hi] = true;
  };
  keep_extreme([](const Drawn& d) { return d.C - d.u_C; });
  keep_extreme([](const Drawn& d) { return d.C + d.u_C; });
  keep_extreme([](const Drawn& d) { return d.C; });
  keep_extreme([](const Drawn& d) { return std::fabs(d.C); });
  keep_extreme([](const Drawn& d) { return d.y - d.u_y; });
  keep_extreme([](const Drawn& d) { return d.y + d.u_y; });
  keep_extreme([](const Drawn& d) { return d.residual_sigma; });
  // Per column and kind (outlier or not): the lowest and highest y, the lowest and highest
  // residual.
  const std::size_t width = static_cast<std::size_t>(columns) + 1;
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::array<std::size_t, 4>> best(2 * width, {NONE, NONE, NONE, NONE});
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Drawn& d = points[i];
    if (d.outlier && outliers <= DRAWN_OUTLIERS) {
      kept[i] = true;
      continue;
    }
    const double at = (d.C - x.lo) / (x.hi - x.lo) * columns;
    const std::size_t column =
        at > 0 ? std::min(static_cast<std::size_t>(at), width - 1) : std::size_t{0};
    std::array<std::size_t, 4>& b = best[2 * column + (d.outlier ? 1 : 0)];
    if (b[0] == NONE || d.y < points[b[0]].y) b[0] = i;
    if (b[1] == NONE || d.y > points[b[1]].y) b[1] = i;
    if (b[2] == NONE || d.residual_sigma < points[b[2]].residual_sigma) b[2] = i;
    if (b[3] == NONE || d.residual_sigma > points[b[3]].residual_sigma) b[3] = i;
  }
  for (const std::array<std::size_t, 4>& b : best)
    for (std::size_t i : b)
      if (i != NONE) kept[i] = true;
  std::vector<Drawn> out;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (kept[i]) out.push_back(points[i]);
  return out;
}

void draw_zoom(Svg& svg, const Panel& main, const FitResult& fit, double cross,
               const std::vector<Drawn>& points);

void draw_main(Svg& svg, const Box& box, const std::vector<Drawn>& points, const FitResult& fit,
               std::size_t measured) {
  const std::optional<double> cross = shown_crossing(points, fit);
  Panel p{box, main_x_range(points, cross), {0, 0}};
  // The line starts at its crossing of the C axis when that lies left of the points (Co > 0, a
  // real coil); otherwise it runs across the whole panel, through the crossing if there is one.
  double smallest = p.x.hi;
  for (const Drawn& d : points) smallest = std::min(smallest, d.C);
  const double from = cross && *cross <= smallest ? std::max(*cross, p.x.lo) : p.x.lo;
  Range y{0, 0};
  for (const Drawn& d : points) {
    y.include(d.y - d.u_y);
    y.include(d.y + d.u_y);
  }
  y.include(line_y(fit, from));
  y.include(line_y(fit, p.x.hi));
  // Room below the C axis for the -Co label and the legend.
  if (y.lo >= 0) y.lo = -0.1 * y.hi;
  p.y = sane(y, 0.05);
  const YUnit unit = y_unit(std::max(std::fabs(p.y.lo), std::fabs(p.y.hi)));
  const Range shown{p.y.lo / unit.scale, p.y.hi / unit.scale};
  const std::vector<double> y_ticks = linear_ticks(shown, 6);
  const double y_step = nice_step(shown.hi - shown.lo, 6);
  const std::vector<double> x_ticks = linear_ticks(p.x, 8);

  frame(svg, p, "main");
  y_axis(svg, p, y_ticks, y_step, unit.scale);
  x_axis(svg, p, x_ticks, nice_step(p.x.hi - p.x.lo, 8), false);
  y_title(svg, box, std::string("1/(2πf)²  (") + unit.name + ")");
  svg.begin_clipped("main", "main-panel");
  draw_origin(svg, p);
  if (finite(fit.slope) && finite(fit.intercept)) draw_line(svg, p, fit, from, p.x.hi, "fit-line");
  draw_points(svg, p, points, "point");
  if (cross) draw_crossing(svg, p, fit, *cross, true);
  svg.end_group();
  svg.text(box.right() - 8, box.bottom() - 10,
           "points: measurements with ±1σ error bars;\u2003line: the fit y = L·(C + Co), ±1σ band",
           "text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"");
  if (points.size() < measured)
    svg.text(box.right() - 8, box.bottom() - 24,
             std::to_string(points.size()) + " of " + std::to_string(measured) +
                 " points drawn: the outliers, the extremes, and the highest and lowest of each "
                 "pixel column",
             "class=\"thinned\" text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"");
  if (cross) draw_zoom(svg, p, fit, *cross, points);
}

// An inset magnifying the region around C = 0, where the line meets the axis at -Co: on the
// scale of the capacitors the crossing is a few pixels from the origin.
void draw_zoom(Svg& svg, const Panel& main, const FitResult& fit, double cross,
               const std::vector<Drawn>& points) {
  const double span = main.x.hi - main.x.lo;
  const double u = finite(fit.Co.u) ? fit.Co.u : 0;
  const double reach = std::max({std::fabs(cross), 3 * u, span * 1e-4});
  Range x{std::min(0.0, cross), std::max(0.0, cross)};
  x = {x.lo - 0.8 * reach, x.hi + 0.8 * reach};
  Panel z{{main.box.left + 60, main.box.top + 16, 250, 150}, x, {0, 0}};
  Range y{0, 0};
  y.include(line_y(fit, x.lo) - line_u(fit, x.lo));
  y.include(line_y(fit, x.hi) + line_u(fit, x.hi));
  z.y = sane(y, 0.08);
  const YUnit unit = y_unit(std::max(std::fabs(z.y.lo), std::fabs(z.y.hi)));
  const Range shown{z.y.lo / unit.scale, z.y.hi / unit.scale};

  svg.raw("<rect x=\"" + px(z.box.left - 52) + "\" y=\"" + px(z.box.top - 14) + "\" width=\"" +
          px(z.box.width + 60) + "\" height=\"" + px(z.box.height + 48) +
          "\" fill=\"#ffffff\" stroke=\"#bbbbbb\"/>\n");
  frame(svg, z, "zoom");
  y_axis(svg, z, linear_ticks(shown, 4), nice_step(shown.hi - shown.lo, 4), unit.scale);
  const std::vector<double> x_ticks = linear_ticks(z.x, 4);
  x_axis(svg, z, x_ticks, nice_step(z.x.hi - z.x.lo, 4), true);
  svg.text(z.box.left - 48, z.box.top - 3,
           std::string("near C = 0  (y in ") + unit.name + ", C in pF)",
           "font-size=\"11\" fill=\"#444444\"");
  svg.begin_clipped("zoom", "zoom-panel");
  draw_origin(svg, z);
  draw_line(svg, z, fit, x.lo, x.hi, "zoom-line");
  std::vector<Drawn> near;
  for (const Drawn& d : points)
    if (z.holds_x(d.C)) near.push_back(d);
  draw_points(svg, z, near, "zoom-point");
  draw_crossing(svg, z, fit, cross, false);
  svg.end_group();
  // A bottom corner the line does not pass: the right one for a rising line, else the left.
  const bool rising = fit.slope > 0;
  svg.text(rising ? z.box.right() - 6 : z.box.left + 6, z.box.bottom() - 6,
           "C = −Co = " + minus_signed(estimate_text(-fit.Co.value, fit.Co.u, "pF")),
           std::string("fill=\"") + OUTLIER_COLOR + "\" font-size=\"11\"" +
               (rising ? " text-anchor=\"end\"" : ""));
}

// Each point's residual in ppm of f (the panel says the unit), written upright beside it, away from
// the panel's nearer edge.
void label_residuals(Svg& svg, const Panel& p, const std::vector<Drawn>& points) {
  for (const Drawn& d : points) {
    if (d.outlier) continue;
    // Rotated, the glyphs lie left of the baseline: clear of the error bar at 12 pixels.
    const double x = p.to_x(d.C) + 12, y = p.to_y(d.residual_sigma);
    const bool upper = y < p.box.top + p.box.height / 2;
    const double ty = upper ? y + 6 : y - 6;
    svg.raw("<text x=\"" + px(x) + "\" y=\"" + px(ty) + "\" font-size=\"10\" fill=\"#555555\"" +
            (upper ? " text-anchor=\"end\"" : "") + " transform=\"rotate(-90 " + px(x) + ' ' +
            px(ty) + ")\">" +
            escaped(minus_signed(printed("%+.0f", std::round(d.residual_ppm) + 0.0))) +
            "</text>\n");
  }
}

void draw_residuals(Svg& svg, const Box& box, const std::vector<Drawn>& points, Range x) {
  double largest = SIGMA_GUIDE + 1;
  for (const Drawn& d : points) largest = std::max(largest, std::fabs(d.residual_sigma) + 1.5);
  largest = std::min(largest, 1e6);
  Panel p{box, x, {-largest, largest}};
  frame(svg, p, "residuals");
  const double step = nice_step(2 * largest, 4);
  y_axis(svg, p, linear_ticks(p.y, 4), step, 1);
  const double x_step = nice_step(x.hi - x.lo, 8);
  x_axis(svg, p, linear_ticks(x, 8), x_step, true);
  y_title(svg, box, "residual (σ)");
  if (points.size() > RESIDUAL_LABELS)
    svg.text(box.left + 6, box.top + 13, "measured − fitted f",
             "font-size=\"10\" fill=\"#555555\"");
  if (points.size() <= RESIDUAL_LABELS)
    svg.text(box.left + 6, box.top + 13, "measured − fitted f; numbers: residual in ppm of f",
             "font-size=\"10\" fill=\"#555555\"");
  svg.text(box.left + box.width / 2, box.bottom() + 40, "capacitor C (pF)",
           "text-anchor=\"middle\"");
  svg.begin_clipped("residuals", "residual-panel");
  svg.line(box.left, p.to_y(0), box.right(), p.to_y(0), stroke(INK, 1.2));
  for (double guide : {-SIGMA_GUIDE, SIGMA_GUIDE})
    svg.line(box.left, p.to_y(guide), box.right(), p.to_y(guide),
             stroke(OUTLIER_COLOR, 1, "stroke-dasharray=\"6 4\""), " class=\"guide\"");
  for (const Drawn& d : points) {
    const double cx = p.to_x(d.C), cy = p.to_y(d.residual_sigma);
    const char* color = d.outlier ? OUTLIER_COLOR : POINT_COLOR;
    svg.line(cx, p.to_y(d.residual_sigma - 1), cx, p.to_y(d.residual_sigma + 1),
             stroke(color, 1.2));
    svg.raw(
        "<circle class=\"residual" + std::string(d.outlier ? " outlier" : "") + "\" cx=\"" +
        px(cx) + "\" cy=\"" + px(cy) + "\" r=\"4\" fill=\"" + color + "\" keplo:C=\"" + datum(d.C) +
        "\" keplo:sigma=\"" + datum(d.residual_sigma) + "\"><title>" +
        escaped(short_number(d.residual_sigma) + " σ, " + short_number(d.residual_ppm) + " ppm") +
        "</title></circle>\n");
  }
  svg.end_group();
  if (points.size() <= RESIDUAL_LABELS) label_residuals(svg, p, points);
  for (const Drawn& d : points) {
    if (!d.outlier) continue;
    const double cx = p.to_x(d.C);
    const double cy = std::clamp(p.to_y(d.residual_sigma), box.top + 12, box.bottom() - 4);
    const bool right_half = cx > box.left + box.width * 0.7;
    svg.text(cx + (right_half ? -8 : 8), cy - 6,
             minus_signed("outlier: " + printed("%+.1f", d.residual_sigma) + " σ (" +
                          printed("%+.0f", d.residual_ppm) + " ppm)"),
             std::string("class=\"outlier-label\" fill=\"") + OUTLIER_COLOR +
                 "\" font-size=\"11\"" + (right_half ? " text-anchor=\"end\"" : ""));
  }
  // In the right margin, where no point can hide them.
  for (double guide : {-SIGMA_GUIDE, SIGMA_GUIDE})
    svg.text(box.right() + 3, p.to_y(guide) + 3, minus_signed(printed("%+.0f", guide)) + "σ",
             std::string("font-size=\"10\" fill=\"") + OUTLIER_COLOR + "\"");
}

}  // namespace

std::string short_number(double v) { return finite(v) ? printed("%.4g", v) : "?"; }

std::string draw_fit(const std::vector<FitPoint>& points, const FitResult& fit,
                     const Tolerances& tolerances, const std::vector<std::string>& notes) {
  const std::vector<Drawn> drawn = drawable(points, fit, tolerances);
  const bool with_notch =
      std::any_of(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.A.has_value(); });
  const Layout l = layout(with_notch);
  constexpr double NOTE_LINE = 17;
  const double notes_top = l.height + 14;  // clear of the last panel's axis title
  Svg svg(WIDTH, notes_top + NOTE_LINE * static_cast<double>(notes.size()));
  // The figures beside the plot (correlation, predictions, warnings), a line each at the foot.
  for (std::size_t i = 0; i < notes.size(); ++i)
    svg.text(PLOT_LEFT, notes_top + NOTE_LINE * static_cast<double>(i), minus_signed(notes[i]),
             notes[i].starts_with("warning")
                 ? std::string("font-size=\"12\" fill=\"") + OUTLIER_COLOR + "\""
                 : "font-size=\"12\"");
  draw_title(svg, fit, tolerances, drawn.size());
  const Range x = main_x_range(drawn, shown_crossing(drawn, fit));
  const std::vector<Drawn> shown = thinned(drawn, x, l.main.width);
  draw_main(svg, l.main, shown, fit, drawn.size());
  draw_residuals(svg, l.residuals, shown, x);
  // The notch panel picks its dozen from the whole table, as it always has.
  if (l.notch) draw_notches(svg, *l.notch, drawn, fit);
  return svg.finish();
}

}  // namespace keplo::plot

namespace keplo {

std::string fit_svg(const std::vector<FitPoint>& points, const FitResult& fit,
                    const Tolerances& tolerances, const std::vector<std::string>& notes) {
  return plot::draw_fit(points, fit, tolerances, notes);
}

}  // namespace keplo
