// Host calibration against the simulated error boxes of tools/vna_sim: the forward model there is
// written apart from the correction here, so recovering the part is a check of one by the other.
// Kit standards with offsets are made in the tests from their own closed forms; the kit's
// tolerances are propagated by Monte Carlo and held against a linearised propagation.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "instrument/byte_link.h"
#include "instrument/cal_file.h"
#include "instrument/calibration.h"
#include "support/test_name.h"
#include "vna_sim/simulated_vna.h"

namespace keplo {
namespace {

using test::PrintTo;

constexpr double Z0 = 50;
constexpr double SIGMA = 3.16e-4;  // -70 dB

std::vector<double> grid(double start, double stop, int points) {
  return linear_hz({start, stop, points, 0});
}

// The raw forward measurement of `dut` behind the box, with the bench's noise.
struct Raw {
  std::vector<Complex> s11, s21;
};
Raw measure_part(const sim::ErrorBoxModel& box, const std::vector<double>& hz,
                 const std::function<sim::DutS(double)>& dut, double sigma, std::uint64_t seed) {
  NormalSource noise(seed);
  Raw raw;
  for (double f : hz) {
    Complex s11, s21;
    sim::measure(box.at(f), dut(f), s11, s21);
    const double k = sigma / std::numbers::sqrt2;
    s11 += Complex(k * noise.next(), k * noise.next());
    s21 += Complex(k * noise.next(), k * noise.next());
    raw.s11.push_back(s11);
    raw.s21.push_back(s21);
  }
  return raw;
}

sim::DutS one_port(Complex gamma) { return {gamma, 0, 0, 0}; }
sim::DutS series(double ohm) {
  return sim::part_s(sim::Part::parse("resistor " + std::to_string(ohm)), 1e6);
}

CalStandards standards_behind(const sim::ErrorBoxModel& box, const std::vector<double>& hz,
                              const std::function<Complex(int, double)>& actual, double sigma,
                              std::uint64_t seed, bool isolation = false) {
  CalStandards s;
  s.hz = hz;
  s.short_s11 = measure_part(
                    box, hz, [&](double f) { return one_port(actual(0, f)); }, sigma, seed)
                    .s11;
  s.open_s11 = measure_part(
                   box, hz, [&](double f) { return one_port(actual(1, f)); }, sigma, seed + 1)
                   .s11;
  s.load_s11 = measure_part(
                   box, hz, [&](double f) { return one_port(actual(2, f)); }, sigma, seed + 2)
                   .s11;
  const Raw thru = measure_part(
      box, hz,
      [&](double f) {
        const Complex t = actual(3, f);
        return sim::DutS{0, t, t, 0};
      },
      sigma, seed + 3);
  s.thru_s11 = thru.s11;
  s.thru_s21 = thru.s21;
  if (isolation) {
    s.isolation_s21 = measure_part(
                          box, hz, [](double) { return sim::DutS{}; }, sigma, seed + 4)
                          .s21;
  }
  return s;
}

Complex ideal_actual(int which, double) {
  return which == 0 ? Complex(-1) : which == 1 ? Complex(1) : which == 2 ? Complex(0) : Complex(1);
}

// The series resistance a corrected S21 shows, averaged over the sweep.
double series_ohm(const std::vector<Complex>& s21) {
  double sum = 0;
  for (Complex t : s21) sum += (2 * Z0 * (1 / t - 1)).real();
  return sum / static_cast<double>(s21.size());
}

struct BoxCase {
  const char* name;
  std::uint64_t seed;
  double match;
};

class HostCalibration : public ::testing::TestWithParam<BoxCase> {};

// Noise-free standards give the box's terms exactly, and the part back exactly.
TEST_P(HostCalibration, RecoversTheErrorBoxWithoutNoise) {
  const auto box = sim::ErrorBoxModel::random(GetParam().seed, GetParam().match);
  const auto hz = grid(1e6, 300e6, 51);
  const Calibration cal =
      make_calibration(standards_behind(box, hz, ideal_actual, 0, 1, true), CalKit::ideal());
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const sim::ErrorBox truth = box.at(hz[i]);
    const ErrorTerms& got = cal.terms[i];
    EXPECT_LT(abs(got.e00 - truth.e00), 1e-12);
    EXPECT_LT(abs(got.e11 - truth.e11), 1e-12);
    EXPECT_LT(abs(got.e10e01 - truth.e10e01), 1e-12);
    EXPECT_LT(abs(got.e10e32 - truth.e10e32), 1e-12);
    EXPECT_LT(abs(got.e22 - truth.e22), 1e-12);
    EXPECT_LT(abs(got.e30 - truth.e30), 1e-12);
  }
  for (const char* part : {"resistor 200", "trap", "coil"}) {
    const sim::Part p = sim::Part::parse(part);
    const Raw raw = measure_part(
        box, hz, [&](double f) { return sim::part_s(p, f); }, 0, 9);
    const RawSweep corrected = apply_calibration(cal, {hz, raw.s11, raw.s21, false});
    for (std::size_t i = 0; i < hz.size(); ++i) {
      const sim::DutS truth = sim::part_s(p, hz[i]);
      ASSERT_LT(abs(corrected.s11[i] - truth.s11), 1e-10) << part << " " << hz[i];
      ASSERT_LT(abs(corrected.s21[i] - truth.s21), 1e-10) << part << " " << hz[i];
    }
  }
}

// The series resistance a corrected S21 shows at each point.
std::vector<double> series_ohms(const std::vector<Complex>& s21) {
  std::vector<double> ohms;
  for (Complex t : s21) ohms.push_back((2 * Z0 * (1 / t - 1)).real());
  return ohms;
}

double worst_deviation(const std::vector<double>& ohms, double from) {
  double worst = 0;
  for (double r : ohms) worst = std::max(worst, std::fabs(r - from));
  return worst;
}

// With -70 dB noise, 200 ohm in series-thru reads 200 within 0.5 % (each point within its noise);
// the thru normalisation of a small analyser (S21 / S21 of the thru, no port match) reads it far
// off through the same box, and the enhanced response (source match only) in between.
TEST_P(HostCalibration, ReadsTheResistorWhereResponseOnlyDoesNot) {
  // The NanoVNA's band, over which the terms turn so that their match errors ripple.
  const auto box = sim::ErrorBoxModel::random(GetParam().seed, GetParam().match);
  const auto hz = grid(1e6, 900e6, 401);
  const Calibration cal =
      make_calibration(standards_behind(box, hz, ideal_actual, SIGMA, 100, true), CalKit::ideal());
  const Raw raw = measure_part(
      box, hz, [](double) { return series(200); }, SIGMA, 200);
  const RawSweep corrected = apply_calibration(cal, {hz, raw.s11, raw.s21, false});
  std::vector<Complex> normalised;
  for (std::size_t i = 0; i < hz.size(); ++i) {
    normalised.push_back(raw.s21[i] / cal.standards.thru_s21[i]);
  }
  const RawSweep enhanced =
      apply_calibration(cal, {hz, raw.s11, raw.s21, false}, CorrectionModel::ENHANCED_RESPONSE);
  const std::vector<double> calibrated = series_ohms(corrected.s21);
  const std::vector<double> response_only = series_ohms(normalised);
  std::printf(
      "  box %s: calibrated %.3f ohm (worst point %+.2f), enhanced response %.2f ohm, response "
      "only %.2f ohm (worst point %+.1f)\n",
      GetParam().name, series_ohm(corrected.s21), worst_deviation(calibrated, 200),
      series_ohm(enhanced.s21), series_ohm(normalised), worst_deviation(response_only, 200));
  EXPECT_NEAR(series_ohm(corrected.s21), 200, 1.0);  // 0.5 %
  EXPECT_LT(worst_deviation(calibrated, 200), 3.0);  // every point within 1.5 % (0.5 ohm of noise)
  EXPECT_GT(worst_deviation(response_only, 200), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Boxes, HostCalibration,
                         ::testing::Values(BoxCase{"seed3", 3, 0.15}, BoxCase{"seed8", 8, 0.2},
                                           BoxCase{"seed12", 12, 0.25}, BoxCase{"seed19", 19, 0.3}),
                         test::BY_NAME);

// A kit of offset standards, written here in closed form: an open of C0 and a short of L0 at the
// end of lossless 50-ohm offsets, a load of 50.5 ohm, a thru of pure delay.
struct KitTruth {
  double c0 = 45e-15, l0 = 25e-12, open_delay = 32e-12, short_delay = 30e-12, load = 50.5,
         thru_delay = 45e-12;
  Complex operator()(int which, double f) const {
    const double w = 2 * std::numbers::pi * f;
    const std::complex<double> j(0, 1);
    std::complex<double> g;
    if (which == 0) {
      g = (j * w * l0 - Z0) / (j * w * l0 + Z0) * std::exp(-2.0 * j * w * short_delay);
    } else if (which == 1) {
      g = (1.0 - j * w * c0 * Z0) / (1.0 + j * w * c0 * Z0) * std::exp(-2.0 * j * w * open_delay);
    } else if (which == 2) {
      g = (load - Z0) / (load + Z0);
    } else {
      g = std::exp(-j * w * thru_delay);
    }
    return g;
  }
  CalKit kit() const {
    CalKit k;
    k.open.c[0] = c0;
    k.open.offset_delay_s = open_delay;
    k.short_circuit.l[0] = l0;
    k.short_circuit.offset_delay_s = short_delay;
    k.load.load_ohm = load;
    k.thru.offset_delay_s = thru_delay;
    return k;
  }
};

TEST(KitDefinition, TheKitsStandardsReadAsTheirClosedForms) {
  const KitTruth truth;
  const CalKit kit = truth.kit();
  for (double f : {1e6, 500e6, 3e9}) {
    EXPECT_LT(abs(standard_gamma(kit, StandardKind::SHORT, f) - truth(0, f)), 1e-12);
    EXPECT_LT(abs(standard_gamma(kit, StandardKind::OPEN, f) - truth(1, f)), 1e-12);
    EXPECT_LT(abs(standard_gamma(kit, StandardKind::LOAD, f) - truth(2, f)), 1e-12);
    EXPECT_LT(abs(thru_s21(kit, f) - truth(3, f)), 1e-12);
  }
  // Loss makes the open reflect less, more so as frequency rises.
  CalKit lossy = kit;
  lossy.open.offset_loss_ohm_per_s = 2e9;
  EXPECT_LT(abs(standard_gamma(lossy, StandardKind::OPEN, 3e9)), 0.9999);
  EXPECT_LT(abs(standard_gamma(lossy, StandardKind::OPEN, 3e9)),
            abs(standard_gamma(lossy, StandardKind::OPEN, 100e6)));
}

TEST(KitDefinition, TheRightKitRecoversThePartAndTheIdealOneDoesNot) {
  const KitTruth truth;
  const auto box = sim::ErrorBoxModel::random(5, 0.15);
  const auto hz = grid(100e6, 3e9, 201);
  const CalStandards standards = standards_behind(box, hz, truth, SIGMA, 300);
  const Raw raw = measure_part(
      box, hz, [](double) { return series(200); }, SIGMA, 400);
  const RawSweep with_kit =
      apply_calibration(make_calibration(standards, truth.kit()), {hz, raw.s11, raw.s21, false});
  const RawSweep ideal = apply_calibration(make_calibration(standards, CalKit::ideal()),
                                           {hz, raw.s11, raw.s21, false});
  const double kit_ohm = series_ohm(with_kit.s21), ideal_ohm = series_ohm(ideal.s21);
  std::printf("  0.1-3 GHz: with the kit %.3f ohm, as if ideal %.2f ohm\n", kit_ohm, ideal_ohm);
  EXPECT_NEAR(kit_ohm, 200, 1.0);
  EXPECT_GT(std::fabs(ideal_ohm - 200), 2.0);
}

// The kit's tolerances through the calibration to the resistance at 3 GHz: the spread of 4000
// random kits against the root-sum-square of each tolerance times its sensitivity.
TEST(KitDefinition, TolerancesPropagateAsTheLinearisedSum) {
  const KitTruth truth;
  const auto box = sim::ErrorBoxModel::random(6, 0.15);
  const auto hz = grid(1e9, 3e9, 3);
  const CalStandards standards = standards_behind(box, hz, truth, 0, 500, true);
  const Raw raw = measure_part(
      box, hz, [](double) { return series(200); }, 0, 600);
  auto ohm_with = [&](const CalKit& kit) {
    const RawSweep c =
        apply_calibration(make_calibration(standards, kit), {hz, raw.s11, raw.s21, false});
    return (2 * Z0 * (1 / c.s21.back() - 1)).real();
  };
  const KitTolerances tolerance{5e-15, 5e-12, 1e-12, 1e-12, 1e-12, 0.25};
  const CalKit nominal = truth.kit();
  EXPECT_NEAR(ohm_with(nominal), 200, 1e-6);

  // Linearised: central differences, one value at a time.
  double variance = 0;
  const double* sigmas[] = {&tolerance.open_c0_f,    &tolerance.short_l0_h,
                            &tolerance.open_delay_s, &tolerance.short_delay_s,
                            &tolerance.thru_delay_s, &tolerance.load_ohm};
  for (int k = 0; k < 6; ++k) {
    auto shifted = [&](double by) {
      CalKit kit = nominal;
      double* value[] = {&kit.open.c[0],           &kit.short_circuit.l[0],
                         &kit.open.offset_delay_s, &kit.short_circuit.offset_delay_s,
                         &kit.thru.offset_delay_s, &kit.load.load_ohm};
      *value[k] += by;
      return ohm_with(kit);
    };
    const double h = *sigmas[k] * 1e-3;
    const double slope = (shifted(h) - shifted(-h)) / (2 * h);
    variance += slope * slope * *sigmas[k] * *sigmas[k];
  }
  const double linear = std::sqrt(variance);

  NormalDeviates normal(2027);
  double sum = 0, sum2 = 0;
  constexpr int DRAWS = 4000;
  for (int i = 0; i < DRAWS; ++i) {
    const double r = ohm_with(kit_draw(nominal, tolerance, normal));
    sum += r;
    sum2 += r * r;
  }
  const double mean = sum / DRAWS;
  const double spread = std::sqrt(sum2 / DRAWS - mean * mean);
  std::printf("  at 3 GHz: Monte Carlo u(R) %.4f ohm (mean %.4f), linearised %.4f ohm\n", spread,
              mean, linear);
  EXPECT_GT(linear, 0.01);
  EXPECT_NEAR(spread / linear, 1, 0.06);  // 4000 draws: 1.1 % standard error of a deviation
  EXPECT_NEAR(mean, 200, 3 * spread / std::sqrt(DRAWS) + 0.01 * spread);
}

TEST(ApplyCalibration, RefusesASweepOffTheCalibratedGrid) {
  const auto box = sim::ErrorBoxModel::random(3);
  const auto hz = grid(1e6, 30e6, 101);
  const Calibration cal =
      make_calibration(standards_behind(box, hz, ideal_actual, 0, 1), CalKit::ideal());
  auto error_of = [&](const std::vector<double>& f) -> std::string {
    const std::vector<Complex> zeros(f.size(), Complex(0.1, 0.1));
    try {
      apply_calibration(cal, {f, zeros, zeros, false});
    } catch (const InstrumentError& e) {
      EXPECT_EQ(e.kind(), InstrumentError::Kind::CALIBRATION);
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(error_of(hz), "");
  EXPECT_NE(error_of(grid(1e6, 31e6, 101)).find("outside the calibration"), std::string::npos);
  EXPECT_NE(error_of(grid(0.5e6, 30e6, 101)).find("outside the calibration"), std::string::npos);
  EXPECT_NE(error_of(grid(1e6, 30e6, 201)).find("not the calibration's grid"), std::string::npos);
  EXPECT_NE(error_of(grid(1e6, 30e6, 51)).find("not the calibration's grid"), std::string::npos);
  std::vector<double> shifted = hz;
  shifted[50] += 1000;
  EXPECT_NE(error_of(shifted).find("is not a frequency of the calibration"), std::string::npos);
}

TEST(ApplyCalibration, DegenerateStandardsAreRefused) {
  const auto box = sim::ErrorBoxModel::random(3);
  const auto hz = grid(1e6, 30e6, 11);
  CalStandards s = standards_behind(box, hz, ideal_actual, 0, 1);
  s.open_s11 = s.short_s11;  // the open never connected: the short measured twice
  try {
    make_calibration(s, CalKit::ideal());
    ADD_FAILURE() << "calibrated";
  } catch (const InstrumentError& e) {
    EXPECT_NE(std::string(e.what()).find("read alike"), std::string::npos) << e.what();
  }
  s = standards_behind(box, hz, ideal_actual, 0, 1);
  s.thru_s21.pop_back();
  EXPECT_THROW(make_calibration(s, CalKit::ideal()), InstrumentError);
}

TEST(CalFile, RoundTripsExactlyAndRefusesWhatItCannotRead) {
  const KitTruth truth;
  const auto box = sim::ErrorBoxModel::random(4);
  const auto hz = grid(1e6, 30e6, 21);
  const Calibration cal =
      make_calibration(standards_behind(box, hz, truth, SIGMA, 7, true), truth.kit(),
                       "NanoVNA-H 4 1.2.27", "2027-01-02T11:00:00Z");
  const std::string json = calibration_json(cal);
  const Calibration back = read_calibration(json);
  EXPECT_EQ(back.instrument, cal.instrument);
  EXPECT_EQ(back.created, cal.created);
  ASSERT_EQ(back.terms.size(), cal.terms.size());
  for (std::size_t i = 0; i < cal.terms.size(); ++i) {
    EXPECT_EQ(back.terms[i].e00, cal.terms[i].e00);
    EXPECT_EQ(back.terms[i].e22, cal.terms[i].e22);
    EXPECT_EQ(back.terms[i].e30, cal.terms[i].e30);
  }
  EXPECT_EQ(calibration_json(back), json);

  struct Bad {
    const char* name;
    std::string text;
    const char* says;
  };
  std::string missing = json;
  missing.replace(missing.find("\"thru_s21\""), 10, "\"thru_sXX\"");
  std::string shorter = json;
  shorter.replace(shorter.find("\"hz\": [") + 7,
                  shorter.find(',', shorter.find("\"hz\": [")) - shorter.find("\"hz\": [") - 6, "");
  const Bad bad[] = {
      {"empty", "", "not JSON"},
      {"truncated", json.substr(0, json.size() / 2), "not JSON"},
      {"other_format", "{\"format\": \"touchstone\"}", "not a Keplo calibration"},
      {"missing", missing, "no \"thru_s21\""},
      {"shorter_hz", shorter, "every frequency"},
      {"twice", "{\"format\": \"keplo-calibration\", \"format\": \"x\"}", "twice"},
  };
  for (const Bad& b : bad) {
    try {
      read_calibration(b.text);
      ADD_FAILURE() << b.name << " was read";
    } catch (const InstrumentError& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos)
          << b.name << ": " << e.what();
    }
  }
}

TEST(CalFile, AKitFileReadsAsWrittenAndMissingStandardsAreIdeal) {
  const CalKit kit = read_kit(
      R"({"z0_ohm": 50, "open": {"offset_delay_s": 3.2e-11, "c": [4.5e-14, 1e-27]},
          "short": {"offset_delay_s": 3e-11, "l": [2.5e-11]}, "load": {"load_ohm": 50.5}})");
  EXPECT_EQ(kit.open.offset_delay_s, 3.2e-11);
  EXPECT_EQ(kit.open.c[0], 4.5e-14);
  EXPECT_EQ(kit.open.c[1], 1e-27);
  EXPECT_EQ(kit.open.c[2], 0);
  EXPECT_EQ(kit.short_circuit.l[0], 2.5e-11);
  EXPECT_EQ(kit.load.load_ohm, 50.5);
  EXPECT_EQ(kit.thru.offset_delay_s, 0);  // no thru given: a flush thru
  for (const char* bad :
       {R"({"open": {"c": [1, 2, 3, 4, 5]}})", R"({"load": {"load_ohm": -1}})", R"({"z0_ohm": 0})",
        R"({"open": {"offset_z0_ohm": "fifty"}})", "[]", R"({"tolerances": {"load_ohm": -0.1}})",
        R"({"tolerances": {"open_c0_f": "5fF"}})", R"({"tolerances": 3})"}) {
    EXPECT_THROW(read_kit(bad), InstrumentError) << bad;
  }
  EXPECT_EQ(kit.tolerances.load_ohm, 0);  // none stated: exact
}

// The kit's tolerances are read from a kit file and kept by the calibration file.
TEST(CalFile, KitTolerancesTravelWithTheCalibration) {
  const CalKit kit =
      read_kit(R"({"load": {"load_ohm": 50}, "tolerances": {"load_ohm": 0.25, "open_c0_f": 5e-15,
                   "thru_delay_s": 1e-12}})");
  EXPECT_EQ(kit.tolerances.load_ohm, 0.25);
  EXPECT_EQ(kit.tolerances.open_c0_f, 5e-15);
  EXPECT_EQ(kit.tolerances.thru_delay_s, 1e-12);
  EXPECT_EQ(kit.tolerances.short_l0_h, 0);
  const std::vector<KitShift> shifts = kit_shifts(kit);
  ASSERT_EQ(shifts.size(), 3u);
  EXPECT_EQ(shifts[2].plus.load.load_ohm, 50.25);
  EXPECT_EQ(shifts[2].minus.load.load_ohm, 49.75);

