// Draws the TextScreen on a terminal: each frame is the difference from the last one sent.
//
// Every escape sequence Keplo sends to the terminal (CSI is ESC [), the fewer the better:
//   CSI ?2026h  CSI ?2026l   begin / end synchronized output: the frame shows at once, untorn;
//                            only around frames that change more than one row, erase the
//                            display or exceed Renderer::UNTORN_WRITE_BYTES (renderer.h)
//   CSI 2J                   erase the whole display in the current background (full redraw)
//   CSI H  CSI r H  CSI r;c H  cursor to row r, column c (1 where left out)
//   CSI C  CSI n C           cursor n columns right (1 where left out)
//   CSI D  CSI n D           cursor n columns left (1 where left out)
//   CSI n X                  erase n cells from the cursor in the current background; cursor stays
//   CSI K                    erase from the cursor to the end of the line, likewise
//   CSI 0;... m              reset the graphic rendition, then the parameters that follow
//   CSI 38;2;r;g;b m         24-bit glyph colour          CSI 48;2;r;g;b m   24-bit background
//   CSI 38;5;n m             256-colour glyph colour      CSI 48;5;n m       256-colour background
//                            (neither kind without colour: ColorMode::MONOCHROME)
//   CSI 7m  CSI 27m          reverse video on / off: the line editor's block cursor; without
//                            colour also the cells whose background is not palette 0
//   CSI 4m  CSI 24m          underline on / off: the insert-mode cursor on a glyph
// Sent by the platforms, not by frames (the set-up and restore strings are TAKE_SEQUENCE and
// RESTORE_SEQUENCE in terminal/tty.h; the browser console hides the widget's cursor itself):
//   CSI ?1049h  CSI ?1049l   enter / leave the alternate screen (saving / restoring the cursor)
//   CSI ?25l  CSI ?25h       hide / show the terminal's own cursor
//   CAN (0x18)               first byte of the restore string: cancels a sequence cut short;
//                            the string then ends synchronized output and resets the rendition
//   BEL (0x07)               the line editor's refusal beep
// Several parameters of one SGR are joined into a single CSI ... m.

#include "vt/renderer.h"

#include <cstring>
#include <span>
#include <string_view>

#include "vt/cp437_table.h"

namespace keplo {

namespace {

constexpr int ROWS = TextScreen::ROWS;
constexpr int COLUMNS = TextScreen::COLUMNS;
constexpr std::uint32_t NO_COLOR = 0xFFFFFFFFu;
constexpr std::uint8_t REVERSE = 1;
constexpr std::uint8_t UNDERLINE = 2;
constexpr std::uint8_t BLANK = 32;
constexpr std::uint8_t LOWER_HALF_BLOCK = 220;  // code page 437's lower half block
constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h";
constexpr std::string_view SYNC_END = "\x1b[?2026l";

// 6-bit channel to 8 bits, rounded: 63 becomes 255, 40 becomes 162.
constexpr std::uint32_t scale_channel(std::uint8_t channel) {
  return (static_cast<std::uint32_t>(channel) * 255 + 31) / 63;
}

constexpr std::array<int, 6> CUBE_LEVELS = {0, 95, 135, 175, 215, 255};
int cube_level(int i) { return CUBE_LEVELS[static_cast<std::size_t>(i)]; }

// Perceptual distance of two sRGB colours, the "redmean" weighting of a Euclidean distance:
// red and blue count by how red the pair is, green counts most. Cheap and close to what the eye
// sees, which plain Euclidean distance is not in the dark blues the main screen uses.
long color_distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  long mean_red = (r1 + r2) / 2;
  long dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return (((512 + mean_red) * dr * dr) >> 8) + 4 * dg * dg + (((767 - mean_red) * db * db) >> 8);
}

// The nearest colour of the xterm 256-colour table, searched in the 6x6x6 cube (16-231) and the
// grey ramp (232-255). The 16 standard colours are left out: terminals theme them freely.
std::uint32_t nearest_xterm_color(int red, int green, int blue) {
  std::uint32_t best = 16;
  long best_distance = -1;
  auto consider = [&](std::uint32_t index, int r, int g, int b) {
    long d = color_distance(red, green, blue, r, g, b);
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = index;
    }
  };
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        consider(static_cast<std::uint32_t>(16 + 36 * r + 6 * g + b), cube_level(r), cube_level(g),
                 cube_level(b));
  for (int k = 0; k < 24; ++k) {
    int level = 8 + 10 * k;
    consider(static_cast<std::uint32_t>(232 + k), level, level, level);
  }
  return best;
}

