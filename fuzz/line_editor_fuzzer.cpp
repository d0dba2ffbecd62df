// The line editor and the value entry on the main screen, fed any stream of key codes. Whatever
// is typed, the line stays within its maximum length, the cursors stay on the screen and inside
// the text window, and no screen operation is ever called out of range (no RunFailure).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coil/measurements.h"
#include "coil/run_failure.h"
#include "form/line_editor.h"
#include "form/value_entry.h"
#include "keys/console.h"
#include "screen/main_screen.h"
#include "screen/text_screen.h"

// Coverage is collected from the code under test only. The fuzzer's own checks and its account
// of the key table are the oracle: instrumenting them would slow every key and hand the search
// features that only count cells compared or mirror the editor's own branches.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#endif

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The keys have run out: the input is done.
struct KeysDone {};

// The line editor's key table, written out independently: the line, the editing position and
// insert mode after every key, and the beeps. The fuzzer compares the real editor with it.
class ReferenceLine {
 public:
  // A new line whose first character goes at the screen position row, column (column 81: the
  // prompt ended in column 80). The screen is compared only while the longest line cannot make
  // the window scroll.
  void start(const keplo::TextScreen& screen) {
    line_.clear();
    position_ = 0;
    insert_ = false;
    widest_ = 0;
    beeps_ = 0;
    start_row_ = screen.cursor_row();
    start_column_ = screen.cursor_column();
    const int last_row = start_row_ + (start_column_ - 1 + keplo::MAX_LINE_LENGTH) / 80;
    screen_fixed_ = last_row <= screen.window_bottom();
  }

  // Applies one key as the table says.
  void apply(const keplo::KeyCode& key) {
    if (key.size() == 2) {
      apply_extended(key.byte(1));
    } else {
      apply_character(key.byte(0));
    }
    widest_ = std::max(widest_, line_.size());
  }

  // What the screen shows while the editor waits: the line from its start, blanks where a longer
  // former line stood, and the editor's cursor on the editing position.
  void check_screen(const keplo::TextScreen& screen) const {
    if (!screen_fixed_) return;
    // A row at a time: the cells of a row stand side by side, so each row's part of the line is
    // looked up once rather than cell by cell.
    for (std::size_t i = 0; i < widest_;) {
      const int row = row_of(i);
      const int column = column_of(i);
      const std::size_t run =
          std::min(widest_ - i, static_cast<std::size_t>(keplo::TextScreen::COLUMNS + 1 - column));
      const keplo::Cell* cells = &screen.cell(row, column);
      require(&screen.cell(row, column + static_cast<int>(run) - 1) == cells + (run - 1),
              "a row's cells not side by side");
      for (std::size_t k = 0; k < run; ++k, ++i) {
        const std::uint8_t expected = i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : ' ';
        require(cells[k].code == expected, "the screen does not show the line");
      }
    }
    require(screen.editor_cursor_row() == row_of(position_) &&
                screen.editor_cursor_column() == column_of(position_),
            "the editor's cursor is not on the editing position");
    require(screen.editor_cursor_shape() ==
                (insert_ ? keplo::CursorShape::LOWER_HALF : keplo::CursorShape::BLOCK),
            "the cursor's shape does not show the mode");
  }

  const std::string& line() const { return line_; }
  long beeps() const { return beeps_; }

 private:
  std::size_t cell_of(std::size_t i) const {
    return static_cast<std::size_t>(start_column_ - 1) + i;
  }
  int row_of(std::size_t i) const { return start_row_ + static_cast<int>(cell_of(i) / 80); }
  int column_of(std::size_t i) const { return static_cast<int>(cell_of(i) % 80) + 1; }

