// Tables as spreadsheets, notebooks and other programs write them, byte for byte: each reads to
// the same bits as the clean table, or is refused at its line with a reason.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "store/point_table.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::BY_NAME;
using test::PrintTo;

std::vector<FitPoint> read(const std::string& text) {
  std::istringstream in(text);
  return read_point_table(in);
}

const std::string CLEAN = "C,f,A\n100,1511.6,59.1\n220,1054.16,56.7\n1000,502.37,51.4\n";
const std::string CLEAN_CF = "C,f\n100,1511.6\n220,1054.16\n1000,502.37\n";
const std::string CLEAN_SECOND_DEPTH_MISSING =
    "C,f,A\n100,1511.6,59.1\n220,1054.16,\n1000,502.37,51.4\n";
const std::string CLEAN_CF_SHUFFLED = "C,f\n100,1511.6\n1000,502.37\n220,1054.16\n";
const std::string CLEAN_CF_BIG_FIRST = "C,f\n1000,502.37\n100,1511.6\n220,1054.16\n";

struct ExportCase {
  const char* name;
  std::string text;
  const std::string* clean;  // the table it must read as
};

const ExportCase EXPORTS[] = {
    // Spreadsheets in a decimal-comma locale: semicolons, CR LF, padding, a BOM, sep=.
    {"calc_de_semicolons",
     "C [pF];f [kHz];A [dB]\n100;1511,6;59,1\n220;1054,16;56,7\n1000;502,37;51,4\n", &CLEAN},
    {"excel_de_padded_rows",
     "C;f;A;;\r\n100;1511,6;59,1;;\r\n220;1054,16;56,7;;\r\n1000;502,37;51,4;;\r\n", &CLEAN},
    {"excel_utf8_bom_sep_line",
     "\xEF\xBB\xBFsep=;\r\nC/pF;f/kHz;A/dB\r\n100;1511,6;59,1\r\n220;1054,16;56,7\r\n"
     "1000;502,37;51,4\r\n",
     &CLEAN},
    {"excel_mac_lone_cr_no_names", "100;1511,6;59,1;\r220;1054,16;56,7;\r1000;502,37;51,4;\r",
     &CLEAN},
    {"sheets_de_quoted_decimal_commas",
     "C,f,A\r\n100,\"1511,6\",\"59,1\"\r\n220,\"1054,16\",\"56,7\"\r\n1000,\"502,37\",\"51,4\"",
     &CLEAN},
    {"calc_de_comma_separated_integers_first",
     "C,f\n100,\"1511,6\"\n220,\"1054,16\"\n1000,\"502,370\"\n", &CLEAN_CF},
    {"tab_paste_decimal_commas", "C (pF)\tf (kHz)\n100\t1511,6\n220\t1054,16\n1000\t502,37\n",
     &CLEAN_CF},
    // Notebooks: pandas' index column, numpy's header as a comment and its 19 digits.
    {"pandas_index",
     ",C [pF],f [kHz],A [dB]\n0,100,1511.6,59.1\n1,220,1054.16,56.7\n"
     "2,1000,502.37,51.4\n",
     &CLEAN},
    {"pandas_index_semicolons_commas",
     ";C;f;A\n0;100;1511,6;59,1\n1;220;1054,16;56,7\n"
     "2;1000;502,37;51,4\n",
     &CLEAN},
    {"numpy_header_in_other_order",
     "# f [kHz],C [pF]\n1.511599999999999909e+03,1.000000000000000000e+02\n"
     "1.054160000000000082e+03,2.200000000000000000e+02\n"
     "5.023700000000000045e+02,1.000000000000000000e+03\n",
     &CLEAN_CF},
    {"numpy_header_units_blanks", "# f_MHz C_nF\n1.5116 0.1\n1.05416 0.22\n0.50237 1\n", &CLEAN_CF},
    {"names_after_a_header_comment", "# f C\nC f\n100 1511.6\n220 1054.16\n1000 502.37\n",
     &CLEAN_CF},
    {"comment_in_words_not_names",
     "# A coil, C and f measured\n100 1511.6\n220 1054.16\n1000 502.37\n", &CLEAN_CF},
    // Cells as people type them: blanks inside quotes, a unit after a blank as SI writes it.
    {"quoted_cells_with_blanks",
     "\"C\";\"f\";\"A\"\n\" 100 \";\" 1511,6\";\"59,1 \"\n"
     "\"220\";\"1054,16\";\"56,7\"\n\"1000\";\"502,37\";\"51,4\"\n",
     &CLEAN},
    {"web_table_units_after_blanks",
     "C\tf\tA\n100 pF\t1511.6 kHz\t59.1 dB\n220 pF\t1054.16 kHz\t56.7 dB\n"
     "1 nF\t0.50237 MHz\t51.4 dB\n",
     &CLEAN},
    {"hand_written_units_among_blanks",
     "C f A\n100 pF  1511.6 kHz 59.1\n220\t1054.16 kHz  56.7 dB\n1000 502.37 51.4 dB\n", &CLEAN},
    {"quoted_unit_after_a_blank",
     "\"C\",\"f\"\n\"100 pF\",\"1511.6 kHz\"\n\"220 pF\",1054.16\n"
     "1000,\"502.37 kHz\"\n",
     &CLEAN_CF},
    // Digit groups before the other mark: "1.511,6" and "1,511.6" read one way only.
    {"excel_de_digit_groups",
     "C;f;A\r\n100;1.511,6;59,1\r\n220;1.054,16;56,7\r\n"
     "1000;502,37;51,4\r\n",
     &CLEAN},
    {"excel_en_digit_groups_quoted",
     "C (pF),f (kHz),A (dB)\r\n100,\"1,511.60\",59.1\r\n"
     "220,\"1,054.16\",56.7\r\n1000,502.37,51.4\r\n",
     &CLEAN},
    {"tab_paste_en_digit_groups",
     "C\tf [Hz]\n100\t1,511,600.0\n220\t1,054,160.0\n"
     "1000\t502,370.0\n",
     &CLEAN_CF},
    {"semicolons_de_groups_of_a_million",
     "C [pF];f [Hz]\n100;1.511.600,0\n220;1.054.160,0\n"
     "1000;502.370,0\n",
     &CLEAN_CF},
    // Digit groups once the table has shown its decimal mark, by a decimal or by two groups.
    {"excel_en_integer_groups_after_decimals",
     "C (pF),f (kHz)\r\n100,1511.6\r\n220,1054.16\r\n\"1,000\",502.37\r\n", &CLEAN_CF},
    {"excel_de_integer_groups_after_decimals",
     "C;f\r\n100;1.511,6\r\n220;1.054,16\r\n"
     "1.000;502,37\r\n",
     &CLEAN_CF},
    {"tab_paste_en_groups_of_hertz",
     "C\tf [Hz]\n100\t1,511,600\n220\t1,054,160\n"
     "1,000\t502,370\n",
     &CLEAN_CF},
    {"semicolons_de_groups_of_hertz",
     "C;f [Hz]\n100;1.511.600\n1.000;502.370\n"
     "220;1.054.160\n",
     &CLEAN_CF_SHUFFLED},
    {"commas_shown_then_three_decimals", "C [nF];f\n0,1;1511,6\n0,22;1054,16\n1,000;502,370\n",
     &CLEAN_CF},
    // Whole numbers grouped by points in a German locale, between commas or blanks, the table's
    // mark told by a number further down: a later line decides the first one's reading.
    {"calc_de_grouped_integers_between_commas",
     "C [pF],f [Hz]\n1.000,502.370\n100,1.511.600\n220,1.054.160\n", &CLEAN_CF_BIG_FIRST},
    {"python_de_grouped_integers_between_blanks",
     "C f [Hz]\n1.000 502.370\n100 1.511.600\n220 1.054.160\n", &CLEAN_CF_BIG_FIRST},
    {"r_de_big_mark_quoted_with_row_names",
     "\"\",\"C\",\"f [Hz]\"\n\"1\",\"1.000\",\"502.370\"\n\"2\",\"100\",\"1.511.600\"\n"
     "\"3\",\"220\",\"1.054.160\"\n",
     &CLEAN_CF_BIG_FIRST},
    // A decimal point further down tells the other way: "1.000" on the first line is 1 nF.
    {"decimal_point_further_down", "C [nF],f\n1.000,502.37\n0.1,1511.6\n0.22,1054.16\n",
     &CLEAN_CF_BIG_FIRST},
    // Digit groups by marks that are never decimal marks: no-break spaces (LibreOffice and Python
    // in French, Swedish, Norwegian, Finnish, Polish, Russian, Czech; Gnumeric in French) and the
    // Swiss apostrophe.
    {"calc_fr_no_break_space_groups",
     "C;f\n100;1\xC2\xA0"
     "511,6\n220;1\xC2\xA0"
     "054,16\n1000;502,37\n",
     &CLEAN_CF},
    {"python_fr_narrow_no_break_space_groups",
     "C;f\n100;1\xE2\x80\xAF"
     "511,60\n220;1\xE2\x80\xAF"
     "054,16\n1000;502,37\n",
     &CLEAN_CF},
    {"calc_sv_no_break_space_groups_of_hertz",
     "C\tf [Hz]\n100\t1\xC2\xA0"
     "511\xC2\xA0"
     "600\n220\t1\xC2\xA0"
     "054\xC2\xA0"
     "160\n1\xC2\xA0"
     "000\t502\xC2\xA0"
     "370\n",
     &CLEAN_CF},
    {"calc_de_ch_apostrophe_groups", "C,f\n100,1'511.6\n220,1'054.16\n1'000,502.37\n", &CLEAN_CF},
    {"python_de_ch_right_quote_groups",
     "C;f\n100;1\xE2\x80\x99"
     "511.6\n220;1\xE2\x80\x99"
     "054.16\n1000;502.37\n",
     &CLEAN_CF},
    // Row names without a heading of their own: R's write.table by default, pandas' to_string.
    {"r_write_table_default",
     "\"C\" \"f\" \"A\"\n\"1\" 100 1511.6 59.1\n\"2\" 220 1054.16 56.7\n\"3\" 1000 502.37 51.4\n",
     &CLEAN},
    {"r_write_table_named_rows",
     "\"C\" \"f\" \"A\"\n\"L1\" 100 1511.6 59.1\n\"L2\" 220 1054.16 56.7\n\"L3\" 1000 502.37 "
     "51.4\n",
     &CLEAN},
    {"pandas_to_string",
     "      C        f     A\n0   100  1511.60  59.1\n1   220  1054.16  56.7\n2  1000   502.37  "
     "51.4",
     &CLEAN},
    {"pandas_to_string_nan",
     "      C        f     A\n0   100  1511.60  59.1\n1   220  1054.16   NaN\n2  1000   502.37  "
     "51.4",
     &CLEAN_SECOND_DEPTH_MISSING},
    // A row of units under the names, as spreadsheet users write it; Excel's Windows-1252 micro.
    {"units_row_under_the_names",
     "C;f;A\r\npF;kHz;dB\r\n100;1511,6;59,1\r\n220;1054,16;56,7\r\n1000;502,37;51,4\r\n", &CLEAN},
    {"units_row_in_brackets", "C,f\n[nF],[MHz]\n0.1,1.5116\n0.22,1.05416\n1,0.50237\n", &CLEAN_CF},
    {"excel_windows_1252_micro",
     "C [\xB5"
     "F];f [kHz]\r\n0,0001;1511,6\r\n0,00022;1054,16\r\n0,001;502,37\r\n",
     &CLEAN_CF},
    {"excel_windows_1252_micro_in_values",
     "C;f\r\n0,0001\xB5"
     "F;1511,6\r\n220;1054,16\r\n0,001\xB5;502,37\r\n",
     &CLEAN_CF},
    // A depth the spreadsheet could not compute, or that was not measured, as R and people write
    // it: a point without a depth.
    {"excel_na_error_in_depth",
     "C,f,A\r\n100,1511.6,59.1\r\n220,1054.16,#N/A\r\n1000,502.37,51.4\r\n",
     &CLEAN_SECOND_DEPTH_MISSING},
    {"calc_div0_error_in_depth", "C;f;A\n100;1511,6;59,1\n220;1054,16;#DIV/0!\n1000;502,37;51,4\n",
     &CLEAN_SECOND_DEPTH_MISSING},
    {"r_write_csv_na_depth",
     "\"\",\"C\",\"f\",\"A\"\n\"1\",100,1511.6,59.1\n\"2\",220,1054.16,NA\n\"3\",1000,502.37,51."
     "4\n",
     &CLEAN_SECOND_DEPTH_MISSING},
    {"pandas_to_csv_na_rep_nan", "C,f,A\n100,1511.6,59.1\n220,1054.16,nan\n1000,502.37,51.4\n",
     &CLEAN_SECOND_DEPTH_MISSING},
    {"hand_written_dash_depth", "C f A\n100 1511.6 59.1\n220 1054.16 -\n1000 502.37 51.4\n",
     &CLEAN_SECOND_DEPTH_MISSING},
    {"decimal_comma_further_down_semicolons",
     "C [pF];f [Hz]\n1.000;502.370\n100;1511600,0\n220;1054160\n", &CLEAN_CF_BIG_FIRST},
};

