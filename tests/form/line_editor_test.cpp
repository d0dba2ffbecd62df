/*
 * Checks the line editor and the number prompt by running them on a scripted console and an
 * in-memory screen, then reading back the returned line, the screen cells, the cursor and the beep
 * count. Keys are queued before the call, so a test is a finished script that the editor consumes
 * until Enter, a break or the end of the script. The fixture prepares the screen with a prompt,
 * and the line starts where the prompt left the screen cursor. Table tests must call the fixture's
 * reset between cases, since screen contents, beeps and recorded cursors would otherwise carry
 * over. The later tests use the same fixture without a prompt, because the number prompt writes
 * its own and repeats it after a rejection.
 */
#include "form/line_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/scripted_console.h"

namespace keplo {
namespace {

using test::ch;
using test::ext;
using test::ScriptedConsole;
using test::ScriptExhausted;

const KeyCode ENTER = ch(13);
const KeyCode BACKSPACE = ch(8);
const KeyCode TAB = ch(9);
const KeyCode ESC = ch(27);
const KeyCode LEFT = ext(75);
const KeyCode RIGHT = ext(77);
const KeyCode HOME = ext(71);
const KeyCode END = ext(79);
const KeyCode DEL = ext(83);
const KeyCode INS = ext(82);
const KeyCode CTRL_LEFT = ext(115);
const KeyCode CTRL_RIGHT = ext(116);
const KeyCode CTRL_END = ext(117);
const KeyCode CTRL_BREAK = ext(0);

// Takes any one-byte code, not just control codes: the editing table also passes 176 and 255
// through it. The cast wraps values outside 0 to 255.
KeyCode ctrl(int code) { return KeyCode::character(static_cast<std::uint8_t>(code)); }

// A piece of a key script: a text typed key by key, or one key.
struct Keys {
  // Left implicit, like the other two constructors, so that texts and single keys can be mixed in
  // one braced list. The loop stops at the first NUL, so a text cannot supply character 0.
  Keys(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) codes.push_back(ch(*p));
  }
  // For texts built at run time, such as 255 repeated characters.
  Keys(std::string text) {
    for (char c : text) codes.push_back(ch(c));
  }
  Keys(KeyCode key) : codes{key} {}
  std::vector<KeyCode> codes;
};

// Joins the pieces in order: "ab" followed by LEFT becomes three key codes. Enter is not added
// here, so a script that should finish the line must name it or have it appended.
std::vector<KeyCode> script(std::initializer_list<Keys> parts) {
  std::vector<KeyCode> all;
  for (const Keys& part : parts) all.insert(all.end(), part.codes.begin(), part.codes.end());
  return all;
}

// Records where the editor's cursor stands each time the editor waits for a key.
struct CursorSeen {
  int row;
  int column;
  CursorShape shape;
  // Lets whole vectors of positions be compared in one expectation.
  bool operator==(const CursorSeen&) const = default;
};

class RecordingConsole : public ScriptedConsole {
 public:
  // Keeps only the address of the screen, so the screen must outlive the console and stay in the
  // same place.
  explicit RecordingConsole(const TextScreen& screen) : screen_(&screen) {}
  KeyCode wait_key() override {
    // Recorded before the key is taken: the first entry is the cursor before any key, and the last
    // one is the cursor as Enter was awaited, not after it.
    seen.push_back({screen_->editor_cursor_row(), screen_->editor_cursor_column(),
                    screen_->editor_cursor_shape()});
    return ScriptedConsole::wait_key();
  }
  std::vector<CursorSeen> seen;

