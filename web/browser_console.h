#pragma once
// The console in a browser tab: frames go to the page's terminal widget (xterm.js) as the escape
// sequences a terminal receives, keys come back as the bytes the widget sends. Every wait is an
// await on the page (Asyncify), so an idle tab sleeps.

#include <cstdint>
#include <string>
#include <vector>

#include "keys/console.h"
#include "screen/text_screen.h"
#include "vt/key_decoder.h"
#include "vt/renderer.h"

namespace keplo {

// Thrown out of a wait when the page asks for a fresh start (a data file was loaded): it ends
// run_program without a save, and the entry point starts the program again.
struct RestartRequested {};

class BrowserConsole : public Console {
 public:
  // Hides the widget's own cursor; the line editor draws its cursor in the cells.
  explicit BrowserConsole(const TextScreen& screen);

  KeyCode poll_key() override;
  KeyCode wait_key() override;
  void wait_for_input() override;
  void discard_pending() override;
  void beep() override;
  void pause() override;
  // The page raises a keyboard of digits while a number is asked for, and copies the results.
  void note_number_entry(bool asking) override;
  void note_results(const std::vector<std::string>& lines) override;

  // Sends whatever changed on the screen since the last frame.
  void present();

 private:
  // Feeds the bytes the page has queued to the decoder.
  void read_available();
  // Raises RestartRequested when the page has asked for it.
  void check_restart() const;
  // Tells the page, once a run, that a line was finished with Enter: a value may have been typed.
  void note_key(const KeyCode& code);

  const TextScreen& screen_;
  Renderer renderer_;
  KeyDecoder decoder_;
  bool typed_noted_ = false;
};

}  // namespace keplo
