#include "report/svg_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace keplo::plot {

namespace {

constexpr double COORDINATE_LIMIT = 1e5;  // pixels; anything beyond is off the picture anyway

}  // namespace

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 admits no other control character, not even escaped.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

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

std::string px(double v) {
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT);
  std::string s = printed("%.2f", v);
  return s == "-0.00" ? "0.00" : s;
}

std::string datum(double v) { return std::isfinite(v) ? printed("%.17g", v) : "0"; }

std::string stroke(const char* color, double width, const std::string& more) {
  return "stroke=\"" + std::string(color) + "\" stroke-width=\"" + px(width) + "\"" +
         (more.empty() ? "" : " " + more);
}

Svg::Svg(double width, double height) {
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:keplo=\"urn:keplo:fit\" "
          "version=\"1.1\" width=\""
       << px(width) << "\" height=\"" << px(height) << "\" viewBox=\"0 0 " << px(width) << ' '
       << px(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
       << "<rect x=\"0\" y=\"0\" width=\"" << px(width) << "\" height=\"" << px(height)
       << "\" fill=\"#ffffff\"/>\n";
}

std::string Svg::finish() {
  out_ << "</svg>\n";
  return out_.str();
}

void Svg::raw(const std::string& text) { out_ << text; }

void Svg::line(double x1, double y1, double x2, double y2, const std::string& style,
               const std::string& extra) {
  out_ << "<line x1=\"" << px(x1) << "\" y1=\"" << px(y1) << "\" x2=\"" << px(x2) << "\" y2=\""
       << px(y2) << "\" " << style << extra << "/>\n";
}

void Svg::text(double x, double y, const std::string& content, const std::string& style) {
  out_ << "<text x=\"" << px(x) << "\" y=\"" << px(y) << "\"" << (style.empty() ? "" : " ") << style
       << '>' << escaped(content) << "</text>\n";
}

void Svg::polyline(const std::vector<std::pair<double, double>>& xy, const std::string& style) {
  if (xy.size() < 2) return;
  out_ << "<polyline points=\"";
  for (const auto& [x, y] : xy) out_ << px(x) << ',' << px(y) << ' ';
  out_ << "\" fill=\"none\" " << style << "/>\n";
}

void Svg::polygon(const std::vector<std::pair<double, double>>& xy, const std::string& style) {
  if (xy.size() < 3) return;
  out_ << "<polygon points=\"";
  for (const auto& [x, y] : xy) out_ << px(x) << ',' << px(y) << ' ';
  out_ << "\" " << style << "/>\n";
}

void Svg::begin_clipped(const std::string& name, const std::string& cls) {
  out_ << "<g class=\"" << cls << "\" clip-path=\"url(#clip-" << name << ")\">\n";
}

void Svg::begin_group(const std::string& cls) { out_ << "<g class=\"" << cls << "\">\n"; }

void Svg::end_group() { out_ << "</g>\n"; }

}  // namespace keplo::plot
