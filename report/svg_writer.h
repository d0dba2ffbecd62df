#pragma once
// An SVG 1.1 document written element by element, with numbers that are always finite and text
// that is always escaped: whatever the data, the file is well-formed XML without NaN or infinity.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace keplo::plot {

// `text` with the five XML specials escaped and the control characters XML cannot hold dropped.
std::string escaped(const std::string& text);
// Every hyphen before a digit as the minus sign it stands for.
std::string minus_signed(const std::string& text);
// `value` through the printf `format` (one double conversion).
std::string printed(const char* format, double value);
// A pixel coordinate: two decimals, never NaN, never far off the picture.
std::string px(double v);
// A data value in an attribute: round-trips, "0" for what is not finite.
std::string datum(double v);
// The stroke attributes of a line in `colour`, `width` pixels wide, and `more` attributes.
std::string stroke(const char* color, double width, const std::string& more = "");

class Svg {
 public:
  // Opens the document (`width` by `height` pixels, white) in the keplo: namespace of data values.
  Svg(double width, double height);
  // Closes the document and returns its text.
  std::string finish();

  // Text written as it is: an element the helpers below do not make.
  void raw(const std::string& text);
  void line(double x1, double y1, double x2, double y2, const std::string& style,
            const std::string& extra = "");
  void text(double x, double y, const std::string& content, const std::string& style = "");
  // Nothing for fewer than two points (three for the polygon).
  void polyline(const std::vector<std::pair<double, double>>& xy, const std::string& style);
  void polygon(const std::vector<std::pair<double, double>>& xy, const std::string& style);
  // A group of class `cls` clipped to the clip path of the frame `name` (plot_axes.h).
  void begin_clipped(const std::string& name, const std::string& cls);
  void begin_group(const std::string& cls);
  void end_group();

 private:
  std::ostringstream out_;
};

}  // namespace keplo::plot