bool is_plain_blank(std::uint8_t code, std::uint8_t style) { return code == BLANK && style == 0; }

std::string number(int n) { return std::to_string(n); }

// The shortest cursor position: CSI H, CSI r H, CSI r;c H.
std::string cursor_position(int row, int column) {
  if (column == 1) return row == 1 ? "\x1b[H" : "\x1b[" + number(row) + "H";
  return "\x1b[" + number(row) + ";" + number(column) + "H";
}

// CSI C / CSI D with the count left out when it is 1.
std::string relative_move(int count, char final_byte) {
  std::string s = "\x1b[";
  if (count != 1) s += number(count);
  s += final_byte;
  return s;
}

std::string color_parameter(int selector, std::uint32_t color, ColorMode mode) {
  std::string s = number(selector);
  if (mode == ColorMode::TRUECOLOR) {
    s += ";2;" + number(static_cast<int>(color >> 16)) + ";" +
         number(static_cast<int>((color >> 8) & 0xFF)) + ";" +
         number(static_cast<int>(color & 0xFF));
  } else {
    s += ";5;" + number(static_cast<int>(color));
  }
  return s;
}

std::size_t index_of(int row, int column) {
  return static_cast<std::size_t>((row - 1) * COLUMNS + (column - 1));
}

}  // namespace

bool is_monochrome_term(std::string_view term) {
  if (term.find("color") != std::string_view::npos) return false;
  auto ends_with = [term](std::string_view end) {
    return term.size() > end.size() && term.substr(term.size() - end.size()) == end;
  };
  if (ends_with("-mono") || ends_with("-m")) return true;
  // vt followed by a digit: vt52, vt100, vt102, vt220, vt320 and variants (not vte, a colour one).
  return term.size() >= 3 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
}

ColorMode color_mode_from_env(const char* no_color, const char* term, const char* colorterm) {
  if (no_color != nullptr && *no_color != '\0') return ColorMode::MONOCHROME;
  if (term != nullptr && is_monochrome_term(term)) return ColorMode::MONOCHROME;
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColorMode::TRUECOLOR;
  return ColorMode::PALETTE_256;
}

