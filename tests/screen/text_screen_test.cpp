#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "coil/run_failure.h"
#include "support/test_name.h"

namespace keplo {
namespace {

const Cell BLANK{32, 0, 0};

// A screen just set up and cleared, as every drawing of the program starts.
class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.set_graphics_mode();
    screen.clear(ClearVariant::ALL);
  }

  // Writes a marker letter at column 1 of each row of the range, in colour 7.
  void mark_rows(int first, int last) {
    screen.set_color(7);
    for (int row = first; row <= last; ++row) {
      screen.locate(row, 1);
      screen.write_text(std::string(1, static_cast<char>('A' + row - 1)));
    }
  }

  char marker(int row) const { return static_cast<char>(screen.cell(row, 1).code); }

  TextScreen screen;
};

TEST(TextScreenSetUp, FirstSetUpFillsTheGraphicsAreaAndResetsEverything) {
  TextScreen screen;
  screen.set_graphics_mode();
  EXPECT_TRUE(screen.in_graphics_mode());
  for (int row = 1; row <= TextScreen::ROWS; ++row)
    for (int column = 1; column <= TextScreen::COLUMNS; ++column)
      ASSERT_EQ(screen.cell(row, column).bg, 7) << row << "," << column;
  EXPECT_EQ(screen.cell(30, 80).code, 32);
  for (int a = 0; a < 16; ++a) EXPECT_EQ(screen.palette(a), standard_palette(a)) << a;
  EXPECT_EQ(screen.window_top(), 1);
  EXPECT_EQ(screen.window_bottom(), 29);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.color(), 15);
}

TEST(TextScreenSetUp, StandardPaletteHasTheSixBitTable) {
  EXPECT_EQ(standard_palette(0), (Rgb6{0, 0, 0}));
  EXPECT_EQ(standard_palette(3), (Rgb6{0, 42, 42}));
  EXPECT_EQ(standard_palette(6), (Rgb6{42, 21, 0}));
  EXPECT_EQ(standard_palette(7), (Rgb6{42, 42, 42}));
  EXPECT_EQ(standard_palette(8), (Rgb6{21, 21, 21}));
  EXPECT_EQ(standard_palette(14), (Rgb6{63, 63, 21}));
  EXPECT_EQ(standard_palette(15), (Rgb6{63, 63, 63}));
}

TEST_F(TextScreenTest, SecondSetUpKeepsStateAndOnlyRefills) {
  screen.set_palette(0, 40L * 65536);
  screen.set_text_window(1, 28);
  screen.locate(12, 33);
  screen.set_color(14);
  screen.set_graphics_mode();
  EXPECT_EQ(screen.palette(0), (Rgb6{0, 0, 40}));
  EXPECT_EQ(screen.window_top(), 1);
  EXPECT_EQ(screen.window_bottom(), 28);
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(screen.cursor_column(), 33);
  EXPECT_EQ(screen.color(), 14);
  EXPECT_EQ(screen.cell(5, 5), (Cell{32, 7, 7}));
}

TEST_F(TextScreenTest, SetUpAfterRestoreStartsAfresh) {
  screen.set_palette(0, 40L * 65536);
  screen.set_text_window(1, 28);
  screen.set_color(3);
  screen.restore_display();
  EXPECT_FALSE(screen.in_graphics_mode());
  screen.set_graphics_mode();
  EXPECT_EQ(screen.palette(0), standard_palette(0));
  EXPECT_EQ(screen.window_bottom(), 29);
  EXPECT_EQ(screen.color(), 15);
}

