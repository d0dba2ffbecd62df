#include "app/fit_svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/number_text.h"
#include "app/tolerance_option.h"
#include "model/float_text.h"

namespace keplo {

namespace {

constexpr double WIDTH = 860;
constexpr double PLOT_LEFT = 96;
constexpr double PLOT_RIGHT = WIDTH - 28;
constexpr double LINE_OHM = 50;           // source and load of the measuring line
constexpr double SIGMA_GUIDE = 3;         // the residual panel's guide lines, as the outlier test
constexpr double COORDINATE_LIMIT = 1e5;  // pixels; anything beyond is off the picture anyway
constexpr int NOTCH_SAMPLES = 240;
constexpr std::size_t RESIDUAL_LABELS = 16;  // more points than this, and the labels would crowd
constexpr std::size_t NOTCH_CURVES = 12;     // the most the notch panel and its legend hold

constexpr const char* INK = "#222222";
constexpr const char* GRID = "#e3e3e3";
constexpr const char* POINT_COLOUR = "#1f4e9a";
constexpr const char* OUTLIER_COLOUR = "#c62828";
constexpr const char* LINE_COLOUR = "#e07b00";
constexpr const char* BAND_COLOUR = "#f6c27a";
// One colour per measurement in the notch panel, told apart also in grey print.
constexpr const char* CURVE_COLOURS[] = {"#1f4e9a", "#c0392b", "#2e8b57", "#8e44ad",
                                         "#d35400", "#16a085", "#7f6000", "#555555"};

bool finite(double v) { return std::isfinite(v); }

// ---------------------------------------------------------------------------------------------
// Text: numbers that are always finite, labels that are always escaped.

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 admits no other control character, not even escaped.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

// Every hyphen before a digit as the minus sign it stands for.
std::string minus_signed(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool minus =
        text[i] == '-' && i + 1 < text.size() &&
        (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.');
    out += minus ? std::string("−") : std::string(1, text[i]);
  }
  return out;
}

std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A pixel coordinate: two decimals, never NaN, never far off the picture.
std::string px(double v) {
  if (!finite(v)) v = 0;
  v = std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT);
  std::string s = printed("%.2f", v);
  return s == "-0.00" ? "0.00" : s;
}

// A data value in an attribute: round-trips, "0" for what is not finite.
std::string datum(double v) { return finite(v) ? printed("%.17g", v) : "0"; }

// A tick label for `value` on an axis stepping by `step`.
std::string tick_label(double value, double step) {
  if (std::fabs(value) < step * 1e-9) value = 0;
  const double magnitude = std::max(std::fabs(value), std::fabs(step));
  if (magnitude >= 1e6 || magnitude < 1e-4) return printed("%.3g", value);
  const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
  return fixed_decimals(value, decimals);
}

// A value with its standard uncertainty, rounded as the text table rounds it.
std::string estimate_text(double value, double u, const std::string& unit) {
  if (!finite(value)) return "undetermined";
  return keplo::with_uncertainty(value, finite(u) ? u : 0) + " " + unit;
}

std::string short_number(double v) { return finite(v) ? printed("%.4g", v) : "?"; }

// A measured value as it was written, unless that is too long for a legend.
std::string as_measured(double v) {
  const std::string exact = shortest_text(v);
  return exact.size() <= 9 ? exact : short_number(v);
}

// A tolerance as its option takes it ("1%", "100ppm", "0.5dB").
std::string tolerance_shown(ToleranceOf quantity, const Tolerance& t) {
  return finite(t.amount) ? tolerance_text(quantity, t) : "?";
}

// ---------------------------------------------------------------------------------------------
// Axes: ranges, 1-2-5 ticks, the data-to-pixel mapping of a panel.

struct Range {
  double lo = 0;
  double hi = 1;
  void include(double v) {
    if (!finite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Opens an empty or degenerate range and keeps it within what doubles subtract finitely.
Range sane(Range r, double pad) {
  constexpr double LIMIT = 1e150;
  r.lo = std::clamp(finite(r.lo) ? r.lo : 0.0, -LIMIT, LIMIT);
  r.hi = std::clamp(finite(r.hi) ? r.hi : 1.0, -LIMIT, LIMIT);
  if (r.hi < r.lo) std::swap(r.lo, r.hi);
  double span = r.hi - r.lo;
  if (span <= std::max(std::fabs(r.lo), std::fabs(r.hi)) * 1e-9) {
    const double half = r.lo == 0 && r.hi == 0 ? 1 : std::max(std::fabs(r.hi), 1e-300) * 0.1;
    r.lo -= half;
    r.hi += half;
    span = r.hi - r.lo;
  }
  return {r.lo - span * pad, r.hi + span * pad};
}

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals over `span`.
double nice_step(double span, int count) {
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power * 1.0000001) return m * power;
  return 10 * power;
}

std::vector<double> linear_ticks(Range r, int count) {
  const double step = nice_step(r.hi - r.lo, count);
  std::vector<double> ticks;
  if (!finite(step) || step <= 0) return ticks;
  for (double k = std::ceil(r.lo / step - 1e-9); ticks.size() < 60; ++k) {
    const double v = k * step;
    if (v > r.hi + step * 1e-9) break;
    ticks.push_back(v);
  }
  return ticks;
}

// 1, 2, 5 per decade across a positive range; the linear ticks when that gives too few.
std::vector<double> log_ticks(Range r) {
  std::vector<double> ticks;
  for (double decade = std::pow(10.0, std::floor(std::log10(r.lo)));
       decade <= r.hi && ticks.size() < 60; decade *= 10)
    for (double m : {1.0, 2.0, 5.0})
      if (m * decade >= r.lo && m * decade <= r.hi) ticks.push_back(m * decade);
  if (ticks.size() >= 3) return ticks;
  return linear_ticks(r, 5);
}

struct Box {
  double left, top, width, height;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

struct Panel {
  Box box;
  Range x;
  Range y;
  bool log_x = false;

  double fx(double v) const { return log_x ? std::log10(v) : v; }
  double to_x(double v) const {
    return box.left + (fx(v) - fx(x.lo)) / (fx(x.hi) - fx(x.lo)) * box.width;
  }
  double to_y(double v) const { return box.bottom() - (v - y.lo) / (y.hi - y.lo) * box.height; }
  bool holds_x(double v) const { return finite(v) && v >= x.lo && v <= x.hi; }
};

// ---------------------------------------------------------------------------------------------
// The document.

class Svg {
 public:
  explicit Svg(double height) {
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:keplo=\"urn:keplo:fit\" "
            "version=\"1.1\" width=\""
         << px(WIDTH) << "\" height=\"" << px(height) << "\" viewBox=\"0 0 " << px(WIDTH) << ' '
         << px(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
         << "<rect x=\"0\" y=\"0\" width=\"" << px(WIDTH) << "\" height=\"" << px(height)
         << "\" fill=\"#ffffff\"/>\n";
  }

  std::string finish() {
    out_ << "</svg>\n";
    return out_.str();
  }

  void raw(const std::string& text) { out_ << text; }

  void line(double x1, double y1, double x2, double y2, const std::string& style,
            const std::string& extra = "") {
    out_ << "<line x1=\"" << px(x1) << "\" y1=\"" << px(y1) << "\" x2=\"" << px(x2) << "\" y2=\""
         << px(y2) << "\" " << style << extra << "/>\n";
  }

  void text(double x, double y, const std::string& content, const std::string& style = "") {
    out_ << "<text x=\"" << px(x) << "\" y=\"" << px(y) << "\"" << (style.empty() ? "" : " ")
         << style << '>' << escaped(content) << "</text>\n";
  }

  void polyline(const std::vector<std::pair<double, double>>& xy, const std::string& style) {
    if (xy.size() < 2) return;
    out_ << "<polyline points=\"";
    for (const auto& [x, y] : xy) out_ << px(x) << ',' << px(y) << ' ';
    out_ << "\" fill=\"none\" " << style << "/>\n";
  }

  void polygon(const std::vector<std::pair<double, double>>& xy, const std::string& style) {
    if (xy.size() < 3) return;
    out_ << "<polygon points=\"";
    for (const auto& [x, y] : xy) out_ << px(x) << ',' << px(y) << ' ';
    out_ << "\" " << style << "/>\n";
  }

  // The frame of a panel, with its data ranges (in the fit's own units) for a reader of the file.
  void frame(const Panel& p, const std::string& name) {
    out_ << "<clipPath id=\"clip-" << name << "\"><rect x=\"" << px(p.box.left) << "\" y=\""
         << px(p.box.top) << "\" width=\"" << px(p.box.width) << "\" height=\"" << px(p.box.height)
         << "\"/></clipPath>\n"
         << "<rect class=\"frame\" id=\"frame-" << name << "\" x=\"" << px(p.box.left) << "\" y=\""
         << px(p.box.top) << "\" width=\"" << px(p.box.width) << "\" height=\"" << px(p.box.height)
         << "\" fill=\"none\" stroke=\"" << INK << "\" keplo:x-min=\"" << datum(p.x.lo)
         << "\" keplo:x-max=\"" << datum(p.x.hi) << "\" keplo:y-min=\"" << datum(p.y.lo)
         << "\" keplo:y-max=\"" << datum(p.y.hi) << "\" keplo:x-scale=\""
         << (p.log_x ? "log" : "linear") << "\"/>\n";
  }

  void begin_clipped(const std::string& name, const std::string& cls) {
    out_ << "<g class=\"" << cls << "\" clip-path=\"url(#clip-" << name << ")\">\n";
  }
  void begin_group(const std::string& cls) { out_ << "<g class=\"" << cls << "\">\n"; }
  void end_group() { out_ << "</g>\n"; }

 private:
  std::ostringstream out_;
};

std::string stroke(const char* colour, double width, const std::string& more = "") {
  return "stroke=\"" + std::string(colour) + "\" stroke-width=\"" + px(width) + "\"" +
         (more.empty() ? "" : " " + more);
}

// Grid lines, ticks and (when `labels`) tick numbers; a log axis labels each tick in full.
void x_axis(Svg& svg, const Panel& p, const std::vector<double>& ticks, double step, bool labels) {
  for (double t : ticks) {
    const double x = p.to_x(t);
    svg.line(x, p.box.top, x, p.box.bottom(), stroke(GRID, 1));
    svg.line(x, p.box.bottom(), x, p.box.bottom() + 5, stroke(INK, 1));
    if (labels)
      svg.text(x, p.box.bottom() + 18, minus_signed(tick_label(t, p.log_x ? t : step)),
               "text-anchor=\"middle\"");
  }
}

// The same for y; `scale` is the data value of one unit printed (ticks are in printed units).
void y_axis(Svg& svg, const Panel& p, const std::vector<double>& ticks, double step, double scale) {
  for (double t : ticks) {
    const double y = p.to_y(t * scale);
    svg.line(p.box.left, y, p.box.right(), y, stroke(GRID, 1));
    svg.line(p.box.left - 5, y, p.box.left, y, stroke(INK, 1));
    svg.text(p.box.left - 8, y + 4, minus_signed(tick_label(t, step)), "text-anchor=\"end\"");
  }
}

void y_title(Svg& svg, const Box& box, const std::string& title) {
  const double x = box.left - 62;
  const double y = box.top + box.height / 2;
  svg.raw("<text x=\"" + px(x) + "\" y=\"" + px(y) +
          "\" text-anchor=\"middle\" transform=\"rotate(-90 " + px(x) + ' ' + px(y) + ")\">" +
          escaped(title) + "</text>\n");
}

// ---------------------------------------------------------------------------------------------
// What is drawn: the points and the line in the fit's units (C in pF, y in 1e-18 s^2).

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
      // The notch depth A = 20 log10(1 + Rp / 100 ohm), solved for Rp.
      if (!d.Rp) d.Rp = 2 * LINE_OHM * (std::pow(10.0, *d.A / 20) - 1);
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
             std::string("font-size=\"12\" fill=\"") + OUTLIER_COLOUR + "\"");
}

// Error bars and one marker per point; the marker's title says what it is.
void draw_points(Svg& svg, const Panel& p, const std::vector<Drawn>& points,
                 const std::string& cls) {
  svg.begin_group("error-bars");
  for (const Drawn& d : points) {
    const double x = p.to_x(d.C), y = p.to_y(d.y);
    const char* colour = d.outlier ? OUTLIER_COLOUR : POINT_COLOUR;
    const double x1 = p.to_x(d.C - d.u_C), x2 = p.to_x(d.C + d.u_C);
    const double y1 = p.to_y(d.y - d.u_y), y2 = p.to_y(d.y + d.u_y);
    svg.line(x1, y, x2, y, stroke(colour, 1.2));
    svg.line(x1, y - 3, x1, y + 3, stroke(colour, 1.2));
    svg.line(x2, y - 3, x2, y + 3, stroke(colour, 1.2));
    if (y1 - y2 > 1.5) {
      svg.line(x, y1, x, y2, stroke(colour, 1.2));
      svg.line(x - 3, y1, x + 3, y1, stroke(colour, 1.2));
      svg.line(x - 3, y2, x + 3, y2, stroke(colour, 1.2));
    }
  }
  svg.end_group();
  for (const Drawn& d : points) {
    svg.raw("<circle class=\"" + cls + std::string(d.outlier ? " outlier" : "") + "\" cx=\"" +
            px(p.to_x(d.C)) + "\" cy=\"" + px(p.to_y(d.y)) + "\" r=\"4\" fill=\"" +
            (d.outlier ? OUTLIER_COLOUR : POINT_COLOUR) + "\" keplo:C=\"" + datum(d.C) +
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
  svg.polygon(band, "class=\"fit-band\" fill=\"" + std::string(BAND_COLOUR) +
                        "\" fill-opacity=\"0.45\" stroke=\"none\"");
  svg.line(
      p.to_x(from), p.to_y(line_y(fit, from)), p.to_x(to), p.to_y(line_y(fit, to)),
      stroke(LINE_COLOUR, 2),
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
  svg.line(p.to_x(at - u), y, p.to_x(at + u), y, stroke(OUTLIER_COLOUR, 3));
  svg.raw("<circle class=\"crossing\" cx=\"" + px(x) + "\" cy=\"" + px(y) +
          "\" r=\"3.5\" fill=\"#ffffff\" stroke=\"" + OUTLIER_COLOUR +
          "\" stroke-width=\"1.5\"/>\n");
  if (label) svg.text(x + 6, y + 16, "−Co", "fill=\"" + std::string(OUTLIER_COLOUR) + "\"");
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

void draw_zoom(Svg& svg, const Panel& main, const FitResult& fit, double cross,
               const std::vector<Drawn>& points);

void draw_main(Svg& svg, const Box& box, const std::vector<Drawn>& points, const FitResult& fit) {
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

  svg.frame(p, "main");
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
  svg.frame(z, "zoom");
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
           std::string("fill=\"") + OUTLIER_COLOUR + "\" font-size=\"11\"" +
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
  svg.frame(p, "residuals");
  const double step = nice_step(2 * largest, 4);
  y_axis(svg, p, linear_ticks(p.y, 4), step, 1);
  const double x_step = nice_step(x.hi - x.lo, 8);
  x_axis(svg, p, linear_ticks(x, 8), x_step, true);
  y_title(svg, box, "residual (σ)");
  if (points.size() <= RESIDUAL_LABELS)
    svg.text(box.left + 6, box.top + 13, "numbers: residual in ppm of f",
             "font-size=\"10\" fill=\"#555555\"");
  svg.text(box.left + box.width / 2, box.bottom() + 40, "capacitor C (pF)",
           "text-anchor=\"middle\"");
  svg.begin_clipped("residuals", "residual-panel");
  svg.line(box.left, p.to_y(0), box.right(), p.to_y(0), stroke(INK, 1.2));
  for (double guide : {-SIGMA_GUIDE, SIGMA_GUIDE})
    svg.line(box.left, p.to_y(guide), box.right(), p.to_y(guide),
             stroke(OUTLIER_COLOUR, 1, "stroke-dasharray=\"6 4\""), " class=\"guide\"");
  for (const Drawn& d : points) {
    const double cx = p.to_x(d.C), cy = p.to_y(d.residual_sigma);
    const char* colour = d.outlier ? OUTLIER_COLOUR : POINT_COLOUR;
    svg.line(cx, p.to_y(d.residual_sigma - 1), cx, p.to_y(d.residual_sigma + 1),
             stroke(colour, 1.2));
    svg.raw(
        "<circle class=\"residual" + std::string(d.outlier ? " outlier" : "") + "\" cx=\"" +
        px(cx) + "\" cy=\"" + px(cy) + "\" r=\"4\" fill=\"" + colour + "\" keplo:C=\"" +
        datum(d.C) + "\" keplo:sigma=\"" + datum(d.residual_sigma) + "\"><title>" +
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
             std::string("class=\"outlier-label\" fill=\"") + OUTLIER_COLOUR +
                 "\" font-size=\"11\"" + (right_half ? " text-anchor=\"end\"" : ""));
  }
  // In the right margin, where no point can hide them.
  for (double guide : {-SIGMA_GUIDE, SIGMA_GUIDE})
    svg.text(box.right() + 3, p.to_y(guide) + 3, minus_signed(printed("%+.0f", guide)) + "σ",
             std::string("font-size=\"10\" fill=\"") + OUTLIER_COLOUR + "\"");
}

// The transmission in dB of the trap (Rp, L and C + Co in parallel) in series between a 50-ohm
// source and a 50-ohm load: S21 = 2 * 50 / (2 * 50 + Z).
double transmission_dB(double f_kHz, double Rp, double L_uH, double C_pF) {
  const double w = 2 * std::numbers::pi * f_kHz * 1e3;
  const std::complex<double> admittance(1 / Rp, w * C_pF * 1e-12 - 1 / (w * L_uH * 1e-6));
  const std::complex<double> s21 = 2 * LINE_OHM / (2 * LINE_OHM + 1.0 / admittance);
  return 20 * std::log10(std::abs(s21));
}

// The curves take the colours in turn, dashed on the second round.
const char* curve_colour(std::size_t i) { return CURVE_COLOURS[i % std::size(CURVE_COLOURS)]; }
std::string curve_dashes(std::size_t i) {
  return i / std::size(CURVE_COLOURS) % 2 ? "stroke-dasharray=\"7 3\"" : "";
}

struct Notch {
  const Drawn* point;
  double f0 = 0;       // kHz, where the fitted trap resonates
  double X0 = 0;       // ohm, sqrt(L / (C + Co)), the reactance of L and C at f0
  bool curve = false;  // the fit predicts one (a coil with L > 0 and C + Co > 0)
};

Notch predicted_notch(const Drawn& d, const FitResult& fit) {
  Notch n{&d};
  const double L = fit.L.value, C = d.C + fit.Co.value;
  n.curve = d.Rp && *d.Rp > 0 && finite(L) && L > 0 && finite(C) && C > 0;
  if (n.curve) {
    n.f0 = 1e3 / (2 * std::numbers::pi * std::sqrt(L * C * 1e-6));
    n.X0 = std::sqrt(L * 1e-6 / (C * 1e-12));
    n.curve = finite(n.f0) && n.f0 > 0 && finite(n.X0) && n.X0 > 0;
  }
  if (!n.curve) n.f0 = d.f;
  return n;
}

// The frequencies of a curve across the panel: evenly on the log scale, and denser towards the
// resonance on the scale of the notch's width (detuning f/f0 - f0/f from X0 / Rp up), so that a
// narrow notch is drawn to its full depth however wide the sweep.
std::vector<double> notch_frequencies(const Notch& n, Range f) {
  std::vector<double> out;
  const double a = std::log(f.lo), b = std::log(f.hi);
  for (int k = 0; k <= NOTCH_SAMPLES; ++k) out.push_back(std::exp(a + (b - a) * k / NOTCH_SAMPLES));
  const double width = std::max(n.X0 / *n.point->Rp, 1e-12);
  out.push_back(n.f0);
  for (double detuning = width / 10; detuning < 4 && out.size() < 4 * NOTCH_SAMPLES;
       detuning *= 1.25) {
    const double ratio = detuning / 2 + std::sqrt(detuning * detuning / 4 + 1);
    out.push_back(n.f0 * ratio);
    out.push_back(n.f0 / ratio);
  }
  std::erase_if(out, [&](double x) { return !(x >= f.lo && x <= f.hi); });
  std::sort(out.begin(), out.end());
  return out;
}

void draw_notches(Svg& svg, const Box& box, const std::vector<Drawn>& points,
                  const FitResult& fit) {
  std::vector<const Drawn*> deep;
  for (const Drawn& d : points)
    if (d.A) deep.push_back(&d);
  // Beyond a dozen curves the panel is a tangle (and the file grows by one curve a point): a
  // dozen spread evenly over the table stand for all.
  std::vector<Notch> notches;
  const std::size_t shown = std::min(deep.size(), NOTCH_CURVES);
  for (std::size_t k = 0; k < shown; ++k)
    notches.push_back(
        predicted_notch(*deep[shown == 1 ? 0 : k * (deep.size() - 1) / (shown - 1)], fit));
  // One sweep for all: from half the lowest notch to twice the highest.
  Range f{notches.front().f0, notches.front().f0};
  double deepest = 3;
  for (const Notch& n : notches) {
    f.include(std::min(n.f0, n.point->f) / 2);
    f.include(std::max(n.f0, n.point->f) * 2);
    deepest = std::max(deepest, *n.point->A);
  }
  f.lo = std::max(f.lo, 1e-12);
  if (!(f.hi > f.lo * 1.0001)) f = {f.lo * 0.9, f.lo * 1.1};
  deepest = std::min(deepest, 1e4);
  Panel p{box, f, {0, 0}, true};
  const double y_step = nice_step(deepest * 1.1, 5);
  p.y = {-std::ceil(deepest * 1.08 / y_step) * y_step, y_step * 0.4};

  svg.text(box.left, box.top - 16,
           "Predicted notches: the trap Rp ∥ L ∥ (C + Co) in series in the 50 Ω line",
           "font-size=\"14\" font-weight=\"bold\"");
  svg.frame(p, "notch");
  y_axis(svg, p, linear_ticks(p.y, 5), y_step, 1);
  x_axis(svg, p, log_ticks(p.x), 0, true);
  y_title(svg, box, "transmission |S21| (dB)");
  svg.text(box.left + box.width / 2, box.bottom() + 40, "frequency (kHz, log scale)",
           "text-anchor=\"middle\"");
  svg.begin_clipped("notch", "notch-panel");
  svg.line(box.left, p.to_y(0), box.right(), p.to_y(0), stroke(INK, 1.2));
  for (std::size_t i = 0; i < notches.size(); ++i) {
    const Notch& n = notches[i];
    const char* colour = curve_colour(i);
    if (n.curve) {
      std::vector<std::pair<double, double>> xy;
      for (double fk : notch_frequencies(n, p.x)) {
        const double dB = transmission_dB(fk, *n.point->Rp, fit.L.value, n.point->C + fit.Co.value);
        if (finite(dB)) xy.emplace_back(p.to_x(fk), p.to_y(std::max(dB, p.y.lo - 1)));
      }
      svg.polyline(xy, "class=\"notch-curve\" " + stroke(colour, 1.6, curve_dashes(i)));
    }
    const double x = p.to_x(n.point->f), y = p.to_y(-*n.point->A);
    svg.raw("<path class=\"notch-point\" d=\"M " + px(x - 5) + ' ' + px(y - 5) + " L " + px(x + 5) +
            ' ' + px(y + 5) + " M " + px(x - 5) + ' ' + px(y + 5) + " L " + px(x + 5) + ' ' +
            px(y - 5) + "\" " + stroke(colour, 2) + "/>\n");
  }
  svg.end_group();
  if (std::none_of(notches.begin(), notches.end(), [](const Notch& n) { return n.curve; }))
    svg.text(box.left + box.width / 2, box.top + 44,
             "no resonance to draw: the fit gives L ≤ 0 or C + Co ≤ 0, or the depths are 0 dB",
             "text-anchor=\"middle\" fill=\"#444444\"");

  // The legend beside the panel: colour, capacitor, measured notch.
  const double lx = box.right() + 18;
  svg.text(lx, box.top + 12, "C (pF): measured f, A", "font-weight=\"bold\" font-size=\"11\"");
  for (std::size_t i = 0; i < notches.size(); ++i) {
    const Notch& n = notches[i];
    const double ly = box.top + 32 + 17 * static_cast<double>(i);
    svg.line(lx, ly - 4, lx + 22, ly - 4, stroke(curve_colour(i), 2, curve_dashes(i)));
    svg.text(lx + 28, ly,
             short_number(n.point->C) + ": " + as_measured(n.point->f) + " kHz, " +
                 printed("%.1f", *n.point->A) + " dB",
             "font-size=\"11\"");
  }
  double ny = box.top + 32 + 17 * static_cast<double>(notches.size()) + 10;
  if (deep.size() > notches.size()) {
    svg.text(lx, ny,
             std::to_string(notches.size()) + " of " + std::to_string(deep.size()) +
                 " measurements shown",
             "font-size=\"11\" fill=\"#444444\"");
    ny += 15;
  }
  svg.text(lx, ny, "curves: as the fit predicts", "font-size=\"11\" fill=\"#444444\"");
  svg.text(lx, ny + 15, "crosses: measured (f, −A)", "font-size=\"11\" fill=\"#444444\"");
}

}  // namespace

std::string fit_svg(const std::vector<FitPoint>& points, const FitResult& fit,
                    const Tolerances& tolerances) {
  const std::vector<Drawn> drawn = drawable(points, fit, tolerances);
  const bool with_notch =
      std::any_of(drawn.begin(), drawn.end(), [](const Drawn& d) { return d.A.has_value(); });
  const Layout l = layout(with_notch);
  Svg svg(l.height);
  draw_title(svg, fit, tolerances, drawn.size());
  draw_main(svg, l.main, drawn, fit);
  const std::optional<double> cross = shown_crossing(drawn, fit);
  draw_residuals(svg, l.residuals, drawn, main_x_range(drawn, cross));
  if (l.notch) draw_notches(svg, *l.notch, drawn, fit);
  return svg.finish();
}

}  // namespace keplo
