#include "form/line_editor.h"

#include <algorithm>
#include <cstdint>

#include "coil/number_syntax.h"

namespace keplo {

namespace {

// One line being typed, and where it stands on the screen. Character i of the line occupies the
// cell i places after the line's start, continuing at column 1 of the next row after column 80.
// The start row moves up whenever writing the line scrolls the text window.
class LineEditor {
 public:
  LineEditor(TextScreen& screen, Console& console) : screen_(screen), console_(console) {}

  std::string run();

 private:
  enum class Action { CONTINUE, FINISH };

  Action act_on(const KeyCode& code);
  Action act_on_extended(std::uint8_t scan);
  Action act_on_character(std::uint8_t c);

  void type_text(std::string_view text);
  void delete_range(std::size_t from, std::size_t count);
  void delete_to_end();
  void clear_line();
  void backspace();
  void move_right_or_type_space();
  void tab();
  void word_left();
  void word_right();
  [[noreturn]] void break_entry();

  void redraw_from(std::size_t first, std::size_t old_length);
  void place_cursor_at_position();
  void place_cursor_after_line();
  int rows_below_start(std::size_t index) const;
  void follow_scrolling(std::size_t index);
  int row_of(std::size_t index) const;
  int column_of(std::size_t index) const;
  void show_editor_cursor();

