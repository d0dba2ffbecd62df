#pragma once
// Draws a TextScreen on a terminal as a diff against the last frame sent.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "screen/text_screen.h"

namespace keplo {

enum class ColorMode { TRUECOLOR, PALETTE_256 };

// The terminal's colour capability, from the environment's COLORTERM value.
ColorMode color_mode_from_env(const char* colorterm);

class Renderer {
 public:
  explicit Renderer(ColorMode mode);

  // The bytes that bring the terminal from the last frame to `screen` (wrapped in synchronized
  // output), or an empty string when nothing changed. term_rows/term_columns: the terminal's size.
  std::string frame(const TextScreen& screen, int term_rows, int term_columns);
  // Forgets the last frame, so the next one is drawn in full (resize, resume).
  void invalidate();

 private:
  static constexpr int CELLS = TextScreen::ROWS * TextScreen::COLUMNS;
  // One cell as the terminal shows it. Colours are terminal colours (0xRRGGBB or a 256-colour
  // index); NO_COLOUR marks a colour that does not show (the glyph colour of a blank).
  struct Drawn {
    std::uint8_t code = 32;
    std::uint8_t style = 0;  // REVERSE and UNDERLINE bits
    std::uint32_t fg = 0, bg = 0;
    bool operator==(const Drawn&) const = default;
  };
  // The terminal's graphic rendition after the last byte sent; NO_COLOUR where it is not known.
  struct Pen {
    bool known = false;
    std::uint32_t fg = 0, bg = 0;
    std::uint8_t style = 0;
  };
  using Cells = std::array<Drawn, CELLS>;

  std::uint32_t terminal_colour(Rgb6 colour) const;
  Cells resolve(const TextScreen& screen) const;
  std::string notice_frame(int term_rows, int term_columns);
  void begin_full_redraw(std::string& out, std::uint32_t background);
  void draw_row(std::string& out, const Cells& next, int row, bool erase_line_ok);
  bool erase_run(std::string& out, const Cells& next, int row, int column, bool erase_line_ok,
                 int& resume_column);
  void move_to(std::string& out, int row, int column);
  void set_pen(std::string& out, const Drawn& target);
  bool pen_draws(const Drawn& cell) const;
  void put_cell(std::string& out, const Cells& next, int row, int column);

  ColorMode mode_;
  bool valid_ = false;         // last_ is what the terminal shows
  bool notice_shown_ = false;  // the too-small notice is what the terminal shows
  int last_rows_ = 0, last_columns_ = 0;
  std::uint32_t background_ = 0;  // palette 0 as last drawn: fills the terminal beyond 80 x 30
  Pen pen_;
  int cursor_row_ = 0, cursor_column_ = 0;  // the terminal's cursor; 0 when not known
  Cells last_{};
};

// The UTF-8 text of a code page 437 glyph (176 is U+2591; control codes their pictures).
std::string cp437_to_utf8(std::uint8_t code);

}  // namespace keplo
