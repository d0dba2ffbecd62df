// The whole program, headless: scripted keys in; what the user saw, the data file and the exit
// status out.

#include "form/driver.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "support/test_name.h"

namespace keplo {
namespace {

using test::ch;
using test::ext;
using test::PrintTo;
using test::ScriptedConsole;
using test::ScriptExhausted;
using test::TempDir;

const std::string DEFAULT_FILE = "1000,2000,10,20,1000,2000\r\n";
const KeyCode F1 = KeyCode::extended(59);
const KeyCode F7 = KeyCode::extended(65);
const KeyCode ENTER = KeyCode::character(13);
const KeyCode ESC = KeyCode::character(27);

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() { console.watch(screen); }

  // Runs until the program ends (the status) or blocks with the script used up (nullopt).
  std::optional<int> run() {
    try {
      return exit_status(run_program(screen, console, dir.file("keplo1.dat")));
    } catch (const ScriptExhausted&) {
      return std::nullopt;
    }
  }
  // The text of `width` cells at row, column of what the user last saw.
  std::string seen(int row, int column, int width) const {
    return console.seen().row_text(row).substr(static_cast<size_t>(column - 1),
                                               static_cast<size_t>(width));
  }
  std::string seen_row(int row) const { return console.seen().row_text(row); }
  bool seen_blank(int row) const { return seen_row(row) == std::string(80, ' '); }
  void type_value(char letter, char index, const std::string& text) {
    console.press(ch(letter)).press(ch(index)).type_text(text).press(ENTER);
  }

  TempDir dir;
  TextScreen screen;
  ScriptedConsole console;
};

TEST_F(DriverTest, FirstRunWithoutFileShowsDefaultsAndF7CreatesTheFile) {
  console.press(F7);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen(7, 8, 16), "C1 =  1000.0 pF ");
  EXPECT_EQ(seen(7, 38, 16), "C2 =  2000.0 pF ");
  EXPECT_EQ(seen(8, 8, 16), "f1 =  1000.0 kHz");
  EXPECT_EQ(seen(8, 38, 16), "f2 =  2000.0 kHz");
  EXPECT_EQ(seen(9, 8, 15), "A1 =    10.0 dB");
  EXPECT_EQ(seen(9, 38, 15), "A2 =    20.0 dB");
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
  EXPECT_FALSE(screen.in_graphics_mode());
}

TEST_F(DriverTest, LoadsTheFileAndSavesItBackUnchanged) {
  dir.write("keplo1.dat", "500.8, 355, 20, 20, 1000, 2000");
  console.press(F7);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen(8, 8, 16), "f1 =   500.8 kHz");
  EXPECT_EQ(seen(8, 38, 16), "f2 =   355.0 kHz");
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
}

// One value per line with LF ends, as a Unix editor saves the file: read, shown, and saved back
// in the form's own line.
TEST_F(DriverTest, LoadsAFileOfOneValuePerLineWithLfEnds) {
  dir.write("keplo1.dat", "500.8\n355\n20\n20\n1000\n2000\n");
  console.press(F7);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen(8, 8, 16), "f1 =   500.8 kHz");
  EXPECT_EQ(seen(8, 38, 16), "f2 =   355.0 kHz");
  EXPECT_TRUE(seen_blank(22));
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
}

// A data file that is there but cannot be read holds the user's values in a form Keplo cannot
// show: the defaults come up with the reason, and F7 writes over the file only when pressed again.
struct RefusedFile {
  const char* name;
  const char* content;  // nullptr: a directory of that name
  const char* reason;
};

const RefusedFile REFUSED_FILES[] = {
    {"FiveValues", "500.8,355,20,20,1000\r\n", "Input past end in the load of keplo1.dat"},
    {"BeyondSinglePrecision", "500.8,355,20,20,1000,1E39\r\n",
     "Overflow in the load of keplo1.dat"},
    {"MismatchedTypeMark", "500.8,355,20,20,1000,1.5%\r\n",
     "Type mismatch in the load of keplo1.dat"},
};

