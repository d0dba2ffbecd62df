// The fit's table reader on any bytes, and the fit on whatever it reads. The reader may refuse a
// line, but only with a PointTableError naming it; the fit may refuse the measurements, but only
// with a FitError; every value either gives is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/fit.h"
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

void check_fit(const std::vector<keplo::FitPoint>& points) {
  keplo::FitResult r;
  try {
    r = keplo::fit_coil(points, keplo::Tolerances{});
  } catch (const keplo::FitError& error) {
    require(*error.what() != '\0', "a fit error without a message");
    return;
  }
  require(finite(r.L) && finite(r.Co) && finite(r.SRF), "a coil value not finite");
  require(r.chi2_reduced.has_value() == (points.size() >= 3), "chi-square without its points");
  require(!r.chi2_reduced || std::isfinite(*r.chi2_reduced), "chi-square not finite");
  require(r.points.size() == points.size(), "a point result missing");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const keplo::FitPointResult& p = r.points[i];
    require(std::isfinite(p.f_fit) && std::isfinite(p.residual_ppm) &&
                std::isfinite(p.residual_sigma),
            "a residual not finite");
    require(!p.outlier || points.size() >= 3, "an outlier among two points");
    require(finite(p.Rp) && finite(p.X) && finite(p.Q) && finite(p.Rs), "a loss not finite");
    require(p.Rp.has_value() == points[i].A.has_value(), "Rp without a depth");
  }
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
    require(std::isfinite(p.C) && std::isfinite(p.f) && p.f > 0, "a value read out of range");
    require(!p.A || std::isfinite(*p.A), "a depth read not finite");
  }
  check_fit(points);
  return 0;
}
