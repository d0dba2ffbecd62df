#include "fit/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coil/coil.h"
#include "support/gauss.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

constexpr double PI_D = static_cast<double>(PI);
constexpr double L_TRUE = 100;  // uH
constexpr double CO_TRUE = 10;  // pF
const std::vector<double> CAPACITORS = {10, 22, 47, 100, 220};

// The notch of a coil L, Co with C across it, in kHz.
double notch_of(double L, double Co, double C) {
  return 1e6 / (2 * PI_D * std::sqrt(L * (C + Co)));
}

std::vector<FitPoint> exact_points(const std::vector<double>& capacitors) {
  std::vector<FitPoint> points;
  for (double C : capacitors) points.push_back({C, notch_of(L_TRUE, CO_TRUE, C), {}});
  return points;
}

double relative(double value, double expected) { return std::fabs(value / expected - 1); }

TEST(Fit, RecoversANoiseFreeCoil) {
  const FitResult r = fit_coil(exact_points(CAPACITORS), Tolerances{});
  EXPECT_LT(relative(r.L.value, L_TRUE), 1e-9);
  EXPECT_LT(relative(r.Co.value, CO_TRUE), 1e-9);
  ASSERT_TRUE(r.SRF.has_value());
  EXPECT_LT(relative(r.SRF->value, notch_of(L_TRUE, CO_TRUE, 0)), 1e-9);
  ASSERT_TRUE(r.chi2_reduced.has_value());
  EXPECT_LT(*r.chi2_reduced, 1e-12);
  EXPECT_FALSE(r.chi2_too_high);
  ASSERT_EQ(r.points.size(), CAPACITORS.size());
  for (const FitPointResult& p : r.points) {
    EXPECT_LT(std::fabs(p.residual_ppm), 1e-6);
    EXPECT_FALSE(p.outlier);
    EXPECT_FALSE(p.Rp.has_value());
  }
}

// ---------------------------------------------------------------------------------------------
// Two points: the fit is the form's two-point solution.

struct TwoPointCase {
  float C1, f1, A1, C2, f2, A2;
};

const TwoPointCase TWO_POINT_CASES[] = {
    {1000, 500.8f, 20, 2000, 355, 20},       // an example from the bench
    {100, 3000, 30, 470, 1500, 25},          // a short-wave coil
    {22, 7123.4f, 12.5f, 330, 2100.7f, 18},  // small capacitors, Co of the same order
    {1000, 159.2f, 40, 10000, 51.1f, 35},    // a long-wave coil
    {0, 10000, 6, 1, 9000, 3},               // no capacitor on the first
    {47, 2513.27f, 0.5f, 48, 2500, 0.25f},   // two close capacitors
    {1e4f, 10, 60, 2e4f, 7.2f, 55},          // a large coil
};

double float_ulp(float x) {
  return static_cast<double>(std::nextafter(x, std::numeric_limits<float>::infinity())) - x;
}

class TwoPoint : public testing::TestWithParam<TwoPointCase> {};

