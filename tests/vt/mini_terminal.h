/*
 * Decodes the bytes of a frame and keeps the grid of cells they produce, so that a test can look
 * up what stands where. Bytes go one item at a time through a dispatcher to the text or the escape
 * branch; both work on one shared state: cursor, pen, pending wrap and cells. Colour and attribute
 * sequences change only the pen, which glyphs and erasures then copy into cells. State lasts from
 * one feed to the next, so frames have to be fed in the order they were made.
 */
#pragma once
// A tiny terminal for the tests: it understands exactly the sequences the renderer may send and
// fails on anything else, so a frame can be replayed and the result compared cell by cell.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace keplo::test {

// A packed colour is never negative, so -1 cannot be mistaken for one.
inline constexpr std::int64_t DEFAULT_COLOR = -1;

struct TermCell {
  char32_t glyph = U' ';
  std::int64_t fg = DEFAULT_COLOR, bg = DEFAULT_COLOR;  // 0xRRGGBB, or 256 + index
  bool reverse = false, underline = false;
  // The colours the eye sees.
  std::int64_t shown_fg() const { return reverse ? bg : fg; }
  std::int64_t shown_bg() const { return reverse ? fg : bg; }
};

// Rows and columns count from 1 throughout, as in the cursor sequences; index() turns them into an
// offset.
class MiniTerminal {
 public:
  MiniTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  // Applies bytes; throws std::runtime_error on a byte or sequence the renderer must not send.
  void feed(std::string_view bytes) {
    // Each step returns the offset behind what it consumed. No partial sequence is kept between
    // calls, so one split over two feeds fails as cut short.
    for (std::size_t i = 0; i < bytes.size();) i = step(bytes, i);
  }