 private:
  const TextScreen* screen_;
};

// The entry line as the value entry leaves it: window rows 1-28, colour 14, the prompt of C1
// on row 11 from column 8, so the typed text begins in column 20.
class LineEditorTest : public ::testing::Test {
 protected:
  LineEditorTest() { reset(); }
  // A fresh screen and console for the next case of a table, with the prompt written.
  void reset(bool with_prompt = true) {
    // Assigned in place rather than replaced by a new object, so the address held by the console
    // stays valid.
    screen = TextScreen();
    screen.set_graphics_mode();
    screen.set_text_window(1, 28);
    screen.set_color(14);
    // A new console also drops unread keys, the beep count and the recorded cursors of the
    // previous case.
    console = RecordingConsole(screen);
    if (with_prompt) prompt_at(11);
  }
  void prompt_at(int row) {
    screen.locate(row, 8);
    screen.write_text("C1 / pF : ? ");
  }
  // Queues the whole script before the editor runs. The line begins at the current screen cursor,
  // so a prompt must have been written just before.
  std::string edit(const std::vector<KeyCode>& keys) {
    for (const KeyCode& k : keys) console.press(k);
    return edit_line(screen, console);
  }
  // Rows and columns count from 1, while substr counts from 0: column 20 with length 61 takes
  // indexes 19 to 79, the rest of an 80-column row.
  std::string text_at(int row, int column, int length) const {
    return screen.row_text(row).substr(static_cast<std::size_t>(column - 1),
                                       static_cast<std::size_t>(length));
  }