TEST_P(TwoPoint, AgreesWithTheForm) {
  const TwoPointCase& c = GetParam();
  MeasurementSet m;
  m.C1 = c.C1, m.f1 = c.f1, m.A1 = c.A1, m.C2 = c.C2, m.f2 = c.f2, m.A2 = c.A2;
  CoilResults form;
  compute_results(m, form);
  const FitResult fit = fit_coil({{m.C1, m.f1, m.A1}, {m.C2, m.f2, m.A2}}, Tolerances{});

  EXPECT_LE(std::fabs(fit.L.value - form.L), float_ulp(form.L)) << fit.L.value << " " << form.L;
  EXPECT_LE(std::fabs(fit.Co.value - form.Co), float_ulp(form.Co))
      << fit.Co.value << " " << form.Co;
  EXPECT_FALSE(fit.chi2_reduced.has_value());
  // The losses follow from the same L; single-precision steps in the form, double in the fit.
  const float Rp[] = {form.Rp1, form.Rp2}, X[] = {form.X1, form.X2}, Q[] = {form.Q1, form.Q2},
              Rs[] = {form.Rs1, form.Rs2};
  for (int i = 0; i < 2; ++i) {
    const FitPointResult& p = fit.points[static_cast<std::size_t>(i)];
    EXPECT_FALSE(p.outlier);
    EXPECT_LT(std::fabs(p.residual_sigma), 1e-6);
    EXPECT_LT(relative(p.Rp->value, Rp[i]), 1e-6);
    EXPECT_LT(relative(p.X->value, X[i]), 1e-6);
    EXPECT_LT(relative(p.Q->value, Q[i]), 1e-6);
    EXPECT_LT(relative(p.Rs->value, Rs[i]), 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, TwoPoint, testing::ValuesIn(TWO_POINT_CASES));

// ---------------------------------------------------------------------------------------------
// The uncertainties against the spread of simulated measurements.

using test::Gauss;

struct Spread {
  double sum = 0, sum_sq = 0;
  int n = 0;
  void add(double x) {
    sum += x;
    sum_sq += x * x;
    ++n;
  }
  double sd() const {
    const double mean = sum / n;
    return std::sqrt((sum_sq - n * mean * mean) / (n - 1));
  }
};

TEST(Fit, UncertaintiesMatchASimulatedSpread) {
  constexpr double DEPTH = 20;  // dB
  const Tolerances t;           // 1 % on C, 100 ppm on f
  std::vector<FitPoint> exact = exact_points(CAPACITORS);
  for (FitPoint& p : exact) p.A = DEPTH;
  const FitResult reference = fit_coil(exact, t);
  const FitPointResult& first = reference.points[0];
  Gauss gauss(20261222);
  Spread L, Co, SRF, X, Q;
  for (int run = 0; run < 2000; ++run) {
    std::vector<FitPoint> points;
    for (double C : CAPACITORS) {
      // The bench stays the same: the capacitor C is marked within 1 %, the counter reads its
      // notch within 100 ppm, the depth is read within 0.5 dB.
      const double marked = C * (1 + t.C.amount * gauss());
      const double f = notch_of(L_TRUE, CO_TRUE, C) * (1 + t.f.amount * gauss());
      points.push_back({marked, f, DEPTH + t.A * gauss()});
    }
    const FitResult r = fit_coil(points, t);
    L.add(r.L.value);
    Co.add(r.Co.value);
    SRF.add(r.SRF->value);
    X.add(r.points[0].X->value);
    Q.add(r.points[0].Q->value);
  }
  EXPECT_NEAR(L.sd() / reference.L.u, 1, 0.1) << L.sd() << " " << reference.L.u;
  EXPECT_NEAR(Co.sd() / reference.Co.u, 1, 0.1) << Co.sd() << " " << reference.Co.u;
  EXPECT_NEAR(SRF.sd() / reference.SRF->u, 1, 0.1) << SRF.sd() << " " << reference.SRF->u;
  EXPECT_NEAR(X.sd() / first.X->u, 1, 0.1) << X.sd() << " " << first.X->u;
  EXPECT_NEAR(Q.sd() / first.Q->u, 1, 0.1) << Q.sd() << " " << first.Q->u;
}

// ---------------------------------------------------------------------------------------------

TEST(Fit, FlagsAPointFarOffTheLine) {
  const Tolerances t;
  const std::vector<double> capacitors = {10, 22, 47, 100, 150, 220};
  std::vector<FitPoint> points = exact_points(capacitors);
  // Moves the fourth point's y by ten of its standard uncertainties.
  FitPoint& off = points[3];
  const double u_y = std::hypot(2 * notch_y(off.f) / off.f * t.f.of(off.f), L_TRUE * t.C.of(off.C));
  off.f = 1e6 / (2 * PI_D * std::sqrt(notch_y(off.f) + 10 * u_y));

  const FitResult r = fit_coil(points, t);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(r.points[i].outlier, i == 3) << i << ": " << r.points[i].residual_sigma;
  }
  EXPECT_TRUE(r.chi2_too_high);
}

// The README's example coil: every residual is given in one sense, measured minus fitted f, so
// its ppm and its sigma have the same sign (they had opposite signs at every point).
TEST(Fit, ResidualsInPpmAndSigmaHaveOneSense) {
  const std::vector<FitPoint> points = {{100, 1511.6, 59.1},  {220, 1054.16, 56.7},
                                        {470, 726.02, 54.2},  {1000, 502.37, 51.4},
                                        {2200, 337.18, 48.2}, {4700, 232.47, 44.7}};
  const FitResult r = fit_coil(points, Tolerances{});
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FitPointResult& p = r.points[i];
    EXPECT_GT(p.residual_ppm * p.residual_sigma, 0)
        << i << ": " << p.residual_ppm << " ppm, " << p.residual_sigma << " sigma";
    EXPECT_EQ(p.residual_ppm > 0, points[i].f > p.f_fit) << i;
  }
}

