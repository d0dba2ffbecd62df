/*
 * Checks the main screen's layout: the title bar, description, value lines and key bar that
 * draw_main_screen produces, then the results, single value lines, index hint and entry line
 * written over it. The fixture draws the screen once with the default measurements before each
 * test. Expected rows are whole 80-column strings, so stray text anywhere in a row fails, and
 * colours are compared separately. Several tests also fix which colour a function leaves in force,
 * because the next text written would take it.
 */
#include "screen/main_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keplo {
namespace {

const Cell BLANK{32, 0, 0};
const char SHADE = static_cast<char>(176);

// An 80-column row holding each text at its 1-based column, blanks elsewhere.
std::string row_of(std::vector<std::pair<int, std::string_view>> pieces) {
  // Column 38 is index 37. Replacing as many characters as the text has keeps the length at 80; a
  // text running past column 80 would lengthen the row and fail the comparison.
  std::string row(TextScreen::COLUMNS, ' ');
  for (auto [column, text] : pieces)
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

// Columns first..last of a row all have this glyph colour (and background 0).
void expect_color(const TextScreen& screen, int row, int first, int last, int fg) {
  // Spaces count here too: a written one carries the colour in force, while a cleared one has
  // foreground 0.
  for (int column = first; column <= last; ++column) {
    EXPECT_EQ(screen.cell(row, column).fg, fg) << row << "," << column;
    EXPECT_EQ(screen.cell(row, column).bg, 0) << row << "," << column;
  }
}

void expect_blank_rows(const TextScreen& screen, int first, int last) {
  for (int row = first; row <= last; ++row)
    for (int column = 1; column <= TextScreen::COLUMNS; ++column)
      ASSERT_EQ(screen.cell(row, column), BLANK) << row << "," << column;
}

// Values at the edges of the rendering: 15.25 and 57.75 are exact ties and go up to 15.3 and 57.8;
// 0.45f is stored slightly below 0.45 and gives 0.4; 99999.95f is stored slightly above and gives
// 100000.0, which fills all six integer positions.
CoilResults sample_results() {
  CoilResults r;
  r.Co = 15.25f;
  r.L = 253.3f;
  r.Rp1 = 850;
  r.Rp2 = 12345;
  r.X1 = 1591.5f;
  r.X2 = -3.5f;
  r.Q1 = 57.75f;
  r.Q2 = 0;
  r.Rs1 = 0.45f;
  r.Rs2 = 99999.95f;
  return r;
}

class MainScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.set_graphics_mode();
    draw_main_screen(screen, default_measurements());
  }
  TextScreen screen;
};

TEST_F(MainScreenTest, TitleBarIsShadeAroundTheTitle) {
  std::string expected =
      std::string(22, SHADE) + " Two Frequency Coil Measurement  " + std::string(25, SHADE);
  EXPECT_EQ(screen.row_text(1), expected);
  // 22 shade characters, 33 of title and 25 of shade make 80; the spaces around the title belong
  // to its colour 3.
  expect_color(screen, 1, 1, 22, 14);
  expect_color(screen, 1, 23, 55, 3);
  expect_color(screen, 1, 56, 80, 14);
}

TEST_F(MainScreenTest, DescriptionLines) {
  EXPECT_EQ(screen.row_text(3),
            row_of({{8, "The coil is measured with two parallel capacitors the resonator"}}));
  EXPECT_EQ(screen.row_text(4), row_of({{8, "connected as a series trap to a 50 ohm line:"}}));
  expect_color(screen, 3, 8, 70, 7);
  expect_color(screen, 4, 8, 51, 7);
}