TEST_F(TextScreenTest, WriteTextDrawsInCurrentColorOnBackgroundZero) {
  screen.set_color(14);
  screen.locate(5, 10);
  screen.write_text("Hi");
  EXPECT_EQ(screen.cell(5, 10), (Cell{'H', 14, 0}));
  EXPECT_EQ(screen.cell(5, 11), (Cell{'i', 14, 0}));
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.row_text(5), std::string(9, ' ') + "Hi" + std::string(69, ' '));
  std::span<const Cell, TextScreen::COLUMNS> row = screen.row_cells(5);
  for (int column = 1; column <= TextScreen::COLUMNS; ++column)
    EXPECT_EQ(row[static_cast<std::size_t>(column - 1)], screen.cell(5, column)) << column;
  EXPECT_THROW(screen.row_cells(31), std::out_of_range);
}

TEST_F(TextScreenTest, ColorChangeKeepsTextAlreadyWritten) {
  screen.set_color(3);
  screen.write_text("a");
  screen.set_color(7);
  screen.write_text("b");
  EXPECT_EQ(screen.cell(1, 1).fg, 3);
  EXPECT_EQ(screen.cell(1, 2).fg, 7);
}

TEST_F(TextScreenTest, ColumnEightyLeavesCursorPastTheEndAndNextCharacterWraps) {
  screen.locate(4, 80);
  screen.write_text("x");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 81);
  screen.write_text("y");
  EXPECT_EQ(screen.cell(5, 1).code, 'y');
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST_F(TextScreenTest, TextFillingTheRestOfTheRowThenNewLineAdvancesOneRow) {
  screen.locate(6, 71);
  screen.write_text("0123456789");
  screen.new_line();
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(TextScreenTest, WholeScreenWindowRow29Column80ThenNewLineReachesRow30WithoutScrolling) {
  screen.set_text_window(1, 30);
  mark_rows(1, 28);
  screen.locate(29, 80);
  screen.write_text("z");
  screen.new_line();
  EXPECT_EQ(screen.cursor_row(), 30);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(marker(1), 'A');
  EXPECT_EQ(screen.cell(29, 80).code, 'z');
}

TEST_F(TextScreenTest, NewLineOnRow30ScrollsOnlyTheWindow) {
  screen.set_text_window(1, 30);
  mark_rows(1, 30);
  screen.set_text_window(1, 28);
  screen.locate(30, 5);
  screen.new_line();
  EXPECT_EQ(screen.cursor_row(), 28);
  EXPECT_EQ(screen.cursor_column(), 1);
  for (int row = 1; row <= 27; ++row) EXPECT_EQ(marker(row), 'A' + row) << row;
  EXPECT_EQ(screen.cell(28, 1), BLANK);
  EXPECT_EQ(marker(29), 'A' + 28);
  EXPECT_EQ(marker(30), 'A' + 29);
}

TEST_F(TextScreenTest, ScrollingAtWindowBottomLeavesRowsOutsideTheWindow) {
  mark_rows(1, 29);
  screen.set_text_window(5, 10);
  screen.locate(10, 1);
  screen.new_line();
  EXPECT_EQ(screen.cursor_row(), 10);
  EXPECT_EQ(marker(4), 'D');
  for (int row = 5; row <= 9; ++row) EXPECT_EQ(marker(row), 'A' + row) << row;
  EXPECT_EQ(screen.cell(10, 1), BLANK);
  EXPECT_EQ(marker(11), 'K');
}

TEST_F(TextScreenTest, NewLineInsideTheWindowMovesDownWithoutScrolling) {
  mark_rows(1, 10);
  screen.locate(9, 40);
  screen.new_line();
  EXPECT_EQ(screen.cursor_row(), 10);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(marker(1), 'A');
}

TEST_F(TextScreenTest, SingleRowWindowIsBlankedByNewLine) {
  mark_rows(1, 10);
  screen.set_text_window(6, 6);
  screen.new_line();
  EXPECT_EQ(screen.cell(6, 1), BLANK);
  EXPECT_EQ(marker(5), 'E');
  EXPECT_EQ(marker(7), 'G');
  EXPECT_EQ(screen.cursor_row(), 6);
}

TEST_F(TextScreenTest, Row30IsWritableOutsideTheWindow) {
  screen.set_text_window(1, 28);
  screen.locate(30, 73);
  screen.set_color(3);
  screen.write_text("ZANTU");
  EXPECT_EQ(screen.row_text(30).substr(72, 5), "ZANTU");
  EXPECT_EQ(screen.cell(30, 77).fg, 3);
}

TEST_F(TextScreenTest, LocateRow30IsAcceptedWhileRow29IsOutsideTheWindow) {
  for (int bottom : {28, 29}) {
    screen.set_text_window(1, bottom);
    screen.locate(30, 1);
    EXPECT_EQ(screen.cursor_row(), 30) << bottom;
  }
  screen.set_text_window(1, 28);
  EXPECT_THROW(screen.locate(29, 1), RunFailure);
}

TEST_F(TextScreenTest, PrintLineTooLongForTheRestOfTheRowStartsOnTheNextRow) {
  screen.locate(3, 75);
  screen.print_line("abcdefgh");
  EXPECT_EQ(screen.row_text(3), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(4).substr(0, 8), "abcdefgh");
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(TextScreenTest, PrintLineThatFitsExactlyIsWrittenInPlace) {
  screen.locate(3, 73);
  screen.print_line("abcdefgh");
  EXPECT_EQ(screen.row_text(3).substr(72), "abcdefgh");
  EXPECT_EQ(screen.cursor_row(), 4);
}

TEST_F(TextScreenTest, PrintLineFromColumnOneContinuesBeyondColumn80) {
  std::string text(85, 'q');
  screen.locate(3, 1);
  screen.print_line(text);
  EXPECT_EQ(screen.row_text(3), std::string(80, 'q'));
  EXPECT_EQ(screen.row_text(4).substr(0, 6), "qqqqq ");
  EXPECT_EQ(screen.cursor_row(), 5);
}

TEST_F(TextScreenTest, EmptyPrintLineOnlyMakesTheNewLine) {
  screen.locate(3, 20);
  screen.print_line("");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.row_text(3), std::string(80, ' '));
}

TEST_F(TextScreenTest, ClearAllBlanksEveryRowAndTakesTheCursorToTheWindowTop) {
  screen.set_text_window(1, 30);
  mark_rows(1, 30);
  screen.set_text_window(3, 28);
  screen.locate(12, 40);
  screen.clear(ClearVariant::ALL);
  for (int row = 1; row <= 30; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
  EXPECT_EQ(screen.cell(30, 1), BLANK);
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.window_top(), 3);
  EXPECT_EQ(screen.window_bottom(), 28);
}

TEST_F(TextScreenTest, ClearGraphicsAndActiveBlankTheScreenAndLeaveTheCursor) {
  for (ClearVariant variant : {ClearVariant::GRAPHICS, ClearVariant::ACTIVE}) {
    screen.set_graphics_mode();  // every cell on background 7
    screen.locate(12, 40);
    screen.clear(variant);
    EXPECT_EQ(screen.cell(1, 1), BLANK);
    EXPECT_EQ(screen.cell(30, 80), BLANK);
    EXPECT_EQ(screen.cursor_row(), 12);
    EXPECT_EQ(screen.cursor_column(), 40);
  }
}

TEST_F(TextScreenTest, SetTextWindowMovesTheCursorEvenWhenUnchanged) {
  screen.locate(12, 40);
  screen.set_text_window(1, 29);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.set_text_window(7, 20);
  EXPECT_EQ(screen.cursor_row(), 7);
}

TEST_F(TextScreenTest, SetTextWindowLeavesTheCells) {
  mark_rows(1, 3);
  screen.set_text_window(2, 2);
  EXPECT_EQ(marker(1), 'A');
  EXPECT_EQ(marker(2), 'B');
}

TEST_F(TextScreenTest, PaletteEntryChangeRecolorsWhatIsInThatAttribute) {
  screen.set_color(7);
  screen.write_text("text");
  screen.set_palette(0, 0 + 256 * 0 + 65536 * 40);
  // The cells keep their attributes; the colour they stand for is what changed.
  EXPECT_EQ(screen.cell(1, 1).bg, 0);
  EXPECT_EQ(screen.cell(20, 20).bg, 0);
  EXPECT_EQ(screen.palette(0), (Rgb6{0, 0, 40}));
  screen.clear(ClearVariant::ALL);
  EXPECT_EQ(screen.palette(0), (Rgb6{0, 0, 40}));
}

TEST_F(TextScreenTest, PackedColorDecodesRedGreenBlue) {
  screen.set_palette(3, 0 + 256 * 50 + 65536 * 40);
  screen.set_palette(14, 50 + 256 * 50);
  screen.set_palette(15, 63 + 256 * 63 + 65536 * 63);
  screen.set_palette(1, 0);
  EXPECT_EQ(screen.palette(3), (Rgb6{0, 50, 40}));
  EXPECT_EQ(screen.palette(14), (Rgb6{50, 50, 0}));
  EXPECT_EQ(screen.palette(15), (Rgb6{63, 63, 63}));
  EXPECT_EQ(screen.palette(1), (Rgb6{0, 0, 0}));
}

struct Refusal {
  const char* name;
  const char* operation;
  std::function<void(TextScreen&)> call;
};

using test::PrintTo;

class TextScreenRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TextScreenRefusal, RaisesIllegalFunctionCallAndChangesNothing) {
  TextScreen screen;
  screen.set_graphics_mode();
  screen.clear(ClearVariant::ALL);
  screen.set_text_window(1, 28);
  screen.locate(5, 6);
  screen.set_color(7);
  try {
    GetParam().call(screen);
    FAIL() << "accepted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(failure.message(), "Illegal function call");
    EXPECT_EQ(failure.where(), std::string("the screen operation ") + GetParam().operation);
  }
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 6);
  EXPECT_EQ(screen.color(), 7);
  EXPECT_EQ(screen.window_bottom(), 28);
  for (int a = 0; a < 16; ++a) EXPECT_EQ(screen.palette(a), standard_palette(a));
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, TextScreenRefusal,
    ::testing::Values(
        Refusal{"LocateRow29OutsideWindow", "locate", [](TextScreen& s) { s.locate(29, 1); }},
        Refusal{"LocateRow0", "locate", [](TextScreen& s) { s.locate(0, 1); }},
        Refusal{"LocateRow31", "locate", [](TextScreen& s) { s.locate(31, 1); }},
        Refusal{"LocateColumn0", "locate", [](TextScreen& s) { s.locate(3, 0); }},
        Refusal{"LocateColumn81", "locate", [](TextScreen& s) { s.locate(3, 81); }},
        Refusal{"LocateRow30Column81", "locate", [](TextScreen& s) { s.locate(30, 81); }},
        Refusal{"WindowTop0", "set_text_window", [](TextScreen& s) { s.set_text_window(0, 5); }},
        Refusal{"WindowUpsideDown", "set_text_window",
                [](TextScreen& s) { s.set_text_window(6, 5); }},
        Refusal{"WindowBottom31", "set_text_window",
                [](TextScreen& s) { s.set_text_window(1, 31); }},
        Refusal{"Color16", "set_color", [](TextScreen& s) { s.set_color(16); }},
        Refusal{"ColorNegative", "set_color", [](TextScreen& s) { s.set_color(-1); }},
        Refusal{"PaletteAttribute16", "set_palette", [](TextScreen& s) { s.set_palette(16, 0); }},
        Refusal{"PaletteAttributeNegative", "set_palette",
                [](TextScreen& s) { s.set_palette(-1, 0); }},
        Refusal{"PaletteRed64", "set_palette", [](TextScreen& s) { s.set_palette(0, 64); }},
        Refusal{"PaletteGreen64", "set_palette",
                [](TextScreen& s) { s.set_palette(0, 64L * 256); }},
        Refusal{"PaletteBlue64", "set_palette",
                [](TextScreen& s) { s.set_palette(0, 64L * 65536); }},
        Refusal{"PaletteBeyondBlue", "set_palette",
                [](TextScreen& s) { s.set_palette(0, 1L << 24); }},
        Refusal{"PaletteNegative", "set_palette", [](TextScreen& s) { s.set_palette(0, -1); }}),
    [](const ::testing::TestParamInfo<Refusal>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(TextScreenTest, RowVersionMarksTheRowsThatChanged) {
  screen.set_graphics_mode();
  auto version_of = [this](int row) { return screen.row_version(row); };
  std::uint64_t row_5 = version_of(5), row_6 = version_of(6);
  screen.locate(5, 1);
  screen.write_text("x");
  EXPECT_GT(version_of(5), row_5);
  EXPECT_EQ(version_of(6), row_6);
  row_5 = version_of(5);
  screen.locate(5, 1);
  screen.write_text("x");                        // the same character: no change
  screen.show_cursor(6, 3, CursorShape::BLOCK);  // the cursor is not a change of cells
  screen.set_palette(3, 5);
  EXPECT_EQ(version_of(5), row_5);
  EXPECT_EQ(version_of(6), row_6);
  EXPECT_THROW(screen.row_version(0), std::out_of_range);
}

// A screen assigned over another must not look unchanged to whoever compared the old versions.
TEST_F(TextScreenTest, AssignmentStampsEveryRowNewer) {
  TextScreen other;
  for (int i = 0; i < 50; ++i) other.write_text("o");  // other's versions run ahead
  std::array<std::uint64_t, TextScreen::ROWS> before{};
  for (int row = 1; row <= TextScreen::ROWS; ++row)
    before[static_cast<std::size_t>(row - 1)] = screen.row_version(row);
  std::uint64_t newest = std::max(screen.version(), other.version());
  screen = other;
  EXPECT_EQ(screen.row_text(1), other.row_text(1));
  EXPECT_GT(screen.version(), newest);
  for (int row = 1; row <= TextScreen::ROWS; ++row) {
    EXPECT_NE(screen.row_version(row), before[static_cast<std::size_t>(row - 1)]) << row;
    EXPECT_GT(screen.row_version(row), other.row_version(row)) << row;
  }
}

TEST_F(TextScreenTest, VersionGrowsWithWhatIsDisplayedOnly) {
  auto before = screen.version();
  screen.locate(4, 4);
  screen.set_color(3);
  screen.set_text_window(1, 28);
  EXPECT_EQ(screen.version(), before);

  screen.write_text("v");
  EXPECT_GT(screen.version(), before);
  before = screen.version();
  screen.set_palette(5, 1);
  EXPECT_GT(screen.version(), before);
  before = screen.version();
  screen.show_cursor(11, 20, CursorShape::BLOCK);
  EXPECT_GT(screen.version(), before);
  before = screen.version();
  screen.show_cursor(11, 20, CursorShape::LOWER_HALF);
  EXPECT_GT(screen.version(), before);
  before = screen.version();
  screen.hide_cursor();
  EXPECT_GT(screen.version(), before);
}

TEST_F(TextScreenTest, EditorCursorIsStoredAndHidden) {
  screen.show_cursor(11, 20, CursorShape::LOWER_HALF);
  EXPECT_EQ(screen.editor_cursor_row(), 11);
  EXPECT_EQ(screen.editor_cursor_column(), 20);
  EXPECT_EQ(screen.editor_cursor_shape(), CursorShape::LOWER_HALF);
  EXPECT_EQ(screen.cell(11, 20), BLANK);  // the cell itself is not touched
  screen.hide_cursor();
  EXPECT_EQ(screen.editor_cursor_shape(), CursorShape::NONE);
}

TEST_F(TextScreenTest, EditorCursorOffTheScreenIsNotShown) {
  screen.show_cursor(11, 81, CursorShape::BLOCK);
  EXPECT_EQ(screen.editor_cursor_shape(), CursorShape::NONE);
}

}  // namespace
}  // namespace keplo
