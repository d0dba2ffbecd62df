// The fit's table reader on any bytes, and the fit on whatever it reads. The reader may refuse a
// line, but only with a PointTableError naming it; the fit may refuse the measurements, but only
// with a FitError; every value either gives is finite. A table it read, written again with
// decimal commas between semicolons, reads back to the same bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "numeric/float_text.h"
#include "store/point_table.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

bool finite(const keplo::Estimate& e) {
  return std::isfinite(e.value) && std::isfinite(e.u) && e.u >= 0;
}

bool finite(const std::optional<keplo::Estimate>& e) { return !e || finite(*e); }

// Each prediction either answers with finite values or refuses with a FitError.
template <typename Predict>
void check_prediction(Predict predict) {
  try {
    require(finite(predict()), "a prediction not finite");
  } catch (const keplo::FitError& error) {
    require(*error.what() != '\0', "a prediction error without a message");
  }
}

void check_predictions(const keplo::FitResult& r, const std::vector<keplo::FitPoint>& points) {
  for (const keplo::FitPoint& p : points) {
    check_prediction([&] { return keplo::predict_notch(r, p.C, keplo::Tolerance{0.01, true}); });
    check_prediction([&] { return keplo::predict_capacitor(r, p.f); });
  }
}

// "2,125" reads as 2.125 or as 2125 alike, and a table of such numbers alone is refused: a
// zero after the three decimals ("2,1250") keeps the value and its bits and makes it a decimal.
std::string without_digit_group_shape(const std::string& line) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end = 0; end <= line.size(); ++end) {
    if (end < line.size() && line[end] != ';') continue;
    std::string cell = line.substr(start, end - start);
    const std::size_t comma = cell.find(',');
    if (comma != std::string::npos && cell.size() - comma == 4 &&
        cell.find_first_not_of("0123456789", comma + 1) == std::string::npos)
      cell += '0';
    out += cell;
    if (end < line.size()) out += ';';
    start = end + 1;
  }
  return out;
}

// Shortest decimals with ',' for '.', ';' between them: what a spreadsheet in another locale
// writes for the same table.
std::string with_decimal_commas(const std::vector<keplo::FitPoint>& points) {
  std::string text = "C;f;A;uC;uf;uA\n";
  for (const keplo::FitPoint& p : points) {
    std::string line;
    for (const std::optional<double>& v :
         {std::optional<double>(p.C), std::optional<double>(p.f), p.A, p.uC, p.uf, p.uA}) {
      if (!line.empty()) line += ';';
      if (v) line += keplo::shortest_text(*v);
    }
    for (char& c : line) c = c == '.' ? ',' : c;
    text += without_digit_group_shape(line) + '\n';
  }
  return text;
}

bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
}

void check_decimal_commas(const std::vector<keplo::FitPoint>& points) {
  std::istringstream in(with_decimal_commas(points));
  const std::vector<keplo::FitPoint> again = keplo::read_point_table(in);
  require(again.size() == points.size(), "decimal commas: a point lost");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const keplo::FitPoint &a = points[i], &b = again[i];
    require(same_bits(a.C, b.C) && same_bits(a.f, b.f) && same_bits(a.A, b.A) &&
                same_bits(a.uC, b.uC) && same_bits(a.uf, b.uf) && same_bits(a.uA, b.uA),
            "decimal commas: another value");
  }
}

void check_fit(const std::vector<keplo::FitPoint>& points) {
  keplo::FitResult r;
  try {
    r = keplo::fit_coil(points, keplo::Tolerances{});
  } catch (const keplo::FitError& error) {
    require(*error.what() != '\0', "a fit error without a message");
    return;
  }
  require(finite(r.L) && finite(r.Co) && finite(r.SRF), "a coil value not finite");
  require(r.L.value > 0, "a negative L given as a result");
  require(std::fabs(r.correlation_L_Co) <= 1, "a correlation beyond 1");
  require(!r.SRF_low || std::isfinite(*r.SRF_low), "an SRF interval not finite");
  require(!r.SRF_high || (std::isfinite(*r.SRF_high) && *r.SRF_high >= *r.SRF_low),
          "an SRF interval upside down");
  require(r.chi2_reduced.has_value() == (points.size() >= 3), "chi-square without its points");
  require(!r.chi2_reduced || std::isfinite(*r.chi2_reduced), "chi-square not finite");
  require(r.points.size() == points.size(), "a point result missing");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const keplo::FitPointResult& p = r.points[i];
    require(
        std::isfinite(p.f_fit) && std::isfinite(p.residual_ppm) && std::isfinite(p.residual_sigma),
        "a residual not finite");
    require(!p.outlier || points.size() >= 3, "an outlier among two points");
    require(finite(p.Rp) && finite(p.X) && finite(p.Q) && finite(p.Rs), "a loss not finite");
    require(p.Rp.has_value() == points[i].A.has_value(), "Rp without a depth");
    require(p.residual_ppm * p.residual_sigma >= 0 || std::fabs(p.residual_ppm) < 1e-6,
            "residuals in two senses");
  }
  check_predictions(r, points);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<keplo::FitPoint> points;
  try {
    points = keplo::read_point_table(in);
  } catch (const keplo::PointTableError& error) {
    require(error.line() >= 1 && !error.message().empty(), "an error without line or message");
    return 0;
  }
  require(!points.empty(), "no measurements read without an error");
  for (const keplo::FitPoint& p : points) {
    require(std::isfinite(p.C) && p.C >= 0 && std::isfinite(p.f) && p.f > 0,
            "a value read out of range");
    require(!p.A || std::isfinite(*p.A), "a depth read not finite");
    for (const std::optional<double>& u : {p.uC, p.uf, p.uA})
      require(!u || (std::isfinite(*u) && *u >= 0), "an uncertainty read out of range");
  }
  check_decimal_commas(points);
  check_fit(points);
  return 0;
}
