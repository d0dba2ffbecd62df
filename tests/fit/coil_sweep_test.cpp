#include "fit/coil_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "fit/trap_fit.h"
#include "monte_carlo.h"
#include "numeric/complex_lsq.h"
#include "support/test_name.h"
#include "synth/coil_synth.h"
#include "synth/trace_synth.h"

namespace keplo {
namespace {

using test::PrintTo;

// The coil of the bench: 10 uH, 5 pF, R = 0.5 ohm + 1.16e-3 sqrt(f) (6 ohm at its resonance).
const CoilSpec COIL{CoilModel::WOUND, {10e-6, 5e-12, 0.5, 1.16e-3}, 50};
const SweepNoise NOISE{1e-3, 3e-4};

// The resonance of a WOUND coil, independently of the fit's search: Im Z = 0 where
// Co (R^2 + w^2 L^2) = L, R = R0 + k sqrt(f), iterated from the lossless 1 / sqrt(L Co).
double wound_srf(const std::vector<double>& p) {
  double w = 1 / std::sqrt(p[0] * p[1]);
  for (int i = 0; i < 50; ++i) {
    const double R = p[2] + p[3] * std::sqrt(w / (2 * std::numbers::pi));
    w = std::sqrt(1 / (p[0] * p[1]) - R * R / (p[0] * p[0]));
  }
  return w / (2 * std::numbers::pi);
}

std::vector<double> grid_around(const CoilSpec& coil, double lo, double hi, std::size_t n = 401) {
  const double f0 = *model_srf(coil.model, coil.p, 1e3, 1e11);
  return linear_grid(lo * f0, hi * f0, n);
}

CoilSweepResult measure(const CoilSpec& coil, Connection c, const std::vector<double>& hz,
                        std::uint64_t seed, const CoilFitOptions& options = {},
                        const SweepNoise& noise = NOISE, const ErrorBox& box = {}) {
  const CoilSweepData d = synth_coil_sweep(coil, c, hz, {}, box, noise, seed);
  return fit_coil_sweep(coil_impedance(d, c, {}), options);
}

bool has_warning(const CoilSweepResult& r, CoilWarning::Kind kind) {
  for (const CoilWarning& w : r.warnings)
    if (w.kind == kind) return true;
  return false;
}

const CoilWarning* warning(const CoilSweepResult& r, CoilWarning::Kind kind) {
  for (const CoilWarning& w : r.warnings)
    if (w.kind == kind) return &w;
  return nullptr;
}

// The conversions are each other's inverses, and dZ/dS is the conversion's derivative.
TEST(CoilImpedance, ConversionsInvertAndDifferentiate) {
  for (Connection c : {Connection::SERIES, Connection::SHUNT, Connection::REFLECTION}) {
    for (Complex z : {Complex(3, 40), Complex(1e4, -2e5), Complex(0.2, -7)}) {
      const Complex s = s_from_impedance(c, z, 50);
      EXPECT_LT(abs(impedance_from_s(c, s, 50) - z) / abs(z), 1e-12) << connection_name(c);
      const Complex h(1e-7, 0);
      const Complex numeric =
          (impedance_from_s(c, s + h, 50) - impedance_from_s(c, s - h, 50)) / (2.0 * h);
      EXPECT_LT(abs(numeric / impedance_slope(c, s, 50) - 1.0), 1e-5) << connection_name(c);
    }
  }
}

// Each model's derivatives against central differences of its own values.
TEST(CoilModels, DerivativesMatchDifferences) {
  const std::vector<std::vector<double>> P = {{10e-6, 5e-12, 0.5, 1e-3},
                                              {10e-6, 5e-12, 0.5, 1e-3, 4e-6},
                                              {100e-6, 3e-12, 0.2, 3e6, 0.8},
                                              {1e-6, 0.5e-12, 0.3, 2e-4, 5e-8}};
  for (CoilModel m : COIL_MODELS) {
    const std::vector<double>& p = P[std::size_t(m)];
    std::vector<Complex> d(p.size());
    for (double f : {1e6, 2e7, 2e8}) {
      model_impedance(m, p, f, d);
      for (std::size_t k = 0; k < p.size(); ++k) {
        std::vector<double> a = p, b = p;
        const double h = 1e-6 * p[k];
        a[k] += h;
        b[k] -= h;
        const Complex numeric = (model_impedance(m, a, f) - model_impedance(m, b, f)) / (2 * h);
        // Rounding of Z over the step: 1e-16 |Z| / h, with room.
        EXPECT_LT(abs(numeric - d[k]), 1e-5 * abs(d[k]) + 1e-13 * abs(model_impedance(m, p, f)) / h)
            << model_name(m) << " " << parameter_names(m)[k] << " at " << f;
      }
    }
  }
}

struct ExactCase {
  const char* name;
  CoilSpec coil;
  Connection connection;
  FixtureSpec fixture;
};

class CoilExact : public testing::TestWithParam<ExactCase> {};

// Without noise every parameter comes back, through a port extension and an open/short fixture
// whose sweeps are on another, wider grid.
TEST_P(CoilExact, RecoversEveryParameter) {
  const ExactCase& c = GetParam();
  const std::vector<double> hz = grid_around(c.coil, 0.3, 1.6);
  const std::vector<double> wide = linear_grid(0.9 * hz.front(), 1.1 * hz.back(), 157);
  CoilFixture fixture;
  fixture.delay = c.fixture.delay;
  if (c.fixture.open_C > 0) {
    fixture.open = synth_fixture(true, c.connection, wide, c.fixture, {}, {}, 1);
    fixture.shorted = synth_fixture(false, c.connection, wide, c.fixture, {}, {}, 1);
  }
  const CoilSweepData d = synth_coil_sweep(c.coil, c.connection, hz, c.fixture, {}, {}, 1);
  CoilFitOptions options;
  options.model = c.coil.model;
  options.to = hz.back();
  const CoilSweepResult r = fit_coil_sweep(coil_impedance(d, c.connection, fixture), options);
  ASSERT_EQ(r.p.size(), c.coil.p.size());
  // The fixture's sweeps are interpolated linearly: their curvature is left at about 1e-6.
  const double tolerance = c.fixture.open_C > 0 ? 2e-4 : 1e-7;
  for (std::size_t k = 0; k < r.p.size(); ++k)
    EXPECT_NEAR(r.p[k] / c.coil.p[k], 1, k == 2 ? 50 * tolerance : tolerance)
        << parameter_names(c.coil.model)[k];
  ASSERT_TRUE(r.srf);
  EXPECT_NEAR(r.srf->value / *model_srf(c.coil.model, c.coil.p, 1e3, 1e11), 1, tolerance);
}

const FixtureSpec DELAY_ONLY{30e-12, 0, 0, 0, 0};
const FixtureSpec JIG{45e-12, 1e-7, 0.4e-12, 0.05, 2e-9};

const ExactCase EXACT_CASES[] = {
    {"wound_series", COIL, Connection::SERIES, DELAY_ONLY},
    {"wound_shunt", COIL, Connection::SHUNT, DELAY_ONLY},
    {"wound_s11", COIL, Connection::REFLECTION, DELAY_ONLY},
    {"wound_series_jig", COIL, Connection::SERIES, JIG},
    {"wound_s11_jig", COIL, Connection::REFLECTION, JIG},
    {"wound_rp_series",
     {CoilModel::WOUND_RP, {10e-6, 5e-12, 0.5, 1.16e-3, 1 / 80e3}, 50},
     Connection::SERIES,
     {}},
    {"ferrite_series",
     {CoilModel::FERRITE, {100e-6, 3e-12, 0.2, 3e6, 0.8}, 50},
     Connection::SERIES,
     DELAY_ONLY},
    {"chip_series",
     {CoilModel::CHIP, {1e-6, 0.5e-12, 0.3, 2e-4, 5e-8}, 50},
     Connection::SERIES,
     DELAY_ONLY},
    {"chip_shunt_75_ohm",
     {CoilModel::CHIP, {1e-6, 0.5e-12, 0.3, 2e-4, 5e-8}, 75},
     Connection::SHUNT,
     {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CoilExact, testing::ValuesIn(EXACT_CASES), test::BY_NAME);

// The Cramer-Rao bound of the S the fit uses (S21 of a thru, S11 on one port) over the window it
// fitted, from central differences of the generator (not the fit's derivatives): u of L, Co and
// the resonance (wound_srf's), relative.
struct Bound {
  double L, Co, srf;
};

Bound cramer_rao(const CoilSpec& coil, Connection c, const std::vector<double>& hz, double from,
                 double to, double sigma) {
  const std::size_t n = coil.p.size();
  std::vector<std::vector<Complex>> J(n);
  for (std::size_t k = 0; k < n; ++k) {
    CoilSpec a = coil, b = coil;
    const double h = 1e-6 * coil.p[k];
    a.p[k] += h;
    b.p[k] -= h;
    const CoilSweepData da = synth_coil_sweep(a, c, hz, {}, {}, {}, 1);
    const CoilSweepData db = synth_coil_sweep(b, c, hz, {}, {}, {}, 1);
    const bool s11 = c == Connection::REFLECTION;
    for (std::size_t i = 0; i < hz.size(); ++i)
      J[k].push_back(((s11 ? da.s11[i] : da.s21[i]) - (s11 ? db.s11[i] : db.s21[i])) / (2 * h));
  }
  // Complex noise of total variance sigma^2: the information is 2 Re(J^H J) / sigma^2.
  std::vector<double> fim(n * n, 0);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t i = 0; i < hz.size(); ++i)
        if (hz[i] >= from && hz[i] <= to)
          fim[a * n + b] += 2 * (conj(J[a][i]) * J[b][i]).real() / (sigma * sigma);
  EXPECT_TRUE(invert_symmetric(fim, n));
  std::vector<double> g(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> a = coil.p, b = coil.p;
    const double h = 1e-6 * coil.p[k];
    a[k] += h;
    b[k] -= h;
    g[k] = (wound_srf(a) - wound_srf(b)) / (2 * h);
  }
  double srf2 = 0;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b) srf2 += g[a] * fim[a * n + b] * g[b];
  return {std::sqrt(fim[0]) / coil.p[0], std::sqrt(fim[n + 1]) / coil.p[1],
          std::sqrt(srf2) / wound_srf(coil.p)};
}

// The bench's sweep: 401 points from 0.3 to 1.6 times the resonance, noise 1e-3 on S11 and
// 3e-4 on S21, in series. L, Co and the resonance come back unbiased, scattered as the bound
// allows, and with noise u that is the bound; the model chosen is the wound coil's.
TEST(CoilSweepMonteCarlo, SeriesIsUnbiasedAtTheBound) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  const double f0 = wound_srf(COIL.p);
  test::Tally L, Co, srf;
  int wound = 0;
  double from = 0, to = 0;
  for (int seed = 1; seed <= test::TRACES; ++seed) {
    const CoilSweepResult r = measure(COIL, Connection::SERIES, hz, std::uint64_t(seed));
    L.add(r.L.value, r.L.u_noise, COIL.p[0]);
    Co.add(r.Co.value, r.Co.u_noise, COIL.p[1]);
    ASSERT_TRUE(r.srf);
    srf.add(r.srf->value, r.srf->u_noise, f0);
    if (r.model == CoilModel::WOUND) ++wound;
    from = r.from;
    to = r.to;
  }
  const Bound bound = cramer_rao(COIL, Connection::SERIES, hz, from, to, NOISE.s21);
  std::printf(
      "series 10 uH / 5 pF, %d sweeps: bias L %.2g, Co %.2g, SRF %.2g; scatter/bound "
      "L %.4f, Co %.4f, SRF %.4f (bound L %.3g %%, Co %.3g %%, SRF %.3g ppm)\n",
      test::TRACES, L.bias(), Co.bias(), srf.bias(), L.scatter() / bound.L, Co.scatter() / bound.Co,
      srf.scatter() / bound.srf, 100 * bound.L, 100 * bound.Co, 1e6 * bound.srf);
  EXPECT_LT(std::abs(L.bias()), 1e-4);
  EXPECT_LT(std::abs(Co.bias()), 5e-4);
  EXPECT_LT(std::abs(srf.bias()), 2e-4);
  EXPECT_NEAR(L.scatter() / bound.L, 1, test::U_TOLERANCE);
  EXPECT_NEAR(Co.scatter() / bound.Co, 1, test::U_TOLERANCE);
  EXPECT_NEAR(srf.scatter() / bound.srf, 1, test::U_TOLERANCE);
  EXPECT_NEAR(L.mean_u() / bound.L, 1, 0.05);
  EXPECT_NEAR(Co.mean_u() / bound.Co, 1, 0.05);
  EXPECT_NEAR(srf.mean_u() / bound.srf, 1, 0.05);
  EXPECT_NEAR(bound.L, 1.4e-4, 0.2e-4);  // the bench's own figure
  EXPECT_GE(wound, test::TRACES * 98 / 100);
}

// Every sweep through its own analyser's calibration residuals, drawn at the defaults' rms: the
// combined u (noise, window, calibration) covers L, Co and the resonance at 95 %. The resonance
// needs both the refits under each error (a source match moves it by -241 Hz at +90 degrees and
// +966 Hz at -90, not the first order's 605 either way) and the window's part counting only what
// the calibration's errors do not explain: with the window's part counted whole it is covered
// 97.6 % of the time.
TEST(CoilSweepMonteCarlo, CombinedUncertaintyCovers) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  const double f0 = wound_srf(COIL.p);
  int covered[3] = {0, 0, 0};
  for (int seed = 1; seed <= test::TRACES; ++seed) {
    const ErrorBox box = random_error_box({}, 1, 7000 + std::uint64_t(seed));
    const CoilSweepResult r =
        measure(COIL, Connection::SERIES, hz, std::uint64_t(seed), {}, NOISE, box);
    ASSERT_TRUE(r.srf);
    const CoilEstimate e[3] = {r.L, r.Co, *r.srf};
    const double truth[3] = {COIL.p[0], COIL.p[1], f0};
    for (int k = 0; k < 3; ++k)
      if (std::abs(e[k].value - truth[k]) <= 1.96 * e[k].u()) ++covered[k];
  }
  const double n = test::TRACES;
  std::printf("coverage at 1.96 u over %d sweeps: L %.1f %%, Co %.1f %%, SRF %.1f %%\n",
              test::TRACES, 100 * covered[0] / n, 100 * covered[1] / n, 100 * covered[2] / n);
  // 93-97 % with 500 sweeps (two standard errors of 1 %); wider with the fewer of a Debug build.
  const double margin = test::TRACES >= 500 ? 0.02 : 0.05;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(covered[k] / n, 0.95, margin) << k;
}