// A point's own uncertainties replace the tolerances for that point, and nothing else.
TEST(Fit, PerPointUncertaintiesReplaceTheTolerances) {
  std::vector<FitPoint> plain = exact_points(CAPACITORS);
  plain[2].f *= 1.0003;  // some scatter, so that the weights matter
  Tolerances wide;
  wide.f = {500e-6, true};
  wide.C = {2, false};
  std::vector<FitPoint> own = plain;
  for (FitPoint& p : own) {
    p.uf = 500e-6 * p.f;
    p.uC = 2.0;
  }
  const FitResult expected = fit_coil(plain, wide), got = fit_coil(own, Tolerances{});
  EXPECT_DOUBLE_EQ(got.L.value, expected.L.value);
  EXPECT_DOUBLE_EQ(got.L.u, expected.L.u);
  EXPECT_DOUBLE_EQ(got.Co.u, expected.Co.u);
  EXPECT_DOUBLE_EQ(*got.chi2_reduced, *expected.chi2_reduced);
}

// A measurement without frequency error fixes its capacitor's mean: the other measurements with
// that capacitor no longer move the line.
TEST(Fit, AnExactFrequencyOutweighsItsCapacitorsOtherPoints) {
  std::vector<FitPoint> points = exact_points({100, 220, 470});
  points[0].uf = 0.0;
  const FitResult alone = fit_coil(points, Tolerances{});
  FitPoint again = points[0];
  again.uf.reset();
  again.f *= 1.001;
  points.push_back(again);
  const FitResult with_other = fit_coil(points, Tolerances{});
  EXPECT_DOUBLE_EQ(with_other.L.value, alone.L.value);
  EXPECT_DOUBLE_EQ(with_other.Co.value, alone.Co.value);
  EXPECT_EQ(with_other.capacitors, 3);
}

struct ErrorCase {
  const char* name;
  std::vector<FitPoint> points;
  Tolerances tolerances;
  const char* message;
};

Tolerances with_tolerances(double C, double f, double A) {
  Tolerances t;
  t.C.amount = C;
  t.f.amount = f;
  t.A = A;
  return t;
}

const double INF = std::numeric_limits<double>::infinity();
const double NAN_ = std::numeric_limits<double>::quiet_NaN();

