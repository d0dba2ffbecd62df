#include "report/fit_plot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "coil/trap.h"
#include "numeric/exact_math.h"
#include "numeric/float_text.h"

namespace keplo::plot {

namespace {

constexpr int NOTCH_SAMPLES = 240;
constexpr std::size_t NOTCH_CURVES = 12;  // the most the notch panel and its legend hold

bool finite(double v) { return std::isfinite(v); }

// A measured value as it was written, unless that is too long for a legend.
std::string as_measured(double v) {
  const std::string exact = shortest_text(v);
  return exact.size() <= 9 ? exact : short_number(v);
}

// The curves take the colours in turn, dashed on the second round.
const char* curve_color(std::size_t i) { return CURVE_COLORS[i % std::size(CURVE_COLORS)]; }
std::string curve_dashes(std::size_t i) {
  return i / std::size(CURVE_COLORS) % 2 ? "stroke-dasharray=\"7 3\"" : "";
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
    n.f0 = resonance_kHz(L * C, DOUBLE_PI);
    n.X0 = resonance_reactance(L, C);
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
  const double a = exact_log(f.lo), b = exact_log(f.hi);
  for (int k = 0; k <= NOTCH_SAMPLES; ++k)
    out.push_back(exact_exp(a + (b - a) * k / NOTCH_SAMPLES));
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

// The legend beside the panel: colour, capacitor, measured notch; `measured` of the points have a
// depth, of which the notches shown are a selection.
void draw_legend(Svg& svg, const Box& box, const std::vector<Notch>& notches,
                 std::size_t measured) {
  const double lx = box.right() + 18;
  svg.text(lx, box.top + 12, "C (pF): measured f, A", "font-weight=\"bold\" font-size=\"11\"");
  for (std::size_t i = 0; i < notches.size(); ++i) {
    const Notch& n = notches[i];
    const double ly = box.top + 32 + 17 * static_cast<double>(i);
    svg.line(lx, ly - 4, lx + 22, ly - 4, stroke(curve_color(i), 2, curve_dashes(i)));
    svg.text(lx + 28, ly,
             short_number(n.point->C) + ": " + as_measured(n.point->f) + " kHz, " +
                 printed("%.1f", *n.point->A) + " dB",
             "font-size=\"11\"");
  }
  double ny = box.top + 32 + 17 * static_cast<double>(notches.size()) + 10;
  if (measured > notches.size()) {
    svg.text(
        lx, ny,
        std::to_string(notches.size()) + " of " + std::to_string(measured) + " measurements shown",
        "font-size=\"11\" fill=\"#444444\"");
    ny += 15;
  }
  svg.text(lx, ny, "curves: as the fit predicts", "font-size=\"11\" fill=\"#444444\"");
  svg.text(lx, ny + 15, "crosses: measured (f, −A)", "font-size=\"11\" fill=\"#444444\"");
}

}  // namespace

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
  // The sweep is set by the notches: without one there is no panel (the caller draws none then).
  if (notches.empty()) return;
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
  frame(svg, p, "notch");
  y_axis(svg, p, linear_ticks(p.y, 5), y_step, 1);
  x_axis(svg, p, log_ticks(p.x), 0, true);
  y_title(svg, box, "transmission |S21| (dB)");
  svg.text(box.left + box.width / 2, box.bottom() + 40, "frequency (kHz, log scale)",
           "text-anchor=\"middle\"");
  svg.begin_clipped("notch", "notch-panel");
  svg.line(box.left, p.to_y(0), box.right(), p.to_y(0), stroke(INK, 1.2));
  for (std::size_t i = 0; i < notches.size(); ++i) {
    const Notch& n = notches[i];
    const char* color = curve_color(i);
    if (n.curve) {
      std::vector<std::pair<double, double>> xy;
      for (double fk : notch_frequencies(n, p.x)) {
        const double dB =
            trap_transmission_dB(fk, *n.point->Rp, fit.L.value, n.point->C + fit.Co.value);
        if (finite(dB)) xy.emplace_back(p.to_x(fk), p.to_y(std::max(dB, p.y.lo - 1)));
      }
      svg.polyline(xy, "class=\"notch-curve\" " + stroke(color, 1.6, curve_dashes(i)));
    }
    const double x = p.to_x(n.point->f), y = p.to_y(-*n.point->A);
    svg.raw("<path class=\"notch-point\" d=\"M " + px(x - 5) + ' ' + px(y - 5) + " L " + px(x + 5) +
            ' ' + px(y + 5) + " M " + px(x - 5) + ' ' + px(y + 5) + " L " + px(x + 5) + ' ' +
            px(y - 5) + "\" " + stroke(color, 2) + "/>\n");
  }
  svg.end_group();
  if (std::none_of(notches.begin(), notches.end(), [](const Notch& n) { return n.curve; }))
    svg.text(box.left + box.width / 2, box.top + 44,
             "no resonance to draw: the fit gives L ≤ 0 or C + Co ≤ 0, or the depths are 0 dB",
             "text-anchor=\"middle\" fill=\"#444444\"");
  draw_legend(svg, box, notches, deep.size());
}

}  // namespace keplo::plot
