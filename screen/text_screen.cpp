#include "screen/text_screen.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "coil/run_failure.h"

namespace keplo {

namespace {

constexpr int ATTRIBUTES = 16;
constexpr int MAX_CHANNEL = 63;
constexpr int LAST_ROW = TextScreen::ROWS;
constexpr int PAST_END_COLUMN = TextScreen::COLUMNS + 1;
constexpr int FILL_ATTRIBUTE = 7;  // the graphics area is filled in this attribute at set-up
constexpr std::uint8_t BLANK = 32;

constexpr std::array<Rgb6, ATTRIBUTES> STANDARD_PALETTE{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

constexpr Cell blank_cell(int attribute) {
  auto a = static_cast<std::uint8_t>(attribute);
  return Cell{BLANK, a, a};
}

[[noreturn]] void refuse(const char* operation) {
  throw RunFailure(FailureKind::ILLEGAL_FUNCTION_CALL,
                   std::string("the screen operation ") + operation);
}

bool valid_attribute(int attribute) { return attribute >= 0 && attribute < ATTRIBUTES; }

bool on_screen(int row, int column) {
  return row >= 1 && row <= TextScreen::ROWS && column >= 1 && column <= TextScreen::COLUMNS;
}

// Whole blocks of cells are compared and copied as bytes: a cell is three bytes, no padding.
static_assert(std::has_unique_object_representations_v<Cell>);

// Sets `count` cells from `to` on to `c`; true when a cell changed. The cells all hold `c` when
// the first does and each of the others equals the one before it.
bool fill_cells(Cell* to, Cell c, std::size_t count) {
  if (to[0] == c && std::memcmp(to, to + 1, (count - 1) * sizeof(Cell)) == 0) return false;
  to[0] = c;
  // Each copy doubles the cells that hold `c`.
  for (std::size_t done = 1; done < count; done *= 2)
    std::memcpy(to + done, to, std::min(done, count - done) * sizeof(Cell));
  return true;
}

}  // namespace

Rgb6 standard_palette(int attribute) {
  if (!valid_attribute(attribute)) throw std::out_of_range("palette attribute");
  return STANDARD_PALETTE[static_cast<std::size_t>(attribute)];
}

TextScreen::TextScreen() : palette_(STANDARD_PALETTE) { cells_.fill(blank_cell(0)); }

void TextScreen::set_graphics_mode() {
  if (!graphics_mode_) {
    graphics_mode_ = true;
    fill(blank_cell(0));
    for (int a = 0; a < ATTRIBUTES; ++a)
      set_palette_entry(a, STANDARD_PALETTE[static_cast<std::size_t>(a)]);
    window_top_ = 1;
    window_bottom_ = LAST_ROW - 1;
    cursor_row_ = 1;
    cursor_column_ = 1;
    color_ = 15;
  }
  // A set-up after a failure abandons any entry in progress, and with it the editor's cursor.
  hide_cursor();
  fill(blank_cell(FILL_ATTRIBUTE));
}

void TextScreen::set_palette(int attribute, long packed_color) {
  if (!valid_attribute(attribute) || packed_color < 0) refuse("set_palette");
  long red = packed_color % 256;
  long green = (packed_color / 256) % 256;
  long blue = packed_color / 65536;
  if (red > MAX_CHANNEL || green > MAX_CHANNEL || blue > MAX_CHANNEL) refuse("set_palette");
  set_palette_entry(attribute,
                    Rgb6{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                         static_cast<std::uint8_t>(blue)});
}

void TextScreen::set_color(int attribute) {
  if (!valid_attribute(attribute)) refuse("set_color");
  color_ = attribute;
}

void TextScreen::locate(int row, int column) {
  bool row_ok = (row >= window_top_ && row <= window_bottom_) || row == LAST_ROW;
  if (!row_ok || column < 1 || column > COLUMNS) refuse("locate");
  cursor_row_ = row;
  cursor_column_ = column;
}

void TextScreen::write_text(std::string_view text) {
  for (char c : text) {
    if (cursor_column_ == PAST_END_COLUMN) new_line();
    put(cursor_row_, cursor_column_,
        Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(color_), 0});
    ++cursor_column_;
  }
}

void TextScreen::new_line() {
  cursor_column_ = 1;
  // The last row of the screen acts as the bottom of the window, wherever the window is.
  if (cursor_row_ == LAST_ROW || cursor_row_ == window_bottom_) {
    scroll_window();
    cursor_row_ = window_bottom_;
  } else {
    ++cursor_row_;
  }
}

void TextScreen::print_line(std::string_view text) {
  auto room = static_cast<std::size_t>(PAST_END_COLUMN - cursor_column_);
  if (text.size() > room && cursor_column_ != 1) new_line();
  write_text(text);
  new_line();
}

void TextScreen::clear(ClearVariant variant) {
  fill(blank_cell(0));
  // The graphics area is the whole screen, so graphics and active blank the same cells as all;
  // only all takes the cursor home.
  if (variant == ClearVariant::ALL) {
    cursor_row_ = window_top_;
    cursor_column_ = 1;
  }
}

void TextScreen::set_text_window(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > ROWS) refuse("set_text_window");
  window_top_ = top;
  window_bottom_ = bottom;
  cursor_row_ = top;
  cursor_column_ = 1;
}

