#include "report/fit_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/xml_reader.h"

namespace keplo {
namespace {

using test::Document;
using test::Element;
using test::has_class;
using test::of_class;

Document parse(const std::string& xml) { return test::parse_svg(xml); }

// The words of `text`: its runs of letters, in lower case.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      out.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.back().empty())
      out.emplace_back();
  }
  return out;
}

double number(const Element& e, const std::string& attribute) {
  return std::stod(e.attributes.at(attribute));
}

// Checks everything any picture must satisfy; returns the document.
Document checked(const std::string& svg) {
  const Document doc = parse(svg);
  EXPECT_EQ(doc.error, "");
  for (const std::string& word : words(svg))
    EXPECT_TRUE(word != "nan" && word != "inf" && word != "infinity") << word << " in " << svg;
  return doc;
}

// ---- The data-to-pixel mapping of the main panel, read back from its frame.

struct Frame {
  double left, top, width, height, C_min, C_max, y_min, y_max;
  double C(double x) const { return C_min + (x - left) / width * (C_max - C_min); }
  double y(double py) const { return y_min + (top + height - py) / height * (y_max - y_min); }
};

Frame frame_of(const Document& doc, const std::string& panel) {
  for (const Element& e : doc.elements)
    if (e.attributes.count("id") && e.attributes.at("id") == "frame-" + panel)
      return {number(e, "x"),           number(e, "y"),           number(e, "width"),
              number(e, "height"),      number(e, "keplo:x-min"), number(e, "keplo:x-max"),
              number(e, "keplo:y-min"), number(e, "keplo:y-max")};
  ADD_FAILURE() << "no frame of " << panel;
  return {};
}

// ---- Fits built by hand: the exact line through L and Co, with residuals from the points.

constexpr double L_uH = 100;
constexpr double CO_PF = 10;

FitPoint on_line(double C, double ppm_off, std::optional<double> A = std::nullopt) {
  const double f = 1e3 / (2 * M_PI * std::sqrt(L_uH * (C + CO_PF) * 1e-6));
  return {C, f * (1 + ppm_off * 1e-6), A};
}

FitResult line_fit(const std::vector<FitPoint>& points, double L = L_uH, double Co = CO_PF) {
  FitResult fit;
  fit.L = {L, 0.5};
  fit.Co = {Co, 0.4};
  fit.slope = L;
  fit.intercept = L * Co;
  fit.cov_slope = 0.25;
  fit.cov_intercept = 1600;
  fit.cov_slope_intercept = -10;
  if (Co > 0) fit.SRF = Estimate{1e3 / (2 * M_PI * std::sqrt(L * Co * 1e-6)), 100};
  for (const FitPoint& p : points) {
    FitPointResult r;
    const double y = notch_y(p.f), y_fit = fit.intercept + fit.slope * p.C;
    r.f_fit = 1e3 / (2 * M_PI * std::sqrt(std::fabs(y_fit) * 1e-18) * 1e3);
    r.residual_ppm = (p.f - r.f_fit) / r.f_fit * 1e6;
    r.residual_sigma = (y - y_fit) / (2e-4 * y);
    r.outlier = std::fabs(r.residual_sigma) > 3;
    fit.points.push_back(r);
  }
  return fit;
}

const std::vector<FitPoint> SIX = {on_line(100, 150, 16.8),  on_line(220, -200, 19.5),
                                   on_line(470, 80, 22.1),   on_line(1000, -120, 24.6),
                                   on_line(2200, 210, 27.3), on_line(4700, -90, 29.4)};

TEST(FitSvg, HoldsOneMarkerPerPointWhereItsDataLies) {
  const Document doc = checked(fit_svg(SIX, line_fit(SIX), Tolerances{}));
  const Frame frame = frame_of(doc, "main");
  const std::vector<Element> markers = of_class(doc, "point");
  ASSERT_EQ(markers.size(), SIX.size());
  for (std::size_t i = 0; i < SIX.size(); ++i) {
    const double y = notch_y(SIX[i].f);
    EXPECT_NEAR(frame.C(number(markers[i], "cx")), SIX[i].C, 1e-3 * (frame.C_max - frame.C_min));
    EXPECT_NEAR(frame.y(number(markers[i], "cy")), y, 1e-3 * (frame.y_max - frame.y_min));
  }
}

