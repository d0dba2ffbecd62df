#pragma once
// The real platform: the controlling terminal in raw mode, drawing the TextScreen, reading keys.

#include <memory>
#include <optional>
#include <string>

#include "keys/console.h"
#include "screen/text_screen.h"

namespace keplo {

class TerminalConsole : public Console {
 public:
  // Why this process cannot run full-screen (input or output not a terminal, TERM=dumb), if so.
  static std::optional<std::string> unusable_reason();

  // Takes the terminal: raw mode, alternate screen, hidden cursor, signal handlers that restore it.
  explicit TerminalConsole(const TextScreen& screen);
  // Restores the terminal exactly as it was.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  KeyCode poll_key() override;
  KeyCode wait_key() override;
  void wait_for_input() override;
  void discard_pending() override;
  void beep() override;
  void pause() override;

  // Sends whatever changed on the screen since the last frame.
  void present();
  // Gives the terminal back (idempotent); the destructor calls it.
  void restore();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace keplo
