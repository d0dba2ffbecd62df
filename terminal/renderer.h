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
  // implementation detail: the last frame's resolved cells, colours and cursor
  ColorMode mode_;
  bool valid_ = false;
  int last_rows_ = 0, last_columns_ = 0;
  struct Drawn {
    std::uint8_t code = 0;
    std::uint32_t fg = 0, bg = 0;  // resolved colours
    bool operator==(const Drawn&) const = default;
  };
  std::array<Drawn, TextScreen::ROWS * TextScreen::COLUMNS> last_{};
};

// The UTF-8 text of a code page 437 glyph (176 is U+2591; control codes their pictures).
std::string cp437_to_utf8(std::uint8_t code);

}  // namespace keplo