TEST_F(MainScreenTest, SixValueLinesOfTheDefaults) {
  EXPECT_EQ(screen.row_text(7), row_of({{8, "C1 =  1000.0 pF "}, {38, "C2 =  2000.0 pF "}}));
  EXPECT_EQ(screen.row_text(8), row_of({{8, "f1 =  1000.0 kHz"}, {38, "f2 =  2000.0 kHz"}}));
  EXPECT_EQ(screen.row_text(9), row_of({{8, "A1 =    10.0 dB"}, {38, "A2 =    20.0 dB"}}));
  // Column 23 is the blank after "pF", so this also shows that the trailing space is written and
  // not merely left over.
  expect_color(screen, 7, 8, 23, 7);
  expect_color(screen, 8, 38, 53, 7);
  expect_color(screen, 9, 38, 52, 7);
}

TEST_F(MainScreenTest, UnderlineAndKeyBarBelowTheWindow) {
  EXPECT_EQ(screen.row_text(29), std::string(80, '_'));
  expect_color(screen, 29, 1, 80, 14);
  EXPECT_EQ(screen.row_text(30),
            "    < F1 > info                                        < F7 > exit      ZANTU   ");
  expect_color(screen, 30, 1, 77, 3);
  EXPECT_EQ(screen.row_text(30).substr(4, 11), "< F1 > info");
  EXPECT_EQ(screen.row_text(30).substr(55, 11), "< F7 > exit");
  EXPECT_EQ(screen.row_text(30).substr(72, 5), "ZANTU");
  EXPECT_EQ(screen.cell(30, 80), BLANK);
}

TEST_F(MainScreenTest, BlankRowsBetweenAndBelow) {
  expect_blank_rows(screen, 2, 2);
  expect_blank_rows(screen, 5, 6);
  expect_blank_rows(screen, 10, 28);
}

TEST_F(MainScreenTest, PaletteWindowAndColorAfterDrawing) {
  EXPECT_EQ(screen.palette(0), (Rgb6{0, 0, 40}));
  EXPECT_EQ(screen.palette(3), (Rgb6{0, 50, 40}));
  EXPECT_EQ(screen.palette(7), (Rgb6{42, 42, 42}));
  EXPECT_EQ(screen.palette(14), (Rgb6{50, 50, 0}));
  EXPECT_EQ(screen.window_top(), 1);
  EXPECT_EQ(screen.window_bottom(), 28);
  EXPECT_EQ(screen.color(), 7);
}

TEST_F(MainScreenTest, RedrawRemovesResultsAndEntryLine) {
  // The copy is the screen as first drawn. The redraw must give equal cells although rows 11 and
  // 13 to 20 are written in between.
  TextScreen first = screen;
  show_results(screen, sample_results());
  show_index_hint(screen);
  screen.set_text_window(1, 30);  // as the information pages leave it before narrowing again
  screen.set_text_window(1, 28);
  draw_main_screen(screen, default_measurements());
  expect_blank_rows(screen, 11, 28);
  for (int row = 1; row <= TextScreen::ROWS; ++row)
    for (int column = 1; column <= TextScreen::COLUMNS; ++column)
      ASSERT_EQ(screen.cell(row, column), first.cell(row, column)) << row << "," << column;
}

TEST_F(MainScreenTest, ResultsAreWrittenThroughTheirPictures) {
  show_results(screen, sample_results());
  // Rp is held in ohm and shown in kohm: 850 becomes 0.85 and then 0.9, 12345 becomes 12.345 and
  // then 12.3.
  EXPECT_EQ(screen.row_text(13), row_of({{8, "Rp1=     0.9 kohm"}, {38, "Rp2=    12.3 kohm"}}));
  EXPECT_EQ(screen.row_text(14), row_of({{8, "Rs1=     0.4 ohm"}, {38, "Rs2=100000.0 ohm"}}));
  EXPECT_EQ(screen.row_text(15), row_of({{8, "X1 =  1591.5 ohm"}, {38, "X2 =    -3.5 ohm"}}));
  EXPECT_EQ(screen.row_text(17), row_of({{8, "Q1 =    57.8    "}, {38, "Q2 =     0.0    "}}));
  EXPECT_EQ(screen.row_text(19), row_of({{8, "L  = 253.300 uH "}}));
  EXPECT_EQ(screen.row_text(20), row_of({{8, "Co =    15.3 pF "}}));
  expect_blank_rows(screen, 16, 16);
  expect_blank_rows(screen, 18, 18);
  expect_blank_rows(screen, 21, 28);
  expect_color(screen, 13, 8, 24, 7);
  expect_color(screen, 13, 38, 54, 7);
  expect_color(screen, 20, 8, 23, 7);
  EXPECT_EQ(screen.color(), 7);
}

