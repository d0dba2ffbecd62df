// A key probe for the end-to-end tests: the real terminal layer (TerminalConsole drawing a
// TextScreen) shows the code of every key it decodes, so a test that types into a real terminal
// can read back exactly what the program would have received.
//
// Screen: row 1 a title, row 2 "keys N" (how many codes so far), row 3 "last C" (the latest code),
// rows 5 on every code in order, each by its key_name: a one-byte code as its decimal value ("97"),
// a two-byte code as "0,scan" ("0,59" for F1). Alt+X (0,45) ends the probe with status 0.

#include <cstdio>
#include <string>

#include "keys/console.h"
#include "keys/key_code.h"
#include "screen/text_screen.h"
#include "terminal/terminal_console.h"

namespace {

constexpr int COUNT_ROW = 2;
constexpr int LAST_ROW = 3;
constexpr int HISTORY_ROW = 5;
constexpr int HISTORY_LAST_ROW = 28;
constexpr int TEXT_COLOR = 15;

// The line with `text` on it, blanks to the right edge so a shorter text leaves nothing behind.
void show_row(keplo::TextScreen& screen, int row, const std::string& text) {
  std::string line = text;
  line.resize(keplo::TextScreen::COLUMNS - 1, ' ');
  screen.locate(row, 1);
  screen.write_text(line);
}

class History {
 public:
  explicit History(keplo::TextScreen& screen) : screen_(screen) {}

  // Appends one code, wrapping before a code that would not fit on the row.
  void add(const std::string& text) {
    if (line_.size() + text.size() + 1 >= keplo::TextScreen::COLUMNS) {
      if (row_ == HISTORY_LAST_ROW) return;  // full: the count still tells
      ++row_;
      line_.clear();
    }
    line_ += text + " ";
    show_row(screen_, row_, line_);
  }

 private:
  keplo::TextScreen& screen_;
  int row_ = HISTORY_ROW;
  std::string line_;
};

int run_probe() {
  keplo::TextScreen screen;
  screen.set_graphics_mode();
  screen.set_color(TEXT_COLOR);
  keplo::TerminalConsole console(screen);
  show_row(screen, 1, "Key probe: the code of each key (Alt+X ends)");
  show_row(screen, COUNT_ROW, "keys 0");
  show_row(screen, LAST_ROW, "last -");
  History history(screen);
  for (int count = 1;; ++count) {
    const keplo::KeyCode code = console.wait_key();
    if (code == keplo::KeyCode::extended(keplo::keys::ALT_X)) break;
    show_row(screen, COUNT_ROW, "keys " + std::to_string(count));
    show_row(screen, LAST_ROW, "last " + keplo::key_name(code));
    history.add(keplo::key_name(code));
  }
  console.restore();
  return 0;
}

}  // namespace

int main() {
  if (auto reason = keplo::TerminalConsole::unusable_reason()) {
    std::fprintf(stderr, "key_probe: %s\n", reason->c_str());
    return 1;
  }
  return run_probe();
}