// The same coil in shunt and on one port: both name series as the better connection, and
// their noise u of L is as many times larger as they say.
TEST(CoilSweepConnections, WorseConnectionsSaySoAndTheirUGrows) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  const CoilSweepResult series = measure(COIL, Connection::SERIES, hz, 11);
  EXPECT_FALSE(has_warning(series, CoilWarning::Kind::BETTER_CONNECTION));
  for (Connection c : {Connection::SHUNT, Connection::REFLECTION}) {
    const CoilSweepResult r = measure(COIL, c, hz, 11);
    const CoilWarning* w = warning(r, CoilWarning::Kind::BETTER_CONNECTION);
    ASSERT_TRUE(w) << connection_name(c);
    EXPECT_EQ(w->connection, Connection::SERIES);
    const double growth = r.L.u_noise / series.L.u_noise;
    std::printf("%s: u(L) %.3g %% against series %.3g %%: %.2f times (said %.2f)\n",
                connection_name(c), 100 * r.L.u_noise / r.L.value,
                100 * series.L.u_noise / series.L.value, growth, w->value);
    EXPECT_GT(growth, 2);
    // The warning's factor is from typical noise levels, which are the test's.
    EXPECT_NEAR(w->value / growth, 1, 0.25);
  }
}

// A confusion table of the model chosen for synthetic coils of each model, in series.
TEST(CoilSweepModels, ConfusionTable) {
  const CoilSpec coils[] = {
      COIL,
      {CoilModel::WOUND_RP, {10e-6, 5e-12, 0.5, 1.16e-3, 1 / 80e3}, 50},
      {CoilModel::FERRITE, {100e-6, 3e-12, 0.2, 3e6, 0.8}, 50},
      {CoilModel::CHIP, {1e-6, 0.5e-12, 0.3, 2e-4, 5e-8}, 50},
  };
  const int per_model = test::TRACES / 10;
  int table[4][4] = {};
  for (const CoilSpec& coil : coils) {
    const std::vector<double> hz = grid_around(coil, 0.3, 1.6);
    for (int seed = 1; seed <= per_model; ++seed) {
      const CoilSweepResult r = measure(coil, Connection::SERIES, hz, 300 + std::uint64_t(seed));
      ++table[std::size_t(coil.model)][std::size_t(r.model)];
    }
  }
  std::printf("model chosen (columns) for %d sweeps of each true model (rows):\n%10s", per_model,
              "");
  for (CoilModel m : COIL_MODELS) std::printf("%10s", model_name(m));
  std::printf("\n");
  for (CoilModel truth : COIL_MODELS) {
    std::printf("%10s", model_name(truth));
    for (CoilModel m : COIL_MODELS) std::printf("%10d", table[std::size_t(truth)][std::size_t(m)]);
    std::printf("\n");
  }
  for (CoilModel m : COIL_MODELS)
    EXPECT_GE(table[std::size_t(m)][std::size_t(m)], per_model * 9 / 10) << model_name(m);
}

