#include "vt/renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "coil/measurements.h"
#include "screen/main_screen.h"
#include "vt/cp437_table.h"
#include "vt/mini_terminal.h"

namespace keplo {
namespace {

using test::MiniTerminal;

constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h";
constexpr std::string_view SYNC_END = "\x1b[?2026l";

long packed(int red, int green, int blue) { return red + 256L * green + 65536L * blue; }

std::int64_t rgb(Rgb6 c) {
  auto scale = [](int v) { return static_cast<std::int64_t>((v * 255 + 31) / 63); };
  return (scale(c.red) << 16) | (scale(c.green) << 8) | scale(c.blue);
}

bool is_wrapped(const std::string& frame) {
  return frame.size() >= SYNC_BEGIN.size() + SYNC_END.size() &&
         frame.compare(0, SYNC_BEGIN.size(), SYNC_BEGIN) == 0 &&
         frame.compare(frame.size() - SYNC_END.size(), SYNC_END.size(), SYNC_END) == 0;
}

// The frame without its synchronized-output wrapper, where it has one.
std::string body_of(const std::string& frame) {
  if (!is_wrapped(frame)) return frame;
  return frame.substr(SYNC_BEGIN.size(), frame.size() - SYNC_BEGIN.size() - SYNC_END.size());
}

bool has_color_sequence(const std::string& frame) {
  return frame.find("[38;") != std::string::npos || frame.find("[48;") != std::string::npos ||
         frame.find(";38;") != std::string::npos || frame.find(";48;") != std::string::npos;
}

TextScreen main_screen() {
  TextScreen screen;
  screen.set_graphics_mode();
  draw_main_screen(screen, default_measurements());
  return screen;
}

CoilResults some_results() {
  CoilResults r;
  r.Co = 12.5f;
  r.L = 101.234f;
  r.Rp1 = 85000;
  r.Rp2 = 123456;
  r.X1 = 632.1f;
  r.X2 = 1270.4f;
  r.Q1 = 134.5f;
  r.Q2 = 97.2f;
  r.Rs1 = 4.7f;
  r.Rs2 = 13.1f;
  return r;
}

// The entry line as the value entry draws it: prompt in colour 14, the editor's cursor after it.
void show_prompt(TextScreen& screen, CursorShape shape) {
  screen.set_color(14);
  screen.locate(11, 8);
  screen.write_text("f1 / kHz : ? ");
  screen.show_cursor(11, 21, shape);
}

void expect_cell(const MiniTerminal& term, int row, int column, char32_t glyph, std::int64_t fg,
                 std::int64_t bg, bool underline, std::vector<std::string>& errors) {
  const test::TermCell& c = term.at(row, column);
  bool ok = c.glyph == glyph && c.shown_bg() == bg && c.underline == underline &&
            (glyph == U' ' || c.shown_fg() == fg);
  if (!ok && errors.size() < 5)
    errors.push_back("cell " + std::to_string(row) + "," + std::to_string(column) + ": glyph " +
                     std::to_string(static_cast<long>(c.glyph)) + " want " +
                     std::to_string(static_cast<long>(glyph)));
}

// Checks that the terminal shows exactly the screen (24-bit colours), the editor's cursor
// included, and the background colour beyond 80 x 30.
void expect_shows(const MiniTerminal& term, const TextScreen& screen, int rows, int columns) {
  std::vector<std::string> errors;
  std::int64_t current = rgb(screen.palette(screen.color()));
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      if (row > TextScreen::ROWS || column > TextScreen::COLUMNS) {
        expect_cell(term, row, column, U' ', 0, rgb(screen.palette(0)), false, errors);
        continue;
      }
      const Cell& cell = screen.cell(row, column);
      char32_t glyph = CP437_TO_UNICODE[cell.code];
      std::int64_t fg = rgb(screen.palette(cell.fg)), bg = rgb(screen.palette(cell.bg));
      bool at_cursor = screen.editor_cursor_shape() != CursorShape::NONE &&
                       row == screen.editor_cursor_row() && column == screen.editor_cursor_column();
      if (!at_cursor) {
        expect_cell(term, row, column, glyph, fg, bg, false, errors);
      } else if (screen.editor_cursor_shape() == CursorShape::BLOCK) {
        expect_cell(term, row, column, glyph, bg, current, false, errors);
      } else if (glyph == U' ') {
        expect_cell(term, row, column, U'\u2584', current, bg, false, errors);
      } else {
        expect_cell(term, row, column, glyph, current, bg, true, errors);
      }
    }
  }
  for (const std::string& e : errors) ADD_FAILURE() << e;
}

