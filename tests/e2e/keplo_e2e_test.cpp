// The real executable in a real terminal (tmux): real key sequences in, what tmux shows out, and
// the terminal's settings afterwards.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_name.h"
#include "support/tmux_session.h"

namespace keplo {
namespace {

using test::PrintTo;
using test::TempDir;
using test::TmuxSession;

const std::string DEFAULT_FILE = "1000,2000,10,20,1000,2000\r\n";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed; end-to-end tests skipped";
    ASSERT_FALSE(test::keplo_binary().empty()) << "KEPLO_BINARY is not set";
  }

  std::unique_ptr<TmuxSession> start(TmuxSession::Options options = {}) {
    options.directory = dir.path();
    auto session = std::make_unique<TmuxSession>(options);
    EXPECT_TRUE(session->wait_for_text("Two Frequency Coil Measurement")) << session->screen_text();
    return session;
  }

  // Types a value: quantity letter, index, the text, Enter; waits for the calculation.
  void type_value(TmuxSession& s, const std::string& letter, const std::string& index,
                  const std::string& text) {
    s.send_keys(letter, true);
    ASSERT_TRUE(s.wait_for_text("1 or 2"));
    s.send_keys(index, true);
    ASSERT_TRUE(s.wait_for_text(" : ? "));
    if (!text.empty()) s.send_keys(text, true);
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for_text_gone(" : ? ")) << s.screen_text();
  }

  // A final message pauses a moment and drops keys typed before its key wait.
  static void wait_out_the_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(900)); }

  void expect_terminal_restored(TmuxSession& s) {
    EXPECT_EQ(s.stty_after(), s.stty_before());
    EXPECT_TRUE(s.wait_for_text_gone("Two Frequency Coil Measurement")) << s.screen_text();
  }

  TempDir dir;
};

TEST_F(EndToEnd, FirstRunTypingTheWorkedExampleAndSaving) {
  auto s = start();
  EXPECT_NE(s->row(8).find("f1 =  1000.0 kHz"), std::string::npos) << s->screen_text();
  type_value(*s, "f", "1", "500.8");
  type_value(*s, "f", "2", "355");
  type_value(*s, "a", "1", "20");
  ASSERT_TRUE(s->wait_for_text("Co =    10.0 pF")) << s->screen_text();
  EXPECT_NE(s->row(19).find("L  =  99.996 uH"), std::string::npos) << s->screen_text();
  EXPECT_NE(s->row(15).find("X1 =   314.7 ohm"), std::string::npos) << s->screen_text();
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
  expect_terminal_restored(*s);
}

TEST_F(EndToEnd, ColorsAreExactWithTrueColor) {
  TmuxSession::Options options;
  options.environment["COLORTERM"] = "truecolor";
  auto s = start(options);
  std::string screen = s->screen_with_escapes();
  // Background (0, 0, 40) of 63 and the title's colour (0, 50, 40) of 63, in 24-bit.
  EXPECT_NE(screen.find("48;2;0;0;162"), std::string::npos) << screen;
  EXPECT_NE(screen.find("2;0;202;162"), std::string::npos) << screen;
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(EndToEnd, ColorsFallBackTo256WithoutTrueColor) {
  auto s = start();
  std::string screen = s->screen_with_escapes();
  EXPECT_EQ(screen.find("48;2;"), std::string::npos) << screen;
  EXPECT_NE(screen.find("48;5;"), std::string::npos) << screen;
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(EndToEnd, RejectedEntryShowsItsMessageRows) {
  auto s = start();
  s->send_keys("c", true);
  s->send_keys("1", true);
  ASSERT_TRUE(s->wait_for_text("C1 / pF : ? "));
  s->send_keys("1E39", true);
  s->send_keys("Enter");
  ASSERT_TRUE(s->wait_for_text("Redo from start")) << s->screen_text();
  EXPECT_EQ(s->row(13).substr(0, 8), "Overflow");
  EXPECT_EQ(s->row(14).substr(0, 15), "Redo from start");
  EXPECT_EQ(s->row(15).substr(0, 12), "C1 / pF : ? ");
  s->send_keys("470", true);
  s->send_keys("Enter");
  ASSERT_TRUE(s->wait_for_text("C1 =   470.0 pF")) << s->screen_text();
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), "1000,2000,10,20,470,2000\r\n");
}