// A ferrite fitted to a coil with no relaxation runs its fm out of the window: given up as
// degenerate (not fitted, never the runner-up) when the model is chosen, fitted when asked for.
// A real ferrite's relaxation, and one a little above the window, are not given up.
TEST(CoilSweepModels, FerriteWithoutRelaxationIsGivenUp) {
  struct Case {
    const char* name;
    CoilSpec coil;
    bool degenerate;
  };
  const Case cases[] = {
      {"wound", COIL, true},
      {"ferrite", {CoilModel::FERRITE, {100e-6, 3e-12, 0.2, 3e6, 0.8}, 50}, false},
      {"ferrite above", {CoilModel::FERRITE, {10e-6, 5e-12, 0.5, 300e6, 0.9}, 50}, false},
  };
  for (const Case& c : cases) {
    const std::vector<double> hz = grid_around(c.coil, 0.3, 1.6, 1001);
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const CoilSweepResult r = measure(c.coil, Connection::SERIES, hz, seed);
      const ModelScore* ferrite = nullptr;
      for (const ModelScore& s : r.scores)
        if (s.model == CoilModel::FERRITE) ferrite = &s;
      ASSERT_TRUE(ferrite) << c.name;
      EXPECT_EQ(ferrite->degenerate, c.degenerate) << c.name << " " << seed;
      if (c.degenerate) {
        EXPECT_FALSE(ferrite->fitted) << c.name << " " << seed;
        EXPECT_EQ(r.model, c.coil.model) << c.name << " " << seed;
        EXPECT_NE(r.runner_up, CoilModel::FERRITE) << c.name << " " << seed;
      }
    }
  }
  CoilFitOptions forced;
  forced.model = CoilModel::FERRITE;
  const CoilSweepResult r =
      measure(COIL, Connection::SERIES, grid_around(COIL, 0.3, 1.6, 1001), 1, forced);
  EXPECT_EQ(r.model, CoilModel::FERRITE);
  EXPECT_NEAR(r.L.value / COIL.p[0], 1, 0.01);
}

