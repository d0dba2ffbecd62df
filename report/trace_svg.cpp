#include "report/trace_svg.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "coil/trap.h"
#include "report/fit_plot.h"
#include "report/fit_svg.h"
#include "report/number_text.h"
#include "report/plot_axes.h"
#include "report/svg_writer.h"

namespace keplo::plot {

namespace {

constexpr double BLOCK_TOP = 20;   // above each trace's title
constexpr double DB_HEIGHT = 260;  // the |S| panel
constexpr double RESIDUAL_HEIGHT = 110;
constexpr double CIRCLE_SIZE = 300;  // the square of the resonance circle
constexpr double BLOCK_HEIGHT =
    BLOCK_TOP + 70 + DB_HEIGHT + 16 + RESIDUAL_HEIGHT + 60 + CIRCLE_SIZE + 50;
constexpr std::size_t MARKED_POINTS = 1500;  // beyond these the points are joined, not marked
constexpr std::size_t DRAWN_POINTS = 3000;   // beyond these a joined line is thinned (see below)
constexpr int CURVE_STEPS = 600;
constexpr const char* IM_COLOR = "#2e8b57";  // the imaginary parts' residuals
constexpr double SIGMA_GUIDE = 3;

bool finite(double v) { return std::isfinite(v); }

// The fitted curve across the window, at CURVE_STEPS + 1 frequencies.
std::vector<double> curve_hz(double from, double to) {
  std::vector<double> hz;
  for (int i = 0; i <= CURVE_STEPS; ++i) hz.push_back(from + (to - from) * i / CURVE_STEPS);
  return hz;
}

std::string estimate_text(const Estimate& e, double by, const std::string& unit) {
  if (!finite(e.value)) return "undetermined";
  return with_uncertainty(e.value * by, finite(e.u) ? e.u * by : 0) + (unit.empty() ? "" : " ") +
         unit;
}

// The lines of results beside the circle: the same values as the text report.
std::vector<std::string> result_lines(const FittedTrace& t) {
  const FrequencyUnit unit = frequency_unit(t.frequency().value);
  std::vector<std::string> lines;
  if (t.is_trap()) {
    const TrapResult& r = t.trap();
    lines = {"f0 = " + estimate_text(r.f0, 1 / unit.hz, unit.name),
             "A = " + estimate_text(r.A, 1, "dB"),
             "Rp = " + estimate_text(r.Rp, 1, "Ω"),
             "Q0 = " + estimate_text(r.Q0, 1, ""),
             "Q_L = " + estimate_text(r.Q_L, 1, ""),
             "X = " + estimate_text(r.X, 1, "Ω"),
             "Rs = " + estimate_text(r.Rs, 1, "Ω"),
             "L = " + estimate_text(r.L, 1e6, "µH"),
             "C + Co = " + estimate_text(r.C_total, 1e12, "pF")};
    if (r.Co) lines.push_back("Co = " + estimate_text(*r.Co, 1e12, "pF"));
  } else {
    const ResonanceResult& r = t.resonance();
    lines = {"f_L = " + estimate_text(r.f_L, 1 / unit.hz, unit.name),
             "Q_L = " + estimate_text(r.Q_L, 1, "")};
    lines.push_back(r.Q0 ? "Q0 = " + estimate_text(*r.Q0, 1, "") : "Q0: none (--thru-gain)");
    if (r.coupling) lines.push_back("β = " + estimate_text(*r.coupling, 1, ""));
  }
  lines.push_back("RMS residual " + printed("%.3g", t.rms_residual()) + ", noise " +
                  printed("%.3g", t.sigma()));
  return lines;
}

void draw_title(Svg& svg, const FittedTrace& t, double top) {
  const std::string title = t.file + ": " + type_name(t.type()) + " (" + t.parameter + ", " +
                            std::to_string(t.data.hz.size()) + " points)";
  svg.text(PLOT_LEFT, top + 18, title, "font-size=\"16\" font-weight=\"bold\" class=\"title\"");
  double y = top + 38;
  for (const TraceWarning& w : t.warnings()) {
    svg.text(PLOT_LEFT, y, "warning: " + w.message,
             std::string("font-size=\"11\" class=\"warning\" fill=\"") + OUTLIER_COLOR + "\"");
    y += 14;
  }
}

using Pixels = std::vector<std::pair<double, double>>;

// A long line along the frequency axis as what a picture shows of it: each run of points in one
// pixel column as its lowest and highest point, in their order (a point that cannot be drawn
// passes as it is). The line looks the same, and the file no longer grows with the sweep.
Pixels column_extremes(const Pixels& xy) {
  if (xy.size() <= DRAWN_POINTS) return xy;
  Pixels out;
  for (std::size_t start = 0; start < xy.size();) {
    const double column = std::floor(xy[start].first);
    std::size_t end = start + 1, lo = start, hi = start;
    if (finite(column) && finite(xy[start].second))
      for (; end < xy.size() && std::floor(xy[end].first) == column && finite(xy[end].second);
           ++end) {
        if (xy[end].second < xy[lo].second) lo = end;
        if (xy[end].second > xy[hi].second) hi = end;
      }
    out.push_back(xy[std::min(lo, hi)]);
    if (lo != hi) out.push_back(xy[std::max(lo, hi)]);
    start = end;
  }
  return out;
}

// A long line in the plane (the resonance circle) as what a picture shows of it: a point within
// `tolerance` pixels of the last one kept is left out, which moves the line by less than that;
// from half a pixel up, doubled until the line has DRAWN_POINTS or fewer.
Pixels near_points_dropped(const Pixels& xy) {
  if (xy.size() <= DRAWN_POINTS) return xy;
  Pixels out;
  for (double tolerance = 0.5;; tolerance *= 2) {
    out.assign(1, xy.front());
    for (std::size_t i = 1; i + 1 < xy.size(); ++i)
      if (!(std::hypot(xy[i].first - out.back().first, xy[i].second - out.back().second) <
            tolerance))
        out.push_back(xy[i]);
    out.push_back(xy.back());
    if (out.size() <= DRAWN_POINTS || tolerance > 1e3) return out;
  }
}

// Markers for a few points; a joined line for many, which a marker each would only blot: `xy` is
// what is drawn of the trace's `measured` points.
void draw_data(Svg& svg, const Pixels& xy, std::size_t measured, const std::string& cls) {
  if (measured > MARKED_POINTS) {
    svg.polyline(xy, "class=\"" + cls + "\" " + stroke(POINT_COLOR, 1));
    return;
  }
  svg.begin_group(cls);
  for (const auto& [x, y] : xy)
    svg.raw("<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"2.2\" fill=\"" + POINT_COLOR +
            "\"/>\n");
  svg.end_group();
}

struct Frequency {
  FrequencyUnit unit;
  Range range;  // in the unit
};

Frequency frequency_axis(const FittedTrace& t) {
  const FrequencyUnit unit = frequency_unit(t.data.hz.back());
  return {unit, sane({t.data.hz.front() / unit.hz, t.data.hz.back() / unit.hz}, 0.0)};
}

void draw_db(Svg& svg, const Box& box, const FittedTrace& t, const Frequency& f,
             const std::string& name) {
  const std::vector<double> hz = curve_hz(t.data.hz.front(), t.data.hz.back());
  Range y{magnitude_dB(t.data.s.front()), magnitude_dB(t.data.s.front())};
  for (Complex s : t.data.s) y.include(magnitude_dB(s));
  for (double h : hz) y.include(magnitude_dB(t.at(h)));
  Panel p{box, f.range, sane(y, 0.05)};
  frame(svg, p, name);
  y_axis(svg, p, linear_ticks(p.y, 6), nice_step(p.y.hi - p.y.lo, 6), 1);
  x_axis(svg, p, linear_ticks(p.x, 8), nice_step(p.x.hi - p.x.lo, 8), false);
  y_title(svg, box, "|" + t.parameter + "|  (dB)");
  svg.begin_clipped(name, "db-panel");
  std::vector<std::pair<double, double>> points, curve;
  for (std::size_t i = 0; i < t.data.hz.size(); ++i)
    points.emplace_back(p.to_x(t.data.hz[i] / f.unit.hz), p.to_y(magnitude_dB(t.data.s[i])));
  for (double h : hz) curve.emplace_back(p.to_x(h / f.unit.hz), p.to_y(magnitude_dB(t.at(h))));
  const Pixels drawn = column_extremes(points);
  draw_data(svg, drawn, points.size(), "measured");
  svg.polyline(curve, "class=\"fit-curve\" " + stroke(LINE_COLOR, 2));
  svg.end_group();
  svg.text(box.right() - 8, box.bottom() - 10, "points: measured;\u2003line: the fit",
           "text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"");
  if (drawn.size() < points.size())
    svg.text(box.right() - 8, box.bottom() - 24,
             std::to_string(drawn.size()) + " of " + std::to_string(points.size()) +
                 " points drawn: the highest and lowest of each pixel column",
             "class=\"thinned\" text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"");
}

// The real and imaginary parts of each residual in units of the noise the fit estimated.
void draw_residuals(Svg& svg, const Box& box, const FittedTrace& t, const Frequency& f,
                    const std::string& name) {
  const double sigma = t.sigma() > 0 && finite(t.sigma()) ? t.sigma() : 1;
  std::vector<double> re, im;
  double largest = SIGMA_GUIDE + 1;
  for (std::size_t i = 0; i < t.data.hz.size(); ++i) {
    const Complex r = (t.data.s[i] - t.at(t.data.hz[i])) / sigma;
    re.push_back(r.real());
    im.push_back(r.imag());
    largest = std::max({largest, std::fabs(r.real()) * 1.1, std::fabs(r.imag()) * 1.1});
  }
  largest = std::min(largest, 1e6);
  Panel p{box, f.range, {-largest, largest}};
  frame(svg, p, name);
  y_axis(svg, p, linear_ticks(p.y, 4), nice_step(2 * largest, 4), 1);
  x_axis(svg, p, linear_ticks(p.x, 8), nice_step(p.x.hi - p.x.lo, 8), true);
  y_title(svg, box, "residual (σ)");
  svg.text(box.left + box.width / 2, box.bottom() + 40,
           std::string("frequency (") + f.unit.name + ")", "text-anchor=\"middle\"");
  svg.begin_clipped(name, "residual-panel");
  svg.line(box.left, p.to_y(0), box.right(), p.to_y(0), stroke(INK, 1));
  for (double guide : {-SIGMA_GUIDE, SIGMA_GUIDE})
    svg.line(box.left, p.to_y(guide), box.right(), p.to_y(guide),
             stroke(OUTLIER_COLOR, 1, "stroke-dasharray=\"6 4\""), " class=\"guide\"");
  for (const auto& [values, color, cls] :
       {std::tuple{&re, POINT_COLOR, "residual-re"}, std::tuple{&im, IM_COLOR, "residual-im"}}) {
    std::vector<std::pair<double, double>> xy;
    for (std::size_t i = 0; i < values->size(); ++i)
      xy.emplace_back(p.to_x(t.data.hz[i] / f.unit.hz), p.to_y((*values)[i]));
    svg.polyline(column_extremes(xy), std::string("class=\"") + cls + "\" " + stroke(color, 1));
  }
  svg.end_group();
  svg.text(box.left + 6, box.bottom() - 5, "blue: real part, green: imaginary part, of S − fit",
           "font-size=\"10\" fill=\"#555555\"");
}

// A square view of the complex plane holding every point and the fitted circle.
Panel circle_panel(const Box& box, const FittedTrace& t, const std::vector<Complex>& fitted) {
  Range re{t.data.s.front().real(), t.data.s.front().real()};
  Range im{t.data.s.front().imag(), t.data.s.front().imag()};
  for (const std::vector<Complex>* set : {&t.data.s, &fitted})
    for (Complex s : *set) {
      re.include(s.real());
      im.include(s.imag());
    }
  re = sane(re, 0.06);
  im = sane(im, 0.06);
  const double half = std::max(re.hi - re.lo, im.hi - im.lo) / 2;
  const double cr = (re.hi + re.lo) / 2, ci = (im.hi + im.lo) / 2;
  return {box, {cr - half, cr + half}, {ci - half, ci + half}};
}

void draw_circle(Svg& svg, const Box& box, const FittedTrace& t, const std::string& name) {
  std::vector<Complex> fitted;
  for (double h : curve_hz(t.data.hz.front(), t.data.hz.back())) fitted.push_back(t.at(h));
  const Panel p = circle_panel(box, t, fitted);
  frame(svg, p, name);
  const double step = nice_step(p.x.hi - p.x.lo, 5);
  x_axis(svg, p, linear_ticks(p.x, 5), step, true);
  y_axis(svg, p, linear_ticks(p.y, 5), nice_step(p.y.hi - p.y.lo, 5), 1);
  y_title(svg, box, "Im " + t.parameter);
  svg.text(box.left + box.width / 2, box.bottom() + 40, "Re " + t.parameter,
           "text-anchor=\"middle\"");
  svg.begin_clipped(name, "circle-panel");
  if (p.x.lo <= 0 && p.x.hi >= 0)
    svg.line(p.to_x(0), box.top, p.to_x(0), box.bottom(), stroke(INK, 1));
  if (p.y.lo <= 0 && p.y.hi >= 0)
    svg.line(box.left, p.to_y(0), box.right(), p.to_y(0), stroke(INK, 1));
  std::vector<std::pair<double, double>> points, curve;
  for (Complex s : t.data.s) points.emplace_back(p.to_x(s.real()), p.to_y(s.imag()));
  for (Complex s : fitted) curve.emplace_back(p.to_x(s.real()), p.to_y(s.imag()));
  draw_data(svg, near_points_dropped(points), points.size(), "measured-circle");
  svg.polyline(curve, "class=\"fit-circle\" " + stroke(LINE_COLOR, 2));
  svg.end_group();
}

void draw_trace(Svg& svg, const FittedTrace& t, std::size_t index, double top) {
  const std::string name = "trace" + std::to_string(index + 1);
  draw_title(svg, t, top);
  if (t.data.hz.size() < 2) return;
  const Frequency f = frequency_axis(t);
  const Box db{PLOT_LEFT, top + BLOCK_TOP + 70, PLOT_RIGHT - PLOT_LEFT, DB_HEIGHT};
  const Box residuals{PLOT_LEFT, db.bottom() + 16, db.width, RESIDUAL_HEIGHT};
  const Box circle{PLOT_LEFT, residuals.bottom() + 60, CIRCLE_SIZE, CIRCLE_SIZE};
  draw_db(svg, db, t, f, name + "-db");
  draw_residuals(svg, residuals, t, f, name + "-residuals");
  draw_circle(svg, circle, t, name + "-circle");
  double y = circle.top + 14;
  for (const std::string& line : result_lines(t)) {
    svg.text(circle.right() + 40, y, minus_signed(line), "font-size=\"14\" class=\"result\"");
    y += 22;
  }
  svg.text(circle.right() + 40, y + 10, "the resonance circle: S in the complex plane,",
           "font-size=\"11\" fill=\"#444444\"");
  svg.text(circle.right() + 40, y + 24, "measured (points) and fitted (line)",
           "font-size=\"11\" fill=\"#444444\"");
}

// keplo fit's picture as a nested document below the traces: its own coordinates and its own
// clip paths, whose names ("clip-main", ...) differ from the traces'.
// The notes at its foot are those `keplo fit --svg` writes for the same points.
std::pair<std::string, double> nested_fit(const TraceCoil& coil, double top) {
  std::string text = fit_svg(coil.points, coil.fit, coil.tolerances, svg_notes(coil.report()));
  if (text.starts_with("<?xml")) text.erase(0, text.find("?>") + 2);
  text.erase(0, text.find("<svg"));
  const std::size_t at = text.find("height=\"") + 8;
  const double height = std::stod(text.substr(at, text.find('"', at) - at));
  text.replace(0, 4, "<svg x=\"0\" y=\"" + px(top) + "\"");
  return {text, height};
}

std::string draw_traces(const TraceReport& report) {
  const double traces_height = BLOCK_HEIGHT * static_cast<double>(report.traces.size());
  std::pair<std::string, double> coil;
  if (report.coil) coil = nested_fit(*report.coil, traces_height);
  Svg svg(WIDTH, traces_height + coil.second);
  for (std::size_t i = 0; i < report.traces.size(); ++i)
    draw_trace(svg, report.traces[i], i, BLOCK_HEIGHT * static_cast<double>(i));
  svg.raw(coil.first);
  return svg.finish();
}

}  // namespace

}  // namespace keplo::plot

namespace keplo {

std::string trace_svg(const TraceReport& report) { return plot::draw_traces(report); }

}  // namespace keplo
