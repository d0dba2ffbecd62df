#pragma once
// A console for headless tests: keys come from a script in batches. A batch becomes "typed" when
// the program next blocks (wait_for_input, wait_key), so keys typed ahead are modelled exactly.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "keys/console.h"
#include "screen/text_screen.h"
#include "support/key_printer.h"

namespace keplo::test {

// Thrown when the program blocks for input after the script has run out.
struct ScriptExhausted {};

class ScriptedConsole : public Console {
 public:
  // Adds one batch of keys, typed together while the program is busy.
  ScriptedConsole& type(std::vector<KeyCode> keys);
  // Adds every character of `text` as its own one-key batch.
  ScriptedConsole& type_text(std::string_view text);
  // Adds one batch holding every character of `text`.
  ScriptedConsole& type_ahead(std::string_view text);
  // Adds one batch holding a single key.
  ScriptedConsole& press(KeyCode key);
  // Runs `action` when the program blocks for the next batch, before its keys are typed: the
  // world changing while the user looks at the screen (a disk freed, a file made writable).
  ScriptedConsole& then(std::function<void()> action);

  KeyCode poll_key() override;
  KeyCode wait_key() override;
  void wait_for_input() override;
  void discard_pending() override;
  void beep() override { ++beeps; }
  void pause() override { ++pauses; }

  // Keeps a copy of `screen` each time the program blocks for the next batch: what the user saw
  // while it waited. blocked(0) is the screen before the first batch was typed.
  void watch(const TextScreen& screen) { watched_ = &screen; }
  const TextScreen& seen() const { return history_.empty() ? blank_ : history_.back(); }
  const TextScreen& blocked(size_t i) const { return history_.at(i); }
  size_t blocks() const { return history_.size(); }

  int beeps = 0;
  int pauses = 0;
  int discarded = 0;
  bool script_done() const { return batches_.empty() && typed_.empty(); }

 private:
  void release_batch();
  const TextScreen* watched_ = nullptr;
  std::vector<TextScreen> history_;
  TextScreen blank_;
  std::deque<std::vector<KeyCode>> batches_;
  std::deque<std::function<void()>> actions_;  // actions_[i] runs before batches_[i] is typed
  std::function<void()> next_action_;
  std::deque<KeyCode> typed_;
};

// Shorthands for keys.
KeyCode ch(char c);
KeyCode ext(unsigned scan);

}  // namespace keplo::test