TEST_F(EndToEnd, PagesTurnInARingAndReturn) {
  auto s = start();
  s->send_keys("Space");
  ASSERT_TRUE(s->wait_for_text("Rp1="));
  s->send_keys("F1");
  ASSERT_TRUE(s->wait_for_text("Information of Keplo"));
  s->send_keys("Space");
  ASSERT_TRUE(s->wait_for_text("Just use component indexes."));
  s->send_keys("PageDown");
  ASSERT_TRUE(s->wait_for_text("A note to the user"));
  s->send_keys("Q", true);
  ASSERT_TRUE(s->wait_for_text("Information of Keplo"));
  s->send_keys("Escape");
  ASSERT_TRUE(s->wait_for_text("Two Frequency Coil Measurement"));
  EXPECT_EQ(s->screen_text().find("Rp1="), std::string::npos) << "results are gone after the pages";
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(EndToEnd, FailedCalculationRestartsThenEnds) {
  dir.write("keplo1.dat", "500.8,355,20,20,1000,2000\r\n");
  auto s = start();
  type_value(*s, "a", "1", "0");
  ASSERT_TRUE(s->wait_for_text("f1 =  1000.0 kHz")) << s->screen_text();
  type_value(*s, "f", "1", "0");
  ASSERT_TRUE(s->wait_for_text("Hit any key to return to system")) << s->screen_text();
  EXPECT_TRUE(s->wait_for_text("Division by zero in "));
  wait_out_the_pause();
  s->send_keys("x", true);
  EXPECT_EQ(s->wait_for_exit(), 255);
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
  expect_terminal_restored(*s);
}

// A save the file refuses, in the real terminal: the values stay, the reason is shown, the run
// goes on, and Ctrl+C while typing leaves with the old file as it was.
TEST_F(EndToEnd, FailedSaveKeepsTheFormAndItsValues) {
  dir.write("keplo1.dat", "500.8,355,20,20,1000,2000\r\n");
  std::filesystem::permissions(dir.file("keplo1.dat"), std::filesystem::perms::owner_read);
  auto s = start();
  type_value(*s, "a", "1", "25");
  s->send_keys("F7");
  ASSERT_TRUE(s->wait_for_text("Permission denied in the save of keplo1.dat")) << s->screen_text();
  EXPECT_NE(s->row(23).find("Nothing saved. F7 tries again"), std::string::npos)
      << s->screen_text();
  EXPECT_NE(s->row(9).find("A1 =    25.0 dB"), std::string::npos) << s->screen_text();
  s->send_keys("f", true);
  s->send_keys("1", true);
  ASSERT_TRUE(s->wait_for_text("f1 / kHz : ? "));
  s->send_keys("C-c");
  ASSERT_TRUE(s->wait_for_text("Hit any key to return to system")) << s->screen_text();
  wait_out_the_pause();
  s->send_keys("x", true);
  EXPECT_EQ(s->wait_for_exit(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
  expect_terminal_restored(*s);
}

TEST_F(EndToEnd, BreakEndsWithoutSaving) {
  dir.write("keplo1.dat", DEFAULT_FILE);
  auto s = start();
  s->send_keys("f", true);
  s->send_keys("1", true);
  ASSERT_TRUE(s->wait_for_text("f1 / kHz : ? "));
  s->send_keys("77", true);
  s->send_keys("C-c");
  ASSERT_TRUE(s->wait_for_text("77*Break*")) << s->screen_text();
  ASSERT_TRUE(s->wait_for_text("Hit any key to return to system"));
  wait_out_the_pause();
  s->send_keys("x", true);
  EXPECT_EQ(s->wait_for_exit(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
  expect_terminal_restored(*s);
}

// The same journey through each terminal type a user is likely to have.
class TerminalTypes : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalTypes, KeysArriveAndTheScreenIsTheSame) {
  TmuxSession::Options options;
  options.term = GetParam();
  auto s = start(options);
  EXPECT_NE(s->row(30).find("< F1 > info"), std::string::npos) << s->screen_text();
  EXPECT_NE(s->row(1).find("\u2591\u2591 Two Frequency"), std::string::npos) << s->screen_text();
  s->send_keys("F1");
  ASSERT_TRUE(s->wait_for_text("Information of Keplo"));
  s->send_keys("Escape");
  ASSERT_TRUE(s->wait_for_text("Two Frequency Coil Measurement"));
  s->send_keys("c", true);
  s->send_keys("2", true);
  ASSERT_TRUE(s->wait_for_text("C2 / pF : ? "));
  // 1234, Home, Del, End, Left, Ins, 9, Ctrl+Left, Ctrl+Right: the line becomes 2394.
  s->send_keys("1234", true);
  for (const char* key : {"Home", "DC", "End", "Left", "IC"}) s->send_keys(key);
  s->send_keys("9", true);
  s->send_keys("C-Left");
  s->send_keys("C-Right");
  s->send_keys("Enter");
  ASSERT_TRUE(s->wait_for_text("C2 =  2394.0 pF")) << s->screen_text();
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
  expect_terminal_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Tmux, TerminalTypes,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen-256color"));

// Key sequences of terminals tmux does not emulate, sent as raw bytes.
struct RawKeys {
  const char* name;
  const char* f1;
  const char* page_down;
  const char* f7;
};

class RawSequences : public EndToEnd, public ::testing::WithParamInterface<RawKeys> {};

TEST_P(RawSequences, FunctionKeysArrive) {
  auto s = start();
  s->send_bytes(GetParam().f1);
  ASSERT_TRUE(s->wait_for_text("Information of Keplo")) << GetParam().name;
  s->send_bytes(" ");
  ASSERT_TRUE(s->wait_for_text("Just use component indexes."));
  s->send_bytes(GetParam().page_down);
  ASSERT_TRUE(s->wait_for_text("A note to the user")) << GetParam().name;
  s->send_bytes(GetParam().f7);  // leaves the pages
  ASSERT_TRUE(s->wait_for_text("Two Frequency Coil Measurement"));
  s->send_bytes(GetParam().f7);  // saves and ends
  EXPECT_EQ(s->wait_for_exit(), 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, RawSequences,
                         ::testing::Values(RawKeys{"linux", "\x1b[[A", "\x1b[6~", "\x1b[18~"},
                                           RawKeys{"rxvt", "\x1b[11~", "\x1b[6~", "\x1b[18~"},
                                           RawKeys{"xterm", "\x1bOP", "\x1b[6~", "\x1b[18~"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct OutsideSignal {
  int signal;
  int status;
};

class SignalsFromOutside : public EndToEnd, public ::testing::WithParamInterface<OutsideSignal> {};

TEST_P(SignalsFromOutside, RestoreTheTerminalAndSaveNothing) {
  dir.write("keplo1.dat", DEFAULT_FILE);
  auto s = start();
  s->send_keys("c", true);
  s->send_keys("1", true);
  s->send_keys("5", true);
  ASSERT_TRUE(s->wait_for_text("C1 / pF : ? 5"));
  ASSERT_EQ(kill(s->program_pid(), GetParam().signal), 0);
  EXPECT_EQ(s->wait_for_exit(), GetParam().status);
  EXPECT_EQ(dir.read("keplo1.dat"), DEFAULT_FILE);
  expect_terminal_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SignalsFromOutside,
    ::testing::Values(OutsideSignal{SIGTERM, 128 + SIGTERM}, OutsideSignal{SIGHUP, 128 + SIGHUP},
                      OutsideSignal{SIGINT, 128 + SIGINT}, OutsideSignal{SIGQUIT, 128 + SIGQUIT},
                      OutsideSignal{SIGSEGV, 128 + SIGSEGV}),
    [](const auto& param_info) { return "signal_" + std::to_string(param_info.param.signal); });

TEST_F(EndToEnd, StopAndContinueTakesTheTerminalBackAndRedraws) {
  auto s = start();
  ASSERT_EQ(kill(s->program_pid(), SIGTSTP), 0);
  ASSERT_TRUE(s->wait_for_text_gone("Two Frequency Coil Measurement")) << s->screen_text();
  ASSERT_EQ(kill(s->program_pid(), SIGCONT), 0);
  ASSERT_TRUE(s->wait_for_text("Two Frequency Coil Measurement")) << s->screen_text();
  s->send_keys("F7");
  EXPECT_EQ(s->wait_for_exit(), 0);
  expect_terminal_restored(*s);
}

TEST_F(EndToEnd, SmallTerminalShowsANoticeUntilEnlarged) {
  TmuxSession::Options options;
  options.columns = 60;
  options.rows = 20;
  options.directory = dir.path();
  TmuxSession s(options);
  ASSERT_TRUE(s.wait_for_text("80x30")) << s.screen_text();
  s.resize(80, 30);
  ASSERT_TRUE(s.wait_for_text("Two Frequency Coil Measurement")) << s.screen_text();
  s.send_keys("F7");
  EXPECT_EQ(s.wait_for_exit(), 0);
}

}  // namespace
}  // namespace keplo
