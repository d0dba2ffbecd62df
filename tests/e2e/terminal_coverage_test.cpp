// Terminal coverage: the real terminal layer in a real terminal (tmux), under each terminal type a
// user is likely to have, with and without 24-bit colour.
//
// Keys: the key probe (tests/probe/key_probe.cpp) shows the code of every key the terminal layer
// decodes, so each key of the key tables is typed at it and its code read back off the screen.
// tmux generates its own xterm-style sequences whatever TERM says inside it, so the keys of the
// tmux configurations go by tmux key name; the sequences of the Linux console, rxvt and xterm's
// own forms of Home and End go as raw bytes.
//
// Screen: the real keplo takes the worked example under each configuration, typed with that
// terminal's keys; the text must be the same everywhere and the colours exact 24-bit where
// COLORTERM offers it, the nearest 256-colour index otherwise, and none at all where NO_COLOR is
// set or the terminal has none (vt100): there every byte Keplo writes is logged and searched.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/printable.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace keplo {
namespace {

using test::TempDir;
using test::TmuxSession;

// One key press: how it is sent (a tmux key name, or the raw bytes a terminal sends) and the code
// the program must receive, written as the probe shows it ("97", "0,59").
struct Key {
  std::string name;
  std::string sent;
  bool raw = false;
  std::string code;
};

Key by_name(std::string name, std::string tmux_key, std::string code) {
  return {std::move(name), std::move(tmux_key), false, std::move(code)};
}
Key by_bytes(std::string name, std::string bytes, std::string code) {
  return {std::move(name), std::move(bytes), true, std::move(code)};
}

using Keys = std::vector<Key>;

const std::string ESC = "\x1b";

// Keys that every terminal sends as the same bytes: characters, Esc and the control codes.
Keys character_keys() {
  Keys keys = {
      by_name("Esc", "Escape", "27"),  by_name("Space", "Space", "32"),
      by_name("1", "1", "49"),         by_name("2", "2", "50"),
      by_name("a", "a", "97"),         by_name("c", "c", "99"),
      by_name("f", "f", "102"),        by_name("A", "A", "65"),
      by_name("Q", "Q", "81"),         by_bytes(";", ";", "59"),  // a lone ; ends a tmux command
      by_name("Ctrl+W", "C-w", "23"),  by_name("Ctrl+C", "C-c", "3"),
      by_name("Enter", "Enter", "13"), by_name("Backspace", "BSpace", "8"),
      by_name("Tab", "Tab", "9"),      by_name("Ctrl+H", "C-h", "8"),
      by_name("Ctrl+M", "C-m", "13"),  by_name("Ctrl+I", "C-i", "9"),
      by_name("Ctrl+J", "C-j", "10"),  by_name("Ctrl+[", "C-[", "27"),
      by_name("Ctrl+]", "C-]", "29"),  by_name("Ctrl+\\", "C-\\", "28"),
      by_name("Ctrl+^", "C-^", "30"),  by_name("Ctrl+_", "C-_", "31"),
  };
  // The letters that are editing keys or typed as their glyphs, and the ones that beep.
  for (const char letter : std::string("abdefgklnopqrstuvxyz")) {
    const std::string name = std::string("Ctrl+") + static_cast<char>(letter - 'a' + 'A');
    keys.push_back(by_name(name, std::string("C-") + letter, std::to_string(letter - 'a' + 1)));
  }
  return keys;
}

// What tmux sends for the function, cursor and editing keys (xterm style).
Keys tmux_keys() {
  Keys keys;
  for (int n = 1; n <= 12; ++n) {
    const int scan = n <= 10 ? 58 + n : 122 + n;
    keys.push_back(
        by_name("F" + std::to_string(n), "F" + std::to_string(n), "0," + std::to_string(scan)));
  }
  const Keys editing = {
      by_name("Home", "Home", "0,71"),
      by_name("Up", "Up", "0,72"),
      by_name("PgUp", "PageUp", "0,73"),
      by_name("Left", "Left", "0,75"),
      by_name("Right", "Right", "0,77"),
      by_name("End", "End", "0,79"),
      by_name("Down", "Down", "0,80"),
      by_name("PgDn", "PageDown", "0,81"),
      by_name("Ins", "IC", "0,82"),
      by_name("Del", "DC", "0,83"),
      by_name("Ctrl+Left", "C-Left", "0,115"),
      by_name("Ctrl+Right", "C-Right", "0,116"),
      by_name("Ctrl+End", "C-End", "0,117"),
      by_name("Ctrl+PgDn", "C-PageDown", "0,118"),
      by_name("Ctrl+Home", "C-Home", "0,119"),
      by_name("Alt+I", "M-i", "0,23"),
  };
  keys.insert(keys.end(), editing.begin(), editing.end());
  return keys;
}

// xterm's own forms where tmux sends others: Home and End in both cursor modes, SS3 F1-F4.
Keys xterm_keys() {
  return {
      by_bytes("Home", ESC + "[H", "0,71"),
      by_bytes("End", ESC + "[F", "0,79"),
      by_bytes("Home", ESC + "OH", "0,71"),
      by_bytes("End", ESC + "OF", "0,79"),
      by_bytes("Up", ESC + "OA", "0,72"),
      by_bytes("Left", ESC + "OD", "0,75"),
      by_bytes("F1", ESC + "OP", "0,59"),
      by_bytes("F4", ESC + "OS", "0,62"),
      by_bytes("Ctrl+Home", ESC + "[1;5H", "0,119"),
      by_bytes("Ctrl+End", ESC + "[1;5F", "0,117"),
  };
}

// The function key numbers of ESC [ n ~ for F6-F12, the same on the Linux console and rxvt.
Keys upper_function_keys() {
  const int numbers[] = {17, 18, 19, 20, 21, 23, 24};
  const int scans[] = {64, 65, 66, 67, 68, 133, 134};
  Keys keys;
  for (int i = 0; i < 7; ++i) {
    keys.push_back(by_bytes("F" + std::to_string(i + 6),
                            ESC + "[" + std::to_string(numbers[i]) + "~",
                            "0," + std::to_string(scans[i])));
  }
  return keys;
}

// The Linux console. Its default keymap gives Ctrl with a cursor key the plain key's sequence, so
// Ctrl+Left and the like cannot be told apart there (Ctrl+B, Ctrl+F, Ctrl+E do the same work).
Keys linux_keys() {
  Keys keys = {
      by_bytes("F1", ESC + "[[A", "0,59"), by_bytes("F2", ESC + "[[B", "0,60"),
      by_bytes("F3", ESC + "[[C", "0,61"), by_bytes("F4", ESC + "[[D", "0,62"),
      by_bytes("F5", ESC + "[[E", "0,63"),
  };
  const Keys rest = {
      by_bytes("Home", ESC + "[1~", "0,71"), by_bytes("Up", ESC + "[A", "0,72"),
      by_bytes("PgUp", ESC + "[5~", "0,73"), by_bytes("Left", ESC + "[D", "0,75"),
      by_bytes("Right", ESC + "[C", "0,77"), by_bytes("End", ESC + "[4~", "0,79"),
      by_bytes("Down", ESC + "[B", "0,80"),  by_bytes("PgDn", ESC + "[6~", "0,81"),
      by_bytes("Ins", ESC + "[2~", "0,82"),  by_bytes("Del", ESC + "[3~", "0,83"),
      by_bytes("Alt+I", ESC + "i", "0,23"),
  };
  const Keys upper = upper_function_keys();
  keys.insert(keys.end(), upper.begin(), upper.end());
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// rxvt-unicode.
Keys rxvt_keys() {
  Keys keys;
  for (int n = 1; n <= 5; ++n) {
    keys.push_back(by_bytes("F" + std::to_string(n), ESC + "[" + std::to_string(10 + n) + "~",
                            "0," + std::to_string(58 + n)));
  }
  const Keys rest = {
      by_bytes("Home", ESC + "[7~", "0,71"),       by_bytes("Up", ESC + "[A", "0,72"),
      by_bytes("PgUp", ESC + "[5~", "0,73"),       by_bytes("Left", ESC + "[D", "0,75"),
      by_bytes("Right", ESC + "[C", "0,77"),       by_bytes("End", ESC + "[8~", "0,79"),
      by_bytes("Down", ESC + "[B", "0,80"),        by_bytes("PgDn", ESC + "[6~", "0,81"),
      by_bytes("Ins", ESC + "[2~", "0,82"),        by_bytes("Del", ESC + "[3~", "0,83"),
      by_bytes("Ctrl+Left", ESC + "Od", "0,115"),  by_bytes("Ctrl+Right", ESC + "Oc", "0,116"),
      by_bytes("Ctrl+End", ESC + "[8^", "0,117"),  by_bytes("Ctrl+PgDn", ESC + "[6^", "0,118"),
      by_bytes("Ctrl+Home", ESC + "[7^", "0,119"), by_bytes("Alt+I", ESC + "i", "0,23"),
  };
  const Keys upper = upper_function_keys();
  keys.insert(keys.end(), upper.begin(), upper.end());
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

Keys joined(Keys first, const Keys& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Configuration {
  std::string name;
  std::string term;
  bool truecolor = false;
  Keys keys;                // the terminal's own sequences; character_keys() come on top
  bool no_color = false;    // NO_COLOR=1 in the environment
  bool monochrome = false;  // no colour expected: NO_COLOR, or a TERM without colour

  // The first key of this terminal with that name.
  const Key& key(const std::string& key_name) const {
    for (const Key& k : keys) {
      if (k.name == key_name) return k;
    }
    throw std::logic_error("no key " + key_name + " in " + name);
  }
};

void PrintTo(const Configuration& c, std::ostream* out) { *out << c.name; }

std::vector<Configuration> configurations() {
  struct Terminal {
    std::string name, term;
    Keys keys;
  };
  const std::vector<Terminal> terminals = {
      {"xterm", "xterm-256color", joined(tmux_keys(), xterm_keys())},
      {"tmux", "tmux-256color", tmux_keys()},
      {"screen", "screen-256color", tmux_keys()},
      {"linux", "linux", linux_keys()},
      {"rxvt", "rxvt-unicode-256color", rxvt_keys()},
  };
  std::vector<Configuration> all;
  for (const Terminal& t : terminals) {
    all.push_back({t.name + "_256colour", t.term, false, t.keys});
    all.push_back({t.name + "_truecolor", t.term, true, t.keys});
  }
  // Without colour: a VT100 (tmux still sends its xterm-style keys), and NO_COLOR in an xterm
  // that offers 24-bit colour, which NO_COLOR overrides.
  all.push_back({"vt100_monochrome", "vt100", false, tmux_keys(), false, true});
  all.push_back(
      {"xterm_no_color", "xterm-256color", true, joined(tmux_keys(), xterm_keys()), true, true});
  return all;
}

std::string without_trailing_blanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<std::string> rows_of(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) rows.push_back(without_trailing_blanks(line));
  return rows;
}

// The main screen after the worked example, rows 1 to 30 without trailing blanks.
const std::vector<std::string> WORKED_EXAMPLE_SCREEN = {
    "\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591"
    "\u2591\u2591\u2591\u2591\u2591\u2591\u2591 Two Frequency Coil Measurement  \u2591\u2591\u2591"
    "\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591"
    "\u2591\u2591\u2591\u2591\u2591\u2591\u2591",
    "",
    "       The coil is measured with two parallel capacitors the resonator",
    "       connected as a series trap to a 50 ohm line:",
    "",
    "",
    "       C1 =  1000.0 pF               C2 =  2000.0 pF",
    "       f1 =   500.8 kHz              f2 =   355.0 kHz",
    "       A1 =    20.0 dB               A2 =    20.0 dB",
    "",
    "",
    "",
    "       Rp1=     0.9 kohm             Rp2=     0.9 kohm",
    "       Rs1=   110.0 ohm              Rs2=    55.3 ohm",
    "       X1 =   314.7 ohm              X2 =   223.0 ohm",
    "",
    "       Q1 =     2.9                  Q2 =     4.0",
    "",
    "       L  =  99.996 uH",
    "       Co =    10.0 pF",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "________________________________________________________________________________",
    "    < F1 > info                                        < F7 > exit      ZANTU",
};

class TerminalCoverage : public ::testing::TestWithParam<Configuration> {
 protected:
  void SetUp() override {
    if (!test::tmux_available()) GTEST_SKIP() << "tmux is not installed; terminal coverage skipped";
    ASSERT_FALSE(test::keplo_binary().empty()) << "KEPLO_BINARY is not set";
  }

  TmuxSession::Options options() const {
    TmuxSession::Options o;
    o.directory = dir.path();
    o.term = GetParam().term;
    if (GetParam().truecolor) o.environment["COLORTERM"] = "truecolor";
    if (GetParam().no_color) o.environment["NO_COLOR"] = "1";
    o.log_output = GetParam().monochrome;
    return o;
  }

  static void send(TmuxSession& s, const Key& key) {
    if (key.raw)
      s.send_bytes(key.sent);
    else
      s.send_keys(key.sent, key.sent.size() == 1);
  }

  TempDir dir;
};

// ---- Every key arrives as its code -------------------------------------------------------------

std::string probe_binary() {
  const char* path = std::getenv("KEPLO_KEY_PROBE");
  return path ? path : "";
}

// The probe's "keys N" once it reaches `at_least`, or what it shows when the time is up.
int probe_count(TmuxSession& s, int at_least) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = -1;
  for (;;) {
    const std::string row = s.row(2);
    if (row.rfind("keys ", 0) == 0) count = std::atoi(row.c_str() + 5);
    if (count >= at_least || std::chrono::steady_clock::now() >= end) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string probe_last(TmuxSession& s) {
  const std::string row = without_trailing_blanks(s.row(3));
  return row.rfind("last ", 0) == 0 ? row.substr(5) : row;
}

// Rows 5 on: every code so far, in order.
std::string probe_history(TmuxSession& s) {
  const std::vector<std::string> rows = rows_of(s.screen_text());
  std::string history;
  for (std::size_t i = 4; i < rows.size() && i < 28; ++i) {
    if (!rows[i].empty()) history += rows[i] + " ";
  }
  return history;
}

TEST_P(TerminalCoverage, EveryKeyArrivesAsItsCode) {
  ASSERT_FALSE(probe_binary().empty()) << "KEPLO_KEY_PROBE is not set";
  TmuxSession::Options probe_options = options();
  probe_options.program = probe_binary();
  auto s = std::make_unique<TmuxSession>(probe_options);
  ASSERT_TRUE(s->wait_for_text("keys 0")) << s->screen_text();

  const Keys keys = joined(GetParam().keys, character_keys());
  std::string expected_history;
  int count = 0;
  for (const Key& key : keys) {
    send(*s, key);
    const int shown = probe_count(*s, count + 1);
    const std::string how =
        key.name + " sent as " + (key.raw ? test::printable(key.sent) : "tmux " + key.sent);
    if (shown == count) {
      ADD_FAILURE() << how << ": no code arrived";
      continue;
    }
    EXPECT_EQ(shown, count + 1) << how << ": more than one code";
    EXPECT_EQ(probe_last(*s), key.code) << how;
    expected_history += key.code + " ";
    count = shown;
  }
  // The same codes in the same order, none lost or doubled between the keys.
  EXPECT_EQ(probe_history(*s), expected_history);

  s->send_bytes(ESC + "x");  // Alt+X ends the probe
  EXPECT_EQ(s->wait_for_exit(), 0);
  EXPECT_EQ(s->stty_after(), s->stty_before());
}

// ---- The same screen, in the colours the terminal offers ----------------------------------------

// Types a value with this terminal's keys; Enter comes from the caller's key list.
void type_value(TmuxSession& s, const std::string& letter, const std::string& index) {
  s.send_keys(letter, true);
  ASSERT_TRUE(s.wait_for_text("1 or 2")) << s.screen_text();
  s.send_keys(index, true);
  ASSERT_TRUE(s.wait_for_text(" : ? ")) << s.screen_text();
}

void finish_value(TmuxSession& s) {
  s.send_keys("Enter");
  ASSERT_TRUE(s.wait_for_text_gone(" : ? ")) << s.screen_text();
}

TEST_P(TerminalCoverage, WorkedExampleLooksTheSame) {
  const Configuration& c = GetParam();
  TmuxSession s(options());
  ASSERT_TRUE(s.wait_for_text("Two Frequency Coil Measurement")) << s.screen_text();

  send(s, c.key("F1"));
  ASSERT_TRUE(s.wait_for_text("Information of Keplo")) << c.name;
  s.send_keys("Escape");
  ASSERT_TRUE(s.wait_for_text("Two Frequency Coil Measurement"));

  // f1: "9500.8", Home, Del leaves 500.8.
  type_value(s, "f", "1");
  s.send_keys("9500.8", true);
  ASSERT_TRUE(s.wait_for_text("? 9500.8"));
  if (c.monochrome) {  // the block cursor after the text, in reverse video
    EXPECT_NE(s.screen_with_escapes().find("\x1b[7m"), std::string::npos)
        << s.screen_with_escapes();
  }
  send(s, c.key("Home"));
  send(s, c.key("Del"));
  ASSERT_TRUE(s.wait_for_text("? 500.8 ")) << c.name << "\n" << s.screen_text();
  finish_value(s);
  // f2: "35", Left, Ins, "5" inserts before the 5, End: 355.
  type_value(s, "f", "2");
  s.send_keys("35", true);
  send(s, c.key("Left"));
  send(s, c.key("Ins"));
  s.send_keys("5", true);
  send(s, c.key("End"));
  ASSERT_TRUE(s.wait_for_text("? 355 ")) << c.name << "\n" << s.screen_text();
  finish_value(s);
  type_value(s, "a", "1");
  s.send_keys("20", true);
  finish_value(s);
  ASSERT_TRUE(s.wait_for_text("Co =    10.0 pF")) << s.screen_text();

  const std::vector<std::string> rows = rows_of(s.screen_text());
  ASSERT_EQ(rows.size(), WORKED_EXAMPLE_SCREEN.size()) << s.screen_text();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], WORKED_EXAMPLE_SCREEN[i]) << c.name << ", row " << i + 1;
  }

  // The blue background (0, 0, 40 of 63) and the title's colour (0, 50, 40).
  const std::string colors = s.screen_with_escapes();
  if (c.monochrome) {
    const std::string written = s.output_log();
    EXPECT_NE(written.find("Two Frequency Coil Measurement"), std::string::npos)
        << "no frames logged";
    for (const char* sequence : {"[38;", "[48;", ";38;", ";48;"}) {
      EXPECT_EQ(colors.find(sequence), std::string::npos) << "a colour shows: " << colors;
      EXPECT_EQ(written.find(sequence), std::string::npos)
          << "a colour sequence reached the terminal: " << test::printable(written);
    }
  } else if (c.truecolor) {
    EXPECT_NE(colors.find("48;2;0;0;162"), std::string::npos) << colors;
    EXPECT_NE(colors.find("38;2;0;202;162"), std::string::npos) << colors;
    EXPECT_EQ(colors.find("8;5;"), std::string::npos)
        << "a 256-colour index where 24-bit is offered";
  } else {
    EXPECT_NE(colors.find("48;5;19"), std::string::npos) << colors;
    EXPECT_NE(colors.find("38;5;43"), std::string::npos) << colors;
    EXPECT_EQ(colors.find("8;2;"), std::string::npos) << "24-bit colour where it is not offered";
  }

  send(s, c.key("F7"));
  EXPECT_EQ(s.wait_for_exit(), 0);
  EXPECT_EQ(dir.read("keplo1.dat"), "500.8,355,20,20,1000,2000\r\n");
  EXPECT_EQ(s.stty_after(), s.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalCoverage, ::testing::ValuesIn(configurations()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace keplo