  // Must be declared before the console, whose initializer takes its address.
  TextScreen screen;
  RecordingConsole console{screen};
};

struct EditCase {
  const char* name;
  std::vector<KeyCode> keys;  // Enter follows
  // What the editor should return; it is also compared with the screen, so it may not exceed the
  // 61 cells left on the prompt's row.
  std::string line;
  // How many keys the editor refuses audibly; keys that are merely ignored count as 0.
  int beeps;
};

// Typing overwrites by default, and Ins switches to inserting until a movement key ends it. For
// example, "abc", Home, Ins, "X" gives "Xabc" with the position at 1; Right moves to 2 and returns
// to overwriting, so "Y" replaces "b" and the line is "XaYc". Deleting and Tab leave the mode
// alone. Tab fills up to the next multiple of 8, so from position 2 it adds 6 spaces. Word
// movement treats the point as a separator: from the start of "12.5 e3" it stops at the "5".
std::vector<EditCase> edit_cases() {
  return {
      {"plain typing", script({"470"}), "470", 0},
      {"overwrite in the middle", script({"abc", LEFT, LEFT, "X"}), "aXc", 0},
      {"insert after Ins", script({"abc", HOME, INS, "XY"}), "XYabc", 0},
      {"movement ends insert mode", script({"abc", HOME, INS, "X", RIGHT, "Y"}), "XaYc", 0},
      {"Ins twice overwrites again", script({"abc", HOME, INS, INS, "X"}), "Xbc", 0},
      {"Ctrl+R toggles like Ins", script({"abc", HOME, ctrl(18), "X"}), "Xabc", 0},
      {"Del keeps insert mode", script({"abcd", HOME, INS, DEL, "X"}), "Xbcd", 0},
      {"Backspace keeps insert mode", script({"abc", LEFT, INS, BACKSPACE, "X"}), "aXc", 0},
      {"Tab keeps insert mode", script({"ab", HOME, INS, TAB}), "        ab", 0},
      {"Ctrl+J ends insert mode", script({"ab", HOME, INS, ctrl(10), "X"}), "Xb", 0},
      {"Backspace deletes before the position", script({"abc", BACKSPACE}), "ab", 0},
      {"Backspace in the middle", script({"abc", LEFT, BACKSPACE}), "ac", 0},
      {"Backspace at position 0 deletes the first", script({"abc", HOME, BACKSPACE}), "bc", 0},
      {"Backspace on an empty line", script({BACKSPACE, BACKSPACE}), "", 0},
      {"Del at the position", script({"abc", HOME, DEL}), "bc", 0},
      {"Del at the end does nothing", script({"abc", DEL}), "abc", 0},
      {"Left at 0 does nothing", script({"ab", HOME, LEFT, "X"}), "Xb", 0},
      {"Ctrl+] is Left", script({"ab", ctrl(29), "X"}), "aX", 0},
      {"Right at the end types a space", script({"1", RIGHT, "2"}), "1 2", 0},
      {"Ctrl+\\ is Right", script({"1", ctrl(28), "2"}), "1 2", 0},
      {"Right inside moves", script({"abc", HOME, RIGHT, "X"}), "aXc", 0},
      {"Home and End", script({"abc", HOME, "X", END, "Y"}), "XbcY", 0},
      {"Ctrl+K and Ctrl+N", script({"abc", ctrl(11), "X", ctrl(14), "Y"}), "XbcY", 0},
      {"Ctrl+End deletes to the end", script({"abcdef", LEFT, LEFT, LEFT, CTRL_END}), "abc", 0},
      {"Ctrl+E deletes to the end", script({"abcdef", HOME, ctrl(5), "9"}), "9", 0},
      {"Esc empties the line, entry goes on", script({"abc", ESC, "12"}), "12", 0},
      {"Ctrl+U empties the line", script({"abc", LEFT, ctrl(21), "7"}), "7", 0},
      {"Tab from 0 gives 8 spaces", script({TAB, "x"}), "        x", 0},
      {"Tab to the next multiple of 8", script({"ab", TAB, "c"}), "ab      c", 0},
      {"Tab at a multiple of 8 gives 8", script({"abcdefgh", TAB, "i"}), "abcdefgh        i", 0},
      {"Tab overwrites in overwrite mode", script({"abcdefghij", HOME, TAB}), "        ij", 0},
      {"Ctrl+Left to the word start", script({"ab cd", CTRL_LEFT, "X"}), "ab Xd", 0},
      {"Ctrl+Left over separators and word", script({"ab, cd", CTRL_LEFT, CTRL_LEFT, "X"}),
       "Xb, cd", 0},
      {"Ctrl+Left from inside a word", script({"abc", LEFT, CTRL_LEFT, "X"}), "Xbc", 0},
      {"Ctrl+B is Ctrl+Left", script({"12 34", ctrl(2), "9"}), "12 94", 0},
      {"Ctrl+Right to the next word", script({"12.5 e3", HOME, CTRL_RIGHT, "X"}), "12.X e3", 0},
      {"Ctrl+Right to the end", script({"ab ", HOME, CTRL_RIGHT, "X"}), "ab X", 0},
      {"Ctrl+F is Ctrl+Right", script({"a-b", HOME, ctrl(6), ctrl(6), "X"}), "a-bX", 0},
      {"Ctrl+Right ends insert mode", script({"a b", HOME, INS, CTRL_RIGHT, "X"}), "a X", 0},
      {"control codes are typed", script({ctrl(1), ctrl(4), ctrl(15), ctrl(26)}),
       "\x01\x04\x0f\x1a", 0},
      {"high codes are typed", script({ctrl(176), ctrl(255)}), "\xb0\xff", 0},
      {"function keys do nothing", script({"1", ext(59), ext(65), ext(68), ext(133), ext(134)}),
       "1", 0},
      {"Ctrl+T is ignored", script({"a", ctrl(20), "b"}), "ab", 0},
      {"cursor keys without function beep",
       script({"5", ext(72), ext(80), ext(73), ext(81), ext(119), ext(118)}), "5", 6},
      {"Alt keys beep", script({"5", ext(23), ext(30)}), "5", 2},
      {"Ctrl+G, Ctrl+L, 30, 31 beep", script({"5", ctrl(7), ctrl(12), ctrl(30), ctrl(31)}), "5", 4},
  };
}

TEST_F(LineEditorTest, EditingKeysGiveTheLineAndTheScreenShowsIt) {
  for (const EditCase& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    reset();

    std::vector<KeyCode> keys = c.keys;
    keys.push_back(ENTER);
    EXPECT_EQ(edit(keys), c.line);
    EXPECT_EQ(console.beeps, c.beeps);
    // Enter was the last key, so a drained script shows that the editor neither stopped early nor
    // left a key unread.
    EXPECT_TRUE(console.script_done());
    // Exactly the line stands behind the prompt; whatever it covered before is blanked.
    std::string shown = c.line + std::string(61 - c.line.size(), ' ');
    // Columns 20 to 80 are 61 cells, the whole remainder of the row, so a leftover character
    // anywhere behind the line would show.
    EXPECT_EQ(text_at(11, 20, 61), shown);
    EXPECT_EQ(text_at(12, 1, 80), std::string(80, ' '));
    for (std::size_t i = 0; i < c.line.size(); ++i)
      EXPECT_EQ(screen.cell(11, 20 + static_cast<int>(i)).fg, 14);
  }
}

TEST_F(LineEditorTest, TypedTextFollowsThePrompt) {
  EXPECT_EQ(edit(script({"470", ENTER})), "470");
  EXPECT_EQ(text_at(11, 8, 15), "C1 / pF : ? 470");
  EXPECT_EQ(text_at(11, 20, 3), "470");
}

// The editor has no fixed start column: this prompt is 13 characters long, so from column 8 it
// puts the text at 8 + 13 = 21.
TEST_F(LineEditorTest, TextStartsInColumn21BehindTheLongerPrompt) {
  screen.locate(13, 8);
  screen.write_text("f1 / kHz : ? ");
  EXPECT_EQ(edit(script({"500.8", ENTER})), "500.8");
  EXPECT_EQ(text_at(13, 21, 5), "500.8");
  EXPECT_EQ(screen.cell(13, 20).code, ' ');
}

TEST_F(LineEditorTest, CursorStandsAtTheEditingPositionWithTheModeShape) {
  // Six keys give six waits: before "a", after "a", after "b", after Left, after Ins (same cell,
  // other shape) and after Home, which ends insert mode and so restores the block.
  edit(script({"ab", LEFT, INS, HOME, ENTER}));
  std::vector<CursorSeen> expected{
      {11, 20, CursorShape::BLOCK}, {11, 21, CursorShape::BLOCK},      {11, 22, CursorShape::BLOCK},
      {11, 21, CursorShape::BLOCK}, {11, 21, CursorShape::LOWER_HALF}, {11, 20, CursorShape::BLOCK},
  };
  EXPECT_EQ(console.seen, expected);
  // The editor's cursor is taken away once the line is finished.
  EXPECT_EQ(screen.editor_cursor_shape(), CursorShape::NONE);
}

TEST_F(LineEditorTest, DeletingBlanksTheCellsTheLineNoLongerCovers) {
  edit(script({"12345", HOME, DEL, DEL, ENTER}));
  // Without blanking, the old "45" in columns 23 and 24 would remain behind the shortened line.
  EXPECT_EQ(text_at(11, 20, 5), "345  ");
}

TEST_F(LineEditorTest, TheLineHoldsAtMost255Characters) {
  std::string full(255, 'x');
  EXPECT_EQ(edit(script({full, "y", ENTER})), full);
  EXPECT_EQ(console.beeps, 1);
}

struct FullLineCase {
  const char* name;
  std::vector<KeyCode> keys;  // after the line is typed, before Enter
  std::string line;
  int beeps;
};

// The limit applies to the resulting length, not to the key. From 241, Tab needs 7 spaces and
// reaches 248, which fits; from 248 it would reach 256, so it beeps and adds nothing, not even the
// 7 spaces there is room for. Overwriting inside a full line keeps the length at 255 and is
// accepted, while inserting 8 into 250 would give 258 and is refused.
TEST_F(LineEditorTest, ChangesBeyond255AreRefusedWhole) {
  std::string full(255, 'x');
  std::string near_full(250, 'x');
  std::vector<FullLineCase> cases{
      {"Right at the end of a full line", script({full, RIGHT}), full, 1},
      {"insert into a full line", script({full, HOME, INS, "y"}), full, 1},
      {"overwrite in a full line", script({full, HOME, "y"}), "y" + full.substr(1), 0},
      {"Tab that would pass 255", script({near_full, TAB}), near_full, 1},
      {"Tab that just fits", script({std::string(241, 'x'), TAB}),
       std::string(241, 'x') + std::string(7, ' '), 0},
      {"Tab from 248 would reach 256", script({std::string(248, 'x'), TAB}), std::string(248, 'x'),
       1},
      {"Tab overwriting inside a full line", script({full, HOME, TAB}),
       std::string(8, ' ') + full.substr(8), 0},
      {"Tab inserting 8 into a near-full line", script({near_full, HOME, INS, TAB}), near_full, 1},
  };
  for (const FullLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(ENTER);
    EXPECT_EQ(edit(keys), c.line);
    EXPECT_EQ(console.beeps, c.beeps);
  }
}

TEST_F(LineEditorTest, ALongLineContinuesOnTheNextRow) {
  std::string line(61, 'a');
  line += "bcdefghij";
  // The line has 70 characters: 61 fill row 11 from column 20, and the other 9 take columns 1 to 9
  // of row 12.
  edit(script({line, HOME, ENTER}));
  EXPECT_EQ(text_at(11, 20, 61), std::string(61, 'a'));
  EXPECT_EQ(text_at(12, 1, 10), "bcdefghij ");
  // The cursor was on the second row at the end, then back at the line's start.
  ASSERT_GE(console.seen.size(), 2u);
  // The last wait but one is for Home, right after the 70th character, so the cursor is in column
  // 10 of row 12.
  EXPECT_EQ(console.seen[console.seen.size() - 2], (CursorSeen{12, 10, CursorShape::BLOCK}));
  EXPECT_EQ(console.seen.back(), (CursorSeen{11, 20, CursorShape::BLOCK}));
  // Enter leaves the screen cursor behind the whole line, wherever the editing position was.
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(screen.cursor_column(), 10);
}

TEST_F(LineEditorTest, ShorteningAWrappedLineBlanksTheNextRow) {
  std::string line(65, 'a');
  // Four of the 65 characters stand on row 12, so Ctrl+End has to clear cells on a row that the
  // shortened line no longer reaches.
  edit(script({line, HOME, CTRL_END, "z", ENTER}));
  EXPECT_EQ(text_at(11, 20, 2), "z ");
  EXPECT_EQ(text_at(12, 1, 80), std::string(80, ' '));
}

TEST_F(LineEditorTest, ALineWrappingAtTheWindowBottomScrollsAndStaysEditable) {
  screen.locate(5, 1);
  screen.write_text("marker");
  prompt_at(28);
  std::string line(61, 'a');
  line += "bcdefghijk";
  // Home and typing must hit the line where it now stands, one row higher.
  EXPECT_EQ(edit(script({line, HOME, "Z", ENTER})), "Z" + line.substr(1));
  // The marker moved from row 5 to row 4, which shows exactly one scroll; the editor must move its
  // remembered start row from 28 to 27 as well.
  EXPECT_EQ(text_at(4, 1, 6), "marker");
  EXPECT_EQ(text_at(27, 8, 14), "C1 / pF : ? Za");
  EXPECT_EQ(text_at(28, 1, 11), "bcdefghijk ");
  EXPECT_EQ(console.seen.back(), (CursorSeen{27, 21, CursorShape::BLOCK}));
}

TEST_F(LineEditorTest, InsertingIntoALineAtTheBottomScrollsItUp) {
  prompt_at(28);
  std::string line(60, 'a');  // columns 20 to 79 of row 28
  // Inserting "bc" makes 62 characters, one more than the row holds from column 20, so the last
  // "a" wraps and the window scrolls. End also ends insert mode, which is why "Z" replaces the "b"
  // instead of pushing it along.
  EXPECT_EQ(edit(script({line, HOME, INS, "bc", END, "d", HOME, "Z", ENTER})), "Zc" + line + "d");
  EXPECT_EQ(text_at(27, 8, 14), "C1 / pF : ? Zc");
  EXPECT_EQ(text_at(27, 80, 1), "a");
  EXPECT_EQ(text_at(28, 1, 3), "ad ");
  EXPECT_EQ(console.seen.back(), (CursorSeen{27, 21, CursorShape::BLOCK}));
}

TEST_F(LineEditorTest, ALineEndingInTheBottomRightCornerShowsTheCursorOnANewRow) {
  prompt_at(28);
  std::string line(61, 'q');  // columns 20 to 80 of row 28
  edit(script({line, BACKSPACE, "r", ENTER}));
  // The cursor after the 61st character needs a row of its own: the window scrolled once.
  EXPECT_EQ(text_at(27, 8, 12), "C1 / pF : ? ");
  EXPECT_EQ(text_at(27, 20, 61), std::string(60, 'q') + "r");
  EXPECT_EQ(text_at(28, 1, 80), std::string(80, ' '));
  ASSERT_GE(console.seen.size(), 3u);
  std::size_t n = console.seen.size();
  // These are the waits for Backspace, "r" and Enter. Backspace returns the cursor to column 80 of
  // row 27, and "r" uses the row already gained, without a second scroll.
  EXPECT_EQ(console.seen[n - 3], (CursorSeen{28, 1, CursorShape::BLOCK}));
  EXPECT_EQ(console.seen[n - 2], (CursorSeen{27, 80, CursorShape::BLOCK}));
  EXPECT_EQ(console.seen[n - 1], (CursorSeen{28, 1, CursorShape::BLOCK}));
}

struct BreakCase {
  const char* name;
  KeyCode break_key;
  std::vector<KeyCode> before;
};

// Each case arrives at the text "12" by a different route, so the same screen is expected whether
// the position is at the end, at the start or in the middle. The mark goes behind the text, not at
// the editing position.
TEST_F(LineEditorTest, BreakWritesMarkAfterTheTextAndDiscardsPendingKeys) {
  std::vector<BreakCase> cases{
      {"Ctrl+C at the end", ctrl(3), script({"12"})},
      {"Ctrl+Break in the middle", CTRL_BREAK, script({"12", HOME})},
      {"Ctrl+C in insert mode", ctrl(3), script({"2", HOME, INS, "1"})},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    for (const KeyCode& k : c.before) console.press(k);
    console.type({c.break_key, ch('9'), ch('9')});  // typed ahead behind the break
    EXPECT_THROW(edit_line(screen, console), BreakRequested);
    EXPECT_EQ(console.discarded, 2);
    EXPECT_EQ(text_at(11, 8, 21), "C1 / pF : ? 12*Break*");
    EXPECT_EQ(screen.cursor_row(), 11);
    // Two characters and the seven of the mark, counted from column 20, leave the cursor at 20 + 9
    // = 29.
    EXPECT_EQ(screen.cursor_column(), 29);
  }
}

// None of these keys completes the line, so the editor asks for one more than the script holds,
// and the console's exception ends the call.
TEST_F(LineEditorTest, OnlyEnterEndsTheLine) {
  console.press(ch('1')).press(ESC).press(ext(65)).press(ext(59));
  EXPECT_THROW(edit_line(screen, console), ScriptExhausted);
}

// ---- read_number: the prompt-and-retry loop ----

class ReadNumberTest : public LineEditorTest {
 protected:
  ReadNumberTest() {
    // The base constructor has already written a prompt on row 11; starting over without one
    // leaves the row free for the prompt that read_number writes.
    reset(false);
    screen.locate(11, 8);
  }
  // The prompt is passed without its question mark: read_number adds "? " itself.
  float read(std::string_view prompt) { return read_number(screen, console, prompt); }
  // Only queues the line. Several calls before one read supply the answers to successive prompts.
  void type_line(const std::string& text) {
    console.type_text(text);
    console.press(ENTER);
  }
  std::string row_start(int row, std::size_t length) const {
    return screen.row_text(row).substr(0, length);
  }
};

TEST_F(ReadNumberTest, AcceptedLineReturnsItsValue) {
  type_line("470");
  EXPECT_EQ(read("C1 / pF : "), 470.0f);
  EXPECT_EQ(text_at(11, 8, 15), "C1 / pF : ? 470");
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(ReadNumberTest, EmptyLineIsZero) {
  type_line("");
  EXPECT_EQ(read("A1 / dB : "), 0.0f);
}

TEST_F(ReadNumberTest, RejectedLineAsksAgainTwoRowsBelow) {
  type_line("1,5");
  type_line("7");
  EXPECT_EQ(read("C1 / pF : "), 7.0f);
  EXPECT_EQ(text_at(11, 8, 15), "C1 / pF : ? 1,5");  // the rejected text stays
  // The row below the rejected text stays blank, the message follows on the next, and the repeated
  // prompt starts in column 1 instead of column 8.
  EXPECT_EQ(screen.row_text(12), std::string(80, ' '));
  EXPECT_EQ(row_start(13, 16), "Redo from start ");
  EXPECT_EQ(row_start(14, 14), "C1 / pF : ? 7 ");
}

TEST_F(ReadNumberTest, TypedTextAfterARejectionOfAnFPromptBeginsInColumn14) {
  type_line("abc");
  type_line("2");
  EXPECT_EQ(read("f2 / kHz : "), 2.0f);
  EXPECT_EQ(row_start(14, 13), "f2 / kHz : ? ");
  EXPECT_EQ(screen.cell(14, 14).code, '2');
}

struct FailureCase {
  const char* typed;
  const char* failure;
};

// A failure adds a row of its own, so the new prompt lands on row 15 rather than 14. 1E39 is
// beyond the largest float, about 3.4E38. In "40000%,5" the failure is reported even though the
// comma alone, as in "1,5", would only bring the redo message.
TEST_F(ReadNumberTest, FailureTextComesBeforeRedoFromStart) {
  std::vector<FailureCase> cases{
      {"1E39", "Overflow"}, {"1.5%", "Type mismatch"}, {"40000%,5", "Type mismatch"}};
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.typed);
    reset(false);
    screen.locate(11, 8);
    type_line(c.typed);
    type_line("3");
    EXPECT_EQ(read("C2 / pF : "), 3.0f);
    EXPECT_EQ(screen.row_text(12), std::string(80, ' '));
    std::string failure = c.failure;
    EXPECT_EQ(row_start(13, failure.size() + 1), failure + " ");
    EXPECT_EQ(row_start(14, 16), "Redo from start ");
    EXPECT_EQ(row_start(15, 14), "C2 / pF : ? 3 ");
    EXPECT_EQ(screen.cell(13, 1).fg, 14);
  }
}

