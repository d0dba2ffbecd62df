// The calibration kit's tolerances in keplo trace's and keplo coil's u: the first-order
// propagation of cli/kit_uncertainty against a Monte Carlo of random kits (fixed seed), each
// calibrating the same raw standards and correcting the same raw sweep of a part (a trap, a coil)
// behind a random error box.

#include "cli/kit_uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "cli/coil_calibrated.h"
#include "cli/failure_text.h"
#include "cli/sweep_command.h"
#include "instrument/calibration.h"
#include "vna_sim/simulated_vna.h"

namespace keplo {
namespace {

struct Bench {
  CalStandards standards;
  RawSweep raw;
};

// The standards and `part` measured, without noise, behind box 5.
Bench bench(const char* measured_part = "trap", double start_hz = 470e3, double stop_hz = 530e3,
            int points = 201) {
  const sim::ErrorBoxModel box = sim::ErrorBoxModel::random(5);
  SweepPlan plan;
  plan.start_hz = start_hz;
  plan.stop_hz = stop_hz;
  plan.points = points;
  Bench b;
  b.standards.hz = b.raw.hz = linear_hz(plan);
  auto measured = [&](const char* part, std::vector<Complex>& s11, std::vector<Complex>* s21) {
    for (double hz : b.standards.hz) {
      Complex m11, m21;
      sim::measure(box.at(hz), sim::part_s(sim::Part::parse(part), hz), m11, m21);
      s11.push_back(m11);
      if (s21) s21->push_back(m21);
    }
  };
  measured("short", b.standards.short_s11, nullptr);
  measured("open", b.standards.open_s11, nullptr);
  measured("load", b.standards.load_s11, nullptr);
  measured("thru", b.standards.thru_s11, &b.standards.thru_s21);
  measured(measured_part, b.raw.s11, &b.raw.s21);
  return b;
}

TraceAnalysis fit_with(const Bench& b, const CalKit& kit) {
  const std::string text =
      sweep_touchstone(apply_calibration(make_calibration(b.standards, kit), b.raw), 2, {});
  TraceAnalysisRequest request;
  request.inputs = {{"trap.s2p", {}}};
  return take(analyse_traces(request, [&](const std::string&) { return text; }), "trace");
}

// Values linear in the kit: the part is exact, sqrt(sum (slope u)^2); a value one moved fit lacks
// gets nothing from that move, not a NaN through all of u; a kit without tolerances none.
TEST(KitUncertainty, KitPartOfValuesLinearInTheKit) {
  CalKit nominal = CalKit::ideal();
  nominal.tolerances.load_ohm = 0.5;
  nominal.tolerances.open_c0_f = 40e-15;
  const ValuesWithKit values = [](const CalKit& kit) {
    const double lacking = kit.open.c[0] > 0 ? std::nan("") : 7 * kit.load.load_ohm;
    return std::vector<double>{3 * kit.load.load_ohm + 2e12 * kit.open.c[0], lacking};
  };
  const std::vector<double> part = kit_part(nominal, 2, values);
  ASSERT_EQ(part.size(), 2u);
  EXPECT_NEAR(part[0], std::hypot(3 * 0.5, 2e12 * 40e-15), 1e-12);
  EXPECT_NEAR(part[1], 7 * 0.5, 1e-12);
  EXPECT_EQ(kit_part_text({{"L", " uH", 1e-6}, {"Co", ""}}, {1.234e-8, 2.0}), "L 0.012 uH, Co 2");
  EXPECT_TRUE(kit_part(CalKit::ideal(), 2, values).empty());
}

// The spread of `values` over `samples`: the root mean square about their mean.
double spread_of(const std::vector<double>& samples) {
  double sum = 0, sum2 = 0;
  for (double x : samples) {
    sum += x;
    sum2 += x * x;
  }
  const double n = double(samples.size()), mean = sum / n;
  return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

TEST(KitUncertainty, MatchesTheSpreadOfRandomKits) {
  const Bench b = bench();
  CalKit nominal = CalKit::ideal();
  nominal.tolerances = {50e-15, 50e-12, 5e-12, 5e-12, 5e-12, 0.5};
  const TraceAnalysis plain = fit_with(b, nominal);
  TraceAnalysis with_kit = plain;
  ASSERT_EQ(
      add_kit_uncertainty(with_kit, nominal, [&](const CalKit& kit) { return fit_with(b, kit); }),
      6u);
  ASSERT_FALSE(with_kit.traces[0].notes.empty());
  EXPECT_TRUE(with_kit.traces[0].notes.back().starts_with("u includes the calibration kit's"))
      << with_kit.traces[0].notes.back();

  struct Value {
    const char* name;
    double (*of)(const TrapResult&);
    double (*u)(const TrapResult&);
  };
  const Value values[] = {
      {"Rp", [](const TrapResult& r) { return r.Rp.value; },
       [](const TrapResult& r) { return r.Rp.u; }},
      {"A", [](const TrapResult& r) { return r.A.value; },
       [](const TrapResult& r) { return r.A.u; }},
      {"Q0", [](const TrapResult& r) { return r.Q0.value; },
       [](const TrapResult& r) { return r.Q0.u; }},
  };
  constexpr int DRAWS = 400;
  NormalDeviates normal(2027);
  std::vector<TrapResult> drawn;
  for (int i = 0; i < DRAWS; ++i)
    drawn.push_back(fit_with(b, kit_draw(nominal, nominal.tolerances, normal)).traces[0].trap());
  for (const Value& v : values) {
    double sum = 0, sum2 = 0;
    for (const TrapResult& r : drawn) {
      sum += v.of(r);
      sum2 += v.of(r) * v.of(r);
    }
    const double mean = sum / DRAWS;
    const double spread = std::sqrt(std::max(0.0, sum2 / DRAWS - mean * mean));
    const double fit_u = v.u(plain.traces[0].trap());
    const double total_u = v.u(with_kit.traces[0].trap());
    const double kit_u = std::sqrt(total_u * total_u - fit_u * fit_u);
    std::printf("  %s: kit part of u %.4g (first order), Monte Carlo spread %.4g; fit's u %.3g\n",
                v.name, kit_u, spread, fit_u);
    // 400 draws: the spread's own standard error is 3.5 %.
    EXPECT_NEAR(kit_u / spread, 1, 0.12) << v.name;
  }
}

// keplo coil: the simulator's 10 uH, 5 pF, 2 ohm series coil. The draws are analysed as a user's
// sweep is, the window and connection their own, but with the nominal's model: without noise the
// information criterion's choice among models that fit alike is arbitrary (three of them share
// the draws), and which one wins is no part of the calibration's error.
CoilReport coil_with(const Bench& b, const CalKit& kit, const CoilAnalysisRequest& request) {
  const std::string text =
      sweep_touchstone(apply_calibration(make_calibration(b.standards, kit), b.raw), 2, {});
  return take(analyse_coil_sweep(request, [&](const std::string&) { return text; }), "coil");
}

TEST(KitUncertainty, CoversTheSpreadOfRandomKitsInACoilsFit) {
  const Bench b = bench("coil", 2e6, 40e6, 401);
  CalKit nominal = CalKit::ideal();
  nominal.tolerances = {50e-15, 50e-12, 5e-12, 5e-12, 5e-12, 0.5};
  CoilAnalysisRequest request;
  request.file = "coil.s2p";
  request.fit.cal_scale = 0;  // the kit's part alone, as keplo coil --cal has it
  const CoilReport plain = coil_with(b, nominal, request);
  CoilReport with_kit = plain;
  const CoilAnalysisRequest again = kit_refit_request(request, plain);
  ASSERT_EQ(add_coil_kit_part(with_kit, nominal,
                              [&](const CalKit& kit) { return coil_with(b, kit, again); }),
            6u);
  ASSERT_FALSE(with_kit.notes.empty());
  EXPECT_TRUE(with_kit.notes.back().starts_with("u's calibration part is the calibration kit's"))
      << with_kit.notes.back();
  ASSERT_TRUE(plain.result.srf);

  struct Value {
    const char* name;
    const CoilEstimate& (*of)(const CoilSweepResult&);
  };
  const Value values[] = {
      {"L", [](const CoilSweepResult& r) -> const CoilEstimate& { return r.L; }},
      {"Co", [](const CoilSweepResult& r) -> const CoilEstimate& { return r.Co; }},
      {"SRF", [](const CoilSweepResult& r) -> const CoilEstimate& { return *r.srf; }},
  };
  CoilAnalysisRequest user = request;
  user.fit.model = plain.result.model;
  constexpr int DRAWS = 400;
  NormalDeviates normal(2027);
  std::vector<CoilSweepResult> drawn;
  for (int i = 0; i < DRAWS; ++i)
    drawn.push_back(coil_with(b, kit_draw(nominal, nominal.tolerances, normal), user).result);
  for (const Value& v : values) {
    std::vector<double> samples;
    for (const CoilSweepResult& r : drawn) {
      ASSERT_TRUE(r.srf) << v.name;
      samples.push_back(v.of(r).value);
    }
    const double spread = spread_of(samples);
    const CoilEstimate& e = v.of(with_kit.result);
    EXPECT_EQ(v.of(plain.result).u_cal, 0) << v.name;
    std::printf(
        "  %s (%s): calibration part of u %.4g (first order), Monte Carlo spread %.4g; "
        "noise %.3g, window %.3g\n",
        v.name, model_name(plain.result.model), e.u_cal, spread, e.u_noise, e.u_window);
    // 400 draws: the spread's own standard error is 3.5 %.
    EXPECT_NEAR(e.u_cal / spread, 1, 0.12) << v.name;
  }
}

}  // namespace
}  // namespace keplo
