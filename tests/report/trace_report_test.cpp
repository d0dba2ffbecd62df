// The writers of keplo trace: the JSON holds every number exactly, the picture is well-formed
// XML with a panel set per trace and keplo fit's plot nested for a coil.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coil/trap.h"
#include "report/trace_output.h"
#include "report/trace_svg.h"
#include "support/json_value.h"
#include "support/xml_reader.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

FittedTrace fitted_trap(double C_pF, std::uint64_t seed, std::size_t points = 401) {
  TrapSpec truth;
  truth.C = (C_pF + 10) * 1e-12;
  const double f0 = trap_resonance_hz(truth);
  FittedTrace t;
  t.file = "c" + std::to_string(seed) + ".s2p";
  t.parameter = "S21";
  t.C_pF = C_pF;
  t.data = synth_trace([&](double hz) { return trap_s21(truth, hz); },
                       linear_grid(0.9 * f0, 1.1 * f0, points), sigma_from_dB(-70), seed);
  TrapOptions options;
  options.C = C_pF * 1e-12;
  t.result = fit_trap(t.data, options);
  return t;
}

FittedTrace fitted_circle() {
  FittedTrace t;
  t.file = "cavity.s1p";
  t.parameter = "S11";
  const CircleSpec circle = circle_for(ResonanceType::REFLECTION, 3.6e9, 700, 0.2, {0.9, -0.3});
  t.data =
      synth_trace([&](double hz) { return circle_s(circle, hz); },
                  linear_grid(3.6e9 * (1 - 3e-3), 3.6e9 * (1 + 3e-3), 201), sigma_from_dB(-60), 4);
  t.result = fit_resonance(t.data, ResonanceType::REFLECTION);
  return t;
}

TEST(TraceJson, EveryNumberReadsBackToTheSameBits) {
  const std::vector<FittedTrace> traces = {fitted_trap(470, 1), fitted_circle()};
  std::ostringstream out;
  write_trace_json(out, TraceReport{traces, nullptr});
  const test::JsonValue json = test::parse_json(out.str());
  EXPECT_TRUE(json["coil"].is_null());
  const test::JsonValue& trap = json["traces"][0];
  const TrapResult& r = traces[0].trap();
  const struct {
    const char* name;
    Estimate e;
    double by;
  } trap_values[] = {{"f0_Hz", r.f0, 1},    {"A_dB", r.A, 1},   {"Rp_ohm", r.Rp, 1},
                     {"Q0", r.Q0, 1},       {"Q_L", r.Q_L, 1},  {"X_ohm", r.X, 1},
                     {"Rs_ohm", r.Rs, 1},   {"L_uH", r.L, 1e6}, {"C_total_pF", r.C_total, 1e12},
                     {"Co_pF", *r.Co, 1e12}};
  for (const auto& v : trap_values) {
    EXPECT_EQ(trap[v.name]["value"].number(), v.e.value * v.by) << v.name;
    EXPECT_EQ(trap[v.name]["u"].number(), v.e.u * v.by) << v.name;
  }
  EXPECT_EQ(trap["rms_residual"].number(), r.rms_residual);
  EXPECT_EQ(trap["gain"]["re"].number(), r.gain.real());
  const test::JsonValue& cavity = json["traces"][1];
  const ResonanceResult& c = traces[1].resonance();
  EXPECT_EQ(cavity["type"].text, "reflection");
  EXPECT_EQ(cavity["f_L_Hz"]["value"].number(), c.f_L.value);
  EXPECT_EQ(cavity["f_L_Hz"]["u"].number(), c.f_L.u);
  EXPECT_EQ(cavity["Q_L"]["value"].number(), c.Q_L.value);
  EXPECT_EQ(cavity["Q0"]["value"].number(), c.Q0->value);
  EXPECT_EQ(cavity["coupling"]["u"].number(), c.coupling->u);
}

TEST(TraceJson, WarningsAreObjectsWithKindAndMessage) {
  std::vector<FittedTrace> traces = {fitted_trap(470, 2, 41)};  // too few points in the band
  ASSERT_FALSE(traces[0].warnings().empty());
  std::ostringstream out;
  write_trace_json(out, TraceReport{traces, nullptr});
  const test::JsonValue w = test::parse_json(out.str())["traces"][0]["warnings"][0];
  EXPECT_EQ(w["kind"].text, warning_kind_name(traces[0].warnings()[0].kind));
  EXPECT_EQ(w["message"].text, traces[0].warnings()[0].message);
}

TEST(TraceSvg, ATracePictureIsWellFormedWithItsPanels) {
  // Many points are joined rather than marked: the document stays small.
  for (std::size_t points : {401u, 10001u}) {
    const std::vector<FittedTrace> traces = {fitted_trap(1000, 3, points)};
    const std::string svg = trace_svg(TraceReport{traces, nullptr});
    const test::Document doc = test::parse_svg(svg);
    ASSERT_EQ(doc.error, "") << points;
    for (const char* bad : {"\"nan", "\"-nan", "\"inf", "\"-inf", "nan,", "inf,"})
      EXPECT_EQ(svg.find(bad), std::string::npos) << bad;
    for (const char* cls : {"db-panel", "residual-panel", "circle-panel", "fit-curve", "fit-circle",
                            "residual-re", "residual-im"})
      EXPECT_EQ(test::of_class(doc, cls).size(), 1u) << cls << " " << points;
    EXPECT_LT(svg.size(), 1'500'000u) << points;
  }
}