  TextScreen& screen_;
  Console& console_;
  std::string line_;
  std::size_t position_ = 0;
  bool insert_mode_ = false;
  int start_row_ = 1;
  int start_column_ = 1;  // 1-81; 81 when the prompt ended in column 80
};

// Enough blanks to clear the longest line.
constexpr std::string_view BLANKS =
    "                                                                                "
    "                                                                                "
    "                                                                                "
    "                ";
static_assert(BLANKS.size() >= MAX_LINE_LENGTH);

bool is_word_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control codes that the editor types as their glyphs rather than treating as commands, by their
// Ctrl letters (Ctrl+A is 1).
bool is_typed_control_code(std::uint8_t c) {
  constexpr std::string_view TYPED = "ADOPQSVWXYZ";
  return c >= 1 && c <= 26 && TYPED.find(static_cast<char>('@' + c)) != std::string_view::npos;
}

bool is_inert_function_key(std::uint8_t scan) {
  return (scan >= keys::F1 && scan <= keys::F10) || scan == keys::F11 || scan == keys::F12;
}

std::string LineEditor::run() {
  start_row_ = screen_.cursor_row();
  start_column_ = screen_.cursor_column();
  place_cursor_at_position();
  for (;;) {
    show_editor_cursor();
    KeyCode code = console_.wait_key();
    screen_.hide_cursor();
    if (act_on(code) == Action::FINISH) break;
  }
  place_cursor_after_line();
  return line_;
}

LineEditor::Action LineEditor::act_on(const KeyCode& code) {
  if (code.size() == 2) return act_on_extended(code.byte(1));
  if (code.size() == 1) return act_on_character(code.byte(0));
  return Action::CONTINUE;
}

LineEditor::Action LineEditor::act_on_extended(std::uint8_t scan) {
  switch (scan) {
    case keys::CTRL_BREAK: break_entry();
    case keys::DEL:
      if (position_ < line_.size()) delete_range(position_, 1);
      return Action::CONTINUE;
    case keys::INS: insert_mode_ = !insert_mode_; return Action::CONTINUE;
    default: break;
  }
  if (is_inert_function_key(scan)) return Action::CONTINUE;

  // The remaining keys with an editing function all end insert mode first.
  switch (scan) {
    case keys::LEFT:
      insert_mode_ = false;
      if (position_ > 0) --position_;
      break;
    case keys::RIGHT:
      insert_mode_ = false;
      move_right_or_type_space();
      break;
    case keys::HOME:
      insert_mode_ = false;
      position_ = 0;
      break;
    case keys::END:
      insert_mode_ = false;
      position_ = line_.size();
      break;
    case keys::CTRL_LEFT:
      insert_mode_ = false;
      word_left();
      break;
    case keys::CTRL_RIGHT:
      insert_mode_ = false;
      word_right();
      break;
    case keys::CTRL_END:
      insert_mode_ = false;
      delete_to_end();
      break;
    default:  // Up, Down, PgUp, PgDn, Ctrl+Home, Ctrl+PgDn, Alt keys, anything else
      console_.beep();
      return Action::CONTINUE;
  }
  place_cursor_at_position();
  return Action::CONTINUE;
}

LineEditor::Action LineEditor::act_on_character(std::uint8_t c) {
  if (c >= 32 || is_typed_control_code(c)) {
    const char typed = static_cast<char>(c);
    type_text(std::string_view(&typed, 1));
    return Action::CONTINUE;
  }
  switch (c) {
    case keys::ENTER: insert_mode_ = false; return Action::FINISH;
    case keys::BACKSPACE: backspace(); return Action::CONTINUE;
    case keys::TAB: tab(); return Action::CONTINUE;
    case keys::CTRL_R:  // the same as Ins
      insert_mode_ = !insert_mode_;
      return Action::CONTINUE;
    case keys::CTRL_C: break_entry();
    case keys::CTRL_T:  // no editing function: everything must stay as it was
      return Action::CONTINUE;
    case keys::BELL:
    case keys::CTRL_L:
    case keys::CTRL_CARET:
    case keys::CTRL_UNDERSCORE:
    case keys::NUL: console_.beep(); return Action::CONTINUE;
    default: break;
  }

  insert_mode_ = false;
  switch (c) {
    case keys::CTRL_RIGHT_BRACKET:  // the same as Left
      if (position_ > 0) --position_;
      break;
    case keys::CTRL_BACKSLASH:  // the same as Right
      move_right_or_type_space();
      break;
    case keys::CTRL_K:  // Home
      position_ = 0;
      break;
    case keys::CTRL_N:  // End
      position_ = line_.size();
      break;
    case keys::CTRL_B:  // word left
      word_left();
      break;
    case keys::CTRL_F:  // word right
      word_right();
      break;
    case keys::CTRL_E:  // delete to the end
      delete_to_end();
      break;
    case keys::ESC:
    case keys::CTRL_U: clear_line(); break;
    case keys::CTRL_J:  // nothing beyond ending insert mode
      break;
    default: break;
  }
  place_cursor_at_position();
  return Action::CONTINUE;
}

// Types `text` at the editing position: over the line in overwrite mode, into it in insert mode.
// A change that would take the line beyond its maximum length is refused whole.
void LineEditor::type_text(std::string_view text) {
  std::size_t new_length =
      insert_mode_ ? line_.size() + text.size() : std::max(line_.size(), position_ + text.size());
  if (new_length > static_cast<std::size_t>(MAX_LINE_LENGTH)) {
    console_.beep();
    return;
  }
  std::size_t old_length = line_.size();
  if (insert_mode_) {
    line_.insert(position_, text);
  } else {
    line_.replace(position_, std::min(text.size(), line_.size() - position_), text);
  }
  std::size_t first = position_;
  position_ += text.size();
  redraw_from(first, old_length);
}

void LineEditor::delete_range(std::size_t from, std::size_t count) {
  std::size_t old_length = line_.size();
  line_.erase(from, count);
  redraw_from(from, old_length);
}

void LineEditor::delete_to_end() {
  if (position_ < line_.size()) delete_range(position_, line_.size() - position_);
}

void LineEditor::clear_line() {
  position_ = 0;
  if (!line_.empty()) delete_range(0, line_.size());
}

void LineEditor::backspace() {
  if (position_ > 0) {
    --position_;
    delete_range(position_, 1);
  } else if (!line_.empty()) {
    delete_range(0, 1);
  }
}

void LineEditor::move_right_or_type_space() {
  if (position_ < line_.size()) {
    ++position_;
  } else {
    type_text(" ");
  }
}

void LineEditor::tab() {
  std::size_t spaces = 8 - position_ % 8;
  type_text(std::string(spaces, ' '));
}

void LineEditor::word_left() {
  while (position_ > 0 && !is_word_character(line_[position_ - 1])) --position_;
  while (position_ > 0 && is_word_character(line_[position_ - 1])) --position_;
}

void LineEditor::word_right() {
  while (position_ < line_.size() && is_word_character(line_[position_])) ++position_;
  while (position_ < line_.size() && !is_word_character(line_[position_])) ++position_;
}

// Typed keys are dropped so that none of them reaches the final key wait.
void LineEditor::break_entry() {
  console_.discard_pending();
  insert_mode_ = false;
  position_ = line_.size();
  place_cursor_after_line();
  screen_.write_text("*Break*");
  throw BreakRequested{};
}

int LineEditor::rows_below_start(std::size_t index) const {
  return static_cast<int>((static_cast<std::size_t>(start_column_ - 1) + index) /
                          TextScreen::COLUMNS);
}

// The screen cursor stands on the row of character `index`: if the window scrolled on the way
// there, the whole line now stands that many rows higher.
void LineEditor::follow_scrolling(std::size_t index) {
  start_row_ = screen_.cursor_row() - rows_below_start(index);
}

int LineEditor::row_of(std::size_t index) const { return start_row_ + rows_below_start(index); }

int LineEditor::column_of(std::size_t index) const {
  return static_cast<int>((static_cast<std::size_t>(start_column_ - 1) + index) %
                          TextScreen::COLUMNS) +
         1;
}

// Writes the line from `first` to its end and blanks the cells of a longer former line. The
// cell at `first` is always on the screen: it lies within the former line or at the editing
// position. Writing past column 80 of the window's last row scrolls, which moves the line up.
void LineEditor::redraw_from(std::size_t first, std::size_t old_length) {
  const std::string_view text = std::string_view(line_).substr(first);
  const std::size_t blanks = old_length > line_.size() ? old_length - line_.size() : 0;
  if (text.size() + blanks > 0) {
    screen_.locate(row_of(first), column_of(first));
    screen_.write_text(text);
    screen_.write_text(BLANKS.substr(0, blanks));
    // The cursor now stands right after the last cell written, on that cell's row.
    follow_scrolling(first + text.size() + blanks - 1);
  }
  place_cursor_at_position();
}

// Puts the screen cursor on the cell of the editing position. When that cell would lie below the
// text window (the line ends in the window's bottom right corner), the window scrolls one row so
// that the cursor can be shown where the next character will go.
void LineEditor::place_cursor_at_position() {
  int row = row_of(position_);
  int column = column_of(position_);
  if (row > screen_.window_bottom()) {
    screen_.locate(screen_.window_bottom(), TextScreen::COLUMNS);
    screen_.new_line();
    follow_scrolling(position_);
    return;
  }
  screen_.locate(row, column);
}

// Leaves the screen cursor right after the last typed character, so that whatever follows the
// line (a new line, "*Break*") comes after all of it, wherever the editing position was.
void LineEditor::place_cursor_after_line() {
  if (line_.empty()) {
    std::size_t saved = position_;
    position_ = 0;
    place_cursor_at_position();
    position_ = saved;
    return;
  }
  std::size_t last = line_.size() - 1;
  screen_.locate(row_of(last), column_of(last));
  screen_.write_text(std::string_view(line_).substr(last, 1));
}

void LineEditor::show_editor_cursor() {
  screen_.show_cursor(screen_.cursor_row(), screen_.cursor_column(),
                      insert_mode_ ? CursorShape::LOWER_HALF : CursorShape::BLOCK);
}

}  // namespace

std::string edit_line(TextScreen& screen, Console& console) {
  LineEditor editor(screen, console);
  return editor.run();
}

float read_number(TextScreen& screen, Console& console, std::string_view prompt) {
  for (;;) {
    screen.write_text(prompt);
    screen.write_text("? ");
    std::string line = edit_line(screen, console);
    screen.new_line();
    ParsedNumber parsed = parse_number(line);
    if (parsed.accepted()) return parsed.value;
    std::string_view failure = rejection_text(parsed.rejection);
    if (!failure.empty()) {
      screen.new_line();
      screen.write_text(failure);
    }
    screen.new_line();
    screen.write_text("Redo from start");
    screen.new_line();
  }
}

}  // namespace keplo
