#include "screen/info_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "coil/measurements.h"
#include "screen/main_screen.h"

namespace keplo {
namespace {

const Cell BLANK{32, 0, 0};

std::string indented(int indent, std::string_view text) {
  std::string row(static_cast<std::size_t>(indent), ' ');
  row += text;
  row.resize(TextScreen::COLUMNS, ' ');
  return row;
}

bool row_is_blank(const TextScreen& screen, int row) {
  for (int column = 1; column <= TextScreen::COLUMNS; ++column)
    if (screen.cell(row, column) != BLANK) return false;
  return true;
}

// Column of the first non-blank character of a row, 0 for a blank row.
int text_start(const TextScreen& screen, int row) {
  std::string text = screen.row_text(row);
  auto at = text.find_first_not_of(' ');
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// The glyph colour of every written character of the row is `fg`.
void expect_text_color(const TextScreen& screen, int row, int fg) {
  for (int column = 1; column <= TextScreen::COLUMNS; ++column)
    if (screen.cell(row, column).code != ' ') {
      EXPECT_EQ(screen.cell(row, column).fg, fg) << row << "," << column;
    }
}

// The main screen as the pages find it, with the window widened as the page loop does first.
class InfoPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.set_graphics_mode();
    draw_main_screen(screen, default_measurements());
    CoilResults r;
    r.L = 12;
    show_results(screen, r);
    screen.set_text_window(1, 30);
  }
  TextScreen screen;
};

TEST_F(InfoPagesTest, PageOneHeadingInTitleColor) {
  draw_information_page(screen, 1);
  EXPECT_TRUE(row_is_blank(screen, 1));
  EXPECT_EQ(screen.row_text(2), indented(4, "****   Information of Keplo  program   ****"));
  EXPECT_TRUE(row_is_blank(screen, 3));
  EXPECT_EQ(text_start(screen, 4), 42);
  EXPECT_NE(screen.row_text(4).find("The Keplo developers"), std::string::npos);
  EXPECT_TRUE(row_is_blank(screen, 5));
  for (int row = 2; row <= 5; ++row) expect_text_color(screen, row, 3);
}

TEST_F(InfoPagesTest, PageOneBodyInTextColor) {
  draw_information_page(screen, 1);
  EXPECT_EQ(screen.row_text(6),
            indented(4, "This program is intented for measuring low frequency multiturn coils,"));
  EXPECT_EQ(screen.row_text(10), indented(4, "Measurement"));
  EXPECT_EQ(screen.row_text(12),
            indented(4, "The coil, with a known capacitor over it, is connected in series to "));
  EXPECT_EQ(
      screen.row_text(17),
      indented(4, "Port impedances must be 50 ohm, because that is assumed in calculations."));
  EXPECT_EQ(
      screen.row_text(21),
      indented(4, "frequency readout. An external counter can be used if that does not affect"));
  EXPECT_EQ(screen.row_text(23), indented(50, "(esc. out, spacebar more)"));
  for (int row : {8, 9, 11, 18}) EXPECT_TRUE(row_is_blank(screen, row)) << row;
  for (int row = 6; row <= 22; ++row)
    if (!row_is_blank(screen, row)) {
      EXPECT_EQ(text_start(screen, row), 5) << row;
    }
  for (int row = 6; row <= 23; ++row) expect_text_color(screen, row, 7);
  for (int row = 24; row <= 30; ++row) EXPECT_TRUE(row_is_blank(screen, row)) << row;
  EXPECT_EQ(screen.color(), 7);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(InfoPagesTest, PageTwoNamesTheKeys) {
  draw_information_page(screen, 1);
  draw_information_page(screen, 2);
  EXPECT_EQ(screen.row_text(4), indented(4, "Keys:"));
  EXPECT_EQ(screen.row_text(6), indented(4, "Just use component indexes."));
  EXPECT_EQ(screen.row_text(8), indented(48, "(esc. out   spacebar more)"));
  for (int row : {1, 2, 3, 5, 7}) EXPECT_TRUE(row_is_blank(screen, row)) << row;
  for (int row = 9; row <= 30; ++row) EXPECT_TRUE(row_is_blank(screen, row)) << row;
  for (int row : {4, 6, 8}) expect_text_color(screen, row, 7);
}

TEST_F(InfoPagesTest, PageTwoSetsNoColorOfItsOwn) {
  screen.set_color(3);
  draw_information_page(screen, 2);
  expect_text_color(screen, 4, 3);
}

TEST_F(InfoPagesTest, PageThreeKeepsItsRowsAndIndents) {
  draw_information_page(screen, 3);
  EXPECT_EQ(screen.row_text(2), indented(13, "****         A note to the user           ****"));
  EXPECT_EQ(screen.row_text(26), indented(40, "(esc. out   spacebar back)"));
  const std::set<int> indent_4 = {4, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 18, 24};
  const std::set<int> indent_19 = {20, 21, 22};
  for (int row = 1; row <= 30; ++row) {
    if (row == 2 || row == 26) continue;
    if (indent_4.contains(row)) {
      EXPECT_EQ(text_start(screen, row), 5) << row;
    } else if (indent_19.contains(row)) {
      EXPECT_EQ(text_start(screen, row), 20) << row;
    } else {
      EXPECT_TRUE(row_is_blank(screen, row)) << row;
    }
  }
  for (int row = 1; row <= 30; ++row) expect_text_color(screen, row, 7);
  EXPECT_EQ(screen.row_text(20), indented(19, "The Keplo developers"));
  EXPECT_NE(screen.row_text(6).find("commercial"), std::string::npos);
  EXPECT_NE(screen.row_text(7).find("MIT"), std::string::npos);
  EXPECT_NE(screen.row_text(24).find("README"), std::string::npos);
}

TEST_F(InfoPagesTest, PageThreeSetsColorSevenWhateverWasInForce) {
  screen.set_color(3);
  draw_information_page(screen, 3);
  expect_text_color(screen, 2, 7);
  EXPECT_EQ(screen.color(), 7);
}

TEST_F(InfoPagesTest, EveryLineFitsInOneRow) {
  // A line of 80 characters or more would reach column 80 (or wrap onto the next row).
  for (int page = 1; page <= 3; ++page) {
    draw_information_page(screen, page);
    for (int row = 1; row <= 30; ++row)
      EXPECT_EQ(screen.cell(row, 80), BLANK) << "page " << page << " row " << row;
  }
}

TEST_F(InfoPagesTest, EveryPageStartsOnABlankScreenAndKeepsThePalette) {
  for (int page = 1; page <= 3; ++page) {
    draw_main_screen(screen, default_measurements());
    screen.set_text_window(1, 30);
    draw_information_page(screen, page);
    EXPECT_TRUE(row_is_blank(screen, 1)) << page;
    EXPECT_TRUE(row_is_blank(screen, 29)) << page;
    EXPECT_TRUE(row_is_blank(screen, 30)) << page;
    EXPECT_EQ(screen.palette(0), (Rgb6{0, 0, 40})) << page;
    EXPECT_EQ(screen.palette(3), (Rgb6{0, 50, 40})) << page;
    EXPECT_EQ(screen.window_bottom(), 30) << page;
  }
}

TEST_F(InfoPagesTest, PageOneAfterTheRingIsDrawnAsTheFirstTime) {
  draw_information_page(screen, 1);
  TextScreen first = screen;
  draw_information_page(screen, 2);
  draw_information_page(screen, 3);
  draw_information_page(screen, 1);
  for (int row = 1; row <= TextScreen::ROWS; ++row)
    for (int column = 1; column <= TextScreen::COLUMNS; ++column)
      ASSERT_EQ(screen.cell(row, column), first.cell(row, column)) << row << "," << column;
  expect_text_color(screen, 2, 3);
}

}  // namespace
}  // namespace keplo
