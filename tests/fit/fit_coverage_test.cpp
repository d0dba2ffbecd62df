// The fit's uncertainties against the truth of simulated benches (fixed seeds): the interval
// value +- 2u must hold the true value about 95 % of the time (93 to 97 % here) for L, Co, Q and
// the predictions, when a capacitor is measured several times and when each point brings its
// own uncertainties. Each test prints what it measured.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "coil/coil.h"
#include "fit/fit.h"
#include "support/gauss.h"

namespace keplo {
namespace {

constexpr double PI_D = static_cast<double>(PI);
constexpr double L_TRUE = 100;  // uH
constexpr double CO_TRUE = 10;  // pF
constexpr double A_TRUE = 20;   // dB
constexpr int RUNS = 4000;

double notch_of(double L, double Co, double C) {
  return 1e6 / (2 * PI_D * std::sqrt(L * (C + Co)));
}

// How often value +- 2u holds the truth.
struct Coverage {
  int held = 0, runs = 0;
  void add(const Estimate& e, double truth) {
    held += std::fabs(e.value - truth) <= 2 * e.u ? 1 : 0;
    ++runs;
  }
  double fraction() const { return static_cast<double>(held) / runs; }
};

void expect_coverage(const char* scenario, const char* quantity, const Coverage& c) {
  std::printf("%s: %s +- 2u held the truth in %.1f %% of %d runs\n", scenario, quantity,
              100 * c.fraction(), c.runs);
  EXPECT_GE(c.fraction(), 0.93) << scenario << ": " << quantity;
  EXPECT_LE(c.fraction(), 0.97) << scenario << ": " << quantity;
}

// One bench: the capacitors as marked (the same mark twice is the same part), and for each
// point its standard uncertainties in C, f and A.
struct Bench {
  std::vector<double> marked;  // pF
  std::vector<double> u_C, u_f_relative, u_A;
  bool per_point = false;  // the uncertainties go into the table as uC, uf, uA
};

struct Coverages {
  Coverage L, Co, Q, at, for_f;
};

// Each run draws each distinct capacitor's true value once (so repeated measurements share its
// error), each point's notch and depth; then fits and checks.
Coverages simulate(const Bench& bench, const Tolerances& t, std::uint64_t seed) {
  test::Gauss gauss(seed);
  Coverages c;
  constexpr double AT = 330, FOR = 455;  // pF, kHz
  const double y_for = notch_y(FOR);
  for (int run = 0; run < RUNS; ++run) {
    std::vector<double> truth(bench.marked.size());
    for (std::size_t i = 0; i < bench.marked.size(); ++i) {
      std::size_t first = 0;
      while (bench.marked[first] != bench.marked[i] || bench.u_C[first] != bench.u_C[i]) ++first;
      truth[i] = first == i ? bench.marked[i] - bench.u_C[i] * gauss() : truth[first];
    }
    std::vector<FitPoint> points;
    for (std::size_t i = 0; i < bench.marked.size(); ++i) {
      const double f_true = notch_of(L_TRUE, CO_TRUE, truth[i]);
      FitPoint p{bench.marked[i], f_true * (1 + bench.u_f_relative[i] * gauss()),
                 A_TRUE + bench.u_A[i] * gauss()};
      if (bench.per_point) {
        p.uC = bench.u_C[i];
        p.uf = bench.u_f_relative[i] * p.f;
        p.uA = bench.u_A[i];
      }
      points.push_back(p);
    }
    const FitResult r = fit_coil(points, t);
    c.L.add(r.L, L_TRUE);
    c.Co.add(r.Co, CO_TRUE);
    const double f0_true = notch_of(L_TRUE, CO_TRUE, truth[0]);
    const double Q_true =
        100 * (std::pow(10.0, A_TRUE / 20) - 1) / (2 * PI_D * f0_true * L_TRUE / 1000);
    c.Q.add(*r.points[0].Q, Q_true);
    // A new capacitor marked AT, within its tolerance.
    const double new_part = AT * (1 + t.C.amount * gauss());
    c.at.add(predict_notch(r, AT, t.C), notch_of(L_TRUE, CO_TRUE, new_part));
    c.for_f.add(predict_capacitor(r, FOR), y_for / L_TRUE - CO_TRUE);
  }
  return c;
}

void expect_all(const char* scenario, const Coverages& c) {
  expect_coverage(scenario, "L", c.L);
  expect_coverage(scenario, "Co", c.Co);
  expect_coverage(scenario, "Q", c.Q);
  expect_coverage(scenario, "f at 330 pF", c.at);
  expect_coverage(scenario, "C for 455 kHz", c.for_f);
}

// The capacitor's error is shared by its points: counted as independent, they gave u(L) 1.7
// times too small and L +- 2u held the truth 75 % of the time.
TEST(FitCoverage, HoldsWithRepeatedCapacitors) {
  Bench bench;
  bench.marked = {47, 47, 47, 100, 220, 220, 220, 470, 1000, 1000, 1000, 1000};
  for (double C : bench.marked) {
    bench.u_C.push_back(0.01 * C);
    bench.u_f_relative.push_back(100e-6);
    bench.u_A.push_back(0.5);
  }
  expect_all("repeated capacitors", simulate(bench, Tolerances{}, 20261225));
}

// Each point's own uncertainties, wide apart, override the tolerances (set far off on purpose).
TEST(FitCoverage, HoldsWithPerPointUncertainties) {
  Bench bench;
  bench.per_point = true;
  bench.marked = {22, 47, 100, 150, 220, 330, 470, 680, 1000, 1000};
  const double u_C_relative[] = {0.002, 0.05, 0.01, 0.003, 0.02, 0.001, 0.01, 0.004, 0.02, 0.02};
  const double u_f[] = {20e-6, 300e-6, 50e-6, 1000e-6, 80e-6, 20e-6, 500e-6, 100e-6, 40e-6, 200e-6};
  const double u_A[] = {0.1, 1, 0.3, 0.5, 2, 0.2, 0.5, 1, 0.3, 0.3};
  for (std::size_t i = 0; i < bench.marked.size(); ++i) {
    bench.u_C.push_back(u_C_relative[i] * bench.marked[i]);
    bench.u_f_relative.push_back(u_f[i]);
    bench.u_A.push_back(u_A[i]);
  }
  Tolerances far_off;
  far_off.C = {0.2, true};
  far_off.f = {0.05, true};
  far_off.A = 9;
  // The new capacitor of the predictions is a 1 % part.
  Tolerances predictions = far_off;
  predictions.C = {0.01, true};
  Coverages c = simulate(bench, far_off, 17);
  // simulate() draws the new part with the tolerance it is given: run again with the 1 % part
  // for the prediction at 330 pF.
  c.at = simulate(bench, predictions, 17).at;
  expect_all("per-point uncertainties", c);
}

// Where L*Co is poorly known, SRF +- 2u(SRF) holds the truth too seldom: the fit says so, and its
// interval from L*Co +- 2u still holds. Where L*Co is well known, SRF +- 2u holds.
TEST(FitCoverage, SrfIntervalHoldsWhereItsUncertaintyDoesNot) {
  struct Case {
    const char* name;
    double Co;
    bool unreliable;  // expected in most runs
  };
  const Case cases[] = {{"Co well known", 30, false}, {"Co poorly known", 2.5, true}};
  const std::vector<double> capacitors = {100, 220, 470, 1000, 2200};
  for (const Case& k : cases) {
    test::Gauss gauss(4711);
    Coverage u_interval, interval;
    int flagged = 0;
    const double srf = notch_of(L_TRUE, k.Co, 0);
    for (int run = 0; run < RUNS; ++run) {
      std::vector<FitPoint> points;
      for (double C : capacitors)
        points.push_back(
            {C * (1 + 0.01 * gauss()), notch_of(L_TRUE, k.Co, C) * (1 + 100e-6 * gauss()), {}});
      const FitResult r = fit_coil(points, Tolerances{});
      // A fit without an SRF (Co came out negative) holds the truth only in its interval.
      u_interval.add(r.SRF ? *r.SRF : Estimate{0, 0}, srf);
      const bool held = r.SRF_low && srf >= *r.SRF_low && (!r.SRF_high || srf <= *r.SRF_high);
      interval.held += held ? 1 : 0;
      ++interval.runs;
      flagged += r.SRF_u_unreliable || !r.SRF ? 1 : 0;
    }
    std::printf("%s: SRF +- 2u held in %.1f %%, the interval in %.1f %%, flagged in %.1f %%\n",
                k.name, 100 * u_interval.fraction(), 100 * interval.fraction(),
                100.0 * flagged / RUNS);
    EXPECT_GE(interval.fraction(), 0.93) << k.name;
    EXPECT_LE(interval.fraction(), 0.97) << k.name;
    if (k.unreliable) {
      EXPECT_LT(u_interval.fraction(), 0.93) << k.name;
      EXPECT_GT(flagged, RUNS * 9 / 10) << k.name;
    } else {
      expect_coverage(k.name, "SRF", u_interval);
      EXPECT_LT(flagged, RUNS / 10) << k.name;
    }
  }
}

}  // namespace
}  // namespace keplo
