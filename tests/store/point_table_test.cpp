#include "store/point_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_name.h"

namespace keplo {
namespace {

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
    {"units in parentheses, no blank", "A(dB);F(KHZ);C(pf)\n20;2500;100\n18.5;1300.5;470\n",
     THREE},
    {"names after a comment", "# from the analyser\n\nC\tf\n100\t2500\n470\t1300.5\n", TWO},
    {"spreadsheet numbers", "1E2,2.5e3\n+470.,13005E-1\n", TWO},
    {"fractions without a leading digit", "C f\n.1e3 2500\n470 1300.50\n", TWO},
    {"byte-order mark", "\xEF\xBB\xBF" "C;f\r\n100;2500\r\n470;1300.5\r\n", TWO},
    {"negative and zero capacitor", "0,2500\n-5,2600\n", {{0, 2500, {}}, {-5, 2600, {}}}},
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
    {"unit in a value", "100pF,2500\n", 1, "'100pF' is not a number"},
    {"names after a measurement", "100,2500\nC,f\n", 2, "'C' is not a number"},
    {"control byte shown as ?", "100,25\x01" "00\n", 1, "'25?00' is not a number"},
    {"long value cut short", "100," + std::string(100, '7') + "x\n", 1,
     "'77777777777777777777777777777777...' is not a number"},
    {"overflow", "1e999,2500\n", 1, "'1e999' is out of range"},
    {"zero frequency", "100,2500\n470,0\n", 2, "the frequency must be positive"},
    {"negative frequency", "f,C\n-2500,100\n", 2, "the frequency must be positive"},
    {"one value", "100\n", 1, "expected 2 values (C, f) or 3 (C, f, A), found 1"},
    {"four values", "\n100,2500,20,5\n", 2, "expected 2 values (C, f) or 3 (C, f, A), found 4"},
    {"more values than the first line", "100,2500\n470,1300,18\n", 2,
     "expected 2 values (C, f), found 3"},
    {"fewer values than the names", "f;C;A\n2500;100\n", 2, "expected 3 values (f, C, A), found 2"},
    {"many values counted, not read", "100 2500 20 x y z\n", 1,
     "expected 2 values (C, f) or 3 (C, f, A), found 6"},
    {"two separators in a row", "100,,2500\n", 1, "a value is missing after ','"},
    {"separator at the end", "100;2500;\n", 1, "a value is missing after ';'"},
    {"separator at the start", ",100,2500\n", 1, "a value is missing before ','"},
    {"unknown column", "C,f,x\n", 1, "unknown column 'x'"},
    {"unknown first word", "capacitor,frequency\n", 1, "unknown column 'capacitor'"},
    {"column twice", "C f c\n", 1, "the column C appears twice"},
    {"column missing", "C,A\n", 1, "the column f is missing"},
    {"column name missing", "C,,f\n", 1, "a column name is missing"},
    {"wrong unit", "C [nF], f [kHz]\n", 1, "C must be in pF, not 'nF'"},
    {"wrong frequency unit", "C, f (MHz)\n", 1, "f must be in kHz, not 'MHz'"},
    {"empty unit", "C[], f\n", 1, "C must be in pF, not ''"},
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

}  // namespace
}  // namespace keplo