// A delay left in series data is named, with its value; given as the port extension it is gone.
// (On one port a short line looks like more reactance, which L and Co take: it is not named.)
TEST(CoilSweepWarnings, DelayLeftInIsSuggested) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  FixtureSpec line;
  line.delay = 60e-12;
  const CoilSweepData d = synth_coil_sweep(COIL, Connection::SERIES, hz, line, {}, NOISE, 3);
  const CoilSweepResult left = fit_coil_sweep(coil_impedance(d, Connection::SERIES, {}));
  const CoilWarning* w = warning(left, CoilWarning::Kind::DELAY_SUGGESTED);
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->value, 60e-12, 4 * w->u + 3e-12);
  CoilFixture fixture;
  fixture.delay = 60e-12;
  const CoilSweepResult taken = fit_coil_sweep(coil_impedance(d, Connection::SERIES, fixture));
  EXPECT_FALSE(has_warning(taken, CoilWarning::Kind::DELAY_SUGGESTED));
  EXPECT_NEAR(taken.L.value, COIL.p[0], 3 * taken.L.u_noise);
}

TEST(CoilSweepWarnings, NoResonanceMakesCoABound) {
  const std::vector<double> hz = grid_around(COIL, 0.1, 0.6);
  const CoilSweepResult r = measure(COIL, Connection::SERIES, hz, 5);
  const CoilWarning* w = warning(r, CoilWarning::Kind::NO_SELF_RESONANCE);
  ASSERT_TRUE(w);
  EXPECT_GT(w->value, r.Co.value);
  EXPECT_GT(w->value, COIL.p[1]);
}