class ExportedTable : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportedTable, ReadsAsTheCleanTableToTheBit) {
  const ExportCase& c = GetParam();
  const std::vector<FitPoint> got = read(c.text), want = read(*c.clean);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::memcmp(&got[i].C, &want[i].C, sizeof(double)), 0) << i << ": " << got[i].C;
    EXPECT_EQ(std::memcmp(&got[i].f, &want[i].f, sizeof(double)), 0) << i << ": " << got[i].f;
    ASSERT_EQ(got[i].A.has_value(), want[i].A.has_value()) << i;
    if (got[i].A) {
      EXPECT_EQ(std::memcmp(&*got[i].A, &*want[i].A, sizeof(double)), 0) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportedTable, testing::ValuesIn(EXPORTS), BY_NAME);

struct RefusedCase {
  const char* name;
  std::string text;
  long line;
  const char* message;
};

const RefusedCase REFUSED[] = {
    // "1,000" is 1 with a decimal comma and 1000 with an English digit group.
    {"tab_paste_digit_groups", "C\tf [Hz]\n1,000\t502,370\n2,200\t337,180\n", 2,
     "'1,000' is 1 with a decimal comma or 1000 with a digit group, and no number in the table "
     "tells which (one with other than three digits after the comma would)"},
    // No digit group at all: three decimals, which read as groups just as well.
    {"semicolons_three_decimals_only", "C [nF];f [MHz]\n2,200;1,054\n", 2,
     "'2,200' is 2.2 with a decimal comma or 2200 with a digit group, and no number in the table "
     "tells which (one with other than three digits after the comma would)"},
    // "1.000" between semicolons is 1000 from a spreadsheet that groups digits with points.
    {"semicolons_point_groups", "C [pF];f [Hz]\r\n1.000;502.370\r\n", 2,
     "'1.000' is 1 with a decimal point or 1000 with a digit group, and no number in the table "
     "tells which (one with other than three digits after the point would)"},
    // And so between commas or blanks: LibreOffice's #.##0 in a German locale, Gnumeric, Python's
    // locale.format_string(grouping=True) and R's format(big.mark=".") write whole numbers so.
    {"calc_de_grouped_integers_between_commas", "C [pF],f [Hz]\n1.000,502.370\n2.200,337.180\n", 2,
     "'1.000' is 1 with a decimal point or 1000 with a digit group, and no number in the table "
     "tells which (one with other than three digits after the point would)"},
    {"python_de_grouped_integers_between_blanks", "C f\n4.700 222.060\n2.200 337.180\n", 2,
     "'4.700' is 4.7 with a decimal point or 4700 with a digit group, and no number in the table "
     "tells which (one with other than three digits after the point would)"},
    {"quoted_decimal_commas_then_semicolons", "C,f\n100,\"1511,6\"\n220;1054,16\n", 3,
     "decimal commas with semicolons between the values here but commas on the lines before"},
    {"quoted_decimal_commas_then_a_point", "C,f\n100,\"1511,6\"\n220,1054.16\n", 3,
     "a decimal point in a table with decimal commas"},
    {"excel_unicode_text_utf16",
     std::string("\xFF\xFE"
                 "C\0\t\0f\0\r\0\n\0",
                 12),
     1, "UTF-16 text (a spreadsheet's \"Unicode text\"): save the table as CSV in UTF-8"},
    {"digit_groups_of_two_marks_in_one_table", "C;f\n100;1.511,6\n220;1,054.16\n", 3,
     "'1,054.16': a decimal point after digit groups, in a table with decimal commas"},
    // Spaces that are no groups of three are no number, and shown escaped since they look
    // like blanks.
    {"no_break_space_not_in_threes",
     "C;f\n100;15\xC2\xA0"
     "11,6\n",
     2, "'15\\u00A011,6' is not a number"},
    {"thin_spaces_not_in_threes",
     "C;f\n100;1\xE2\x80\x89"
     "51\xE2\x80\x89"
     "7,48\n",
     2, "'1\\u200951\\u20097,48' is not a number"},
    {"apostrophe_after_the_decimals", "C,f\n100,1511.600'0\n", 2, "'1511.600'0' is not a number"},
    // Row names only where the rows count them: a value without a heading is still refused.
    {"a_value_without_a_heading", "C,f\n100,1511.6,59.1\n", 2, "expected 2 values (C, f), found 3"},
    {"quoted_value_without_a_heading", "\"C\",\"f\"\n\"100\",\"1511.6\",\"59.1\"\n", 2,
     "expected 2 values (C, f), found 3"},
    {"pandas_to_string_rows_out_of_order", "     C        f\n0  100  1511.60\n2  220  1054.16\n", 3,
     "'2' where a row's name should stand (the names are one fewer than the values)"},
    {"units_row_unknown_unit", "C;f\npF;GHz\n100;1511,6\n", 2,
     "unknown unit 'GHz' for f (Hz, kHz, MHz)"},
    {"units_row_against_the_names", "C [nF];f\npF;kHz\n100;1511,6\n", 2,
     "the unit of C is given twice, differently"},
    {"groups_of_commas_then_a_decimal_comma", "C\tf [Hz]\n100\t1,511,600\n470\t1300,5\n", 3,
     "a decimal comma after lines with decimal points or commas between the values"},
    {"groups_of_points_then_a_decimal_point", "C;f [Hz]\n100;1.511.600\n470;1300.5\n", 3,
     "a decimal point in a table with decimal commas"},
    {"comments_name_columns_twice", "# C f\n# f C\n100 1511.6\n", 2,
     "two comments name the columns differently"},
    // Only a known unit joins the number before it; any other word stays a field of its own.
    {"unknown_unit_after_a_blank", "C f\n100 pF 1511.6 GHz\n", 2,
     "'1511.6 GHz': unknown unit 'GHz' (kHz, Hz, MHz)"},
    {"unknown_unit_in_a_quoted_cell", "C,f\n100,\"1511.6 GHz\"\n", 2,
     "'1511.6 GHz': unknown unit 'GHz' (kHz, Hz, MHz)"},
    // A spreadsheet's error value is no comment: the row is refused, not dropped unseen.
    {"excel_div0_in_the_first_cell",
     "C,f,A\r\n100,1511.6,59.1\r\n#DIV/0!,1054.16,56.7\r\n1000,502.37,51.4\r\n", 3,
     "'#DIV/0!' in the C column: a spreadsheet's error value, no number"},
    {"calc_value_error_in_f", "C;f\n100;#VALUE!\n", 2,
     "'#VALUE!' in the f column: a spreadsheet's error value, no number"},
    {"excel_name_error_quoted", "C,f\n\"#NAME?\",1511.6\n", 2,
     "'#NAME?' in the C column: a spreadsheet's error value, no number"},
    {"excel_ref_error_in_an_uncertainty", "C\tf\tuf\n100\t1511.6\t#REF!\n", 2,
     "'#REF!' in the uf column: a spreadsheet's error value, no number"},
    {"excel_num_error_without_names", "100,#NUM!\n", 1,
     "'#NUM!' in the f column: a spreadsheet's error value, no number"},
    {"a_dash_is_no_frequency", "C f A\n100 - 59.1\n", 2, "'-' is not a number"},
    {"padding_with_a_value", "C;f;;\n100;1511,6;;7\n", 2, "expected 2 values (C, f), found 4"},
};