  static bool is_word(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  void type(const std::string& text) {
    const std::size_t length =
        insert_ ? line_.size() + text.size() : std::max(line_.size(), position_ + text.size());
    if (length > static_cast<std::size_t>(keplo::MAX_LINE_LENGTH)) {
      ++beeps_;
      return;
    }
    for (char c : text) {
      if (insert_) {
        line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(position_), c);
      } else if (position_ < line_.size()) {
        line_[position_] = c;
      } else {
        line_.push_back(c);
      }
      ++position_;
    }
  }
  void left() {
    if (position_ > 0) --position_;
  }
  void right() {
    if (position_ < line_.size()) {
      ++position_;
    } else {
      type(" ");
    }
  }
  void word_left() {
    while (position_ > 0 && !is_word(line_[position_ - 1])) --position_;
    while (position_ > 0 && is_word(line_[position_ - 1])) --position_;
  }
  void word_right() {
    while (position_ < line_.size() && is_word(line_[position_])) ++position_;
    while (position_ < line_.size() && !is_word(line_[position_])) ++position_;
  }
  void delete_at(std::size_t i) {
    if (i < line_.size()) line_.erase(i, 1);
  }

  void apply_extended(std::uint8_t scan) {
    namespace k = keplo::keys;
    switch (scan) {
      case 0:
        insert_ = false;
        position_ = line_.size();
        return;  // break
      case k::DEL: delete_at(position_); return;
      case k::INS: insert_ = !insert_; return;
      case k::LEFT:
        insert_ = false;
        left();
        return;
      case k::RIGHT:
        insert_ = false;
        right();
        return;
      case k::HOME:
        insert_ = false;
        position_ = 0;
        return;
      case k::END:
        insert_ = false;
        position_ = line_.size();
        return;
      case k::CTRL_LEFT:
        insert_ = false;
        word_left();
        return;
      case k::CTRL_RIGHT:
        insert_ = false;
        word_right();
        return;
      case k::CTRL_END:
        insert_ = false;
        line_.erase(position_);
        return;
      default: break;
    }
    const bool function_key = (scan >= k::F1 && scan <= k::F10) || scan == k::F11 || scan == k::F12;
    if (!function_key) ++beeps_;
  }

  void apply_character(std::uint8_t c) {
    const bool typed_control =
        c == 1 || c == 4 || c == 15 || c == 16 || c == 17 || c == 19 || (c >= 22 && c <= 26);
    if (c >= 32 || typed_control) {
      type(std::string(1, static_cast<char>(c)));
      return;
    }
    switch (c) {
      case 13: insert_ = false; return;
      case 3:
        insert_ = false;
        position_ = line_.size();
        return;  // break
      case 8:
        if (position_ > 0) {
          --position_;
          delete_at(position_);
        } else {
          delete_at(0);
        }
        return;
      case 29:
        insert_ = false;
        left();
        return;
      case 28:
        insert_ = false;
        right();
        return;
      case 11:
        insert_ = false;
        position_ = 0;
        return;
      case 14:
        insert_ = false;
        position_ = line_.size();
        return;
      case 2:
        insert_ = false;
        word_left();
        return;
      case 6:
        insert_ = false;
        word_right();
        return;
      case 5:
        insert_ = false;
        line_.erase(position_);
        return;
      case 27:
      case 21:
        insert_ = false;
        line_.clear();
        position_ = 0;
        return;
      case 9: type(std::string(8 - position_ % 8, ' ')); return;
      case 18: insert_ = !insert_; return;
      case 10: insert_ = false; return;
      case 20: return;  // Ctrl+T: no editing function
      case 0:           // no key gives it; whatever the editor does, nothing changes
      case 7:
      case 12:
      case 30:
      case 31: ++beeps_; return;
      default: return;
    }
  }

  std::string line_;
  std::size_t position_ = 0;
  bool insert_ = false;
  std::size_t widest_ = 0;  // the longest the line has been: cells up to there are the line's
  int start_row_ = 1;
  int start_column_ = 1;
  bool screen_fixed_ = false;
  long beeps_ = 0;
};

