// A long session of random keys through the whole program, headless: every code of the key
// tables, weighted so that the selections, typed entry, the pages, the calculation and every way
// out are all visited many times. The program must only ever end normally (and be started
// again), and its memory must stay flat.

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "form/driver.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define KEPLO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEPLO_UNDER_ASAN 1
#endif
#endif

namespace keplo {
namespace {

using test::ScriptedConsole;
using test::ScriptExhausted;

constexpr long TOTAL_KEYS = 100'000;
constexpr long WARM_UP_KEYS = 10'000;
constexpr std::uint32_t SEED = 0x6b65706c;

// The two-byte codes the key tables name, Ctrl+Break (0, 0) included.
constexpr std::array<std::uint8_t, 31> LISTED_SCANS = {
    59, 60, 61, 62, 63, 64, 65,  66,  67,  68,  133, 134, 71, 72, 73, 75,
    77, 79, 80, 81, 82, 83, 115, 116, 117, 118, 119, 23,  0,  14, 28};

// Random keys, weighted towards what moves the program from state to state.
class KeyMix {
 public:
  KeyCode next() {
    const int pick = percent_(random_);
    if (pick < 24) return one_of("acf12 ");           // selections, indexes, calculation
    if (pick < 50) return one_of("0123456789.-E+ ");  // typed values
    if (pick < 58) return KeyCode::character(13);     // Enter
    if (pick < 66) return page_key();
    if (pick < 74) return KeyCode::extended(LISTED_SCANS[listed_(random_)]);
    if (pick < 76) return KeyCode::extended(random_byte());  // any other two-byte code
    return KeyCode::character(random_byte());                // any character, 0 to 255
  }
  // Keys typed ahead together, now and then, as while the screen is drawn.
  int batch_size() { return percent_(random_) < 8 ? 2 + percent_(random_) % 4 : 1; }

 private:
  std::uint8_t random_byte() { return static_cast<std::uint8_t>(byte_(random_)); }
  KeyCode one_of(std::string_view keys) {
    return KeyCode::character(static_cast<std::uint8_t>(keys[random_byte() % keys.size()]));
  }
  // F1 or ';' to open the pages, Space, PgDn and 'Q' to turn them, Esc to leave them.
  KeyCode page_key() {
    switch (byte_(random_) % 6) {
      case 0: return KeyCode::extended(59);
      case 1: return KeyCode::character(';');
      case 2: return KeyCode::character(' ');
      case 3: return KeyCode::extended(81);
      case 4: return KeyCode::character('Q');
      default: return KeyCode::character(27);
    }
  }

  std::mt19937 random_{SEED};
  std::uniform_int_distribution<int> percent_{0, 99};
  std::uniform_int_distribution<std::size_t> listed_{0, LISTED_SCANS.size() - 1};
  std::uniform_int_distribution<int> byte_{0, 255};
};

// The process's resident memory now (not its peak), in bytes.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Hands out the keys a batch at a time, only when the program blocks for them, so that the
// script never holds more than one batch; notes which states the program waits in.
class EnduranceConsole : public ScriptedConsole {
 public:
  void attach(const TextScreen& screen) { screen_ = &screen; }

  KeyCode wait_key() override {
    if (screen_->editor_cursor_shape() != CursorShape::NONE) ++waits_editing;
    refill();
    return ScriptedConsole::wait_key();
  }
  void wait_for_input() override {
    note_wait();
    refill();
    ScriptedConsole::wait_for_input();
  }

  long keys_typed = 0;
  long resident_after_warm_up = 0;
  long waits_on_pages = 0;
  long waits_with_hint = 0;
  long waits_editing = 0;

 private:
  void note_wait() {
    if (screen_->window_bottom() == TextScreen::ROWS) ++waits_on_pages;
    if (screen_->row_text(11).find("1 or 2") != std::string::npos) ++waits_with_hint;
  }
  void refill() {
    if (!script_done() || keys_typed >= TOTAL_KEYS) return;
    std::vector<KeyCode> batch;
    for (int n = mix_.batch_size(); n > 0 && keys_typed < TOTAL_KEYS; --n, ++keys_typed) {
      batch.push_back(mix_.next());
    }
    type(std::move(batch));
    if (keys_typed >= WARM_UP_KEYS && resident_after_warm_up == 0) {
      resident_after_warm_up = resident_bytes();
    }
  }

  const TextScreen* screen_ = nullptr;
  KeyMix mix_;
};

TEST(Endurance, HundredThousandRandomKeysThroughRepeatedRuns) {
  test::TempDir dir;
  const std::string data_path = dir.file("keplo1.dat");
  EnduranceConsole console;
  int runs = 0, saved_ends = 0, break_ends = 0, uncaught_ends = 0;
  bool script_used_up = false;
  while (!script_used_up) {
    TextScreen screen;  // each run starts as a new process would
    console.attach(screen);
    const int pauses_before = console.pauses;
    try {
      const int status = exit_status(run_program(screen, console, data_path));
      ++runs;
      if (status == EXIT_UNCAUGHT) {
        ++uncaught_ends;
      } else {
        ASSERT_EQ(status, EXIT_NORMAL);
        // The break end pauses before its final key wait; F7 ends without a pause.
        (console.pauses > pauses_before ? break_ends : saved_ends) += 1;
      }
    } catch (const ScriptExhausted&) {
      script_used_up = true;
    }
    if (!script_used_up) {
      ASSERT_FALSE(screen.in_graphics_mode()) << "run " << runs << " left the display set up";
    }
  }
  EXPECT_EQ(console.keys_typed, TOTAL_KEYS);

  // Every state and every end was reached, many times.
  EXPECT_GT(console.waits_editing, 1000);
  EXPECT_GT(console.waits_with_hint, 1000);
  EXPECT_GT(console.waits_on_pages, 1000);
  EXPECT_GT(saved_ends, 10);
  EXPECT_GT(break_ends, 10);
  EXPECT_GT(uncaught_ends, 10);
  EXPECT_GT(console.beeps, 100);

  // Only the data file, whole: saves that were never interrupted leave nothing beside it.
  const std::string content = dir.read("keplo1.dat");
  EXPECT_TRUE(content.ends_with("\r\n")) << content;

#ifndef KEPLO_UNDER_ASAN
  // Under AddressSanitizer freed memory is held back in quarantine, so resident memory grows by
  // design; LeakSanitizer checks for leaks there instead.
  constexpr long SLACK = 4L << 20;
  EXPECT_LE(resident_bytes(), console.resident_after_warm_up + SLACK);
#endif

  std::cout << "[          ] " << console.keys_typed << " keys, " << runs << " runs (" << saved_ends
            << " saved, " << break_ends << " by break, " << uncaught_ends
            << " on a failure), waits: " << console.waits_editing << " editing, "
            << console.waits_with_hint << " with the hint, " << console.waits_on_pages
            << " on the pages; " << console.discarded << " keys discarded; resident "
            << console.resident_after_warm_up / 1024 << " KiB after " << WARM_UP_KEYS << " keys, "
            << resident_bytes() / 1024 << " KiB at the end\n";
}

}  // namespace
}  // namespace keplo
