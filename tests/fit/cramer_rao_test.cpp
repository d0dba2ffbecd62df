// The general types' scatter against the Cramer-Rao bound on white noise. The bound comes from the
// generator's own model (synth/circle_bound.h: circle_s differentiated numerically, its Fisher
// matrix inverted there): nothing of the fit's Jacobian or covariance enters it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fit/resonance_fit.h"
#include "synth/circle_bound.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

constexpr double F_L = 1e9, Q_L = 1000, BETA = 0.5, THRU = 0.9;
const Complex GAIN = std::polar(THRU, 0.5);
struct BoundCase {
  ResonanceType type;
  std::size_t points;
};

std::string case_name(const testing::TestParamInfo<BoundCase>& info) {
  return std::string(type_name(info.param.type)) + "_" + std::to_string(info.param.points);
}

class CramerRao : public testing::TestWithParam<BoundCase> {};

// Over 400 traces at -60 dB, +-3 bandwidths, the RMSE of f_L, Q_L and Q0 is within 5 % of the
// bound (the RMSE's own standard error is 3.5 %, so the bound is met, not merely approached).
// The notch and the reflection carry a line's phase slope, which the fit always frees; the
// transmission has none, and the bound is the one for a known slope: the fit must not pay for
// a slope that it need not keep.
TEST_P(CramerRao, TheDefaultFitReachesTheBound) {
  const ResonanceType type = GetParam().type;
  CircleSpec c = circle_for(type, F_L, Q_L, BETA, GAIN);
  const bool turning = type != ResonanceType::TRANSMISSION;
  c.phase_slope = turning ? 0.3 : 0;
  const double sigma = sigma_from_dB(-60), half = 3 * F_L / Q_L;
  const std::vector<double> hz = linear_grid(F_L - half, F_L + half, GetParam().points);
  const std::array<double, 3> limit = circle_bound(type, c, hz, sigma, THRU, turning);
  const std::array<double, 3> true_value{F_L, Q_L, circle_q0(type, c, THRU)};
  constexpr int TRACES = 400;
  std::array<double, 3> squares{};
  for (int k = 0; k < TRACES; ++k) {
    const Trace trace =
        synth_trace([&](double f) { return circle_s(c, f); }, hz, sigma, 9100 + std::uint64_t(k));
    const ResonanceResult r = fit_resonance(trace, type, {THRU, {}});
    ASSERT_TRUE(r.Q0);
    const std::array<double, 3> value{r.f_L.value, r.Q_L.value, r.Q0->value};
    for (std::size_t i = 0; i < 3; ++i)
      squares[i] += (value[i] - true_value[i]) * (value[i] - true_value[i]);
  }
  const char* names[] = {"f_L", "Q_L", "Q0"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const double ratio = std::sqrt(squares[i] / TRACES) / limit[i];
    RecordProperty(std::string("rmse_over_bound_") + names[i], std::to_string(ratio));
    EXPECT_LT(ratio, 1.05);
    // Far below the bound would mean the bound itself is wrong.
    EXPECT_GT(ratio, 0.9);
  }
}

const BoundCase BOUND_CASES[] = {
    {ResonanceType::NOTCH, 1001},        {ResonanceType::NOTCH, 10001},
    {ResonanceType::TRANSMISSION, 1001}, {ResonanceType::TRANSMISSION, 10001},
    {ResonanceType::REFLECTION, 1001},   {ResonanceType::REFLECTION, 10001}};

INSTANTIATE_TEST_SUITE_P(Types, CramerRao, testing::ValuesIn(BOUND_CASES), case_name);

}  // namespace
}  // namespace keplo
