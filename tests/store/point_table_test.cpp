#include "store/point_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/float_text.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::PrintTo;

using test::BY_NAME;

std::vector<FitPoint> read(const std::string& text) {
  std::istringstream in(text);
  return read_point_table(in);
}

struct Expected {
  double C, f;
  std::optional<double> A;
};

struct AcceptedCase {
  const char* name;
  std::string text;
  std::vector<Expected> points;
};

const std::vector<Expected> TWO = {{100, 2500, {}}, {470, 1300.5, {}}};
const std::vector<Expected> THREE = {{100, 2500, 20}, {470, 1300.5, 18.5}};

const AcceptedCase ACCEPTED[] = {
    {"commas", "100,2500\n470,1300.5\n", TWO},
    {"semicolons", "100;2500\n470;1300.5\n", TWO},
    {"tabs", "100\t2500\n470\t1300.5\n", TWO},
    {"runs of blanks", "  100    2500  \n470 \t 1300.5", TWO},
    {"comma with blanks", "100 , 2500\n470\t;  1300.5\n", TWO},
    {"CR LF", "100,2500\r\n470,1300.5\r\n", TWO},
    {"comments and blank lines",
     "# coil 7\n\n100,2500 # first\n   \n# 220 pF broke\n470,1300.5#last\n\n", TWO},
    {"depths", "100,2500,20\n470,1300.5,18.5\n", THREE},
    {"names", "C,f\n100,2500\n470,1300.5\n", TWO},
    {"names in another order", "f A c\n2500 20 100\n1300.5 18.5 470\n", THREE},
    {"names with units", "C [pF], f [kHz], A [dB]\n100,2500,20\n470,1300.5,18.5\n", THREE},
    {"units between blanks", "C [ pF ]  f [kHz]\n100 2500\n470 1300.5\n", TWO},
    {"units in parentheses, no blank", "A(dB);F(KHZ);C(pf)\n20;2500;100\n18.5;1300.5;470\n", THREE},
    {"names after a comment", "# from the analyser\n\nC\tf\n100\t2500\n470\t1300.5\n", TWO},
    {"spreadsheet numbers", "1E2,2.5e3\n+470.,13005E-1\n", TWO},
    {"fractions without a leading digit", "C f\n.1e3 2500\n470 1300.50\n", TWO},
    {"byte-order mark",
     "\xEF\xBB\xBF"
     "C;f\r\n100;2500\r\n470;1300.5\r\n",
     TWO},
    {"zero capacitor", "0,2500\n5,2600\n", {{0, 2500, {}}, {5, 2600, {}}}},
    {"lone CR line ends", "100,2500\r470,1300.5\r", TWO},
    {"lone CR after CR LF", "C,f\r\n100,2500\r470,1300.5", TWO},
    {"decimal commas, semicolons", "C;f;A\n100;2500;20\n470;1300,5;18,5\n", THREE},
    {"decimal commas, tabs", "100\t2500\t20\n470\t1300,5\t18,5\n", THREE},
    {"decimal commas, blanks around semicolons", "100 ; 2500\n470 ; 1300,5\n", TWO},
    {"decimal commas after integers", "100;2500\n470;1300,5\n", TWO},
    {"decimal commas in quotes", "\"C\";\"f\"\n\"100\";\"2500\"\n\"470\";\"1300,5\"\n", TWO},
    {"quoted fields", "\"C [pF]\",\"f [kHz]\"\n\"100\",\"2500\"\n\"470\", \"1300.5\"\n", TWO},
    {"quoted names with units", "\"f (kHz)\",\"C (pF)\"\n2500,100\n1300.5,470\n", TWO},
    {"keplo's own CSV",
     "C_pF,f_kHz,A_dB,f_fit_kHz,residual_ppm,residual_sigma,outlier,Rp_ohm,u_Rp_ohm,X_ohm,"
     "u_X_ohm,Q,u_Q,Rs_ohm,u_Rs_ohm\n"
     "100,2500,20,2500.2,-80,-0.4,0,900,52,14,0.1,64,3.7,0.2,0.01\n"
     "470,1300.5,18.5,1300.4,77,0.5,0,741,43,7,0.1,105,6,0.06,0.003\n"
     "# L_uH,0.9,0.01\n",
     THREE},
    {"units after a slash", "C/pF f/kHz\n100 2500\n470 1300.5\n", TWO},
    {"units after a slash between blanks", "C / nF, f /kHz\n0.1, 2500\n0.47, 1300.5\n", TWO},
    {"units after an underscore", "c_pF;F_KHZ\n100;2500\n470;1300.5\n", TWO},
    {"nF and MHz", "C [nF]; f [MHz]\n0.1;2.5\n0.47;1.3005\n", TWO},
    {"uF and Hz", "C (uF), f (Hz)\n0.0001, 2500000\n0.00047, 1300500\n", TWO},
    {"micro sign", "C [\u00b5F]\tf [kHz]\n1e-4\t2500\n4.7e-4\t1300.5\n", TWO},
    {"values with units", "100p,2.5MHz\n0.47nF,1300500Hz\n", TWO},
    {"bare prefixes", "0.1n 2.5M\n470p 1300.5k\n", TWO},
    {"a value's unit before the column's", "C [nF],f\n100pF,2500\n0.47,1300.5kHz\n", TWO},
    {"decimal comma with a unit", "100p;2,5MHz\n470p;1300,5\n", TWO},
    {"three decimals before an exponent", "100;2,500e3\n470;1,3005e3\n", TWO},
    {"empty depth", "100,2500,20\n470,1300.5,\n", {{100, 2500, 20}, {470, 1300.5, {}}}},
    {"empty depth between values",
     "A,C,f\n20,100,2500\n,470,1300.5\n",
     {{100, 2500, 20}, {470, 1300.5, {}}}},
    {"empty spreadsheet rows", "C;f\n;\n100;2500\n;;\n470;1300.5\n", TWO},
    {"a spreadsheet's separator line", "sep=;\r\nC;f\r\n100;2500\r\n470;1300,5\r\n", TWO},
    {"depth in dB as a unit", "100,2500,20dB\n470,1300.5,18.5\n", THREE},
};