TEST(CoilSweepWarnings, WrongConnectionAndWrongModelAreNamed) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  const CoilSweepData d = synth_coil_sweep(COIL, Connection::SERIES, hz, {}, {}, NOISE, 8);
  EXPECT_EQ(detect_connection(d), Connection::SERIES);
  const CoilSweepData shunt = synth_coil_sweep(COIL, Connection::SHUNT, hz, {}, {}, NOISE, 8);
  EXPECT_EQ(detect_connection(shunt), Connection::SHUNT);
  try {
    const CoilSweepResult r = fit_coil_sweep(coil_impedance(d, Connection::SHUNT, {}));
    const CoilWarning* w = warning(r, CoilWarning::Kind::CONNECTION_MISMATCH);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->connection, Connection::SERIES);
  } catch (const CoilFitError&) {
    // Refusing to fit it at all is an answer as good.
  }
  // A ferrite forced into the wound model leaves residuals far above the points' noise.
  const CoilSpec ferrite{CoilModel::FERRITE, {100e-6, 3e-12, 0.2, 3e6, 0.8}, 50};
  CoilFitOptions options;
  options.model = CoilModel::WOUND;
  const CoilSweepResult r =
      measure(ferrite, Connection::SERIES, grid_around(ferrite, 0.3, 1.6), 8, options);
  const CoilWarning* w = warning(r, CoilWarning::Kind::RESIDUAL_ABOVE_NOISE);
  ASSERT_TRUE(w);
  EXPECT_GT(w->value, 3);
}