class RefusedTable : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTable, NamesTheLineAndWhatIsWrong) {
  const RefusedCase& c = GetParam();
  try {
    read(c.text);
    FAIL() << "read without error";
  } catch (const PointTableError& e) {
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.message(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, RefusedTable, testing::ValuesIn(REFUSED), BY_NAME);

// A depth dropped for an error value is said, with its line; an empty or NA depth is the user's
// own choice and needs no word.
TEST(TableNotes, AnErrorValueInTheDepthColumnIsNoted) {
  std::istringstream in(
      "C,f,A\n100,1511.6,#N/A\n220,1054.16,NA\n1000,502.37,\n470,726.44,#DIV/0!\n");
  TableNotes notes;
  const std::vector<FitPoint> points = read_point_table(in, &notes);
  ASSERT_EQ(points.size(), 4u);
  for (const FitPoint& p : points) EXPECT_EQ(p.A, std::nullopt);
  ASSERT_EQ(notes.notes.size(), 2u);
  EXPECT_EQ(notes.notes[0].line, 2);
  EXPECT_EQ(notes.notes[0].message, "'#N/A' in the A column: a point without a depth");
  EXPECT_EQ(notes.notes[1].line, 5);
  EXPECT_EQ(notes.notes[1].message, "'#DIV/0!' in the A column: a point without a depth");
}

// A '#' that starts no error value still starts a comment, after a value as on a line of its own.
TEST(TableNotes, OtherHashesStillStartComments) {
  std::istringstream in("# C f\n100 1511.6 #DIV/0 is no error value\n#N/Applied\n220 1054.16\n");
  EXPECT_EQ(read_point_table(in).size(), 2u);
}

}  // namespace
}  // namespace keplo
