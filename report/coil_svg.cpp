// The picture of `keplo coil`: |Z| and its phase against frequency on log axes with the measured
// points and the model, the residuals in units of the noise, then the model's L_eff and Q.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "numeric/exact_math.h"
#include "report/coil_output.h"
#include "report/fit_plot.h"
#include "report/number_text.h"
#include "report/plot_axes.h"
#include "report/svg_writer.h"
#include "report/trace_output.h"

namespace keplo {

namespace {

using namespace plot;

constexpr double TOP = 20;
constexpr double Z_HEIGHT = 240;
constexpr double PHASE_HEIGHT = 150;
constexpr double RESIDUAL_HEIGHT = 110;
constexpr double CURVE_HEIGHT = 170;
constexpr double GAP = 44;
constexpr int CURVE_STEPS = 600;
constexpr const char* IM_COLOR = "#2e8b57";

bool finite(double v) { return std::isfinite(v); }

struct Axis {
  FrequencyUnit unit;
  Range range;  // in the unit
};

std::vector<double> log_grid(double from, double to) {
  std::vector<double> hz;
  for (int i = 0; i <= CURVE_STEPS; ++i)
    hz.push_back(from * exact_pow(to / from, double(i) / CURVE_STEPS));
  return hz;
}

void x_ticks(Svg& svg, const Panel& p, bool labels) {
  const std::vector<double> ticks = log_ticks(p.x);
  x_axis(svg, p, ticks, nice_step(p.x.hi - p.x.lo, 8), labels);
}

void marks(Svg& svg, const std::vector<std::pair<double, double>>& xy, const char* color,
           const std::string& cls) {
  if (xy.size() > 1500) {
    svg.polyline(xy, "class=\"" + cls + "\" " + stroke(color, 1));
    return;
  }
  svg.begin_group(cls);
  for (const auto& [x, y] : xy)
    svg.raw("<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"1.8\" fill=\"" + color +
            "\"/>\n");
  svg.end_group();
}

using Value = double (*)(Complex, double);

double log_magnitude(Complex z, double) { return exact_log10(abs(z)); }
double phase_degrees(Complex z, double) { return arg(z) * 180 / std::numbers::pi; }
double l_eff(Complex z, double hz) { return z.imag() / (2 * std::numbers::pi * hz); }
double q_of(Complex z, double) { return z.imag() / z.real(); }

// One panel of a value of Z against f: the data's points (when `points`) and the model's line.
void panel(Svg& svg, const CoilReport& report, const Axis& f, double top, double height,
           Value value, double scale, const std::string& title, const std::string& name,
           bool points, bool labels, bool below_srf) {
  const CoilSweepResult& r = report.result;
  const std::vector<double> hz = log_grid(r.from, r.to);
  const double limit = below_srf && r.srf ? r.srf->value * 0.97 : r.to;
  Range y{NAN, NAN};
  bool first = true;
  auto include = [&](double v) {
    if (!finite(v)) return;
    if (first) {
      y = {v, v};
      first = false;
    }
    y.include(v);
  };
  for (double h : hz)
    if (h <= limit) include(value(r.z_at(h), h) / scale);
  if (points)
    for (std::size_t i = 0; i < report.data.hz.size(); ++i) {
      const double h = report.data.hz[i];
      if (h >= r.from && h <= limit) include(value(report.data.z[i], h) / scale);
    }
  if (first) y = {0, 1};
  const Box box{PLOT_LEFT, top, PLOT_RIGHT - PLOT_LEFT, height};
  const Panel p{box, f.range, sane(y, 0.05), true};
  frame(svg, p, name);
  y_axis(svg, p, linear_ticks(p.y, 5), nice_step(p.y.hi - p.y.lo, 5), 1);
  x_ticks(svg, p, labels);
  y_title(svg, box, title);
  svg.begin_clipped(name, name + "-panel");
  if (points) {
    std::vector<std::pair<double, double>> xy;
    for (std::size_t i = 0; i < report.data.hz.size(); ++i) {
      const double h = report.data.hz[i];
      const double v = value(report.data.z[i], h) / scale;
      if (h >= r.from && h <= limit && finite(v)) xy.emplace_back(p.to_x(h / f.unit.hz), p.to_y(v));
    }
    marks(svg, xy, POINT_COLOR, "measured");
  }
  std::vector<std::pair<double, double>> curve;
  for (double h : hz) {
    const double v = value(r.z_at(h), h) / scale;
    if (h <= limit && finite(v)) curve.emplace_back(p.to_x(h / f.unit.hz), p.to_y(v));
  }
  svg.polyline(curve, "class=\"model\" " + stroke(LINE_COLOR, 2));
  svg.end_group();
}

// (Z - Zfit) over the noise carried into Z at each point: real and imaginary parts.
void residuals(Svg& svg, const CoilReport& report, const Axis& f, double top) {
  const CoilSweepResult& r = report.result;
  const double sigma = r.sigma > 0 && finite(r.sigma) ? r.sigma / std::numbers::sqrt2 : 1;
  std::vector<std::pair<double, double>> re, im;
  double largest = 4;
  std::vector<double> hz, a, b;
  for (std::size_t i = 0; i < report.data.hz.size(); ++i) {
    const double h = report.data.hz[i];
    if (h < r.from || h > r.to || !(report.data.gain[i] > 0)) continue;
    const Complex e = (report.data.z[i] - r.z_at(h)) / (report.data.gain[i] * sigma);
    if (!finite(e.real()) || !finite(e.imag())) continue;
    hz.push_back(h);
    a.push_back(e.real());
    b.push_back(e.imag());
    largest = std::max({largest, std::fabs(e.real()) * 1.1, std::fabs(e.imag()) * 1.1});
  }
  largest = std::min(largest, 1e6);
  const Box box{PLOT_LEFT, top, PLOT_RIGHT - PLOT_LEFT, RESIDUAL_HEIGHT};
  const Panel p{box, f.range, {-largest, largest}, true};
  frame(svg, p, "residuals");
  y_axis(svg, p, linear_ticks(p.y, 4), nice_step(2 * largest, 4), 1);
  x_ticks(svg, p, true);
  y_title(svg, box, "residual (σ)");
  svg.begin_clipped("residuals", "residual-panel");
  for (std::size_t i = 0; i < hz.size(); ++i) {
    re.emplace_back(p.to_x(hz[i] / f.unit.hz), p.to_y(a[i]));
    im.emplace_back(p.to_x(hz[i] / f.unit.hz), p.to_y(b[i]));
  }
  marks(svg, re, POINT_COLOR, "residual-re");
  marks(svg, im, IM_COLOR, "residual-im");
  svg.end_group();
  svg.text(box.right() - 8, box.top + 14, "blue: Re, green: Im, of (Z − Zfit) / its noise",
           "text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"");
}

}  // namespace

std::string coil_svg(const CoilReport& report) {
  const CoilSweepResult& r = report.result;
  const FrequencyUnit unit = frequency_unit(r.to);
  const Axis f{unit, sane({r.from / unit.hz, r.to / unit.hz}, 0.0)};
  const double height =
      TOP + 60 + Z_HEIGHT + PHASE_HEIGHT + RESIDUAL_HEIGHT + 2 * CURVE_HEIGHT + 5 * GAP + 40;
  Svg svg(WIDTH, height);
  const std::string title = report.file + ": " + connection_name(report.connection) + ", model " +
                            model_name(r.model) + " (" + std::to_string(r.points) + " points)";
  svg.text(PLOT_LEFT, TOP + 18, title, "font-size=\"16\" font-weight=\"bold\" class=\"title\"");
  std::string line = "L = " + with_uncertainty(r.L.value * 1e6, r.L.u() * 1e6) +
                     " µH,  Co = " + with_uncertainty(r.Co.value * 1e12, r.Co.u() * 1e12) + " pF";
  if (r.srf) {
    const FrequencyUnit s = frequency_unit(r.srf->value);
    line += ",  SRF = " + with_uncertainty(r.srf->value / s.hz, r.srf->u() / s.hz) + " " + s.name;
  }
  svg.text(PLOT_LEFT, TOP + 38, line, "font-size=\"12\" class=\"results\"");
  double y = TOP + 60;
  panel(svg, report, f, y, Z_HEIGHT, log_magnitude, 1, "log10 |Z| (Ω)", "magnitude", true, false,
        false);
  y += Z_HEIGHT + 16;
  panel(svg, report, f, y, PHASE_HEIGHT, phase_degrees, 1, "phase of Z (°)", "phase", true, false,
        false);
  y += PHASE_HEIGHT + 16;
  residuals(svg, report, f, y);
  y += RESIDUAL_HEIGHT + GAP + 20;
  panel(svg, report, f, y, CURVE_HEIGHT, l_eff, 1e-6, "L_eff (µH)", "l-eff", true, false, true);
  y += CURVE_HEIGHT + 16;
  panel(svg, report, f, y, CURVE_HEIGHT, q_of, 1, "Q of the model", "q", false, true, true);
  y += CURVE_HEIGHT + 40;
  svg.text(
      PLOT_LEFT, y,
      "frequency (" + std::string(unit.name) + "), log scale; points: measured, line: the model",
      "font-size=\"11\" fill=\"#444444\"");
  return svg.finish();
}

}  // namespace keplo