class AcceptedTable : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTable, ReadsEveryMeasurement) {
  const AcceptedCase& c = GetParam();
  const std::vector<FitPoint> points = read(c.text);
  ASSERT_EQ(points.size(), c.points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].C, c.points[i].C) << i;
    EXPECT_EQ(points[i].f, c.points[i].f) << i;
    EXPECT_EQ(points[i].A, c.points[i].A) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, AcceptedTable, testing::ValuesIn(ACCEPTED), BY_NAME);

struct BadCase {
  const char* name;
  std::string text;
  long line;
  const char* message;
};

const BadCase BAD[] = {
    {"empty", "", 1, "no measurements"},
    {"only comments", "# nothing\n\n# yet\n", 3, "no measurements"},
    {"names only", "C,f,A\n", 1, "no measurements"},
    {"text value", "100,2500\n470,abc\n", 2, "'abc' is not a number"},
    {"infinity", "100,inf\n", 1, "'inf' is not a number"},
    {"not a number", "100\tnan\n", 1, "'nan' is not a number"},
    {"hexadecimal", "0x10,2500\n", 1, "'0x10' is not a number"},
    {"lone sign", "100,-\n", 1, "'-' is not a number"},
    {"exponent without digits", "100,2.5e\n", 1, "'2.5e' is not a number"},
    {"unknown unit in a value", "100xF,2500\n", 1, "'100xF': unknown unit 'xF' (pF, nF, uF)"},
    {"unit of another quantity", "100,2500pF\n", 1, "'2500pF': unknown unit 'pF' (kHz, Hz, MHz)"},
    {"names after a measurement", "100,2500\nC,f\n", 2, "'C' is not a number"},
    {"control byte escaped",
     "100,25\x01"
     "00\n",
     1, "'25\\x0100' is not a number"},
    {"8-bit CSI escaped",
     "100,\x9B"
     "31m\n",
     1, "'\\x9B31m' is not a number"},
    {"UTF-8 CSI escaped",
     "100,\xC2\x9B"
     "31m\n",
     1, "'\\u009B31m' is not a number"},
    {"right-to-left override escaped",
     "100,25\xE2\x80\xAE"
     "00\n",
     1, "'25\\u202E00' is not a number"},
    {"escape escaped", "100,\x1B[2J\n", 1, "'\\x1B[2J' is not a number"},
    {"long value cut short", "100," + std::string(100, '7') + "x!\n", 1,
     "'77777777777777777777777777777777...' is not a number"},
    {"long value cut short before a unit", "100," + std::string(100, '7') + "Q\n", 1,
     "'77777777777777777777777777777777...': unknown unit 'Q' (kHz, Hz, MHz)"},
    {"overflow", "1e999,2500\n", 1, "'1e999' is out of range"},
    {"zero frequency", "100,2500\n470,0\n", 2, "the frequency must be positive"},
    {"negative frequency", "f,C\n-2500,100\n", 2, "the frequency must be positive"},
    {"one value", "100\n", 1, "expected 2 values (C, f) or 3 (C, f, A), found 1"},
    {"four values", "\n100,2500,20,5\n", 2, "expected 2 values (C, f) or 3 (C, f, A), found 4"},
    {"more values than the first line", "100,2500\n470,1300,18\n", 2,
     "expected 2 values (C, f), found 3: a decimal comma where commas separate the values? Put "
     "semicolons between the values, or quotes around the numbers with decimal commas"},
    {"fewer values than the names", "f;C;A\n2500;100\n", 2, "expected 3 values (f, C, A), found 2"},
    {"many values counted, not read", "100 2500 20 x y z\n", 1,
     "expected 2 values (C, f) or 3 (C, f, A), found 6"},
    {"two separators in a row", "100,,2500\n", 1, "the f value is missing (field 2 is empty)"},
    {"separator after C only", "100;\n", 1, "the f value is missing (field 2 is empty)"},
    {"empty frequency", "C,f,A\n100,,20\n", 2, "the f value is missing (field 2 is empty)"},
    // As the workbench writes its grid, with semicolons the user never typed.
    {"workbench_empty_cell", "f;C;A\n1511,6;;59,1\n", 2,
     "the C value is missing (field 2 is empty)"},
    // Decimal commas between commas, unquoted: a count that says why.
    {"decimal commas between commas", "C,f\n100,1511,6\n", 2,
     "expected 2 values (C, f), found 3: a decimal comma where commas separate the values? Put "
     "semicolons between the values, or quotes around the numbers with decimal commas"},
    // An unknown unit after a blank is named, not counted as a value.
    {"unknown unit after a blank", "C f\n100 furlong 1511.6\n", 2,
     "'100 furlong': unknown unit 'furlong' (pF, nF, uF)"},
    {"unknown unit after a blank, last", "C f A\n100 1511.6 20 dBm\n", 2,
     "'20 dBm': unknown unit 'dBm' (dB)"},
    {"negative capacitance", "100,2500\n-220,2600\n", 2, "the capacitance must not be negative"},
    {"negative uncertainty", "C f uf\n100 2500 -0.1\n", 2,
     "the uncertainty uf must not be negative"},
    {"quote not closed", "\"100,2500\n", 1, "a quote is not closed"},
    {"text after a quote", "\"100\"x,2500\n", 1, "a separator is missing after a quoted field"},
    {"decimal comma among blanks", "1000 502,37 51,4\n", 1,
     "a comma between digits where blanks separate the values: a decimal comma or a separator? "
     "Put semicolons or tabs between the values"},
    {"decimal comma and comma separators", "1000;502,37, 51\n", 1,
     "commas both between the values and inside them: cannot tell a decimal comma from a "
     "separator"},
    {"decimal comma after decimal points", "100;2500.5\n470;1300,5\n", 2,
     "a decimal comma after lines with decimal points or commas between the values"},
    {"decimal comma after comma separators", "100,2500\n470;1300,5\n", 2,
     "a decimal comma after lines with decimal points or commas between the values"},
    {"decimal point after decimal commas", "100;2500,5\n470;1300.5\n", 2,
     "a decimal point in a table with decimal commas"},
    {"comma separators after decimal commas", "100;2500,5\n470,1300\n", 2,
     "commas between the values in a table with decimal commas"},
    {"decimal commas, separator changes", "100;2500,5\n470\t1300,5\n", 2,
     "decimal commas with tabs between the values here but semicolons on the lines before"},
    {"decimal commas, two separators", "100;2500,5\t20\n", 1,
     "decimal commas with more than one kind of separator between the values"},
    {"digit groups not of three and decimal commas", "1.00,5;2500\n", 1,
     "a decimal point among decimal commas"},
    {"quoted comma between comma separators", "\"100\",\"2,500\"\n", 1,
     "'2,500' is 2.5 with a decimal comma or 2500 with a digit group, and no number in the table "
     "tells which (one with other than three digits after the comma would)"},
    {"quoted digit groups not of three", "C,f\n100,\"1,51.6\"\n", 2,
     "a comma inside a quoted number: a decimal comma or a digit group? Put semicolons between "
     "the values for decimal commas"},
    {"separator at the start", ",100,2500\n", 1, "the C value is missing (field 1 is empty)"},
    {"unknown column", "C,f,x\n", 1, "unknown column 'x'"},
    {"unknown first word", "capacitor,frequency\n", 1, "unknown column 'capacitor'"},
    {"column twice", "C f c\n", 1, "the column C appears twice"},
    {"column missing", "C,A\n", 1, "the column f is missing"},
    {"column name missing", "C,,f\n", 1, "a column name is missing"},
    {"unknown unit", "C [mF], f [kHz]\n", 1, "unknown unit 'mF' for C (pF, nF, uF)"},
    {"unknown frequency unit", "C, f (GHz)\n", 1, "unknown unit 'GHz' for f (Hz, kHz, MHz)"},
    {"empty unit", "C[], f\n", 1, "unknown unit '' for C (pF, nF, uF)"},
    {"unit of another quantity in a name", "C, f/dB\n", 1,
     "unknown unit 'dB' for f (Hz, kHz, MHz)"},
    {"text after a name", "C pF, f\n", 1, "unknown column 'pF'"},
    {"unit not closed", "C [pF, f\n", 1, "the unit of C has no closing ']'"},
};