// ---- Full frames -------------------------------------------------------------------------------

class FullFrame : public ::testing::TestWithParam<ColorMode> {};

TEST_P(FullFrame, ContainsNoRawControlByteAndStaysSmall) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> draw;
  };
  const std::vector<Case> cases = {
      {"main screen", [](TextScreen&) {}},
      {"main screen with results", [](TextScreen& s) { show_results(s, some_results()); }},
      {"every code page 437 code",
       [](TextScreen& s) {
         s.set_color(14);
         for (int code = 0; code < 256; ++code) {
           s.locate(21 + code / 64, 8 + code % 64);
           s.write_text(std::string(1, static_cast<char>(code)));
         }
       }},
  };
  for (const Case& c : cases) {
    TextScreen screen = main_screen();
    c.draw(screen);
    Renderer renderer(GetParam());
    std::string frame = renderer.frame(screen, 30, 80);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      auto b = static_cast<unsigned char>(frame[i]);
      ASSERT_FALSE((b < 0x20 && b != 0x1b) || b == 0x7f)
          << c.name << ": raw byte " << int(b) << " at " << i;
    }
    EXPECT_TRUE(is_wrapped(frame)) << c.name << ": a full redraw goes out untorn";
    EXPECT_EQ(has_color_sequence(frame), GetParam() != ColorMode::MONOCHROME) << c.name;
    if (std::string(c.name) != "every code page 437 code") {
      EXPECT_LE(frame.size(), 2000u) << c.name;
    }
    std::cout << "[ size     ] " << c.name << ": " << frame.size() << " bytes\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FullFrame,
                         ::testing::Values(ColorMode::TRUECOLOR, ColorMode::PALETTE_256,
                                           ColorMode::MONOCHROME));

// ---- Replaying frames on a terminal ---------------------------------------------------------

struct Edit {
  const char* name;
  std::function<void(TextScreen&)> apply;
};

const std::vector<Edit>& edits() {
  static const std::vector<Edit> list = {
      {"main screen", [](TextScreen& s) { draw_main_screen(s, default_measurements()); }},
      {"index hint", [](TextScreen& s) { show_index_hint(s); }},
      {"prompt with block cursor", [](TextScreen& s) { show_prompt(s, CursorShape::BLOCK); }},
      {"typed 5",
       [](TextScreen& s) {
         s.write_text("5");
         s.show_cursor(11, 22, CursorShape::BLOCK);
       }},
      {"typed 00.8",
       [](TextScreen& s) {
         s.write_text("00.8");
         s.show_cursor(11, 26, CursorShape::BLOCK);
       }},
      {"cursor back on a glyph", [](TextScreen& s) { s.show_cursor(11, 23, CursorShape::BLOCK); }},
      {"insert mode on a glyph",
       [](TextScreen& s) { s.show_cursor(11, 23, CursorShape::LOWER_HALF); }},
      {"insert mode at the end",
       [](TextScreen& s) { s.show_cursor(11, 26, CursorShape::LOWER_HALF); }},
      {"control code pictures",
       [](TextScreen& s) {
         s.locate(11, 26);
         s.write_text(std::string("\x01\x03\x1b\x7f\xb0\xe6", 6));
         s.show_cursor(11, 32, CursorShape::BLOCK);
       }},
      {"cursor hidden", [](TextScreen& s) { s.hide_cursor(); }},
      {"entry line cleared", [](TextScreen& s) { clear_entry_line(s); }},
      {"results", [](TextScreen& s) { show_results(s, some_results()); }},
      {"palette 7 turns red", [](TextScreen& s) { s.set_palette(7, packed(63, 0, 0)); }},
      {"background turns grey", [](TextScreen& s) { s.set_palette(0, packed(21, 21, 21)); }},
      {"scrolling the text window",
       [](TextScreen& s) {
         s.locate(28, 1);
         s.set_color(15);
         s.print_line("a line that pushes the window up");
         s.print_line("and another");
       }},
      {"a page",
       [](TextScreen& s) {
         s.set_text_window(1, 30);
         s.clear(ClearVariant::ALL);
         s.set_color(11);
         for (int row = 1; row <= 29; row += 2) {
           s.locate(row, 3 + row);
           s.print_line("Information text " + std::to_string(row));
         }
         s.locate(30, 70);
         s.write_text("page 1");
         s.set_text_window(1, 28);
       }},
      {"main screen again", [](TextScreen& s) { draw_main_screen(s, default_measurements()); }},
  };
  return list;
}