const ErrorCase ERROR_CASES[] = {
    {"none", {}, {}, "needs at least two measurements with different capacitors"},
    {"one", {{100, 1000, {}}}, {}, "needs at least two measurements with different capacitors"},
    {"same capacitor",
     {{100, 1000, {}}, {100, 1001, {}}, {100, 999, {}}},
     {},
     "needs at least two measurements with different capacitors"},
    {"zero frequency",
     {{100, 1000, {}}, {200, 0, {}}},
     {},
     "the frequency of measurement 2 must be positive"},
    {"negative frequency",
     {{100, -1000, {}}, {200, 700, {}}},
     {},
     "the frequency of measurement 1 must be positive"},
    {"infinite frequency",
     {{100, 1000, {}}, {200, INF, {}}},
     {},
     "the frequency of measurement 2 is not a finite number"},
    {"undefined frequency",
     {{100, NAN_, {}}, {200, 700, {}}},
     {},
     "the frequency of measurement 1 is not a finite number"},
    {"infinite capacitor",
     {{100, 1000, {}}, {-INF, 700, {}}},
     {},
     "the capacitor of measurement 2 is not a finite number"},
    {"undefined depth",
     {{100, 1000, 20}, {200, 700, NAN_}},
     {},
     "the depth of measurement 2 is not a finite number"},
    {"negative C tolerance",
     {{100, 1000, {}}, {200, 700, {}}},
     with_tolerances(-0.01, 1e-4, 0.5),
     "the tolerance of C cannot be negative"},
    {"negative f tolerance",
     {{100, 1000, {}}, {200, 700, {}}},
     with_tolerances(0.01, -1e-4, 0.5),
     "the tolerance of f cannot be negative"},
    {"negative A tolerance",
     {{100, 1000, {}}, {200, 700, {}}},
     with_tolerances(0.01, 1e-4, -0.5),
     "the tolerance of A cannot be negative"},
    {"no uncertainty at all",
     {{100, 1000, {}}, {200, 700, {}}},
     with_tolerances(0, 0, 0.5),
     "measurement 1 has no uncertainty: give f a tolerance above zero"},
    {"frequencies rising with the capacitor",  // the form's defaults
     {{1000, 1000, {}}, {2000, 2000, {}}},
     {},
     "the notch frequency rises with the capacitor, so L would be negative: no coil does that "
     "(are the columns C and f swapped?)"},
    {"negative capacitor",
     {{100, 1000, {}}, {-220, 1300, {}}},
     {},
     "the capacitor of measurement 2 cannot be negative"},
    {"negative uncertainty of a point",
     {{100, 1000, {}, -1.0}, {220, 700, {}}},
     {},
     "an uncertainty of measurement 1 is negative or not finite"},
    {"C + Co not positive",
     {{2440, 123, {}}, {240, 2954, {}}, {166, 1200, {}}, {129, 1350, {}}},
     with_tolerances(0.3, 2e-5, 0.5),
     "C + Co is not positive for measurement 4 (C = 129 pF, Co = -134.498 pF): the measurements "
     "are far from a straight line"},
    {"no convergence",  // a blunder among five points: the slope swings and never settles
     {{10, 1524, {}}, {17, 3063, {}}, {126, 1365, {}}, {19, 2955, {}}, {1486, 436, {}}},
     with_tolerances(0.006165, 1.869e-4, 0.5),
     "the fit does not converge (the slope still moves after 50 rounds): a measurement is far "
     "off, or the tolerances are far too large"},
    {"flat line",
     {{100, 1000, {}}, {200, 1000, {}}},
     {},
     "the notch frequency does not change with the capacitor: no inductance to find"},
    {"frequency beyond double",
     {{100, 1e-170, {}}, {200, 700, {}}},
     {},
     "the frequency of measurement 1 is beyond the range of the calculation"},
    {"frequency whose uncertainty leaves double",
     {{0, 2.8e84, {}}, {47, 1.3e-96, {}}},
     {},
     "the frequency of measurement 1 is beyond the range of the calculation"},
};

class FitErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(FitErrors, SayWhatIsWrong) {
  const ErrorCase& c = GetParam();
  try {
    fit_coil(c.points, c.tolerances);
    FAIL() << "no error";
  } catch (const FitError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FitErrors, testing::ValuesIn(ERROR_CASES), test::BY_NAME);

TEST(Tolerance, IsRelativeOrAbsoluteAndNeverNegative) {
  EXPECT_DOUBLE_EQ((Tolerance{0.01, true}.of(-200)), 2);
  EXPECT_DOUBLE_EQ((Tolerance{2, false}.of(1000)), 2);
  EXPECT_DOUBLE_EQ((Tolerance{0.01, true}.of(0)), 0);
}

}  // namespace
}  // namespace keplo
