#pragma once
// The 80 x 30 colour character display, as a model in memory: cells, a 16-entry palette of 6-bit
// channels, the cursor, the current colour and the text window. The terminal layer draws it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace keplo {

struct Cell {
  std::uint8_t code = 32;  // code page 437 character
  std::uint8_t fg = 0;     // colour attribute of the glyph, 0-15
  std::uint8_t bg = 0;     // colour attribute of the rest of the cell, 0-15
  bool operator==(const Cell&) const = default;
};

struct Rgb6 {
  std::uint8_t red = 0, green = 0, blue = 0;  // each 0-63
  bool operator==(const Rgb6&) const = default;
};

enum class ClearVariant { ALL, GRAPHICS, ACTIVE };

// How the line editor shows its cursor: none, a block, or a lower half (insert mode).
enum class CursorShape { NONE, BLOCK, LOWER_HALF };

class TextScreen {
 public:
  static constexpr int ROWS = 30;
  static constexpr int COLUMNS = 80;

  TextScreen();

  // One-time set-up; a second call keeps mode, palette, window, cursor and colour.
  void set_graphics_mode();
  // attribute 0-15; packed = red + 256 * green + 65536 * blue, channels 0-63.
  void set_palette(int attribute, long packed_color);
  void set_color(int attribute);
  // The row must lie inside the text window or be row 30; the column 1-80.
  void locate(int row, int column);
  void write_text(std::string_view text);
  void new_line();
  void print_line(std::string_view text);
  void clear(ClearVariant variant);
  void set_text_window(int top, int bottom);
  void restore_display();

  // The editor's cursor, drawn by inverting the cell in the current colour.
  void show_cursor(int row, int column, CursorShape shape);
  void hide_cursor();

  // Observers, for drawing and for tests. Rows and columns count from 1.
  const Cell& cell(int row, int column) const;
  std::string row_text(int row) const;                      // the 80 character codes of a row
  std::span<const Cell, COLUMNS> row_cells(int row) const;  // the 80 cells of a row, in order
  Rgb6 palette(int attribute) const;
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }  // 1-81
  int color() const { return color_; }
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }
  bool in_graphics_mode() const { return graphics_mode_; }
  int editor_cursor_row() const { return editor_cursor_row_; }
  int editor_cursor_column() const { return editor_cursor_column_; }
  CursorShape editor_cursor_shape() const { return editor_cursor_shape_; }
  // Grows by one on every change of cells, palette or editor cursor: lets a renderer skip work.
  std::uint64_t version() const { return versions_.screen; }
  // The version at the row's last change of cells. An assignment stamps every row with a version
  // newer than any this screen had, so a renderer comparing stamps never takes the new content
  // for the old.
  std::uint64_t row_version(int row) const;

 private:
  static std::size_t index(int row, int column);
  void put(int row, int column, Cell c);  // writes one cell, counting a real change
  void fill(Cell c);                      // every cell of the screen
  void scroll_window();                   // the window's rows up by one, bottom row blanked
  void stamp_row(int row);                // a new version for the row and the screen
  void set_palette_entry(int attribute, Rgb6 color);

  std::array<Cell, ROWS * COLUMNS> cells_{};
  std::array<Rgb6, 16> palette_{};
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int color_ = 15;
  int window_top_ = 1;
  int window_bottom_ = 29;
  bool graphics_mode_ = false;
  int editor_cursor_row_ = 0;
  int editor_cursor_column_ = 0;
  CursorShape editor_cursor_shape_ = CursorShape::NONE;

  // The version of the whole screen and of each row. Assigned, they move on past both sides.
  struct Versions {
    std::uint64_t screen = 0;
    std::array<std::uint64_t, ROWS> rows{};
    Versions() = default;
    Versions(const Versions&) = default;
    Versions& operator=(const Versions& other) {
      screen = (screen > other.screen ? screen : other.screen) + 1;
      rows.fill(screen);
      return *this;
    }
  };
  Versions versions_;
};

// The standard 16-colour table that set-up loads.
Rgb6 standard_palette(int attribute);

}  // namespace keplo