std::vector<std::pair<double, double>> vertices(const test::Element& polyline) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(polyline.attributes.at("points"));
  double x = 0, y = 0;
  char comma = 0;
  while (in >> x >> comma >> y) out.emplace_back(x, y);
  return out;
}

// A long sweep is drawn as its pixel columns: in each, the line reaches the highest and lowest
// of the column's points, and the picture says how many of them it draws; 3000 are drawn all.
TEST(TraceSvg, ALongSweepIsDrawnAsItsPixelColumns) {
  for (std::size_t points : {3000u, 20001u}) {
    const FittedTrace t = fitted_trap(1000, 3, points);
    const std::string svg = trace_svg(TraceReport{{t}, nullptr});
    const test::Document doc = test::parse_svg(svg);
    ASSERT_EQ(doc.error, "");
    const auto drawn = vertices(test::of_class(doc, "measured").at(0));
    const auto circle = vertices(test::of_class(doc, "measured-circle").at(0));
    if (points == 3000) {
      EXPECT_EQ(drawn.size(), points);
      EXPECT_EQ(circle.size(), points);
      EXPECT_TRUE(test::of_class(doc, "thinned").empty());
      continue;
    }
    EXPECT_LE(drawn.size(), 2 * 737u);
    EXPECT_LE(circle.size(), 3000u);
    std::ostringstream said;
    said << '>' << drawn.size() << " of " << points << " points drawn";
    EXPECT_NE(svg.find(said.str()), std::string::npos);
    const test::Element* frame = nullptr;
    for (const test::Element& e : doc.elements)
      if (e.attributes.count("id") && e.attributes.at("id") == "frame-trace1-db") frame = &e;
    ASSERT_NE(frame, nullptr);
    const auto at = [&](const char* name) { return std::stod(frame->attributes.at(name)); };
    const double left = at("x"), top = at("y"), width = at("width"), height = at("height");
    const double x_min = at("keplo:x-min"), x_max = at("keplo:x-max");
    const double y_min = at("keplo:y-min"), y_max = at("keplo:y-max");
    const double unit = t.data.hz.front() / x_min;
    // Every point of the sweep within the line's reach in its column (or the next one, as a
    // point on a column's edge may fall on either side by rounding).
    std::map<long, std::pair<double, double>> line;
    for (const auto& [x, y] : drawn) {
      const long column = static_cast<long>(std::floor(x));
      auto [it, fresh] = line.try_emplace(column, y, y);
      it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    }
    std::size_t outside = 0;
    for (std::size_t i = 0; i < t.data.hz.size(); ++i) {
      const double x = left + (t.data.hz[i] / unit - x_min) / (x_max - x_min) * width;
      const double y = top + (y_max - magnitude_dB(t.data.s[i])) / (y_max - y_min) * height;
      const long column = static_cast<long>(std::floor(x));
      double lo = INFINITY, hi = -INFINITY;
      for (long c = column - 1; c <= column + 1; ++c)
        if (auto it = line.find(c); it != line.end()) {
          lo = std::min(lo, it->second.first);
          hi = std::max(hi, it->second.second);
        }
      if (!(y >= lo - 0.006 && y <= hi + 0.006)) ++outside;
    }
    EXPECT_EQ(outside, 0u);
  }
}

TEST(TraceSvg, SeveralTrapsWithACoilNestKeploFitsPlot) {
  std::vector<FittedTrace> traces = {fitted_trap(100, 4), fitted_trap(220, 5), fitted_trap(470, 6),
                                     fitted_circle()};
  traces.pop_back();
  TraceCoil coil;
  for (const FittedTrace& t : traces)
    coil.points.push_back({*t.C_pF, t.trap().f0.value / 1e3, t.trap().A.value, std::nullopt,
                           t.trap().f0.u / 1e3, t.trap().A.u});
  coil.fit = fit_coil(coil.points, coil.tolerances);
  const std::string svg = trace_svg(TraceReport{traces, &coil});
  const test::Document doc = test::parse_svg(svg);
  ASSERT_EQ(doc.error, "");
  EXPECT_EQ(test::of_class(doc, "db-panel").size(), 3u);
  EXPECT_EQ(test::of_class(doc, "point").size(), 3u) << "keplo fit's markers";
  std::size_t roots = 0;
  for (const test::Element& e : doc.elements)
    if (e.name == "svg") ++roots;
  EXPECT_EQ(roots, 2u);
  // Every clip path is defined once.
  std::vector<std::string> ids;
  for (const test::Element& e : doc.elements)
    if (auto id = e.attributes.find("id"); id != e.attributes.end()) ids.push_back(id->second);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace keplo