TEST_F(MainScreenTest, ResultsAreWrittenInColorSevenWhateverTheCurrentColor) {
  screen.set_color(14);
  show_results(screen, sample_results());
  expect_color(screen, 17, 38, 53, 7);
}

TEST_F(MainScreenTest, ShorterRenderingLeavesTheSurplusOfALongerOne) {
  CoilResults r;
  r.Rp1 = 1.5e9f;  // 1500000 kohm: one position too many, so "%" and one more column
  show_results(screen, r);
  EXPECT_EQ(screen.row_text(13).substr(7, 19), "Rp1=%1500000.0 kohm");
  r.Rp1 = 850;
  show_results(screen, r);
  // The new text has 17 characters and the old one 19, so the old "hm" stays in columns 25 and 26.
  EXPECT_EQ(screen.row_text(13).substr(7, 19), "Rp1=     0.9 kohmhm");
}

TEST_F(MainScreenTest, ValueLineIsRewrittenInPlaceAlone) {
  MeasurementSet m = default_measurements();
  m.f1 = 500.8f;
  m.C2 = 47;
  // m.C2 is already 47 here, yet row 7 must go on showing 2000.0 until its own line is rewritten.
  show_value_line(screen, Quantity::f1, m);
  EXPECT_EQ(screen.row_text(8), row_of({{8, "f1 =   500.8 kHz"}, {38, "f2 =  2000.0 kHz"}}));
  EXPECT_EQ(screen.row_text(7), row_of({{8, "C1 =  1000.0 pF "}, {38, "C2 =  2000.0 pF "}}));
  show_value_line(screen, Quantity::C2, m);
  EXPECT_EQ(screen.row_text(7), row_of({{8, "C1 =  1000.0 pF "}, {38, "C2 =    47.0 pF "}}));
}

TEST_F(MainScreenTest, IndexHintInColorFourteenWhichStays) {
  show_index_hint(screen);
  EXPECT_EQ(screen.row_text(11), row_of({{10, "1 or 2"}}));
  // Columns 10 to 30 take colour 14, so the hint writes its 6 visible characters and 15 spaces
  // after them.
  expect_color(screen, 11, 10, 30, 14);
  EXPECT_EQ(screen.cell(11, 9), BLANK);
  EXPECT_EQ(screen.cell(11, 31), BLANK);
  EXPECT_EQ(screen.color(), 14);
}

TEST_F(MainScreenTest, ClearEntryLineTouchesOnlyColumnsEightToForty) {
  screen.locate(11, 1);
  // Filling the row first makes both edges of the cleared range visible: 7 characters stay on the
  // left and 40 on the right.
  screen.write_text(std::string(80, 'X'));
  screen.set_color(5);
  clear_entry_line(screen);
  EXPECT_EQ(screen.row_text(11), std::string(7, 'X') + std::string(33, ' ') + std::string(40, 'X'));
  // The cleared columns take colour 5, so they hold spaces written in the colour in force and are
  // not BLANK cells.
  expect_color(screen, 11, 8, 40, 5);
  EXPECT_EQ(screen.cell(11, 41).code, 'X');
  EXPECT_EQ(screen.color(), 5);
  EXPECT_EQ(screen.row_text(10), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(12), std::string(80, ' '));
}

}  // namespace
}  // namespace keplo