// Serves the fuzzer's keys and checks the screen each time the program waits, that is each time
// the user would look at it. The keys are read from the input as they are asked for: 0 and the
// next byte make a two-byte code (0, 0 is Ctrl+Break), any other byte is that character, and a 0
// that ends the input is no key.
class FuzzConsole : public keplo::Console {
 public:
  FuzzConsole(const keplo::TextScreen& screen, const std::uint8_t* keys, std::size_t size)
      : screen_(screen), next_(keys), end_(keys + size) {
    drop_lone_zero();
  }
  bool exhausted() const { return next_ == end_; }
  long beeps() const { return beeps_; }

  keplo::KeyCode poll_key() override {
    if (exhausted()) return {};
    keplo::KeyCode key =
        *next_ != 0 ? keplo::KeyCode::character(*next_) : keplo::KeyCode::extended(*++next_);
    ++next_;
    drop_lone_zero();
    return key;
  }
  keplo::KeyCode wait_key() override {
    check_screen();
    if (reference_ != nullptr) {
      reference_->check_screen(screen_);
      require(beeps_ == reference_->beeps(), "the beeps differ from the key table's");
    }
    if (exhausted()) throw KeysDone{};
    const keplo::KeyCode key = poll_key();
    if (reference_ != nullptr) reference_->apply(key);
    return key;
  }
  // While set, every key the line editor waits for is also applied to `reference`.
  void follow(ReferenceLine* reference) {
    reference_ = reference;
    beeps_ = 0;
  }
  void wait_for_input() override {
    check_screen();
    if (exhausted()) throw KeysDone{};
  }
  // Keys the user types after the break are kept, so that the input goes on being used.
  void discard_pending() override {}
  void beep() override { ++beeps_; }
  void pause() override {}

 private:
  void drop_lone_zero() {
    if (next_ + 1 == end_ && *next_ == 0) next_ = end_;
  }

  void check_screen() const {
    const int row = screen_.cursor_row();
    const int column = screen_.cursor_column();
    require(row >= 1 && row <= keplo::TextScreen::ROWS, "the cursor row off the screen");
    require(column >= 1 && column <= keplo::TextScreen::COLUMNS + 1,
            "the cursor column off the screen");
    require(row >= screen_.window_top() && row <= screen_.window_bottom(),
            "the cursor outside the text window");
    if (screen_.editor_cursor_shape() != keplo::CursorShape::NONE) {
      const int editor_row = screen_.editor_cursor_row();
      const int editor_column = screen_.editor_cursor_column();
      require(editor_row >= screen_.window_top() && editor_row <= screen_.window_bottom(),
              "the editor's cursor outside the text window");
      require(editor_column >= 1 && editor_column <= keplo::TextScreen::COLUMNS,
              "the editor's cursor column off the screen");
      require(editor_row == row && editor_column == column,
              "the editor's cursor away from the screen cursor");
    }
  }

  const keplo::TextScreen& screen_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  ReferenceLine* reference_ = nullptr;
  long beeps_ = 0;
};

// How the input is used: the first byte picks one, the next two a start position.
enum class Mode { EDIT_LINE, READ_NUMBER, ENTER_VALUE, ANYWHERE };

// The two screens an input starts from, each set up once: copying one costs far less than the
// set-up and the main screen's drawing that every input would otherwise repeat.
keplo::TextScreen set_up_screen(bool main_screen) {
  keplo::TextScreen screen;
  screen.set_graphics_mode();
  if (main_screen) {
    draw_main_screen(screen, keplo::default_measurements());
  } else {
    // The main screen's window, with nothing drawn.
    screen.set_text_window(1, 28);
  }
  screen.set_color(14);
  return screen;
}

const keplo::TextScreen& start_screen(Mode mode) {
  static const keplo::TextScreen main = set_up_screen(true);
  static const keplo::TextScreen window = set_up_screen(false);
  return mode == Mode::ANYWHERE ? window : main;
}

void place_start(keplo::TextScreen& screen, Mode mode, std::uint8_t row_byte,
                 std::uint8_t column_byte) {
  if (mode == Mode::ANYWHERE) {
    // The line starts anywhere in the window (column 80 included, where the prompt would wrap
    // at once).
    screen.locate(1 + row_byte % 28, 1 + column_byte % keplo::TextScreen::COLUMNS);
  } else {
    screen.locate(11, 8);
  }
}