void TextScreen::restore_display() {
  // The terminal layer gives the real display back; here the screen only leaves its mode, so a
  // later set-up starts from scratch. The cells stay readable for whoever inspects the end.
  graphics_mode_ = false;
  hide_cursor();
}

void TextScreen::show_cursor(int row, int column, CursorShape shape) {
  // A position off the screen (such as column 81) cannot be drawn: the cursor is hidden then.
  if (!on_screen(row, column)) shape = CursorShape::NONE;
  if (shape == CursorShape::NONE) {
    hide_cursor();
    return;
  }
  if (row == editor_cursor_row_ && column == editor_cursor_column_ && shape == editor_cursor_shape_)
    return;
  editor_cursor_row_ = row;
  editor_cursor_column_ = column;
  editor_cursor_shape_ = shape;
  ++versions_.screen;
}

void TextScreen::hide_cursor() {
  if (editor_cursor_shape_ == CursorShape::NONE) return;
  editor_cursor_row_ = 0;
  editor_cursor_column_ = 0;
  editor_cursor_shape_ = CursorShape::NONE;
  ++versions_.screen;
}

const Cell& TextScreen::cell(int row, int column) const {
  if (!on_screen(row, column)) throw std::out_of_range("screen cell");
  return cells_[index(row, column)];
}

std::string TextScreen::row_text(int row) const {
  if (!on_screen(row, 1)) throw std::out_of_range("screen row");
  std::string text;
  text.reserve(COLUMNS);
  for (int column = 1; column <= COLUMNS; ++column)
    text.push_back(static_cast<char>(cells_[index(row, column)].code));
  return text;
}

std::span<const Cell, TextScreen::COLUMNS> TextScreen::row_cells(int row) const {
  if (!on_screen(row, 1)) throw std::out_of_range("screen row");
  return std::span<const Cell, COLUMNS>(&cells_[index(row, 1)], COLUMNS);
}

Rgb6 TextScreen::palette(int attribute) const {
  if (!valid_attribute(attribute)) throw std::out_of_range("palette attribute");
  return palette_[static_cast<std::size_t>(attribute)];
}

std::size_t TextScreen::index(int row, int column) {
  return static_cast<std::size_t>((row - 1) * COLUMNS + (column - 1));
}

std::uint64_t TextScreen::row_version(int row) const {
  if (!on_screen(row, 1)) throw std::out_of_range("screen row");
  return versions_.rows[static_cast<std::size_t>(row - 1)];
}

void TextScreen::put(int row, int column, Cell c) {
  Cell& target = cells_[index(row, column)];
  if (target == c) return;
  target = c;
  stamp_row(row);
}

// Scrolling and clearing go a row's block at a time rather than cell by cell: a window of text
// lines scrolls on every new line at its bottom. Only rows whose cells changed get a new version.
void TextScreen::fill(Cell c) {
  for (int row = 1; row <= ROWS; ++row) {
    if (fill_cells(&cells_[index(row, 1)], c, COLUMNS)) stamp_row(row);
  }
}

void TextScreen::scroll_window() {
  for (int row = window_top_; row < window_bottom_; ++row) {
    Cell* cells = &cells_[index(row, 1)];
    if (std::memcmp(cells, cells + COLUMNS, COLUMNS * sizeof(Cell)) == 0) continue;
    std::memcpy(cells, cells + COLUMNS, COLUMNS * sizeof(Cell));
    stamp_row(row);
  }
  Cell* bottom = &cells_[index(window_bottom_, 1)];
  if (fill_cells(bottom, blank_cell(0), COLUMNS)) stamp_row(window_bottom_);
}

void TextScreen::stamp_row(int row) {
  versions_.rows[static_cast<std::size_t>(row - 1)] = ++versions_.screen;
}

void TextScreen::set_palette_entry(int attribute, Rgb6 color) {
  Rgb6& entry = palette_[static_cast<std::size_t>(attribute)];
  if (entry == color) return;
  entry = color;
  ++versions_.screen;
}

}  // namespace keplo
