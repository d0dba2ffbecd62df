#include "report/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "numeric/exact_math.h"
#include "report/number_text.h"

namespace keplo::plot {

namespace {

bool finite(double v) { return std::isfinite(v); }

}  // namespace

void Range::include(double v) {
  if (!finite(v)) return;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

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

double nice_step(double span, int count) {
  const double raw = span / count;
  const double power = exact_pow(10.0, std::floor(exact_log10(raw)));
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

std::vector<double> log_ticks(Range r) {
  std::vector<double> ticks;
  for (double decade = exact_pow(10.0, std::floor(exact_log10(r.lo)));
       decade <= r.hi && ticks.size() < 60; decade *= 10)
    for (double m : {1.0, 2.0, 5.0})
      if (m * decade >= r.lo && m * decade <= r.hi) ticks.push_back(m * decade);
  if (ticks.size() >= 3) return ticks;
  return linear_ticks(r, 5);
}

std::string tick_label(double value, double step) {
  if (std::fabs(value) < step * 1e-9) value = 0;
  const double magnitude = std::max(std::fabs(value), std::fabs(step));
  if (magnitude >= 1e6 || magnitude < 1e-4) return printed("%.3g", value);
  const int decimals = std::clamp(static_cast<int>(std::ceil(-exact_log10(step) - 1e-9)), 0, 9);
  return keplo::fixed_decimals(value, decimals);
}

double Panel::fx(double v) const { return log_x ? exact_log10(v) : v; }

double Panel::to_x(double v) const {
  return box.left + (fx(v) - fx(x.lo)) / (fx(x.hi) - fx(x.lo)) * box.width;
}

double Panel::to_y(double v) const {
  return box.bottom() - (v - y.lo) / (y.hi - y.lo) * box.height;
}

bool Panel::holds_x(double v) const { return finite(v) && v >= x.lo && v <= x.hi; }

void frame(Svg& svg, const Panel& p, const std::string& name) {
  std::ostringstream out;
  out << "<clipPath id=\"clip-" << name << "\"><rect x=\"" << px(p.box.left) << "\" y=\""
      << px(p.box.top) << "\" width=\"" << px(p.box.width) << "\" height=\"" << px(p.box.height)
      << "\"/></clipPath>\n"
      << "<rect class=\"frame\" id=\"frame-" << name << "\" x=\"" << px(p.box.left) << "\" y=\""
      << px(p.box.top) << "\" width=\"" << px(p.box.width) << "\" height=\"" << px(p.box.height)
      << "\" fill=\"none\" stroke=\"" << INK << "\" keplo:x-min=\"" << datum(p.x.lo)
      << "\" keplo:x-max=\"" << datum(p.x.hi) << "\" keplo:y-min=\"" << datum(p.y.lo)
      << "\" keplo:y-max=\"" << datum(p.y.hi) << "\" keplo:x-scale=\""
      << (p.log_x ? "log" : "linear") << "\"/>\n";
  svg.raw(out.str());
}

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

}  // namespace keplo::plot