TEST(FitSvg, TheLineRunsOnTheFitFromTheCrossingAtMinusCo) {
  const FitResult fit = line_fit(SIX);
  const Document doc = checked(fit_svg(SIX, fit, Tolerances{}));
  const Frame frame = frame_of(doc, "main");
  const std::vector<Element> lines = of_class(doc, "fit-line");
  ASSERT_EQ(lines.size(), 1u);
  const double pixel_C = (frame.C_max - frame.C_min) / frame.width;
  const double pixel_y = (frame.y_max - frame.y_min) / frame.height;
  for (const char* end : {"1", "2"}) {
    const double C = frame.C(number(lines[0], std::string("x") + end));
    const double y = frame.y(number(lines[0], std::string("y") + end));
    EXPECT_NEAR(y, fit.intercept + fit.slope * C, 0.02 * pixel_y + fit.slope * 0.02 * pixel_C);
  }
  // It starts where it meets the C axis, at -Co, and reaches past the largest capacitor.
  EXPECT_NEAR(frame.C(number(lines[0], "x1")), -CO_PF, 0.02 * pixel_C);
  EXPECT_NEAR(frame.y(number(lines[0], "y1")), 0, 0.02 * pixel_y);
  EXPECT_GT(frame.C(number(lines[0], "x2")), 4700);
  EXPECT_LE(frame.y_min, 0);  // the axis y = 0 is in the picture
  EXPECT_NE(of_class(doc, "zero-axis").size(), 0u);
}

// One curve per measurement with a depth, up to a dozen: more would be a tangle.
TEST(FitSvg, TheNotchPanelAppearsOnlyWithDepths) {
  std::vector<FitPoint> many;
  for (int i = 0; i < 30; ++i) many.push_back(on_line(100 + 150 * i, 0, 20));
  std::vector<FitPoint> without = SIX;
  for (FitPoint& p : without) p.A.reset();
  std::vector<FitPoint> some = without;
  some[1].A = 20;
  some[4].A = 25;
  struct Case {
    const std::vector<FitPoint>& points;
    std::size_t curves;
  };
  for (const Case& c : {Case{SIX, 6}, Case{without, 0}, Case{some, 2}, Case{many, 12}}) {
    const Document doc = checked(fit_svg(c.points, line_fit(c.points), Tolerances{}));
    EXPECT_EQ(of_class(doc, "notch-curve").size(), c.curves);
    EXPECT_EQ(of_class(doc, "notch-point").size(), c.curves);
    EXPECT_EQ(of_class(doc, "point").size(), c.points.size());
  }
}

// The pixel points of a polyline.
std::vector<std::pair<double, double>> vertices(const Element& polyline) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(polyline.attributes.at("points"));
  double x, y;
  char comma;
  while (in >> x >> comma >> y) out.emplace_back(x, y);
  return out;
}

// Each curve is the trap in the 50-ohm line: never above 0 dB, as deep as the measured notch at
// the frequency where L and C + Co resonate.
TEST(FitSvg, EachNotchCurveReachesItsDepthAtTheFittedResonance) {
  const Document doc = checked(fit_svg(SIX, line_fit(SIX), Tolerances{}));
  const Frame frame = frame_of(doc, "notch");  // C for log10 of f in kHz, y for dB
  const Frame log_frame{frame.left,
                        frame.top,
                        frame.width,
                        frame.height,
                        std::log10(frame.C_min),
                        std::log10(frame.C_max),
                        frame.y_min,
                        frame.y_max};
  const std::vector<Element> curves = of_class(doc, "notch-curve");
  ASSERT_EQ(curves.size(), SIX.size());
  for (std::size_t i = 0; i < SIX.size(); ++i) {
    const double f0 = 1e3 / (2 * M_PI * std::sqrt(L_uH * (SIX[i].C + CO_PF) * 1e-6));
    double lowest = 0, highest = -1e9, at_f0 = 0, nearest = 1e9;
    for (const auto& [x, y] : vertices(curves[i])) {
      const double dB = log_frame.y(y);
      highest = std::max(highest, dB);
      lowest = std::min(lowest, dB);
      const double distance = std::fabs(log_frame.C(x) - std::log10(f0));
      if (distance < nearest) {
        nearest = distance;
        at_f0 = dB;
      }
    }
    EXPECT_LE(highest, 0.01);
    EXPECT_NEAR(lowest, -*SIX[i].A, 0.05);
    EXPECT_NEAR(at_f0, -*SIX[i].A, 0.05);
  }
}

TEST(FitSvg, AnOutlierIsMarkedAndLabelled) {
  std::vector<FitPoint> points = SIX;
  points[3] = on_line(1000, 2000, 24.6);
  const FitResult fit = line_fit(points);
  ASSERT_TRUE(fit.points[3].outlier);
  const Document doc = checked(fit_svg(points, fit, Tolerances{}));
  EXPECT_EQ(of_class(doc, "outlier").size(), 2u);  // its point and its residual
  EXPECT_EQ(of_class(doc, "outlier-label").size(), 1u);
}

