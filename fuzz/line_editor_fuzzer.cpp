// The line editor and the value entry on the main screen, fed any stream of key codes. Whatever
// is typed, the line stays within its maximum length, the cursors stay on the screen and inside
// the text window, and no screen operation is ever called out of range (no RunFailure).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "input/console.h"
#include "input/line_editor.h"
#include "input/value_entry.h"
#include "model/measurements.h"
#include "model/run_failure.h"
#include "screen/main_screen.h"
#include "screen/text_screen.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The keys have run out: the input is done.
struct KeysDone {};

// Serves the fuzzer's keys and checks the screen each time the program waits, that is each time
// the user would look at it.
class FuzzConsole : public keplo::Console {
 public:
  explicit FuzzConsole(const keplo::TextScreen& screen) : screen_(screen) {}
  void add(keplo::KeyCode key) { keys_.push_back(key); }
  bool exhausted() const { return keys_.empty(); }

  keplo::KeyCode poll_key() override {
    if (keys_.empty()) return {};
    keplo::KeyCode key = keys_.front();
    keys_.pop_front();
    return key;
  }
  keplo::KeyCode wait_key() override {
    check_screen();
    if (keys_.empty()) throw KeysDone{};
    return poll_key();
  }
  void wait_for_input() override {
    check_screen();
    if (keys_.empty()) throw KeysDone{};
  }
  // Keys the user types after the break are kept, so that the input goes on being used.
  void discard_pending() override {}
  void beep() override {}
  void pause() override {}

 private:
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
  std::deque<keplo::KeyCode> keys_;
};

// How the input is used: the first byte picks one, the next two a start position.
enum class Mode { EDIT_LINE, READ_NUMBER, ENTER_VALUE, ANYWHERE };

void set_up(keplo::TextScreen& screen, Mode mode, std::uint8_t row_byte, std::uint8_t column_byte) {
  screen.set_graphics_mode();
  if (mode == Mode::ANYWHERE) {
    // The main screen's window, with the line starting anywhere in it (column 80 included,
    // where the prompt would wrap at once).
    screen.set_text_window(1, 28);
    screen.set_color(14);
    screen.locate(1 + row_byte % 28, 1 + column_byte % keplo::TextScreen::COLUMNS);
    return;
  }
  draw_main_screen(screen, keplo::default_measurements());
  screen.set_color(14);
  screen.locate(11, 8);
}

void edit_lines(keplo::TextScreen& screen, FuzzConsole& console) {
  for (;;) {
    try {
      const std::string line = keplo::edit_line(screen, console);
      require(line.size() <= static_cast<std::size_t>(keplo::MAX_LINE_LENGTH),
              "a line longer than the maximum");
      screen.new_line();
    } catch (const keplo::BreakRequested&) {
      screen.new_line();
    }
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
        draw_main_screen(screen, m);
      }
    } catch (const keplo::BreakRequested&) {
      draw_main_screen(screen, m);
    }
    keplo::clear_entry_line(screen);
    if (console.exhausted()) return;
  }
}

}  // namespace

// Bytes after the first three are keys: 0 and the next byte make a two-byte code (0, 0 is
// Ctrl+Break), any other byte is that character.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const Mode mode = static_cast<Mode>(data[0] % 4);
  keplo::TextScreen screen;
  FuzzConsole console(screen);
  for (std::size_t at = 3; at < size; ++at) {
    if (data[at] != 0) {
      console.add(keplo::KeyCode::character(data[at]));
    } else if (at + 1 < size) {
      console.add(keplo::KeyCode::extended(data[++at]));
    }
  }
  try {
    set_up(screen, mode, data[1], data[2]);
    switch (mode) {
      case Mode::EDIT_LINE:
      case Mode::ANYWHERE:
        edit_lines(screen, console);
        break;
      case Mode::READ_NUMBER:
        read_numbers(screen, console);
        break;
      case Mode::ENTER_VALUE:
        enter_values(screen, console);
        break;
    }
  } catch (const KeysDone&) {
  } catch (const keplo::RunFailure& failure) {
    std::fprintf(stderr, "RunFailure escaped: %s in %s\n", failure.message().c_str(),
                 failure.where().c_str());
    std::abort();
  }
  return 0;
}
