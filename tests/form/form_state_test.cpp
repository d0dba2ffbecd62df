// What the form tells its console beyond the screen: that a number is asked for, and the values
// and results it shows, each line as the screen has it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/driver.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace keplo {
namespace {

using test::ch;
using test::ScriptedConsole;
using test::ScriptExhausted;

const KeyCode ENTER = KeyCode::character(13);

// The screen's text with its runs of blanks made one and "=" spaced as "name = value".
std::string tight(const std::string& row) {
  std::string out;
  for (const char c : row) {
    if (c == '=') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " =";
    }
    if (c != '=' && !(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
    if (c == '=') out += ' ';
  }
  return out;
}

// Keeps what the form noted, and whether a number was asked for each time it waited for keys.
class NotingConsole : public ScriptedConsole {
 public:
  void note_number_entry(bool on) override { asking = on; }
  void note_results(const std::vector<std::string>& lines) override { results = lines; }
  void wait_for_input() override {
    asking_at_waits.push_back(asking);
    ScriptedConsole::wait_for_input();
  }
  KeyCode wait_key() override {
    asking_at_waits.push_back(asking);
    return ScriptedConsole::wait_key();
  }
  bool asking = false;
  std::vector<bool> asking_at_waits;
  std::vector<std::string> results;
};

class FormState : public ::testing::Test {
 protected:
  FormState() { console.watch(screen); }
  void run() {
    try {
      run_program(screen, console, dir.file("keplo1.dat"));
    } catch (const ScriptExhausted&) {
    }
  }
  test::TempDir dir;
  TextScreen screen;
  NotingConsole console;
};

// Asked for only while the prompt waits for the digits: not at the main screen, not at the index.
TEST_F(FormState, ANumberAskedForIsNotedUntilItIsEntered) {
  console.press(ch('c')).press(ch('1')).press(ch('4')).press(ENTER).press(ch(' '));
  run();
  EXPECT_EQ(console.asking_at_waits, std::vector<bool>({false, false, true, true, false, false}));
  EXPECT_FALSE(console.asking);
}

TEST_F(FormState, TheResultsAreTheScreensLinesInItsOrder) {
  console.press(ch('c')).press(ch('1')).type_text("470").press(ENTER);
  run();
  const std::vector<std::string>& lines = console.results;
  ASSERT_EQ(lines.size(), 16u);
  std::vector<std::string> names;
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, std::vector<std::string>({"C1", "C2", "f1", "f2", "A1", "A2", "Rp1", "Rp2",
                                             "Rs1", "Rs2", "X1", "X2", "Q1", "Q2", "L", "Co"}));
  EXPECT_EQ(lines[0], "C1 = 470.0 pF");
  std::string shown;
  for (int row = 1; row <= TextScreen::ROWS; ++row) shown += tight(console.seen().row_text(row));
  for (const std::string& line : lines) EXPECT_NE(shown.find(line), std::string::npos) << line;
}

// The first screen shows the values only; the results come with the first calculation.
TEST_F(FormState, NoResultsBeforeTheFirstCalculation) {
  run();
  EXPECT_EQ(console.seen().row_text(19), std::string(80, ' '));
  EXPECT_TRUE(console.results.empty());
  console.press(ch(' '));
  run();
  EXPECT_EQ(console.results.size(), 16u);
}

}  // namespace
}  // namespace keplo
