// Tables whose numbers are in farads and hertz, as notebooks write SI arrays: read by their units
// where the table gives them, and otherwise caught by the coil they describe, which no bench holds.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "fit/plausibility.h"
#include "store/point_table.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::BY_NAME;
using test::PrintTo;

// 100, 220 and 1000 pF across one coil of about 100 uH, in pF and kHz.
const std::string CLEAN = "C,f\n100,1511.6\n220,1054.16\n1000,502.37\n";

// The same in farads and hertz, byte for byte as numpy's savetxt(delimiter=',', header='C,f')
// and pandas' to_csv() write the SI arrays.
const std::string NUMPY_SI_LINES =
    "1.000000000000000036e-10,1.511600000000000000e+06\n"
    "2.199999999999999899e-10,1.054160000000000000e+06\n"
    "1.000000000000000062e-09,5.023700000000000000e+05\n";
const std::string NUMPY_SI = "# C,f\n" + NUMPY_SI_LINES;
const std::string PANDAS_SI = ",C,f\n0,1e-10,1511600.0\n1,2.2e-10,1054160.0\n2,1e-09,502370.0\n";

struct Read {
  std::vector<FitPoint> points;
  TableNotes notes;
  FitResult fit;
};

Read read_and_fit(const std::string& text) {
  Read r;
  std::istringstream in(text);
  r.points = read_point_table(in, &r.notes);
  r.fit = fit_coil(r.points, Tolerances{});
  return r;
}

struct UnitsCase {
  const char* name;
  std::string text;
  bool units_given;
  const char* warning;  // the end of the warning; nullptr for a plausible coil
};

const UnitsCase CASES[] = {
    {"numpy_savetxt_si_unitless", NUMPY_SI, false,
     "; the numbers look like farads and hertz read as pF and kHz: give the units (C [F], f [Hz])"},
    {"pandas_to_csv_si_unitless", PANDAS_SI, false,
     "; the numbers look like farads and hertz read as pF and kHz: give the units (C [F], f [Hz])"},
    {"numpy_si_with_units_in_the_names", "C [F],f [Hz]\n" + NUMPY_SI_LINES, true, nullptr},
    {"numpy_si_with_units_in_the_comment", "# C [F], f [Hz]\n" + NUMPY_SI_LINES, true, nullptr},
    {"values_with_farads_and_hertz", "1e-10F,1511600Hz\n2.2e-10F,1054160Hz\n1e-9F,502370Hz\n", true,
     nullptr},
    {"hertz_alone_unitless", "C,f\n100,1511600\n220,1054160\n1000,502370\n", false,
     "; the numbers look like hertz read as pF and kHz: give the units (f [Hz])"},
    // The user said Hz and wrote kHz: the numbers are taken as given, and the warning says by how
    // much they would have to differ.
    {"kilohertz_labelled_hertz", "C [pF],f [Hz]\n100,1511.6\n220,1054.16\n1000,502.37\n", true,
     "; check the units given: the numbers fit a coil with f 1e+03 times larger"},
    {"clean_unitless", CLEAN, false, nullptr},
    {"one_column_unitless", "C [pF],f\n100,1511.6\n220,1054.16\n1000,502.37\n", false, nullptr},
};

class TableUnits : public testing::TestWithParam<UnitsCase> {};

TEST_P(TableUnits, ReadByTheirUnitsOrWarnedOfTheLikelyMistake) {
  const UnitsCase& c = GetParam();
  const Read r = read_and_fit(c.text);
  EXPECT_EQ(r.notes.units_given, c.units_given);
  const std::optional<std::string> warning = implausible_coil(r.fit, r.points, r.notes.units_given);
  if (!c.warning) {
    EXPECT_EQ(warning, std::nullopt);
    return;
  }
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->starts_with("no plausible coil: L = ")) << *warning;
  EXPECT_TRUE(warning->ends_with(c.warning)) << *warning;
}

INSTANTIATE_TEST_SUITE_P(Tables, TableUnits, testing::ValuesIn(CASES), BY_NAME);

// Farads and hertz in the names read as pF and kHz would: the same coil, and the misread one is
// off by the factor the units predict, C 1e-12 and f 1e3 times the meant values: L times 1e6.
TEST(TableUnits, FaradsAndHertzReadToTheCleanTablesCoil) {
  const Read clean = read_and_fit(CLEAN), named = read_and_fit("C [F],f [Hz]\n" + NUMPY_SI_LINES),
             misread = read_and_fit(NUMPY_SI);
  EXPECT_NEAR(named.fit.L.value / clean.fit.L.value, 1, 1e-12);
  EXPECT_NEAR(named.fit.Co.value / clean.fit.Co.value, 1, 1e-9);
  EXPECT_NEAR(misread.fit.L.value / clean.fit.L.value, 1e6, 1e-3);
  EXPECT_GT(clean.fit.L.value, 90);
  EXPECT_LT(clean.fit.L.value, 110);
}

// A lower-case f is never a farad: "100f" could as well be meant as 100 fF.
TEST(TableUnits, OnlyACapitalFIsAFarad) {
  std::istringstream in("C [f],f\n100,1511.6\n");
  EXPECT_THROW(read_point_table(in), PointTableError);
}

}  // namespace
}  // namespace keplo
