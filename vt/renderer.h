#pragma once
// Draws a TextScreen on a terminal as a diff against the last frame sent.
//
// Synchronized output (CSI ?2026h ... CSI ?2026l) wraps only the frames a terminal could show
// half-drawn: a frame that changes more than one row, erases the display, or is longer than
// UNTORN_WRITE_BYTES. A one-row frame of that size goes out in one short write, which reaches the
// terminal in one piece (Linux passes pty writes on in pieces of 2 KiB), so the wrapper would
// only add 16 bytes to every typed character and cursor move.
//
// Without colour (ColorMode::MONOCHROME) no colour sequence is sent at all. A cell whose
// background differs from palette 0, the screen's own background, shows in reverse video: a
// filled area stays a filled area. Glyph colours are dropped; the title, the key bar and the
// prompt read the same by their text. The editor's block cursor inverts its cell; the insert
// cursor keeps its colourless forms (a lower half block on a blank, the glyph underlined).
//
// Each frame re-resolves only the rows whose cells changed (by the screen's row versions) and
// the rows the editor's cursor left or entered, and the palette's terminal colours only when the
// palette changed. A renderer draws one screen: a frame of another one (or of the same one
// assigned anew) is resolved in full. Only a screen made anew where a destroyed one was cannot be
// told apart by its address; invalidate() before drawing it.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/text_screen.h"

namespace keplo {

enum class ColorMode { TRUECOLOR, PALETTE_256, MONOCHROME };

// The terminal's colour capability, from the environment's values (null where unset), in this
// order: NO_COLOR set and not empty means none; a monochrome TERM means none; COLORTERM
// truecolor or 24bit means 24-bit colour; otherwise the 256-colour table. TERM goes before
// COLORTERM because COLORTERM is inherited by whatever runs inside a colour terminal (ssh, su,
// a terminal multiplexer set to another type) while TERM names the terminal at hand.
ColorMode color_mode_from_env(const char* no_color, const char* term, const char* colorterm);

// Whether a TERM value names a terminal without colour: the vt52/vt100 family (vt100, vt102,
// vt220, vt320, vt52 and their variants such as vt100-am or vt220-8bit), and any type ending in
// -mono or -m (xterm-mono, linux-m), terminfo's mark of a monochrome variant.
bool is_monochrome_term(std::string_view term);

class Renderer {
 public:
  // A one-row frame up to this many bytes goes out without the synchronized-output wrapper.
  static constexpr std::size_t UNTORN_WRITE_BYTES = 512;

  explicit Renderer(ColorMode mode);

  // The bytes that bring the terminal from the last frame to `screen` (wrapped in synchronized
  // output where it prevents tearing, see above), or an empty string when nothing changed.
  // term_rows/term_columns: the terminal's size.
  std::string frame(const TextScreen& screen, int term_rows, int term_columns);
  // Forgets the last frame, so the next one is drawn in full (resize, resume).
  void invalidate();

 private:
  static constexpr int CELLS = TextScreen::ROWS * TextScreen::COLUMNS;
  // One cell as the terminal shows it. Colours are terminal colours (0xRRGGBB or a 256-colour
  // index); NO_COLOUR marks a colour that does not show (the glyph colour of a blank, every
  // colour without colour).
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
  // The line editor's cursor as last drawn into the cells.
  struct Overlay {
    int row = 0, column = 0;
    CursorShape shape = CursorShape::NONE;
    int color = 0;  // the screen's current colour attribute
    bool operator==(const Overlay&) const = default;
  };
  using Cells = std::array<Drawn, CELLS>;
  using Rows = std::bitset<TextScreen::ROWS + 1>;  // indexed by row, 1-30

  std::uint32_t terminal_color(Rgb6 color) const;
  bool refresh_colors(const TextScreen& screen);
  Rows update_cells(const TextScreen& screen);
  // The columns of a row where next_ changed, first and last; 0 for none.
  struct Span {
    int first = 0, last = 0;
  };
  void resolve_row(const TextScreen& screen, int row);
  void note_change(int row, int column);
  void apply_overlay();
  std::string notice_frame(int term_rows, int term_columns);
  void begin_full_redraw(std::string& out, std::uint32_t background);
  void draw_row(std::string& out, int row, Span span, bool erase_line_ok);
  bool erase_run(std::string& out, int row, int column, int last_change, bool erase_line_ok,
                 int& resume_column);
  void move_to(std::string& out, int row, int column);
  void set_pen(std::string& out, const Drawn& target);
  bool pen_draws(const Drawn& cell) const;
  void put_cell(std::string& out, int row, int column);

  ColorMode mode_;
  bool valid_ = false;         // last_ is what the terminal shows
  bool notice_shown_ = false;  // the too-small notice is what the terminal shows
  int last_rows_ = 0, last_columns_ = 0;
  std::uint32_t background_ = 0;  // palette 0 as last drawn: fills the terminal beyond 80 x 30
  Pen pen_;
  int cursor_row_ = 0, cursor_column_ = 0;  // the terminal's cursor; 0 when not known

  // What the cells were resolved from: the palette, its terminal colours, the screen and its
  // row versions, the editor's cursor. next_ is the frame to show; last_ what the terminal shows.
  bool colors_known_ = false;  // palette_ and its colours hold
  std::array<Rgb6, 16> palette_{};
  std::array<std::uint32_t, 16> colors_{};
  std::array<bool, 16> filled_{};       // without colour: the attribute's background shows reversed
  const TextScreen* screen_ = nullptr;  // null: no row resolved for certain
  std::uint64_t screen_version_ = 0;
  std::array<std::uint64_t, TextScreen::ROWS> row_versions_{};
  Overlay overlay_;
  std::array<Span, TextScreen::ROWS + 1> changed_{};  // by row, 1-30, for the rows resolved
  Cells next_{};
  Cells last_{};
};

// The UTF-8 text of a code page 437 glyph (176 is U+2591; control codes their pictures).
std::string cp437_to_utf8(std::uint8_t code);

}  // namespace keplo