// A measured DC resistance pins R0: its u falls to about the resistance's own.
TEST(CoilSweepOptions, DcrConstrainsR0) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  const CoilSweepResult free = measure(COIL, Connection::SERIES, hz, 9);
  CoilFitOptions options;
  options.dcr = Estimate{0.5, 0.005};
  const CoilSweepResult pinned = measure(COIL, Connection::SERIES, hz, 9, options);
  EXPECT_GT(free.R0.u_noise, 0.05);
  EXPECT_LT(pinned.R0.u_noise, 0.006);
  EXPECT_NEAR(pinned.R0.value, 0.5, 0.01);
}

// Fixture sweeps that miss part of the coil's frequencies are refused, not extrapolated.
TEST(CoilSweepFixture, RefusesSweepsThatDoNotCover) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  CoilFixture fixture;
  fixture.open =
      synth_fixture(true, Connection::SERIES, linear_grid(hz[1], hz.back(), 50), JIG, {}, {}, 1);
  const CoilSweepData d = synth_coil_sweep(COIL, Connection::SERIES, hz, JIG, {}, NOISE, 1);
  EXPECT_THROW(coil_impedance(d, Connection::SERIES, fixture), CoilInputError);
  CoilSweepData one_port = d;
  one_port.s21.clear();
  EXPECT_THROW(coil_impedance(one_port, Connection::SERIES, {}), CoilInputError);
}

// A long sweep: the models are compared on a thousand of its points and the chosen one fitted on
// all, whose u is then the whole sweep's (about sqrt(5001 / 401) = 3.5 times smaller).
TEST(CoilSweepLong, IsFittedWhole) {
  const CoilSweepResult short_sweep =
      measure(COIL, Connection::SERIES, grid_around(COIL, 0.3, 1.6), 21);
  const CoilSweepResult r =
      measure(COIL, Connection::SERIES, grid_around(COIL, 0.3, 1.6, 5001), 21);
  EXPECT_EQ(r.model, CoilModel::WOUND);
  EXPECT_GT(r.points, 4500u);
  EXPECT_NEAR(r.L.value, COIL.p[0], 4 * r.L.u_noise);
  EXPECT_NEAR(r.Co.value, COIL.p[1], 4 * r.Co.u_noise);
  EXPECT_NEAR(short_sweep.L.u_noise / r.L.u_noise, 3.5, 0.4);
}

// The same coil measured as a trap, across a known 100 pF (fit/trap_fit's L and C + Co, so Co),
// and as a bare sweep: L and Co agree within their noise u, over several pairs of sweeps.
TEST(CoilSweepAgainstTrap, GiveTheSameLAndCo) {
  const double C = 100e-12;
  const double f_trap = 1 / (2 * std::numbers::pi * std::sqrt(COIL.p[0] * (C + COIL.p[1])));
  const double R = COIL.p[2] + COIL.p[3] * std::sqrt(f_trap);
  const TrapSpec trap{COIL.p[0], C + COIL.p[1], 2 * std::numbers::pi * f_trap * COIL.p[0] / R, 50,
                      1};
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    Trace t = synth_trace([&](double f) { return trap_s21(trap, f); },
                          linear_grid(0.9 * f_trap, 1.1 * f_trap, 401), 3e-4, seed);
    const TrapResult as_trap = fit_trap(t, {C, {}, 0});
    ASSERT_TRUE(as_trap.Co);
    const CoilSweepResult bare = measure(COIL, Connection::SERIES, hz, 40 + seed);
    const double uL = std::hypot(as_trap.L.u, bare.L.u_noise);
    const double uCo = std::hypot(as_trap.Co->u, bare.Co.u_noise);
    EXPECT_LT(std::abs(as_trap.L.value - bare.L.value), 3 * uL) << seed;
    EXPECT_LT(std::abs(as_trap.Co->value - bare.Co.value), 3 * uCo) << seed;
    if (seed == 1)
      std::printf(
          "trap: L %.6g +- %.2g H, Co %.5g +- %.2g F; bare: L %.6g +- %.2g, Co %.5g +- "
          "%.2g\n",
          as_trap.L.value, as_trap.L.u, as_trap.Co->value, as_trap.Co->u, bare.L.value,
          bare.L.u_noise, bare.Co.value, bare.Co.u_noise);
  }
}