  const std::vector<double> hz = {1e6, 2e6, 3e6};
  CalStandards s;
  s.hz = hz;
  s.short_s11 = {-1, -1, -1};
  s.open_s11 = {1, 1, 1};
  s.load_s11 = {0, 0, 0};
  s.thru_s11 = {0, 0, 0};
  s.thru_s21 = {1, 1, 1};
  const Calibration read = read_calibration(calibration_json(make_calibration(s, kit)));
  EXPECT_EQ(read.kit.tolerances.load_ohm, 0.25);
  EXPECT_EQ(read.kit.tolerances.open_c0_f, 5e-15);
  EXPECT_EQ(read.kit.tolerances.thru_delay_s, 1e-12);
  EXPECT_EQ(read.kit.tolerances.open_delay_s, 0);
}

// A calibration file with a few bytes changed is read or refused with an InstrumentError: never
// another exception, never a crash.
TEST(CalFile, DamagedFilesAreReadOrRefused) {
  const auto box = sim::ErrorBoxModel::random(4);
  const auto hz = grid(1e6, 30e6, 5);
  const std::string json = calibration_json(
      make_calibration(standards_behind(box, hz, ideal_actual, SIGMA, 7, true), CalKit::ideal()));
  std::mt19937 random(99);
  const char bytes[] = "{}[],:\"0123456789.-eE \\u\n\xff";
  int refused = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string damaged = json;
    for (auto k = 1 + random() % 4; k > 0; --k) {
      const std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[at] = bytes[random() % (sizeof bytes - 1)]; break;
        case 1: damaged.erase(at, 1 + random() % 8); break;
        default: damaged.insert(at, 1, bytes[random() % (sizeof bytes - 1)]); break;
      }
    }
    try {
      read_calibration(damaged);
    } catch (const InstrumentError& e) {
      ++refused;
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "trial " << trial << ": " << e.what();
    }
  }
  EXPECT_GT(refused, 1500);
}

}  // namespace
}  // namespace keplo