struct TermSize {
  int rows, columns;
};

class Replay : public ::testing::TestWithParam<TermSize> {};

TEST_P(Replay, EveryFrameLeavesTheTerminalShowingTheScreen) {
  const TermSize size = GetParam();
  TextScreen screen;
  screen.set_graphics_mode();
  Renderer renderer(ColorMode::TRUECOLOR);
  MiniTerminal term(size.rows, size.columns);
  for (const Edit& edit : edits()) {
    SCOPED_TRACE(edit.name);
    edit.apply(screen);
    std::string frame = renderer.frame(screen, size.rows, size.columns);
    ASSERT_NO_THROW(term.feed(frame));
    EXPECT_FALSE(term.synchronized()) << "frame left synchronized output on";
    expect_shows(term, screen, size.rows, size.columns);
    EXPECT_EQ(renderer.frame(screen, size.rows, size.columns), "") << "second frame not empty";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Replay,
                         ::testing::Values(TermSize{30, 80}, TermSize{40, 100}, TermSize{31, 81}));

// ---- Differences -------------------------------------------------------------------------------

TEST(Renderer, UnchangedScreenGivesEmptyFrame) {
  TextScreen screen = main_screen();
  Renderer renderer(ColorMode::TRUECOLOR);
  EXPECT_FALSE(renderer.frame(screen, 30, 80).empty());
  EXPECT_EQ(renderer.frame(screen, 30, 80), "");
  screen.set_color(3);  // changes nothing on the screen
  screen.locate(7, 8);
  screen.set_color(7);
  screen.write_text("C");  // the same character over itself
  EXPECT_EQ(renderer.frame(screen, 30, 80), "");
}

TEST(Renderer, OneCellChangeMovesToThatCellAndWritesOnlyIt) {
  struct Case {
    int row, column;
    std::uint8_t code;
    int color;
    std::string cursor_position;  // the move may be shorter, never longer
    std::string glyph;
  };
  const Case cases[] = {
      {20, 40, 'Z', 7, "\x1b[20;40H", "Z"},  {12, 1, 176, 14, "\x1b[12H", "\xE2\x96\x91"},
      {28, 80, '!', 15, "\x1b[28;80H", "!"}, {30, 2, 'x', 3, "\x1b[30;2H", "x"},
      {1, 1, 'T', 3, "\x1b[H", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor_position.substr(1));
    TextScreen screen = main_screen();
    Renderer renderer(ColorMode::TRUECOLOR);
    MiniTerminal term(30, 80);
    term.feed(renderer.frame(screen, 30, 80));
    term.clear_marks();
    screen.set_color(c.color);
    screen.locate(c.row, c.column);
    screen.write_text(std::string(1, static_cast<char>(c.code)));
    std::string frame = renderer.frame(screen, 30, 80);
    EXPECT_FALSE(is_wrapped(frame)) << "one cell cannot tear";
    const std::string& body = frame;
    // One cursor sequence, at most one colour change, the glyph.
    ASSERT_EQ(body.substr(0, 2), "\x1b[");
    std::size_t move_end = body.find_first_of("HCD");
    ASSERT_NE(move_end, std::string::npos);
    EXPECT_LE(move_end + 1, c.cursor_position.size());
    ASSERT_GE(body.size(), move_end + 1 + c.glyph.size());
    EXPECT_EQ(body.substr(body.size() - c.glyph.size()), c.glyph);
    std::string between = body.substr(move_end + 1, body.size() - move_end - 1 - c.glyph.size());
    if (!between.empty()) {
      EXPECT_EQ(between.substr(0, 2), "\x1b[");
      EXPECT_EQ(between.back(), 'm');
      EXPECT_EQ(between.find('\x1b', 1), std::string::npos);
    }
    term.feed(frame);
    expect_shows(term, screen, 30, 80);
    for (int row = 1; row <= 30; ++row)
      for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(term.glyph_written(row, column), row == c.row && column == c.column);
  }
}

// The renderer compares row versions: a screen assigned anew, or another screen, must still come
// out right.
TEST(Renderer, AssignedOrOtherScreenIsDrawnAsItIs) {
  // Two screens with the same history but for one character: the same versions everywhere.
  TextScreen screen = main_screen();
  TextScreen twin = main_screen();
  screen.locate(20, 5);
  screen.write_text("A");
  twin.locate(20, 5);
  twin.write_text("B");
  ASSERT_EQ(screen.row_version(20), twin.row_version(20));
  Renderer renderer(ColorMode::TRUECOLOR);
  MiniTerminal term(30, 80);
  term.feed(renderer.frame(screen, 30, 80));
  screen = twin;
  term.feed(renderer.frame(screen, 30, 80));
  expect_shows(term, screen, 30, 80);
  EXPECT_EQ(term.at(20, 5).glyph, U'B');
  TextScreen third = main_screen();
  show_results(third, some_results());
  term.feed(renderer.frame(third, 30, 80));
  expect_shows(term, third, 30, 80);
}

TEST(Renderer, PaletteChangeRedrawsExactlyTheCellsOfThatAttribute) {
  TextScreen screen = main_screen();
  show_results(screen, some_results());
  Renderer renderer(ColorMode::TRUECOLOR);
  MiniTerminal term(30, 80);
  term.feed(renderer.frame(screen, 30, 80));
  term.clear_marks();
  screen.set_palette(7, packed(63, 0, 0));
  std::string frame = renderer.frame(screen, 30, 80);
  EXPECT_NE(frame.find("38;2;255;0;0"), std::string::npos);
  term.feed(frame);
  int recolored = 0;
  for (int row = 1; row <= 30; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = screen.cell(row, column);
      bool visible_in_7 = cell.fg == 7 && cell.code != ' ';
      EXPECT_EQ(term.glyph_written(row, column), visible_in_7) << row << "," << column;
      if (visible_in_7) {
        EXPECT_EQ(term.at(row, column).shown_fg(), 0xFF0000);
        ++recolored;
      }
    }
  }
  EXPECT_GT(recolored, 100);
  EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos) << "a glyph colour needs no full redraw";
}