// A lossy ferrite chip whose |Z| peaks at a Q near 1 (474 nH, 0.04 pF, fm 2.57 GHz, alpha
// 0.435), swept 1 MHz to 6 GHz on a logarithmic grid as makers' files are. The wound start took
// the peak's loss as a resonance's and ran R0 + k sqrt(f) far above the data's |Z|: every
// candidate's search then ended at L twice the coil's with Co at 0, and the ferrite's too.
const CoilSpec LOSSY_CHIP{CoilModel::FERRITE, {474e-9, 0.04e-12, 1.45, 2.57e9, 0.565}, 50};

std::vector<double> log_grid(double lo, double hi, std::size_t n) {
  std::vector<double> hz(n);
  for (std::size_t i = 0; i < n; ++i) hz[i] = lo * std::pow(hi / lo, double(i) / double(n - 1));
  return hz;
}

TEST(CoilSweepStart, LowQPeakIsFittedNotCollapsed) {
  const std::vector<double> hz = log_grid(1e6, 6e9, 190);
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    const CoilSweepResult r = measure(LOSSY_CHIP, Connection::SERIES, hz, seed, {}, {4e-4, 4e-4});
    EXPECT_EQ(r.model, CoilModel::FERRITE) << seed;
    EXPECT_LT(std::abs(r.L.value - LOSSY_CHIP.p[0]), 3 * r.L.u()) << seed;
    EXPECT_LT(r.L.u(), 0.05 * LOSSY_CHIP.p[0]) << seed;
    EXPECT_LT(r.sigma, 2 * r.sigma_data) << seed;
    for (const ModelScore& s : r.scores) {
      EXPECT_TRUE(s.fitted) << model_name(s.model) << " " << seed;
      EXPECT_EQ(s.collapse, CoilCollapse::NONE) << model_name(s.model) << " " << seed;
    }
  }
}

// A fit at the edge of its model's domain is a collapse; a value merely small with a large u
// is not (R0, k, G or Ls near 0 of a good coil, Co below resolution with no resonance in the
// window, which is reported as a bound).
TEST(CoilSweepModels, CollapseIsTheEdgeOfTheDomainNotASmallValue) {
  struct Case {
    const char* name;
    CoilModel model;
    std::vector<double> p, u;
    bool resonates;
    CoilCollapse collapse;
  };
  const double lo = 1e6;
  const Case cases[] = {
      {"ferrite",
       CoilModel::FERRITE,
       {100e-6, 3e-12, 0.2, 3e6, 0.8},
       {1e-6, 3e-14, 0.01, 3e5, 0.02},
       true,
       CoilCollapse::NONE},
      {"ferrite far below",
       CoilModel::FERRITE,
       {100e-6, 3e-12, 0.2, 300, 0.8},
       {1e-6, 3e-14, 0.01, 30, 0.02},
       true,
       CoilCollapse::RELAXATION_BELOW},
      {"beta at 0.02",
       CoilModel::FERRITE,
       {100e-6, 3e-12, 0.2, 3e6, 0.02},
       {1e-6, 3e-14, 0.01, 3e5, 0.01},
       true,
       CoilCollapse::ALPHA_AT_BOUND},
      {"beta at 1.5",
       CoilModel::FERRITE,
       {100e-6, 3e-12, 0.2, 3e6, 1.5},
       {1e-6, 3e-14, 0.01, 3e5, 0.01},
       true,
       CoilCollapse::ALPHA_AT_BOUND},
      // The collapsed ferrite of a chip's sweep: Co 0.000 +- 0.087 pF, fm 0 +- 280000 GHz,
      // alpha 0 +- 200.
      {"fm and alpha anything",
       CoilModel::FERRITE,
       {2.68e-6, 5.7e-21, 1e-3, 1e8, 0.9},
       {2.8e-7, 8.7e-14, 5.8, 2.8e14, 201},
       false,
       CoilCollapse::RELAXATION_UNDETERMINED},
      {"Co lost at a resonance",
       CoilModel::WOUND,
       {2.68e-6, 9e-20, -163, 0.11},
       {3.7e-7, 8.9e-14, 20, 0.017},
       true,
       CoilCollapse::CO_LOST},
      {"Co a bound, no resonance",
       CoilModel::WOUND,
       {10e-6, 1e-15, 0.5, 1e-3},
       {1e-8, 5e-15, 0.01, 1e-5},
       false,
       CoilCollapse::NONE},
      {"R0 and k near 0",
       CoilModel::WOUND,
       {10e-6, 5e-12, 1e-4, 1e-7},
       {1e-8, 1e-15, 0.05, 1e-5},
       true,
       CoilCollapse::NONE},
      {"G near 0",
       CoilModel::WOUND_RP,
       {10e-6, 5e-12, 0.5, 1e-3, 1e-9},
       {1e-8, 1e-15, 0.01, 1e-5, 1e-7},
       true,
       CoilCollapse::NONE},
      {"Ls near 0",
       CoilModel::CHIP,
       {10e-6, 5e-12, 0.5, 1e-3, 1e-12},
       {1e-8, 1e-15, 0.01, 1e-5, 1e-9},
       true,
       CoilCollapse::NONE},
      {"a variance of 0",
       CoilModel::WOUND,
       {10e-6, 5e-12, 0.5, 1e-3},
       {1e-8, 1e-15, 0, 1e-5},
       true,
       CoilCollapse::SINGULAR},
      {"a variance not finite",
       CoilModel::WOUND,
       {10e-6, 5e-12, 0.5, 1e-3},
       {1e-8, 1e-15, std::numeric_limits<double>::infinity(), 1e-5},
       true,
       CoilCollapse::SINGULAR},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.p.size();
    std::vector<double> covariance(n * n, 0);
    for (std::size_t k = 0; k < n; ++k) covariance[k * n + k] = c.u[k] * c.u[k];
    EXPECT_EQ(fit_collapse(c.model, c.p, covariance, lo, c.resonates), c.collapse) << c.name;
  }
}