class BadTable : public testing::TestWithParam<BadCase> {};

TEST_P(BadTable, NamesTheLineAndWhatIsWrong) {
  const BadCase& c = GetParam();
  try {
    read(c.text);
    FAIL() << "read without error";
  } catch (const PointTableError& e) {
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(std::string(e.what()), std::to_string(c.line) + ": " + c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadTable, testing::ValuesIn(BAD), BY_NAME);

TEST(PointTable, ReadsEachPointsUncertaintiesInTheirUnits) {
  const std::vector<FitPoint> points = read(
      "C [nF];f [MHz];A;uC [pF];uf (Hz);uA\n"
      "0,1;2,5;20;1;25;0,2\n"
      "0,47;1,3005;;2,35;;\n");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].uC, 1.0);
  EXPECT_EQ(points[0].uf, 0.025);
  EXPECT_EQ(points[0].uA, 0.2);
  EXPECT_EQ(points[1].uC, 2.35);
  EXPECT_EQ(points[1].uf, std::nullopt);
  EXPECT_EQ(points[1].uA, std::nullopt);
  EXPECT_EQ(points[1].A, std::nullopt);
}

// The same numbers written with decimal points, with decimal commas, and in other units read to
// the same doubles, bit for bit: a unit moves the decimal exponent, it does not multiply.
TEST(PointTable, EveryWayOfWritingANumberGivesTheSameBits) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> capacitance(0, 5000), frequency(1, 30000), depth(0, 60);
  std::string points_text, commas_text, units_text;
  for (int i = 0; i < 500; ++i) {
    const std::string C = shortest_text(capacitance(random)), f = shortest_text(frequency(random)),
                      A = shortest_text(depth(random));
    points_text += C + "," + f + "," + A + "\n";
    std::string line = C + ";" + f + ";" + A + "\n";
    for (char& c : line) c = c == '.' ? ',' : c;
    commas_text += line;
    // C in nF and f in Hz: the exponent moved in the text, as a user would write it.
    units_text += C + "e-3nF\t" + f + "e3Hz\t" + A + "dB\n";
  }
  const std::vector<FitPoint> points = read(points_text), commas = read(commas_text),
                              units = read(units_text);
  ASSERT_EQ(points.size(), 500u);
  ASSERT_EQ(commas.size(), 500u);
  ASSERT_EQ(units.size(), 500u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const std::vector<FitPoint>* other : {&commas, &units}) {
      EXPECT_EQ(std::memcmp(&points[i].C, &(*other)[i].C, sizeof(double)), 0) << i;
      EXPECT_EQ(std::memcmp(&points[i].f, &(*other)[i].f, sizeof(double)), 0) << i;
      EXPECT_EQ(std::memcmp(&*points[i].A, &*(*other)[i].A, sizeof(double)), 0) << i;
    }
  }
}

