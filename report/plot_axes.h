#pragma once
// The axes of a plot: data ranges, 1-2-5 ticks and their labels, the data-to-pixel mapping of a
// panel, and the frame, grid and tick marks drawn on an Svg.

#include <string>
#include <vector>

#include "report/svg_writer.h"

namespace keplo::plot {

inline constexpr const char* INK = "#222222";
inline constexpr const char* GRID = "#e3e3e3";

struct Range {
  double lo = 0;
  double hi = 1;
  void include(double v);  // widens the range to hold v; a value not finite is left out
};

// Opens an empty or degenerate range and keeps it within what doubles subtract finitely; then
// pads it by `pad` of its span on both sides.
Range sane(Range r, double pad);

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals over `span`.
double nice_step(double span, int count);
// The multiples of nice_step(r.hi - r.lo, count) within r, at most 60.
std::vector<double> linear_ticks(Range r, int count);
// 1, 2, 5 per decade across a positive range; the linear ticks when that gives too few.
std::vector<double> log_ticks(Range r);
// A tick label for `value` on an axis stepping by `step`.
std::string tick_label(double value, double step);

struct Box {
  double left, top, width, height;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// A box on the picture showing the data ranges x and y, x on a log scale when log_x.
struct Panel {
  Box box;
  Range x;
  Range y;
  bool log_x = false;

  double fx(double v) const;
  double to_x(double v) const;
  double to_y(double v) const;
  bool holds_x(double v) const;
};

// The frame of a panel and its clip path "clip-NAME", with its data ranges (in the data's own
// units) for a reader of the file.
void frame(Svg& svg, const Panel& p, const std::string& name);
// Grid lines, ticks and (when `labels`) tick numbers; a log axis labels each tick in full.
void x_axis(Svg& svg, const Panel& p, const std::vector<double>& ticks, double step, bool labels);
// The same for y; `scale` is the data value of one unit printed (ticks are in printed units).
void y_axis(Svg& svg, const Panel& p, const std::vector<double>& ticks, double step, double scale);
// The title of the y axis, upright along the left of `box`.
void y_title(Svg& svg, const Box& box, const std::string& title);

}  // namespace keplo::plot