TEST_F(ReadNumberTest, ALineEditedAtItsStartIsAnsweredBelowItsEnd) {
  // The editing position was moved home before Enter: the messages still follow the whole line.
  std::vector<KeyCode> keys = script({std::string(70, 'x'), HOME, ENTER, "1", ENTER});
  for (const KeyCode& k : keys) console.press(k);
  EXPECT_EQ(read("C1 / pF : "), 1.0f);
  EXPECT_EQ(text_at(12, 1, 10), "xxxxxxxxx ");
  EXPECT_EQ(screen.row_text(13), std::string(80, ' '));
  EXPECT_EQ(row_start(14, 15), "Redo from start");
  EXPECT_EQ(row_start(15, 13), "C1 / pF : ? 1");
}

TEST_F(ReadNumberTest, RepeatedRejectionsScrollTheWindowButNotTheBars) {
  screen.locate(3, 8);
  screen.write_text("description");
  // The window is opened to row 30 only to write the two bars, then narrowed to 28 again so that
  // scrolling leaves them out.
  screen.set_text_window(1, 30);
  screen.locate(29, 1);
  screen.write_text("underline");
  screen.locate(30, 1);
  screen.write_text("key bar");
  screen.set_text_window(1, 28);
  screen.set_color(14);
  screen.locate(11, 8);
  // Prompts on rows 11, 14, 17, 20, 23, 26; the sixth rejection reaches row 28.
  for (int i = 0; i < 6; ++i) type_line("x");
  type_line("5");
  // The sixth rejected line is on row 26, so its message takes row 28 and the next prompt forces a
  // scroll; Enter on row 28 forces another. Everything in the window ends two rows higher: the
  // description goes from 3 to 1, the first prompt from 11 to 9 and the last message from 28 to
  // 26.
  EXPECT_EQ(read("C1 / pF : "), 5.0f);
  // One scroll for the prompt after the sixth rejection, one for the accepting Enter.
  EXPECT_EQ(text_at(1, 8, 11), "description");
  EXPECT_EQ(text_at(9, 8, 12), "C1 / pF : ? ");
  EXPECT_EQ(row_start(26, 15), "Redo from start");
  EXPECT_EQ(row_start(27, 13), "C1 / pF : ? 5");
  EXPECT_EQ(screen.row_text(28), std::string(80, ' '));
  EXPECT_EQ(row_start(29, 9), "underline");
  EXPECT_EQ(row_start(30, 7), "key bar");
}

}  // namespace
}  // namespace keplo