class RefusedDataFile : public DriverTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedDataFile, IsKeptUntilF7IsPressedAgain) {
  dir.write("keplo1.dat", GetParam().content);
  std::string file_after_first_f7;
  console.press(F7).then([&] { file_after_first_f7 = dir.read("keplo1.dat"); });
  console.press(F7);
  EXPECT_EQ(run(), 0);
  const TextScreen& at_start = console.blocked(0);
  EXPECT_EQ(at_start.row_text(8).substr(7, 16), "f1 =  1000.0 kHz");
  const std::string reason = GetParam().reason;
  EXPECT_EQ(at_start.row_text(22).substr(7, reason.size()), reason);
  EXPECT_EQ(at_start.row_text(23).substr(7, 60),
            "Kept as it is: F7 asks before it saves these values over it.");
  const TextScreen& after_first_f7 = console.blocked(1);
  EXPECT_EQ(after_first_f7.row_text(22).substr(7, reason.size()), reason);
  EXPECT_EQ(after_first_f7.row_text(23).substr(7, 35), "F7 again saves these values over it");
  EXPECT_EQ(file_after_first_f7, GetParam().content);
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedDataFile, ::testing::ValuesIn(REFUSED_FILES), test::BY_NAME);

// Values typed over a refused file's defaults are saved the same way: on the second F7.
TEST_F(DriverTest, ValuesTypedAfterARefusedLoadAreSavedOnTheSecondF7) {
  dir.write("keplo1.dat", "\x01\x02");
  type_value('f', '1', "500.8");
  std::string file_after_first_f7;
  console.press(F7).then([&] { file_after_first_f7 = dir.read("keplo1.dat"); });
  console.press(F7);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file_after_first_f7, "\x01\x02");
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,2000,10,20,1000,2000\r\n");
}

// A directory of the data file's name: refused at the load, and the save, asked twice, says why.
TEST_F(DriverTest, ADirectoryOfThatNameIsNeitherReadNorWrittenAndTheRunGoesOn) {
  std::filesystem::create_directory(dir.file("keplo1.dat"));
  console.press(F7).press(F7);
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(console.blocked(0).row_text(22).substr(7, 48),
            "Path/File access error in the load of keplo1.dat");
  EXPECT_EQ(seen(22, 8, 48), "Path/File access error in the save of keplo1.dat");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("keplo1.dat")));
}