// A long table is drawn as its pixel columns: in each, the highest and the lowest point of the
// table are marked, every outlier is, the axes are those of all the points, and the picture says
// how many of them it draws. Up to 3000 points each has its marker.
TEST(FitSvg, ManyPointsAreDrawnAsTheirPixelColumns) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> capacitor(10, 5000), ppm(-150, 150);
  for (const std::size_t count : {std::size_t{2996}, std::size_t{40000}}) {
    std::vector<FitPoint> points;
    for (std::size_t i = 0; i < count; ++i)
      points.push_back(on_line(capacitor(random), ppm(random)));
    for (double C : {50.0, 1200.0, 1201.0, 4000.0}) points.push_back(on_line(C, 4000));
    const FitResult fit = line_fit(points);
    const std::string svg = fit_svg(points, fit, Tolerances{});
    const Document doc = checked(svg);
    const std::vector<Element> markers = of_class(doc, "point");
    EXPECT_EQ(of_class(doc, "outlier").size(), 2 * 4u);  // each outlier's point and residual
    if (points.size() == 3000) {
      EXPECT_EQ(markers.size(), points.size());
      EXPECT_TRUE(of_class(doc, "thinned").empty());
      continue;
    }
    EXPECT_LT(markers.size(), 4 * 737u + 20);
    std::ostringstream said;
    said << '>' << markers.size() << " of " << points.size() << " points drawn";
    EXPECT_NE(svg.find(said.str()), std::string::npos);
    // The highest and lowest y of each column, of the table and of the markers.
    const Frame frame = frame_of(doc, "main");
    const auto column = [&](double C) {
      return static_cast<long>((C - frame.C_min) / (frame.C_max - frame.C_min) * frame.width);
    };
    std::map<long, std::pair<double, double>> table, drawn;
    const auto include = [](std::map<long, std::pair<double, double>>& m, long at, double y) {
      auto [it, fresh] = m.try_emplace(at, y, y);
      it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    };
    for (std::size_t i = 0; i < points.size(); ++i)
      if (!fit.points[i].outlier) include(table, column(points[i].C), notch_y(points[i].f));
    for (const Element& m : markers)
      if (!has_class(m, "outlier"))
        include(drawn, column(number(m, "keplo:C")), number(m, "keplo:y"));
    EXPECT_EQ(drawn, table);
    // The axes hold every point as they would unthinned: the smallest and largest C with their
    // error bars.
    double lo = points[0].C, hi = points[0].C;
    for (const FitPoint& p : points) {
      lo = std::min(lo, p.C);
      hi = std::max(hi, p.C);
    }
    EXPECT_LT(frame.C_min, 0);  // the crossing at -Co is shown
    EXPECT_GT(frame.C_max, hi * 1.01);
    EXPECT_EQ(std::count_if(markers.begin(), markers.end(),
                            [&](const Element& m) { return number(m, "keplo:C") == lo; }),
              1);
  }
}

// Whatever reaches the writer, the text stays well-formed and free of NaN and infinity.
TEST(FitSvg, DegenerateInputsGiveCleanText) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF = std::numeric_limits<double>::infinity();
  const std::vector<FitPoint> two = {on_line(1000, 0, 20), on_line(2000, 0, 20)};
  const std::vector<FitPoint> same = {on_line(1000, 0, 20), on_line(1000, 0, 20)};
  FitResult not_finite = line_fit(SIX);
  not_finite.slope = NaN;
  not_finite.intercept = INF;
  not_finite.L = {NaN, INF};
  not_finite.Co = {-INF, NaN};
  not_finite.chi2_reduced = NaN;
  not_finite.points[0].residual_sigma = INF;
  not_finite.points[1].Rp = Estimate{NaN, NaN};
  FitResult flat = line_fit(same);
  flat.slope = 0;
  flat.L = {0, 0};
  FitResult no_results = line_fit(two);
  no_results.points.clear();
  struct Case {
    const char* what;
    std::vector<FitPoint> points;
    FitResult fit;
  };
  const std::vector<Case> cases = {
      {"two points", two, line_fit(two)},
      {"negative Co", SIX, line_fit(SIX, 100, -30)},
      {"zero Co", SIX, line_fit(SIX, 100, 0)},
      {"negative L", two, line_fit(two, -19, -2333)},
      {"one capacitance twice, zero slope", same, flat},
      {"not finite anywhere", SIX, not_finite},
      {"the fit's points missing", two, no_results},
      {"a default fit", SIX, FitResult{}},
      {"no points", {}, FitResult{}},
      {"huge values", {{1e30, 1e-20, 1e6}, {2e30, 1e-21, 0}}, line_fit({}, 1e30, 1e30)},
      {"tiny values", {{1e-30, 1e20, 1e-9}, {2e-30, 1e19, 3}}, line_fit({}, 1e-30, 1e-30)},
      {"bad points",
       {{NaN, 100, NaN}, {1000, -5, 20}, {1000, 0, INF}, {INF, INF, 1}},
       line_fit({})},
      {"a 0 dB notch", {on_line(1000, 0, 0), on_line(2000, 0, 0)}, line_fit(two)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    checked(fit_svg(c.points, c.fit, Tolerances{{1, false}, {0, true}, 0}));
    checked(fit_svg(c.points, c.fit, Tolerances{}));
  }
}

}  // namespace
}  // namespace keplo