std::string cp437_to_utf8(std::uint8_t code) {
  char32_t cp = CP437_TO_UNICODE[code];
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Every code page 437 glyph lies in the Basic Multilingual Plane.
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

Renderer::Renderer(ColorMode mode) : mode_(mode) {}

void Renderer::invalidate() {
  valid_ = false;
  screen_ = nullptr;  // every row resolved afresh: safe for whatever screen comes next
  notice_shown_ = false;
  pen_ = Pen{};
  cursor_row_ = cursor_column_ = 0;
}

std::uint32_t Renderer::terminal_color(Rgb6 color) const {
  std::uint32_t r = scale_channel(color.red), g = scale_channel(color.green),
                b = scale_channel(color.blue);
  if (mode_ == ColorMode::TRUECOLOR) return (r << 16) | (g << 8) | b;
  return nearest_xterm_color(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

// Brings colours_ (and, without colour, filled_) up to the screen's palette, resolving only
// the entries that changed; true when any did.
bool Renderer::refresh_colors(const TextScreen& screen) {
  bool changed = false;
  for (int a = 0; a < 16; ++a) {
    Rgb6 color = screen.palette(a);
    auto i = static_cast<std::size_t>(a);
    if (colors_known_ && color == palette_[i]) continue;
    palette_[i] = color;
    if (mode_ != ColorMode::MONOCHROME) colors_[i] = terminal_color(color);
    changed = true;
  }
  colors_known_ = true;
  if (changed && mode_ == ColorMode::MONOCHROME)
    for (std::size_t i = 0; i < 16; ++i) filled_[i] = palette_[i] != palette_[0];
  return changed;
}

// Brings next_ up to the screen; the rows of next_ that may now differ from what they were.
// A palette change re-resolves every row; otherwise only rows whose cells changed (by the
// screen's row versions), and the rows the editor's cursor leaves and enters.
Renderer::Rows Renderer::update_cells(const TextScreen& screen) {
  // Another screen, or this one assigned anew: its row versions say nothing about the last frame.
  bool same_screen = &screen == screen_ && screen.version() >= screen_version_;
  bool all = refresh_colors(screen) || !same_screen;
  screen_ = &screen;
  screen_version_ = screen.version();
  Rows dirty;
  for (int row = 1; row <= ROWS; ++row) {
    std::uint64_t version = screen.row_version(row);
    std::uint64_t& resolved = row_versions_[static_cast<std::size_t>(row - 1)];
    if (!all && version == resolved) continue;
    resolved = version;
    dirty.set(static_cast<std::size_t>(row));
  }

  Overlay overlay{screen.editor_cursor_row(), screen.editor_cursor_column(),
                  screen.editor_cursor_shape(), screen.color()};
  if (overlay.shape == CursorShape::NONE || overlay.row < 1 || overlay.row > ROWS ||
      overlay.column < 1 || overlay.column > COLUMNS)
    overlay = Overlay{};
  if (overlay != overlay_) {
    if (overlay_.row != 0) dirty.set(static_cast<std::size_t>(overlay_.row));
    if (overlay.row != 0) dirty.set(static_cast<std::size_t>(overlay.row));
    overlay_ = overlay;
  }
  for (int row = 1; row <= ROWS; ++row)
    if (dirty.test(static_cast<std::size_t>(row))) resolve_row(screen, row);
  if (overlay_.row != 0 && dirty.test(static_cast<std::size_t>(overlay_.row))) apply_overlay();
  return dirty;
}

// One row of next_ from the screen's cells, without the editor's cursor, noting the columns
// where it changed.
void Renderer::resolve_row(const TextScreen& screen, int row) {
  std::span<const Cell, COLUMNS> source = screen.row_cells(row);
  Drawn* out = &next_[index_of(row, 1)];
  bool mono = mode_ == ColorMode::MONOCHROME;
  int first = 0, last = 0;
  for (std::size_t column = 0; column < source.size(); ++column) {
    const Cell& c = source[column];
    Drawn d;
    d.code = c.code == 0 ? BLANK : c.code;  // code 0 shows as a blank
    if (mono) {
      d.fg = d.bg = NO_COLOR;
      d.style = filled_[c.bg & 15] ? REVERSE : 0;
    } else {
      d.fg = d.code == BLANK ? NO_COLOR : colors_[c.fg & 15];  // a blank shows no glyph colour
      d.bg = colors_[c.bg & 15];
    }
    if (out[column] == d) continue;
    out[column] = d;
    last = static_cast<int>(column) + 1;
    if (first == 0) first = last;
  }
  changed_[static_cast<std::size_t>(row)] = {first, last};
}

void Renderer::note_change(int row, int column) {
  Span& span = changed_[static_cast<std::size_t>(row)];
  if (span.first == 0 || column < span.first) span.first = column;
  if (column > span.last) span.last = column;
}

// The editor's cursor drawn into its cell. The block cursor is the cell in reverse video: its
// glyph in the cell's background on the current colour (without colour: the cell inverted). The
// insert-mode cursor imitates the lower half block of a PC: on a blank cell the glyph U+2584 in
// the current colour; on a glyph, which must stay readable, that glyph in the current colour,
// underlined. Neither form needs colour.
void Renderer::apply_overlay() {
  note_change(overlay_.row, overlay_.column);
  Drawn& d = next_[index_of(overlay_.row, overlay_.column)];
  bool mono = mode_ == ColorMode::MONOCHROME;
  std::uint32_t current = mono ? NO_COLOR : colors_[static_cast<std::size_t>(overlay_.color & 15)];
  if (overlay_.shape == CursorShape::BLOCK) {
    d.style ^= REVERSE;
    d.fg = current;
    // Reversed, a blank's glyph colour shows and its background does not.
    if (d.code == BLANK && !mono) d.bg = NO_COLOR;
  } else if (d.code == BLANK) {
    d.code = LOWER_HALF_BLOCK;
    d.fg = current;
  } else {
    d.style |= UNDERLINE;
    d.fg = current;
  }
}

std::string Renderer::frame(const TextScreen& screen, int term_rows, int term_columns) {
  if (term_rows <= 0 || term_columns <= 0) {  // size unknown: assume it fits
    term_rows = ROWS;
    term_columns = COLUMNS;
  }
  if (term_rows < ROWS || term_columns < COLUMNS) return notice_frame(term_rows, term_columns);

  Rows dirty = update_cells(screen);
  std::uint32_t background = mode_ == ColorMode::MONOCHROME ? NO_COLOR : colors_[0];
  std::string body;
  bool full = !valid_ || notice_shown_ || term_rows != last_rows_ ||
              term_columns != last_columns_ || background != background_;
  if (full) begin_full_redraw(body, background);
  valid_ = true;
  notice_shown_ = false;
  last_rows_ = term_rows;
  last_columns_ = term_columns;

  // Outside the rows and columns that changed in next_, last_ holds the same: draw_row leaves
  // them equal (after a full redraw's erase, last_ is blank everywhere).
  bool exact_width = term_columns == COLUMNS;
  int rows_changed = 0;
  for (int row = 1; row <= ROWS; ++row) {
    Span span = full ? Span{1, COLUMNS} : changed_[static_cast<std::size_t>(row)];
    if (!full && (!dirty.test(static_cast<std::size_t>(row)) || span.first == 0)) continue;
    std::size_t before = body.size();
    draw_row(body, row, span, exact_width);
    if (body.size() != before) ++rows_changed;
  }
  if (body.empty()) return {};
  if (!full && rows_changed <= 1 && body.size() <= UNTORN_WRITE_BYTES) return body;
  std::string out;
  out.reserve(body.size() + SYNC_BEGIN.size() + SYNC_END.size());
  out += SYNC_BEGIN;
  out += body;
  out += SYNC_END;
  return out;
}

std::string Renderer::notice_frame(int term_rows, int term_columns) {
  if (notice_shown_ && term_rows == last_rows_ && term_columns == last_columns_) return {};
  std::string text = "Keplo needs a terminal of 80x30; this one is " + number(term_columns) + "x" +
                     number(term_rows) + ".";
  std::string out(SYNC_BEGIN);
  out += "\x1b[0m\x1b[2J";
  // Broken at the terminal's width so that it never wraps or scrolls by itself.
  auto width = static_cast<std::size_t>(term_columns);
  int row = 1;
  for (std::size_t start = 0; start < text.size() && row <= term_rows; start += width, ++row) {
    out += cursor_position(row, 1);
    out += text.substr(start, width);
  }
  out += SYNC_END;
  pen_ = Pen{true, NO_COLOR, NO_COLOR, 0};
  cursor_row_ = cursor_column_ = 0;
  valid_ = false;
  notice_shown_ = true;
  last_rows_ = term_rows;
  last_columns_ = term_columns;
  return out;
}

// Erases the terminal in the background colour; the rows that follow then send only what is
// not blank on it. On a terminal larger than 80 x 30 this also paints the rest.
void Renderer::begin_full_redraw(std::string& out, std::uint32_t background) {
  pen_ = Pen{};
  Drawn blank{BLANK, 0, NO_COLOR, background};
  set_pen(out, blank);
  out += "\x1b[2J";
  cursor_row_ = cursor_column_ = 0;
  last_.fill(blank);
  background_ = background;
}

// Draws the cells of the row that differ from last_; none outside `span` do.
void Renderer::draw_row(std::string& out, int row, Span span, bool exact_width) {
  const Cells& next = next_;
  int column = span.first;
  while (column <= span.last) {
    std::size_t i = index_of(row, column);
    if (next[i] == last_[i]) {
      ++column;
      continue;
    }
    int resume = 0;
    if (is_plain_blank(next[i].code, next[i].style) &&
        erase_run(out, row, column, span.last, exact_width, resume)) {
      column = resume;
      continue;
    }
    put_cell(out, row, column);
    ++column;
  }
}

// A changed blank at `column` starts a run of blanks on one background. When erasing the run
// (CSI n X, or CSI K up to the line's end) is shorter than writing its blanks, erase it and
// return true with the column after the run in resume_column. No cell after last_change differs.
bool Renderer::erase_run(std::string& out, int row, int column, int last_change, bool exact_width,
                         int& resume_column) {
  // Erasing leaves the cursor at the run's start; allow for a move after it.
  constexpr int MOVE_ALLOWANCE = 3;
  constexpr int SHORTEST_ERASE = 3;  // CSI K
  // Too few cells left that could differ: writing them is never longer.
  if (last_change - column + 1 <= SHORTEST_ERASE + MOVE_ALLOWANCE) return false;
  const Cells& next = next_;
  const Drawn& first = next[index_of(row, column)];
  int end = column;
  while (end < COLUMNS) {
    const Drawn& d = next[index_of(row, end + 1)];
    if (!is_plain_blank(d.code, d.style) || d.bg != first.bg) break;
    ++end;
  }
  int last_changed = end < last_change ? end : last_change;
  while (next[index_of(row, last_changed)] == last_[index_of(row, last_changed)]) --last_changed;
  int count = last_changed - column + 1;
  // CSI K paints up to the terminal's own line end: only where that is the same colour.
  bool to_line_end = end == COLUMNS && (exact_width || first.bg == background_);
  std::string erase = to_line_end ? std::string("\x1b[K") : "\x1b[" + number(count) + "X";
  if (count <= static_cast<int>(erase.size()) + MOVE_ALLOWANCE) return false;
  move_to(out, row, column);
  set_pen(out, first);
  out += erase;
  int erased_to = to_line_end ? COLUMNS : last_changed;
  for (int c = column; c <= erased_to; ++c) last_[index_of(row, c)] = next[index_of(row, c)];
  resume_column = erased_to + 1;
  return true;
}

void Renderer::put_cell(std::string& out, int row, int column) {
  const Drawn& d = next_[index_of(row, column)];
  move_to(out, row, column);
  set_pen(out, d);
  out += cp437_to_utf8(d.code);
  last_[index_of(row, column)] = d;
  // After column 80 the terminal's cursor waits at the margin or wraps, depending on its width.
  cursor_column_ = column < COLUMNS ? column + 1 : 0;
  if (cursor_column_ == 0) cursor_row_ = 0;
}

// Moves the cursor the shortest way: nowhere, CSI n C or CSI n D along the row, rewriting the
// few cells in between when the pen already draws them, or CSI r;c H.
void Renderer::move_to(std::string& out, int row, int column) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  std::string best = cursor_position(row, column);
  if (cursor_row_ == row && cursor_column_ > 0) {
    if (column > cursor_column_) {
      std::string forward = relative_move(column - cursor_column_, 'C');
      if (forward.size() < best.size()) best = forward;
      std::string rewrite;
      bool possible = true;
      for (int c = cursor_column_; c < column && possible; ++c) {
        const Drawn& shown = last_[index_of(row, c)];
        possible = pen_draws(shown);
        if (possible) rewrite += cp437_to_utf8(shown.code);
        if (rewrite.size() >= best.size()) possible = false;
      }
      if (possible) best = rewrite;
    } else {
      std::string back = relative_move(cursor_column_ - column, 'D');
      if (back.size() < best.size()) best = back;
    }
  }
  out += best;
  cursor_row_ = row;
  cursor_column_ = column;
}

// Whether writing `cell` needs no change of the graphic rendition.
bool Renderer::pen_draws(const Drawn& cell) const {
  return pen_.known && pen_.style == cell.style && (cell.fg == NO_COLOR || cell.fg == pen_.fg) &&
         (cell.bg == NO_COLOR || cell.bg == pen_.bg);
}

// Sends only the parts of the graphic rendition that differ, in one CSI ... m.
void Renderer::set_pen(std::string& out, const Drawn& target) {
  std::string parameters;
  auto add = [&parameters](const std::string& p) {
    if (!parameters.empty()) parameters += ';';
    parameters += p;
  };
  if (!pen_.known) {
    add("0");
    pen_ = Pen{true, NO_COLOR, NO_COLOR, 0};
  }
  std::uint8_t changed = pen_.style ^ target.style;
  if (changed & REVERSE) add(target.style & REVERSE ? "7" : "27");
  if (changed & UNDERLINE) add(target.style & UNDERLINE ? "4" : "24");
  pen_.style = target.style;
  if (target.fg != NO_COLOR && target.fg != pen_.fg) {
    add(color_parameter(38, target.fg, mode_));
    pen_.fg = target.fg;
  }
  if (target.bg != NO_COLOR && target.bg != pen_.bg) {
    add(color_parameter(48, target.bg, mode_));
    pen_.bg = target.bg;
  }
  if (!parameters.empty()) out += "\x1b[" + parameters + "m";
}

}  // namespace keplo
