#pragma once
// The narrow interface to the platform that everything above the terminal layer talks to:
// keys, beep and pauses. Whatever stands on the TextScreen is shown before any of these waits.

#include <string>
#include <vector>

#include "keys/key_code.h"

namespace keplo {

// The length of pause(): long enough to stop a key typed in the same instant from answering a
// final message's question not yet read.
inline constexpr int CONSOLE_PAUSE_MS = 600;

class Console {
 public:
  virtual ~Console() = default;

  // The next waiting key press, or the empty code at once when none is waiting.
  virtual KeyCode poll_key() = 0;
  // Waits for a key press and returns it; never empty.
  virtual KeyCode wait_key() = 0;
  // Called by a polling loop after an empty poll: returns when a key may be waiting. A loop that
  // calls this behaves as if it spun on poll_key, without burning the processor.
  virtual void wait_for_input() = 0;
  // Drops every key press typed ahead and not yet read.
  virtual void discard_pending() = 0;
  // The refusal sound of the line editor.
  virtual void beep() = 0;
  // A pause of a moment, with the screen shown (before a final message's key wait).
  virtual void pause() = 0;

  // What the form is doing, for a platform that offers more than the screen (the browser's page:
  // a keyboard of digits while a number is asked for, a button that copies the results). A
  // terminal needs neither.
  // A number is asked for (a prompt such as "C1 / pF : "), or no longer.
  virtual void note_number_entry(bool asking) { (void)asking; }
  // The values and the results on the screen, "C1 = 1000.0 pF" a line in the screen's order
  // (row by row, left to right), or none while no results are shown.
  virtual void note_results(const std::vector<std::string>& lines) { (void)lines; }
};

// Polls until a key press arrives, idling in between.
KeyCode next_key(Console& console);

}  // namespace keplo