  const TermCell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  // Cells that received a glyph other than a blank in the frames since the last clear_marks.
  bool glyph_written(int row, int column) const {
    // marks_ stays empty until the first glyph or clear_marks, hence the size test before the
    // lookup.
    return marks_.size() > index(row, column) && marks_[index(row, column)];
  }
  void clear_marks() { marks_.assign(cells_.size(), false); }
  bool synchronized() const { return sync_; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + column - 1);
  }
  [[noreturn]] static void fail(const std::string& what) { throw std::runtime_error(what); }

  std::size_t step(std::string_view in, std::size_t i) {
    auto b = static_cast<unsigned char>(in[i]);
    // Has to come before the control byte test, since 0x1b is below 0x20.
    if (b == 0x1b) return escape(in, i);
    if (b < 0x20 || b == 0x7f) fail("raw control byte " + std::to_string(b));
    return text(in, i);
  }

  // Decodes one character of one to three bytes. E2 96 91, for example, gives 2, then 0x96, then
  // 0x2591.
  std::size_t text(std::string_view in, std::size_t i) {
    auto b = static_cast<unsigned char>(in[i]);
    char32_t cp = b;
    std::size_t length = 1;
    if (b >= 0xF0) fail("4-byte UTF-8");
    if (b >= 0xE0) {
      cp = b & 0x0F;
      length = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      length = 2;
    } else if (b >= 0x80)
      fail("stray UTF-8 continuation byte");
    if (i + length > in.size()) fail("UTF-8 cut short");
    for (std::size_t k = 1; k < length; ++k) {
      auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) fail("bad UTF-8 continuation");
      cp = (cp << 6) | (c & 0x3F);
    }
    put(cp);
    return i + length;
  }

  void put(char32_t cp) {
    // A glyph in the last column leaves the cursor there, and the wrap happens only when another
    // glyph follows. That lets a frame fill the bottom right cell without scrolling.
    if (wrap_pending_) {
      if (row_ == rows_) fail("a frame scrolled the terminal");
      ++row_;
      column_ = 1;
      wrap_pending_ = false;
    }
    TermCell& c = cells_[index(row_, column_)];
    // Takes colours and attributes from the pen, whose own glyph stays a blank; the real glyph has
    // to be set afterwards.
    c = pen_;
    c.glyph = cp;
    if (marks_.empty()) clear_marks();
    if (cp != U' ') marks_[index(row_, column_)] = true;
    if (column_ == columns_)
      wrap_pending_ = true;
    else
      ++column_;
  }

  // Both ends are included and the range is cut at the last column. The cursor, a pending wrap and
  // the marks stay as they are.
  void erase(int row, int from, int to) {
    for (int c = from; c <= to && c <= columns_; ++c) {
      TermCell& cell = cells_[index(row, c)];
      cell = TermCell{};
      cell.bg = pen_.bg;  // erased in the current background
    }
  }

  std::size_t escape(std::string_view in, std::size_t i) {
    if (i + 1 >= in.size() || in[i + 1] != '[') fail("ESC not followed by [");
    std::size_t j = i + 2;
    bool private_mode = j < in.size() && in[j] == '?';
    if (private_mode) ++j;
    std::size_t start = j;
    while (j < in.size() && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';')) ++j;
    if (j >= in.size()) fail("CSI cut short");
    std::vector<int> p;
    std::string_view list = in.substr(start, j - start);
    std::vector<bool> given;
    std::size_t k = 0;
    // The test is <= so that a trailing semicolon still yields an empty last parameter: "5;" gives
    // 5 and an empty one, while no text at all gives no parameters.
    while (!list.empty() && k <= list.size()) {
      std::size_t semi = list.find(';', k);
      std::string_view part = list.substr(k, semi == std::string_view::npos ? semi : semi - k);
      p.push_back(part.empty() ? 0 : std::stoi(std::string(part)));
      given.push_back(!part.empty());
      if (semi == std::string_view::npos) break;
      k = semi + 1;
    }
    char final_byte = in[j];
    // A missing, empty or zero parameter takes the fallback, so CSI 12H goes to row 12, column 1.
    auto arg = [&](std::size_t n, int fallback) {
      return n < p.size() && given[n] && p[n] != 0 ? p[n] : fallback;
    };
    if (private_mode) {
      if (p.size() != 1 || p[0] != 2026 || (final_byte != 'h' && final_byte != 'l'))
        fail("unexpected private mode sequence");
      sync_ = final_byte == 'h';
      return j + 1;
    }
    switch (final_byte) {
      case 'H':
        row_ = arg(0, 1);
        column_ = arg(1, 1);
        // An absolute move off the grid is an error, while the relative moves below stop at the
        // edge.
        if (row_ > rows_ || column_ > columns_) fail("cursor off the terminal");
        wrap_pending_ = false;
        break;
      case 'C':
        column_ = std::min(columns_, column_ + arg(0, 1));
        wrap_pending_ = false;
        break;
      case 'D':
        column_ = std::max(1, column_ - arg(0, 1));
        wrap_pending_ = false;
        break;
      // With the cursor in column 10, a count of 5 blanks columns 10 to 14.
      case 'X': erase(row_, column_, column_ + arg(0, 1) - 1); break;
      case 'K':
        if (!p.empty() && p[0] != 0) fail("only CSI K is expected");
        erase(row_, column_, columns_);
        break;
      case 'J':
        if (p.size() != 1 || p[0] != 2) fail("only CSI 2J is expected");
        for (int r = 1; r <= rows_; ++r) erase(r, 1, columns_);
        break;
      case 'm': sgr(p); break;
      default: fail(std::string("unexpected CSI final ") + final_byte);
    }
    return j + 1;
  }

  void sgr(const std::vector<int>& p) {
    if (p.empty()) {
      pen_ = TermCell{};
      return;
    }
    for (std::size_t k = 0; k < p.size(); ++k) {
      int v = p[k];
      if (v == 0)
        pen_ = TermCell{};
      else if (v == 7)
        pen_.reverse = true;
      else if (v == 27)
        pen_.reverse = false;
      else if (v == 4)
        pen_.underline = true;
      else if (v == 24)
        pen_.underline = false;
      else if (v == 38 || v == 48) {
        std::int64_t color = 0;
        // Needs all three channels present. Skipping four parameters leaves the loop on the next
        // attribute, so 0;48;2;0;0;81 is a reset followed by background 0x000051.
        if (k + 1 < p.size() && p[k + 1] == 2 && k + 4 < p.size()) {
          color = (static_cast<std::int64_t>(p[k + 2]) << 16) | (p[k + 3] << 8) | p[k + 4];
          k += 4;
        } else if (k + 1 < p.size() && p[k + 1] == 5 && k + 2 < p.size()) {
          color = 256 + p[k + 2];
          k += 2;
        } else {
          fail("bad colour parameters");
        }
        (v == 38 ? pen_.fg : pen_.bg) = color;
      } else {
        fail("unexpected SGR " + std::to_string(v));
      }
    }
  }

  int rows_, columns_;
  std::vector<TermCell> cells_;
  std::vector<bool> marks_;
  TermCell pen_;
  int row_ = 1, column_ = 1;
  bool wrap_pending_ = false;
  bool sync_ = false;
};

}  // namespace keplo::test