// Line after line, each compared with the key table's own account of it.
void edit_lines(keplo::TextScreen& screen, FuzzConsole& console) {
  ReferenceLine reference;
  for (;;) {
    reference.start(screen);
    console.follow(&reference);
    try {
      const std::string line = keplo::edit_line(screen, console);
      require(line.size() <= static_cast<std::size_t>(keplo::MAX_LINE_LENGTH),
              "a line longer than the maximum");
      require(line == reference.line(), "the line differs from the key table's");
      require(console.beeps() == reference.beeps(), "the beeps differ from the key table's");
    } catch (const keplo::BreakRequested&) {
    }
    console.follow(nullptr);
    screen.new_line();
  }
}

void read_numbers(keplo::TextScreen& screen, FuzzConsole& console) {
  for (;;) {
    try {
      const float value = keplo::read_number(screen, console, "f1 / kHz : ");
      require(std::isfinite(value), "an accepted value not finite");
    } catch (const keplo::BreakRequested&) {
      screen.new_line();
    }
  }
}

// draw_main_screen(screen, m), from a copy when the last drawing was of the same values: drawing
// the six value lines is most of what a break costs, and what it leaves on the screen depends on
// the values alone (every input starts from the same set-up, and nothing else here sets the
// palette). A screen that still shows the editor's cursor is drawn for real, so that a cursor
// left behind stays for the checks to find.
void redraw_main_screen(keplo::TextScreen& screen, const keplo::MeasurementSet& m) {
  static_assert(sizeof(keplo::MeasurementSet) == 6 * sizeof(float));  // no padding
  static keplo::MeasurementSet drawn_values;
  static keplo::TextScreen drawn;  // out of graphics mode until the first drawing
  const bool cursor_hidden = screen.editor_cursor_shape() == keplo::CursorShape::NONE;
  // Bit for bit: 0 and -0 are equal values but need not look the same.
  if (cursor_hidden && drawn.in_graphics_mode() && std::memcmp(&m, &drawn_values, sizeof m) == 0) {
    screen = drawn;
    return;
  }
  draw_main_screen(screen, m);
  if (cursor_hidden) {
    drawn = screen;
    drawn_values = m;
  }
}

// As the driver does it: hint, selection and entry, then the entry line is erased.
void enter_values(keplo::TextScreen& screen, FuzzConsole& console) {
  keplo::MeasurementSet m = keplo::default_measurements();
  const keplo::QuantityLetter letters[] = {keplo::QuantityLetter::A, keplo::QuantityLetter::C,
                                           keplo::QuantityLetter::f};
  for (unsigned turn = 0;; ++turn) {
    keplo::show_index_hint(screen);
    try {
      if (keplo::enter_value(letters[turn % 3], m, screen, console) ==
          keplo::EntryOutcome::INFORMATION_REQUESTED) {
        redraw_main_screen(screen, m);
      }
    } catch (const keplo::BreakRequested&) {
      redraw_main_screen(screen, m);
    }
    keplo::clear_entry_line(screen);
    if (console.exhausted()) return;
  }
}

}  // namespace

// Bytes after the first three are keys (see FuzzConsole).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const Mode mode = static_cast<Mode>(data[0] % 4);
  keplo::TextScreen screen = start_screen(mode);
  FuzzConsole console(screen, data + 3, size - 3);
  try {
    place_start(screen, mode, data[1], data[2]);
    switch (mode) {
      case Mode::EDIT_LINE:
      case Mode::ANYWHERE: edit_lines(screen, console); break;
      case Mode::READ_NUMBER: read_numbers(screen, console); break;
      case Mode::ENTER_VALUE: enter_values(screen, console); break;
    }
  } catch (const KeysDone&) {
  } catch (const keplo::RunFailure& failure) {
    std::fprintf(stderr, "RunFailure escaped: %s in %s\n", failure.message().c_str(),
                 failure.where().c_str());
    std::abort();
  }
  return 0;
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
