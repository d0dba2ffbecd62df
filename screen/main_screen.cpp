#include "screen/main_screen.h"

#include <string>
#include <string_view>

#include "screen/picture.h"

namespace keplo {

namespace {

constexpr int BACKGROUND = 0;
constexpr int TITLE_COLOR = 3;
constexpr int TEXT_COLOR = 7;
constexpr int HIGHLIGHT_COLOR = 14;

// Packed colours, red + 256 * green + 65536 * blue.
constexpr long pack(long red, long green, long blue) { return red + 256 * green + 65536 * blue; }
constexpr long DARK_BLUE = pack(0, 0, 40);
constexpr long DARK_YELLOW = pack(50, 50, 0);
constexpr long SEA_GREEN = pack(0, 50, 40);

constexpr int TITLE_ROW = 1;
constexpr int UNDERLINE_ROW = 29;
constexpr int KEY_BAR_ROW = 30;
constexpr int ENTRY_ROW = 11;
constexpr int LEFT_COLUMN = 8;
constexpr int RIGHT_COLUMN = 38;
constexpr int HINT_COLUMN = 10;
constexpr int TITLE_COLUMN = 23;

constexpr char SHADE = static_cast<char>(176);
constexpr char UNDERSCORE = '_';

constexpr std::string_view TITLE = " Two Frequency Coil Measurement  ";
constexpr std::string_view KEY_BAR =
    "    < F1 > info                                        < F7 > exit      ZANTU";
constexpr std::string_view DESCRIPTION_1 =
    "The coil is measured with two parallel capacitors the resonator";
constexpr std::string_view DESCRIPTION_2 = "connected as a series trap to a 50 ohm line:";
constexpr std::string_view INDEX_HINT = "1 or 2               ";
constexpr int ENTRY_LINE_WIDTH = 33;  // columns 8 to 40
constexpr int NOTICE_ROW = 22;
constexpr std::size_t NOTICE_WIDTH = 72;  // columns 8 to 79

struct Placed {
  int row;
  int column;
  std::string_view picture;
};

Placed value_line_place(Quantity q) {
  switch (q) {
    case Quantity::C1: return {7, LEFT_COLUMN, "C1 =######.# pF "};
    case Quantity::f1: return {8, LEFT_COLUMN, "f1 =######.# kHz"};
    case Quantity::A1: return {9, LEFT_COLUMN, "A1 =   ###.# dB"};
    case Quantity::C2: return {7, RIGHT_COLUMN, "C2 =######.# pF "};
    case Quantity::f2: return {8, RIGHT_COLUMN, "f2 =######.# kHz"};
    case Quantity::A2: return {9, RIGHT_COLUMN, "A2 =   ###.# dB"};
  }
  return {7, LEFT_COLUMN, "C1 =######.# pF "};
}

void write_at(TextScreen& screen, int row, int column, std::string_view text) {
  screen.locate(row, column);
  screen.print_line(text);
}

ScreenLine rendered(const Placed& place, float value) {
  return {place.row, place.column, format_picture(place.picture, value)};
}

void write_line(TextScreen& screen, const ScreenLine& line) {
  write_at(screen, line.row, line.column, line.text);
}

// One character in every column of a row, each placed on its own: the new line that follows
// the character in column 80 must not scroll, which the caller's text window ensures.
void fill_row(TextScreen& screen, int row, char code) {
  const std::string text(1, code);
  for (int column = 1; column <= TextScreen::COLUMNS; ++column) write_at(screen, row, column, text);
}

// Resistances are kept in ohm and shown in kohm; the quotient is a stored single value.
float in_kohm(float ohm) { return static_cast<float>(static_cast<long double>(ohm) / 1000.0L); }

}  // namespace

void draw_main_screen(TextScreen& screen, const MeasurementSet& m) {
  screen.clear(ClearVariant::GRAPHICS);
  screen.clear(ClearVariant::ALL);
  screen.set_palette(BACKGROUND, DARK_BLUE);
  screen.set_palette(HIGHLIGHT_COLOR, DARK_YELLOW);
  screen.set_palette(TITLE_COLOR, SEA_GREEN);
  draw_bars(screen);
  screen.set_color(TEXT_COLOR);
  write_at(screen, 3, LEFT_COLUMN, DESCRIPTION_1);
  write_at(screen, 4, LEFT_COLUMN, DESCRIPTION_2);
  for (Quantity q :
       {Quantity::C1, Quantity::f1, Quantity::A1, Quantity::C2, Quantity::f2, Quantity::A2})
    show_value_line(screen, q, m);
}

void draw_bars(TextScreen& screen) {
  screen.locate(KEY_BAR_ROW, 1);
  screen.set_color(TITLE_COLOR);
  screen.print_line(KEY_BAR);
  // Row 29 is only reachable while the window takes in the whole screen.
  screen.set_text_window(1, TextScreen::ROWS);
  screen.set_color(HIGHLIGHT_COLOR);
  fill_row(screen, UNDERLINE_ROW, UNDERSCORE);
  screen.set_text_window(1, UNDERLINE_ROW - 1);
  fill_row(screen, TITLE_ROW, SHADE);
  screen.set_color(TITLE_COLOR);
  write_at(screen, TITLE_ROW, TITLE_COLUMN, TITLE);
  screen.set_color(TEXT_COLOR);
}

ScreenLine value_line(Quantity q, const MeasurementSet& m) {
  return rendered(value_line_place(q), field_of(m, q));
}

std::array<ScreenLine, 10> result_lines(const CoilResults& r) {
  return {rendered({13, LEFT_COLUMN, "Rp1=######.# kohm"}, in_kohm(r.Rp1)),
          rendered({14, LEFT_COLUMN, "Rs1=######.# ohm"}, r.Rs1),
          rendered({15, LEFT_COLUMN, "X1 =######.# ohm"}, r.X1),
          rendered({17, LEFT_COLUMN, "Q1 =######.#    "}, r.Q1),
          rendered({13, RIGHT_COLUMN, "Rp2=######.# kohm"}, in_kohm(r.Rp2)),
          rendered({14, RIGHT_COLUMN, "Rs2=######.# ohm"}, r.Rs2),
          rendered({15, RIGHT_COLUMN, "X2 =######.# ohm"}, r.X2),
          rendered({17, RIGHT_COLUMN, "Q2 =######.#    "}, r.Q2),
          rendered({19, LEFT_COLUMN, "L  =####.### uH "}, r.L),
          rendered({20, LEFT_COLUMN, "Co =######.# pF "}, r.Co)};
}

void show_value_line(TextScreen& screen, Quantity q, const MeasurementSet& m) {
  screen.set_color(TEXT_COLOR);
  write_line(screen, value_line(q, m));
}

// No rendering reaches the next line's column (the widest is 22 characters, the columns are 30
// apart), so the order of drawing does not matter.
void show_results(TextScreen& screen, const CoilResults& r) {
  screen.set_color(TEXT_COLOR);
  for (const ScreenLine& line : result_lines(r)) write_line(screen, line);
}

void show_index_hint(TextScreen& screen) {
  screen.set_color(HIGHLIGHT_COLOR);
  write_at(screen, ENTRY_ROW, HINT_COLUMN, INDEX_HINT);
}

void clear_entry_line(TextScreen& screen) {
  write_at(screen, ENTRY_ROW, LEFT_COLUMN, std::string(ENTRY_LINE_WIDTH, ' '));
}

void show_notice(TextScreen& screen, std::string_view first, std::string_view second) {
  screen.set_color(HIGHLIGHT_COLOR);
  int row = NOTICE_ROW;
  for (std::string_view text : {first, second}) {
    std::string line(text.substr(0, NOTICE_WIDTH));
    line.resize(NOTICE_WIDTH, ' ');
    write_at(screen, row++, LEFT_COLUMN, line);
  }
  screen.set_color(TEXT_COLOR);
}

}  // namespace keplo