TEST_F(DriverTest, CapitalASavesAndExitsLikeF7) {
  console.press(ch('A'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
}

TEST_F(DriverTest, CalculatingTheDefaultsShowsTheTenResults) {
  console.press(ch(' '));
  EXPECT_EQ(run(), std::nullopt);
  const TextScreen& s = console.seen();
  EXPECT_EQ(seen(13, 8, 17), "Rp1=     0.2 kohm");
  EXPECT_EQ(seen(13, 38, 17), "Rp2=     0.9 kohm");
  EXPECT_EQ(seen(14, 8, 16), "Rs1=    65.9 ohm");
  EXPECT_EQ(seen(14, 38, 16), "Rs2=    63.3 ohm");
  EXPECT_EQ(seen(15, 8, 16), "X1 =  -119.4 ohm");
  EXPECT_EQ(seen(15, 38, 16), "X2 =  -238.7 ohm");
  EXPECT_EQ(seen(17, 8, 16), "Q1 =    -1.8    ");
  EXPECT_EQ(seen(17, 38, 16), "Q2 =    -3.8    ");
  EXPECT_EQ(seen(19, 8, 16), "L  = -18.998 uH ");
  EXPECT_EQ(seen(20, 8, 16), "Co = -2333.3 pF ");
  EXPECT_TRUE(seen_blank(16));
  EXPECT_TRUE(seen_blank(18));
  for (int column : {8, 20, 38, 50}) EXPECT_EQ(s.cell(13, column).fg, 7);
  EXPECT_EQ(s.cell(13, 8).bg, 0);
}

TEST_F(DriverTest, CapitalCAndFDoNothing) {
  console.press(ch('C')).press(ch('F')).press(ch('1'));
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_TRUE(seen_blank(11));
}

TEST_F(DriverTest, TypedValueIsShownAndCalculatedAtOnce) {
  dir.write("keplo1.dat", DEFAULT_FILE);
  type_value('f', '1', "500.8");
  type_value('f', '2', "355");
  type_value('a', '1', "20");
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(seen(8, 8, 16), "f1 =   500.8 kHz");
  EXPECT_EQ(seen(8, 38, 16), "f2 =   355.0 kHz");
  EXPECT_EQ(seen(9, 8, 15), "A1 =    20.0 dB");
  EXPECT_EQ(seen(20, 8, 16), "Co =    10.0 pF ");
  EXPECT_EQ(seen(19, 8, 16), "L  =  99.996 uH ");
  EXPECT_EQ(seen(15, 8, 16), "X1 =   314.7 ohm");
  EXPECT_EQ(seen(15, 38, 16), "X2 =   223.0 ohm");
  EXPECT_EQ(seen(13, 8, 17), "Rp1=     0.9 kohm");
  EXPECT_EQ(seen(14, 8, 16), "Rs1=   110.0 ohm");
  EXPECT_EQ(seen(11, 8, 33), std::string(33, ' '));  // the entry line was erased
}

TEST_F(DriverTest, KeysTypedAheadAreAllHandledInOrder) {
  console.type_ahead("c1470\r ");
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(seen(7, 8, 16), "C1 =   470.0 pF ");
  EXPECT_EQ(seen(20, 0 + 8, 4), "Co =");
}

TEST_F(DriverTest, AbandonedSelectionKeepsTheHintUntilTheNextCalculation) {
  console.press(ch('a')).press(ch(' ')).press(ch(' '));
  EXPECT_EQ(run(), std::nullopt);
  const TextScreen& abandoned = console.blocked(2);
  EXPECT_EQ(abandoned.row_text(11).substr(9, 21), "1 or 2               ");
  EXPECT_EQ(abandoned.row_text(13), std::string(80, ' '));  // no calculation
  EXPECT_EQ(seen(11, 8, 33), std::string(33, ' '));
  EXPECT_EQ(seen(13, 8, 4), "Rp1=");
  EXPECT_EQ(console.seen().cell(13, 8).fg, 7);
}

TEST_F(DriverTest, SelectionWaitsThroughOtherKeys) {
  console.press(ch('a')).press(ch('c')).press(ESC).press(ext(79)).press(ch('2'));
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(seen(11, 8, 12), "A2 / dB : ? ");
}

TEST_F(DriverTest, F1DuringSelectionShowsPagesThenMainScreenWithoutHintOrResults) {
  console.press(ch(' ')).press(ch('f')).press(F1).press(ESC);
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_NE(console.blocked(3).row_text(2).find("Information of Keplo"), std::string::npos);
  EXPECT_TRUE(seen_blank(11));
  for (int row = 11; row <= 28; ++row) EXPECT_TRUE(seen_blank(row)) << row;
  EXPECT_EQ(seen(8, 8, 16), "f1 =  1000.0 kHz");
}

TEST_F(DriverTest, SemicolonOpensThePagesLikeF1) {
  console.press(ch(';'));
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_NE(seen_row(2).find("Information of Keplo"), std::string::npos);
}

TEST_F(DriverTest, PagesTurnInARingAndF7LeavesThemWithoutEnding) {
  console.press(F1).press(ch('Q')).press(ch(' ')).press(ch('Q')).press(ext(81)).press(F1);
  console.press(F7);
  EXPECT_EQ(run(), std::nullopt);
  auto title_of = [&](size_t block) { return console.blocked(block).row_text(2); };
  EXPECT_NE(title_of(1).find("Information of Keplo"), std::string::npos);
  EXPECT_EQ(title_of(2), title_of(1));  // Q does nothing on page 1
  EXPECT_EQ(console.blocked(3).row_text(4).substr(0, 9), "    Keys:");
  EXPECT_NE(title_of(4).find("A note to the user"), std::string::npos);
  EXPECT_EQ(title_of(5), title_of(1));  // PgDn turns page 3 back to page 1
  EXPECT_EQ(title_of(6), title_of(1));  // F1 does nothing on a page
  EXPECT_EQ(seen(8, 8, 16), "f1 =  1000.0 kHz");
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(DriverTest, FirstFailedCalculationRestartsSilentlyWithDefaults) {
  dir.write("keplo1.dat", "500.8,355,20,20,1000,2000\r\n");
  console.press(ch(' '));
  type_value('a', '1', "");  // an empty line stores 0 dB: Rs1 divides by zero
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(seen(8, 8, 16), "f1 =  1000.0 kHz");
  EXPECT_EQ(seen(9, 8, 15), "A1 =    10.0 dB");
  for (int row = 10; row <= 28; ++row) EXPECT_TRUE(seen_blank(row)) << row;
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
}

TEST_F(DriverTest, SecondFailedCalculationEndsWithItsMessage) {
  dir.write("keplo1.dat", DEFAULT_FILE);
  type_value('a', '1', "0");
  type_value('a', '2', "0");
  console.press(ch('x'));
  EXPECT_EQ(run(), 255);
  const TextScreen& final_screen = console.seen();
  std::string all;
  for (int row = 1; row <= 30; ++row) all += final_screen.row_text(row) + "\n";
  EXPECT_NE(all.find("Division by zero in "), std::string::npos) << all;
  EXPECT_NE(all.find("Hit any key to return to system"), std::string::npos) << all;
  EXPECT_GE(console.pauses, 1);
  EXPECT_FALSE(screen.in_graphics_mode());
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
}

TEST_F(DriverTest, WithoutAFileTheFirstFailedCalculationEndsTheProgram) {
  type_value('f', '1', "0");
  console.press(ch('x'));
  EXPECT_EQ(run(), 255);
  int message_row = 0;
  for (int row = 1; row <= 30; ++row) {
    if (seen_row(row).rfind("Division by zero in ", 0) == 0) message_row = row;
  }
  ASSERT_NE(message_row, 0);
  EXPECT_EQ(seen(message_row + 2, 1, 31), "Hit any key to return to system");
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(DriverTest, KeysTypedBeforeTheFinalMessageAreDiscarded) {
  console.type({ch('f'), ch('1'), ch('0'), KeyCode::character(13), ch('z'), ch('z')});
  console.press(ch('x'));
  EXPECT_EQ(run(), 255);
  EXPECT_EQ(console.discarded, 2);
  EXPECT_TRUE(console.script_done());
}

// A save the medium refuses: the values typed stay on the screen with the system's reason, the
// old file stays as it was, and the next F7, once the medium takes it, saves what the user sees.
struct SaveFault {
  const char* name;
  const char* reason;
  // Makes the data file's medium refuse a save, and returns how to undo it.
  std::function<std::function<void()>(const TempDir&)> refuse;
};

const SaveFault SAVE_FAULTS[] = {
    {"ReadOnlyFile", "Permission denied",
     [](const TempDir& d) -> std::function<void()> {
       const std::string path = d.file("keplo1.dat");
       std::filesystem::permissions(path, std::filesystem::perms::owner_read);
       return [path] {
         std::filesystem::permissions(
             path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       };
     }},
    // A medium that takes 10 bytes more of a file: the temporary copy's write fails with EFBIG,
    // as on a full disk.
    {"FullMedium", "Disk full",
     [](const TempDir&) -> std::function<void()> {
       struct rlimit old {};
       ::getrlimit(RLIMIT_FSIZE, &old);
       struct rlimit small = old;
       small.rlim_cur = 10;
       ::signal(SIGXFSZ, SIG_IGN);
       ::setrlimit(RLIMIT_FSIZE, &small);
       return [old] {
         ::setrlimit(RLIMIT_FSIZE, &old);
         ::signal(SIGXFSZ, SIG_DFL);
       };
     }},
};

class FailedSave : public DriverTest, public ::testing::WithParamInterface<SaveFault> {
 protected:
  void TearDown() override {
    if (undo_) undo_();
  }
  std::function<void()> undo_;
};

TEST_P(FailedSave, KeepsTheValuesShownSaysWhyAndSavesThemOnceTheMediumTakesThem) {
  const std::string old_file = "500.8,355,20,20,1000,2000\r\n";
  dir.write("keplo1.dat", old_file);
  type_value('a', '1', "25");
  undo_ = GetParam().refuse(dir);
  std::optional<TextScreen> after_failure;
  std::string file_after_failure;
  console.press(F7).then([&] {
    after_failure = console.seen();
    file_after_failure = dir.read("keplo1.dat");
    std::exchange(undo_, nullptr)();
  });
  console.press(F7);
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(after_failure);
  EXPECT_EQ(after_failure->row_text(9).substr(7, 15), "A1 =    25.0 dB");
  EXPECT_EQ(after_failure->row_text(8).substr(7, 16), "f1 =   500.8 kHz");
  EXPECT_EQ(after_failure->row_text(19).substr(7, 16), "L  =  99.996 uH ");
  const std::string why = std::string(GetParam().reason) + " in the save of keplo1.dat";
  EXPECT_EQ(after_failure->row_text(22).substr(7, why.size()), why);
  EXPECT_EQ(after_failure->row_text(23).substr(7, 30), "Nothing saved. F7 tries again;");
  EXPECT_TRUE(after_failure->in_graphics_mode());
  EXPECT_EQ(file_after_failure, old_file);
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,25,20,1000,2000\r\n");
  EXPECT_FALSE(screen.in_graphics_mode());
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedSave, ::testing::ValuesIn(SAVE_FAULTS), test::BY_NAME);

// However often the save fails, the run goes on with the user's values and the file is kept.
TEST_F(DriverTest, RepeatedFailedSavesNeitherRestartNorEndTheRun) {
  dir.write("keplo1.dat", "1,2,3,4,5,6\r\n");
  std::filesystem::permissions(dir.file("keplo1.dat"), std::filesystem::perms::owner_read);
  type_value('c', '1', "470");
  console.press(F7).press(F7).press(F7);
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(seen(7, 8, 16), "C1 =   470.0 pF ");
  EXPECT_EQ(seen(22, 8, 43), "Permission denied in the save of keplo1.dat");
  EXPECT_TRUE(console.seen().in_graphics_mode());
  EXPECT_EQ(dir.read("keplo1.dat"), "1,2,3,4,5,6\r\n");
}

TEST_F(DriverTest, BreakWhileTypingEndsWithoutSaving) {
  dir.write("keplo1.dat", DEFAULT_FILE);
  console.press(ch('f')).press(ch('1')).type_text("12").press(KeyCode::character(3));
  console.press(ch('x'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen(11, 8, 20), "f1 / kHz : ? 12*Brea");
  EXPECT_EQ(seen(12, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
  EXPECT_FALSE(screen.in_graphics_mode());
}

TEST_F(DriverTest, AdjustedValueIsSavedAfterTheGuard) {
  dir.write("keplo1.dat", "1000,1000,10,20,1000,1000\r\n");
  console.press(ch(' ')).press(F7);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), "1001,1000,10,20,1000,1001\r\n");
}

// The outcome tells the ends apart where the exit status cannot (0 for a save and for a break):
// the browser page says which it was.
TEST_F(DriverTest, OutcomeOfASave) {
  console.press(F7);
  EXPECT_EQ(run_program(screen, console, dir.file("keplo1.dat")), RunOutcome::SAVED);
  EXPECT_EQ(exit_status(RunOutcome::SAVED), 0);
}

TEST_F(DriverTest, OutcomeOfABreak) {
  console.press(ch('f')).press(ch('1')).type_text("12").press(KeyCode::character(3));
  console.press(ch('x'));
  EXPECT_EQ(run_program(screen, console, dir.file("keplo1.dat")), RunOutcome::BROKEN_OFF);
  EXPECT_EQ(exit_status(RunOutcome::BROKEN_OFF), 0);
  EXPECT_FALSE(dir.exists("keplo1.dat"));
}

TEST_F(DriverTest, OutcomeOfAFailure) {
  type_value('f', '1', "0");
  console.press(ch('x'));
  EXPECT_EQ(run_program(screen, console, dir.file("keplo1.dat")), RunOutcome::FAILED);
  EXPECT_EQ(exit_status(RunOutcome::FAILED), 255);
}

}  // namespace
}  // namespace keplo