// Behind an analyser's residual errors the ferrite candidate of the bench's wound coil often ends
// with beta pinned at the search's 1.5 (alpha -0.5, no Cole-Cole relaxation at all), fm ten to
// thirty times above the window; in these five sweeps of the coverage run it was chosen. It is
// given up, its score saying why, and neither chosen nor the runner-up.
TEST(CoilSweepModels, FerriteAtItsBoundIsGivenUp) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  for (std::uint64_t seed : {62u, 177u, 339u, 451u, 476u}) {
    const ErrorBox box = random_error_box({}, 1, 7000 + seed);
    const CoilSweepResult r = measure(COIL, Connection::SERIES, hz, seed, {}, NOISE, box);
    EXPECT_NE(r.model, CoilModel::FERRITE) << seed;
    EXPECT_NE(r.runner_up, CoilModel::FERRITE) << seed;
    for (const ModelScore& s : r.scores) {
      if (s.model != CoilModel::FERRITE) continue;
      EXPECT_FALSE(s.fitted) << seed;
      EXPECT_EQ(s.collapse, CoilCollapse::ALPHA_AT_BOUND) << seed;
    }
    EXPECT_NEAR(r.L.value, COIL.p[0], 3 * r.L.u()) << seed;
  }
}

// A sweep whose top is no coil's (a fixture's own resonance there, say: S21 swinging by half
// its scale) is refused with what to try, not fitted into values; the same sweep cut to where
// it is a coil's is fitted.
TEST(CoilSweepRefusal, SweepNoModelDescribesIsRefused) {
  const std::vector<double> hz = grid_around(COIL, 0.3, 1.6);
  CoilSweepData d = synth_coil_sweep(COIL, Connection::SERIES, hz, {}, {}, NOISE, 4);
  const double f0 = *model_srf(COIL.model, COIL.p, 1e3, 1e11);
  for (std::size_t i = 0; i < hz.size(); ++i)
    if (hz[i] > 0.8 * f0) d.s21[i] += polar(0.5, 0.7 * double(i));
  for (std::optional<CoilModel> model : {std::optional<CoilModel>(), std::optional(COIL.model)}) {
    CoilFitOptions options;
    options.model = model;
    try {
      const CoilSweepResult r = fit_coil_sweep(coil_impedance(d, Connection::SERIES, {}), options);
      ADD_FAILURE() << "fitted: " << model_name(r.model) << " L " << r.L.value << " sigma "
                    << r.sigma;
    } catch (const CoilFitError& e) {
      const std::string why = e.what();
      EXPECT_NE(why.find("no model describes the sweep"), std::string::npos) << why;
      EXPECT_NE(why.find("--from"), std::string::npos) << why;
      EXPECT_NE(why.find("--model"), std::string::npos) << why;
    }
  }
  CoilFitOptions cut;
  cut.to = 0.75 * f0;
  const CoilSweepResult r = fit_coil_sweep(coil_impedance(d, Connection::SERIES, {}), cut);
  EXPECT_NEAR(r.L.value / COIL.p[0], 1, 0.01);
}

}  // namespace
}  // namespace keplo