// The second reading takes the first's points from where the first stopped learning: the lines
// before that are read again with what was learnt, those after are the first reading's. Here
// "1,000" is undecided until the fourth line shows decimal commas, on both sides of it, and
// the notes of the lines after it are kept with their line numbers.
TEST(PointTable, LinesAfterTheMarkIsLearntReadAsTheLinesBefore) {
  std::string text = "C;f;A\n1,000;2500;20\n1,000;2500;#N/A\n470;1300,5;18,5\n";
  for (int i = 0; i < 300; ++i) text += i % 100 == 0 ? "1,000;2500;#N/A\n" : "1,000;2500;21,25\n";
  std::istringstream in(text);
  TableNotes notes;
  const std::vector<FitPoint> points = read_point_table(in, &notes);
  ASSERT_EQ(points.size(), 303u);
  EXPECT_EQ(points[2].C, 470);
  EXPECT_EQ(points[2].f, 1300.5);
  for (std::size_t i : {0u, 1u, 3u, 4u, 302u}) {
    EXPECT_EQ(points[i].C, 1) << i;
    EXPECT_EQ(points[i].f, 2500) << i;
  }
  EXPECT_EQ(points[4].A, 21.25);
  ASSERT_EQ(notes.notes.size(), 4u);
  EXPECT_EQ(notes.notes[0].line, 3);
  EXPECT_EQ(notes.notes[1].line, 5);
  EXPECT_EQ(notes.notes[3].line, 205);
}

}  // namespace
}  // namespace keplo