TEST(Renderer, BackgroundChangeOrInvalidateRedrawsInFull) {
  TextScreen screen = main_screen();
  Renderer renderer(ColorMode::TRUECOLOR);
  renderer.frame(screen, 30, 80);
  screen.set_palette(0, packed(0, 0, 20));
  std::string frame = renderer.frame(screen, 30, 80);
  EXPECT_EQ(body_of(frame).rfind("\x1b[0;48;2;0;0;81m\x1b[2J", 0), 0u);
  renderer.invalidate();
  EXPECT_NE(renderer.frame(screen, 30, 80).find("\x1b[2J"), std::string::npos);
}

// ---- Synchronized output -------------------------------------------------------------------

// The wrapper goes only around frames a terminal could show half-drawn: more than one row
// changed, a full redraw, or a long one-row frame; a short one-row frame is one untorn write.
TEST(Renderer, SynchronizedOutputOnlyWhereAFrameCouldTear) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> edit;
    bool wrapped;
  };
  auto nothing = [](TextScreen&) {};
  const std::vector<Case> cases = {
      {"one cell",
       [](TextScreen& s) {
         s.locate(20, 40);
         s.write_text("Z");
       },
       false},
      {"typed character and cursor",
       [](TextScreen& s) {
         s.write_text("5");
         s.show_cursor(11, 22, CursorShape::BLOCK);
       },
       false},
      {"cursor moved on its row", [](TextScreen& s) { s.show_cursor(11, 20, CursorShape::BLOCK); },
       false},
      {"insert mode", [](TextScreen& s) { s.show_cursor(11, 21, CursorShape::LOWER_HALF); }, false},
      {"index hint (one row)", [](TextScreen& s) { show_index_hint(s); }, false},
      {"nothing changed", nothing, false},
      {"cells on two rows",
       [](TextScreen& s) {
         s.locate(20, 40);
         s.write_text("Z");
         s.locate(21, 40);
         s.write_text("Z");
       },
       true},
      {"cursor to another row", [](TextScreen& s) { s.show_cursor(12, 21, CursorShape::BLOCK); },
       true},
      {"results", [](TextScreen& s) { show_results(s, some_results()); }, true},
      {"glyph colour of many rows", [](TextScreen& s) { s.set_palette(7, packed(63, 0, 0)); },
       true},
      {"background (full redraw)", [](TextScreen& s) { s.set_palette(0, packed(21, 21, 21)); },
       true},
      {"one row in fifteen colours, too long for one untorn write",
       [](TextScreen& s) {
         for (int column = 1; column <= 80; ++column) {
           s.set_color(1 + column % 15);
           s.locate(22, column);
           s.write_text("#");
         }
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen = main_screen();
    for (int a = 1; a < 16; ++a) screen.set_palette(a, packed(4 * a, 63 - 4 * a, 2 * a));
    show_prompt(screen, CursorShape::BLOCK);
    Renderer renderer(ColorMode::TRUECOLOR);
    MiniTerminal term(30, 80);
    term.feed(renderer.frame(screen, 30, 80));
    c.edit(screen);
    std::string frame = renderer.frame(screen, 30, 80);
    EXPECT_EQ(is_wrapped(frame), c.wrapped) << frame.size() << " bytes";
    EXPECT_EQ(frame.find("\x1b[?2026"), is_wrapped(frame) ? 0 : std::string::npos);
    term.feed(frame);
    expect_shows(term, screen, 30, 80);
  }
}

// ---- Without colour ----------------------------------------------------------------------------

TEST(Renderer, ColorModeFromEnvironment) {
  struct Case {
    const char* no_color;
    const char* term;
    const char* colorterm;
    ColorMode mode;
  };
  const Case cases[] = {
      {nullptr, "xterm-256color", "truecolor", ColorMode::TRUECOLOR},
      {nullptr, "xterm-256color", "24bit", ColorMode::TRUECOLOR},
      {nullptr, "xterm-256color", nullptr, ColorMode::PALETTE_256},
      {nullptr, "xterm-256color", "", ColorMode::PALETTE_256},
      {nullptr, "xterm-256color", "256", ColorMode::PALETTE_256},
      {nullptr, "xterm-256color", "yes", ColorMode::PALETTE_256},
      {nullptr, nullptr, nullptr, ColorMode::PALETTE_256},
      {"", "xterm-256color", "truecolor", ColorMode::TRUECOLOR},  // empty NO_COLOR: not set
      {"1", "xterm-256color", "truecolor", ColorMode::MONOCHROME},
      {"0", "linux", nullptr, ColorMode::MONOCHROME},  // any value at all
      {nullptr, "vt100", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vt100", "truecolor", ColorMode::MONOCHROME},  // inherited from elsewhere
      {nullptr, "vt102", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vt220", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vt220-8bit", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vt52", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vt320", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vt100-am", nullptr, ColorMode::MONOCHROME},
      {nullptr, "xterm-mono", nullptr, ColorMode::MONOCHROME},
      {nullptr, "linux-m", nullptr, ColorMode::MONOCHROME},
      {nullptr, "vte-256color", nullptr, ColorMode::PALETTE_256},
      {nullptr, "linux", nullptr, ColorMode::PALETTE_256},
      {nullptr, "xterm", "truecolor", ColorMode::TRUECOLOR},
      {nullptr, "-m", nullptr, ColorMode::PALETTE_256},
      {nullptr, "vt", nullptr, ColorMode::PALETTE_256},
  };
  auto text = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : std::string("unset"); };
  for (const Case& c : cases) {
    EXPECT_EQ(color_mode_from_env(c.no_color, c.term, c.colorterm), c.mode)
        << "NO_COLOR " << text(c.no_color) << ", TERM " << text(c.term) << ", COLORTERM "
        << text(c.colorterm);
  }
}

// Without colour the terminal shows the same glyphs in its own colours: reverse video where the
// cell's background is not palette 0 (inverted once more under the block cursor), the insert
// cursor as in colour (lower half block on a blank, underlined glyph).
void expect_shows_without_color(const MiniTerminal& term, const TextScreen& screen) {
  int errors = 0;
  for (int row = 1; row <= TextScreen::ROWS; ++row) {
    for (int column = 1; column <= TextScreen::COLUMNS; ++column) {
      const Cell& cell = screen.cell(row, column);
      char32_t glyph = CP437_TO_UNICODE[cell.code];
      bool reverse = screen.palette(cell.bg) != screen.palette(0);
      bool underline = false;
      bool at_cursor = screen.editor_cursor_shape() != CursorShape::NONE &&
                       row == screen.editor_cursor_row() && column == screen.editor_cursor_column();
      if (at_cursor && screen.editor_cursor_shape() == CursorShape::BLOCK) {
        reverse = !reverse;
      } else if (at_cursor) {
        if (glyph == U' ')
          glyph = U'\u2584';
        else
          underline = true;
      }
      const test::TermCell& c = term.at(row, column);
      bool ok = c.glyph == glyph && c.reverse == reverse && c.underline == underline &&
                c.fg == test::DEFAULT_COLOR && c.bg == test::DEFAULT_COLOR;
      if (!ok && ++errors <= 5)
        ADD_FAILURE() << "cell " << row << "," << column << ": glyph " << long(c.glyph) << " want "
                      << long(glyph) << ", reverse " << c.reverse << " want " << reverse
                      << ", underline " << c.underline << " want " << underline;
    }
  }
}

TEST(Renderer, WithoutColorEveryFrameShowsTheScreenInTheTerminalsOwnColors) {
  TextScreen screen;
  screen.set_graphics_mode();
  Renderer renderer(ColorMode::MONOCHROME);
  MiniTerminal term(30, 80);
  std::vector<Edit> steps = edits();
  // A filled area (the set-up fill is attribute 7 on 7) and the block cursor on it.
  steps.push_back({"filled area", [](TextScreen& s) {
                     s.set_graphics_mode();
                     s.show_cursor(5, 5, CursorShape::BLOCK);
                   }});
  steps.push_back(
      {"insert cursor on it", [](TextScreen& s) { s.show_cursor(5, 6, CursorShape::LOWER_HALF); }});
  steps.push_back({"back to the main screen",
                   [](TextScreen& s) { draw_main_screen(s, default_measurements()); }});
  for (const Edit& edit : steps) {
    SCOPED_TRACE(edit.name);
    edit.apply(screen);
    std::string frame = renderer.frame(screen, 30, 80);
    EXPECT_FALSE(has_color_sequence(frame)) << frame;
    ASSERT_NO_THROW(term.feed(frame));
    expect_shows_without_color(term, screen);
  }
}

TEST(Renderer, WithoutColorTheBlockCursorIsReverseVideo) {
  for (CursorShape shape : {CursorShape::BLOCK, CursorShape::LOWER_HALF}) {
    TextScreen screen = main_screen();
    Renderer renderer(ColorMode::MONOCHROME);
    renderer.frame(screen, 30, 80);
    show_prompt(screen, shape);
    std::string prompt = renderer.frame(screen, 30, 80);
    screen.write_text("5");
    screen.show_cursor(11, 22, shape);
    std::string typed = renderer.frame(screen, 30, 80);
    for (const std::string& frame : {prompt, typed}) {
      EXPECT_FALSE(has_color_sequence(frame)) << frame;
      if (shape == CursorShape::BLOCK) {
        EXPECT_NE(frame.find("7m "), std::string::npos) << "a reversed blank after the text";
      } else {
        EXPECT_NE(frame.find("\xE2\x96\x84"), std::string::npos) << "the lower half block";
      }
    }
    EXPECT_LE(typed.size(), 16u);
  }
}

// ---- Colours -----------------------------------------------------------------------------------

TEST(Renderer, TrueColorScalesSixBitChannelsExactly) {
  struct Case {
    Rgb6 color;
    std::string expected;
  };
  const Case cases[] = {
      {{0, 0, 40}, "0;0;162"},    {{63, 63, 63}, "255;255;255"}, {{50, 50, 0}, "202;202;0"},
      {{21, 21, 21}, "85;85;85"}, {{1, 2, 3}, "4;8;12"},         {{32, 0, 0}, "130;0;0"},
      {{0, 50, 40}, "0;202;162"}, {{42, 42, 42}, "170;170;170"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TextScreen screen;
    screen.set_graphics_mode();
    screen.clear(ClearVariant::ALL);
    screen.set_palette(5, packed(c.color.red, c.color.green, c.color.blue));
    screen.set_palette(0, packed(c.color.red, c.color.green, c.color.blue));
    screen.set_color(5);
    screen.locate(5, 5);
    screen.write_text("A");
    std::string frame = Renderer(ColorMode::TRUECOLOR).frame(screen, 30, 80);
    EXPECT_NE(frame.find("38;2;" + c.expected + "m"), std::string::npos) << frame;
    EXPECT_NE(frame.find("48;2;" + c.expected + "m"), std::string::npos) << frame;
  }
}

TEST(Renderer, MainScreenBackgroundIsExactInTrueColor) {
  std::string frame = Renderer(ColorMode::TRUECOLOR).frame(main_screen(), 30, 80);
  EXPECT_NE(frame.find("48;2;0;0;162"), std::string::npos);
}

TEST(Renderer, PaletteModePicksTheNearestXtermColor) {
  struct Case {
    Rgb6 color;
    int index;
  };
  const Case cases[] = {
      {{0, 0, 40}, 19},     // 0,0,162 -> 0,0,175
      {{50, 50, 0}, 184},   // 202,202,0 -> 215,215,0
      {{0, 50, 40}, 43},    // 0,202,162 -> 0,215,175
      {{42, 42, 42}, 248},  // 170 grey -> grey ramp 168
      {{21, 21, 21}, 240},  // 85 grey -> grey ramp 88
      {{63, 63, 63}, 231},  // white
      {{0, 0, 0}, 16},      // black
      {{63, 21, 21}, 203},  // 255,85,85 -> 255,95,95
      {{0, 42, 0}, 34},     // 0,170,0 -> 0,175,0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TextScreen screen;
    screen.set_graphics_mode();
    screen.clear(ClearVariant::ALL);
    screen.set_palette(5, packed(c.color.red, c.color.green, c.color.blue));
    screen.set_color(5);
    screen.locate(5, 5);
    screen.write_text("A");
    std::string frame = Renderer(ColorMode::PALETTE_256).frame(screen, 30, 80);
    EXPECT_NE(frame.find("38;5;" + std::to_string(c.index) + "m"), std::string::npos) << frame;
  }
}

// ---- Glyphs ------------------------------------------------------------------------------------

TEST(Cp437ToUtf8, KnownGlyphs) {
  struct Case {
    std::uint8_t code;
    std::string utf8;
  };
  const Case cases[] = {
      {176, "\xE2\x96\x91"},  // light shade
      {1, "\xE2\x98\xBA"},    // white smiley
      {127, "\xE2\x8C\x82"},  // house
      {65, "A"},
      {0xE6, "\xC2\xB5"},     // micro sign
      {13, "\xE2\x99\xAA"},   // eighth note
      {27, "\xE2\x86\x90"},   // leftwards arrow
      {219, "\xE2\x96\x88"},  // full block
      {255, "\xC2\xA0"},      // no-break space
      {0, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_to_utf8(c.code), c.utf8) << int(c.code);
}

TEST(Cp437ToUtf8, EveryCodeIsOnePrintableCharacter) {
  for (int code = 0; code < 256; ++code) {
    std::string s = cp437_to_utf8(static_cast<std::uint8_t>(code));
    ASSERT_FALSE(s.empty()) << code;
    auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    EXPECT_EQ(s.size(), length) << code;
    for (char ch : s) {
      auto b = static_cast<unsigned char>(ch);
      EXPECT_FALSE(b < 0x20 || b == 0x7f) << code;
    }
  }
}

// ---- Typing on the entry line ------------------------------------------------------------------

class TypingFrame : public ::testing::TestWithParam<std::tuple<ColorMode, CursorShape>> {};

TEST_P(TypingFrame, OneCharacterCostsAFewBytes) {
  auto [mode, shape] = GetParam();
  TextScreen screen = main_screen();
  Renderer renderer(mode);
  renderer.frame(screen, 30, 80);
  show_prompt(screen, shape);  // drawn in its own frame, as the value entry does
  renderer.frame(screen, 30, 80);
  std::size_t largest = 0;
  for (int i = 0; i < 5; ++i) {  // each character: the cell written, the cursor one further on
    screen.write_text("7");
    screen.show_cursor(11, 22 + i, shape);
    std::string frame = renderer.frame(screen, 30, 80);
    EXPECT_FALSE(is_wrapped(frame));
    largest = std::max(largest, frame.size());
  }
  for (int i = 0; i < 3; ++i) {  // the cursor moving back
    screen.show_cursor(11, 26 - i, shape);
    largest = std::max(largest, renderer.frame(screen, 30, 80).size());
  }
  EXPECT_LE(largest, 16u);
  std::cout << "[ size     ] typing one character or moving the cursor: " << largest << " bytes\n";
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndShapes, TypingFrame,
    ::testing::Combine(::testing::Values(ColorMode::TRUECOLOR, ColorMode::PALETTE_256,
                                         ColorMode::MONOCHROME),
                       ::testing::Values(CursorShape::BLOCK, CursorShape::LOWER_HALF)));

// ---- Terminal size -----------------------------------------------------------------------------

TEST(Renderer, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  TextScreen screen = main_screen();
  Renderer renderer(ColorMode::TRUECOLOR);
  std::string notice = renderer.frame(screen, 24, 72);
  EXPECT_NE(notice.find("Keplo needs a terminal of 80x30; this one is 72x24."), std::string::npos);
  MiniTerminal small(24, 72);
  EXPECT_NO_THROW(small.feed(notice));

  show_index_hint(screen);
  EXPECT_EQ(renderer.frame(screen, 24, 72), "") << "the notice is already shown";
  EXPECT_NE(renderer.frame(screen, 30, 79).find("this one is 79x30."), std::string::npos);

  std::string back = renderer.frame(screen, 30, 80);
  MiniTerminal term(30, 80);
  term.feed(back);
  EXPECT_NE(back.find("\x1b[2J"), std::string::npos);
  expect_shows(term, screen, 30, 80);
}

TEST(Renderer, NoticeOnANarrowTerminalIsBrokenIntoLines) {
  TextScreen screen = main_screen();
  std::string notice = Renderer(ColorMode::PALETTE_256).frame(screen, 10, 20);
  MiniTerminal term(10, 20);
  ASSERT_NO_THROW(term.feed(notice));  // would throw on scrolling or a cursor off the terminal
  std::string first_row;
  for (int column = 1; column <= 20; ++column)
    first_row += static_cast<char>(term.at(1, column).glyph);
  EXPECT_EQ(first_row, "Keplo needs a termin");
}

}  // namespace
}  // namespace keplo
