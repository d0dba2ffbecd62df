#include "form/value_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/line_editor.h"
#include "support/scripted_console.h"

namespace keplo {
namespace {

using test::ch;
using test::ext;
using test::ScriptedConsole;

const KeyCode ENTER = ch(13);

// Counts how often the selection idles, to tell an empty poll from an unmatched key.
class CountingConsole : public ScriptedConsole {
 public:
  void wait_for_input() override {
    ++idles;
    ScriptedConsole::wait_for_input();
  }
  int idles = 0;
};

// The main screen as the driver leaves it when a quantity key was pressed.
class ValueEntryTest : public ::testing::Test {
 protected:
  ValueEntryTest() {
    screen.set_graphics_mode();
    draw_main_screen(screen, m);
    show_index_hint(screen);
  }
  EntryOutcome enter(QuantityLetter letter) { return enter_value(letter, m, screen, console); }
  std::string text_at(int row, int column, int length) const {
    return screen.row_text(row).substr(static_cast<std::size_t>(column - 1),
                                       static_cast<std::size_t>(length));
  }

  MeasurementSet m = default_measurements();
  TextScreen screen;
  CountingConsole console;
};

struct StoreCase {
  QuantityLetter letter;
  char index;
  const char* typed;
  const char* prompt;
  Quantity quantity;
  float stored;
};

struct ValueLinePlace {
  int row;
  int column;
  int width;
};

ValueLinePlace place_of(Quantity q) {
  switch (q) {
    case Quantity::C1: return {7, 8, 16};
    case Quantity::f1: return {8, 8, 16};
    case Quantity::A1: return {9, 8, 15};
    case Quantity::C2: return {7, 38, 16};
    case Quantity::f2: return {8, 38, 16};
    case Quantity::A2: break;
  }
  return {9, 38, 15};
}

TEST_F(ValueEntryTest, StoresTheTypedValueInTheChosenFieldOnly) {
  const std::vector<StoreCase> cases{
      {QuantityLetter::A, '1', "-20", "A1 / dB : ? ", Quantity::A1, 20.0f},
      {QuantityLetter::A, '2', "-20", "A2 / dB : ? ", Quantity::A2, 20.0f},
      {QuantityLetter::A, '1', "7.5", "A1 / dB : ? ", Quantity::A1, 7.5f},
      {QuantityLetter::C, '1', "-20", "C1 / pF : ? ", Quantity::C1, -20.0f},
      {QuantityLetter::C, '2', "470", "C2 / pF : ? ", Quantity::C2, 470.0f},
      {QuantityLetter::f, '1', "-20", "f1 / kHz : ? ", Quantity::f1, -20.0f},
      {QuantityLetter::f, '2', "500.8", "f2 / kHz : ? ", Quantity::f2, 500.8f},
      {QuantityLetter::C, '1', "", "C1 / pF : ? ", Quantity::C1, 0.0f},
      {QuantityLetter::A, '2', "", "A2 / dB : ? ", Quantity::A2, 0.0f},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(std::string(c.prompt) + "'" + c.typed + "'");
    m = default_measurements();
    screen = TextScreen();
    screen.set_graphics_mode();
    draw_main_screen(screen, m);
    show_index_hint(screen);
    console = CountingConsole();
    console.press(ch(c.index)).type_text(c.typed).press(ENTER);

    MeasurementSet expected = default_measurements();
    EXPECT_EQ(enter(c.letter), EntryOutcome::VALUE_STORED);
    EXPECT_EQ(field_of(m, c.quantity), c.stored);
    // Nothing but the chosen field changes.
    field_of(expected, c.quantity) = c.stored;
    EXPECT_EQ(m, expected);

    std::string prompt = c.prompt;
    EXPECT_EQ(text_at(11, 8, static_cast<int>(prompt.size())), prompt);
    std::string typed = c.typed;
    if (!typed.empty()) {
      EXPECT_EQ(text_at(11, 8 + static_cast<int>(prompt.size()), static_cast<int>(typed.size())),
                typed);
    }

    // The value line is written again with the new value, in colour 7.
    TextScreen reference;
    reference.set_graphics_mode();
    reference.set_text_window(1, 28);
    show_value_line(reference, c.quantity, m);
    ValueLinePlace p = place_of(c.quantity);
    EXPECT_EQ(text_at(p.row, p.column, p.width),
              reference.row_text(p.row).substr(static_cast<std::size_t>(p.column - 1),
                                               static_cast<std::size_t>(p.width)));
    EXPECT_EQ(screen.cell(p.row, p.column).fg, 7);
    EXPECT_EQ(screen.color(), 7);
  }
}

TEST_F(ValueEntryTest, PromptIsWrittenInColor14OverTheHint) {
  console.press(ch('1')).type_text("470").press(ENTER);
  screen.set_color(7);  // whatever the colour was, the entry writes in 14
  enter(QuantityLetter::C);
  EXPECT_EQ(text_at(11, 8, 22), "C1 / pF : ? 470       ");
  EXPECT_EQ(screen.cell(11, 8).fg, 14);
  EXPECT_EQ(screen.cell(11, 20).fg, 14);
}

TEST_F(ValueEntryTest, KeysTypedAheadAreReadInOrder) {
  console.type_ahead("2470\r");
  EXPECT_EQ(enter(QuantityLetter::C), EntryOutcome::VALUE_STORED);
  EXPECT_EQ(m.C2, 470.0f);
}

struct SelectionCase {
  const char* name;
  std::vector<KeyCode> keys;
  EntryOutcome outcome;
};

TEST_F(ValueEntryTest, SelectionKeysEndTheSelectionWithoutChange) {
  const std::vector<SelectionCase> cases{
      {"Space abandons", {ch(' ')}, EntryOutcome::ABANDONED},
      {"Ctrl+W abandons", {ch(23)}, EntryOutcome::ABANDONED},
      {"Alt+I abandons", {ext(23)}, EntryOutcome::ABANDONED},
      {"F1 asks for information", {ext(59)}, EntryOutcome::INFORMATION_REQUESTED},
      {"semicolon asks for information", {ch(';')}, EntryOutcome::INFORMATION_REQUESTED},
      {"F7 asks to exit", {ext(65)}, EntryOutcome::EXIT_REQUESTED},
      {"capital A asks to exit", {ch('A')}, EntryOutcome::EXIT_REQUESTED},
      {"c does nothing", {ch('c'), ch(' ')}, EntryOutcome::ABANDONED},
      {"a and f do nothing", {ch('a'), ch('f'), ch(';')}, EntryOutcome::INFORMATION_REQUESTED},
      {"Esc and Enter do nothing", {ch(27), ch(13), ch(' ')}, EntryOutcome::ABANDONED},
      {"keypad 1 and 2 without Num Lock do nothing",
       {ext(79), ext(80), ch(' ')},
       EntryOutcome::ABANDONED},
      {"Ctrl+Break and Ctrl+C do nothing", {ext(0), ch(3), ext(65)}, EntryOutcome::EXIT_REQUESTED},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    m = default_measurements();
    screen = TextScreen();
    screen.set_graphics_mode();
    draw_main_screen(screen, m);
    show_index_hint(screen);
    std::string before[TextScreen::ROWS];
    for (int row = 1; row <= TextScreen::ROWS; ++row) before[row - 1] = screen.row_text(row);
    console = CountingConsole();
    for (const KeyCode& k : c.keys) console.press(k);

    EXPECT_EQ(enter(QuantityLetter::A), c.outcome);
    EXPECT_EQ(m, default_measurements());
    EXPECT_TRUE(console.script_done());
    // The hint stays and so does the colour it left.
    for (int row = 1; row <= TextScreen::ROWS; ++row)
      EXPECT_EQ(screen.row_text(row), before[row - 1]) << "row " << row;
    EXPECT_EQ(text_at(11, 10, 6), "1 or 2");
    EXPECT_EQ(screen.color(), 14);
  }
}

TEST_F(ValueEntryTest, UnmatchedKeysAreSkippedWithoutIdling) {
  console.type({ch('c'), ch('x'), ext(79), ch('1'), ch('9'), ENTER});
  EXPECT_EQ(enter(QuantityLetter::f), EntryOutcome::VALUE_STORED);
  EXPECT_EQ(m.f1, 9.0f);
  // Only the first, empty poll waits for input; the unmatched keys are read straight on.
  EXPECT_EQ(console.idles, 1);
}

TEST_F(ValueEntryTest, SelectionWaitsThroughEmptyPolls) {
  console.press(ch('x')).press(ch('a')).press(ch(' '));
  EXPECT_EQ(enter(QuantityLetter::C), EntryOutcome::ABANDONED);
  EXPECT_EQ(console.idles, 3);
}

TEST_F(ValueEntryTest, RejectedLinesAreAnsweredBelowTheEntryLine) {
  console.press(ch('1')).type_text("1,5").press(ENTER).type_text("470").press(ENTER);
  EXPECT_EQ(enter(QuantityLetter::C), EntryOutcome::VALUE_STORED);
  EXPECT_EQ(m.C1, 470.0f);
  EXPECT_EQ(text_at(13, 1, 15), "Redo from start");
  EXPECT_EQ(text_at(14, 1, 15), "C1 / pF : ? 470");
}

TEST_F(ValueEntryTest, BreakEndsTheEntryWithoutStoring) {
  console.press(ch('1')).type_text("47").type({ch(3), ch('1'), ENTER});
  EXPECT_THROW(enter(QuantityLetter::C), BreakRequested);
  EXPECT_EQ(m, default_measurements());
  EXPECT_EQ(console.discarded, 2);
  EXPECT_EQ(text_at(11, 8, 21), "C1 / pF : ? 47*Break*");
}

}  // namespace
}  // namespace keplo
