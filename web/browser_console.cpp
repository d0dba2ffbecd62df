// The console in a browser tab. The page (site/keplo-page.js) keeps the bytes the widget sent in a
// queue and resolves the program's waits; the functions below are the whole bridge to it:
//   Module.keplo.take(capacity)          the bytes of the next key event (at most capacity)
//   Module.keplo.waitInput(timeout_ms)   a promise resolved when bytes (or a restart) arrive
//   Module.keplo.write(bytes)            a frame for the widget
//   Module.keplo.beep(), .typed(), .restartRequested
//   Module.keplo.asking(flag)            a number is asked for (1) or no longer (0)
//   Module.keplo.results(text)           the values and results shown, a line each ("" for none)

#include "web/browser_console.h"

#include <emscripten.h>

#include <string>
#include <string_view>

namespace {

// JavaScript inside the macros: clang-format would read it as C++ (and break "=>").
// clang-format off
EM_JS(int, keplo_take_input, (char* buffer, int capacity), {
  var bytes = Module.keplo.take(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// Resolves when input arrives, the page asks for a restart, or timeout_ms pass (never, if < 0).
EM_ASYNC_JS(void, keplo_wait_input, (int timeout_ms), {
  await Module.keplo.waitInput(timeout_ms);
});

EM_ASYNC_JS(void, keplo_sleep, (int ms), {
  await new Promise((resolve) => setTimeout(resolve, ms));
});

EM_JS(void, keplo_write, (const char* bytes, int length), {
  Module.keplo.write(HEAPU8.slice(bytes, bytes + length));
});

EM_JS(void, keplo_beep, (), { Module.keplo.beep(); });

EM_JS(void, keplo_note_typed, (), { Module.keplo.typed(); });

EM_JS(int, keplo_restart_requested, (), { return Module.keplo.restartRequested ? 1 : 0; });

EM_JS(void, keplo_note_asking, (int asking), { Module.keplo.asking(asking !== 0); });

EM_JS(void, keplo_note_results, (const char* text), {
  Module.keplo.results(UTF8ToString(text));
});
// clang-format on

}  // namespace

namespace keplo {

namespace {

constexpr int INPUT_CHUNK = 4096;  // the page splits a longer event (a paste) into pieces
constexpr const char* HIDE_CURSOR = "\x1b[?25l";

std::int64_t now_ms() { return static_cast<std::int64_t>(emscripten_get_now()); }

void send(std::string_view bytes) {
  if (!bytes.empty()) keplo_write(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

BrowserConsole::BrowserConsole(const TextScreen& screen)
    : screen_(screen), renderer_(ColorMode::TRUECOLOR) {
  send(HIDE_CURSOR);
}

void BrowserConsole::present() {
  send(renderer_.frame(screen_, TextScreen::ROWS, TextScreen::COLUMNS));
}

void BrowserConsole::read_available() {
  char buffer[INPUT_CHUNK];
  for (;;) {
    int count = keplo_take_input(buffer, INPUT_CHUNK);
    if (count <= 0) return;
    // Each take is one browser event, whole: an Esc there waits for no sequence, so Esc and a key
    // right after it stay two keys however fast they come.
    decoder_.feed_whole(std::string_view(buffer, static_cast<std::size_t>(count)), now_ms());
  }
}

void BrowserConsole::check_restart() const {
  if (keplo_restart_requested()) throw RestartRequested{};
}

void BrowserConsole::note_key(const KeyCode& code) {
  if (typed_noted_ || !is_key(code, static_cast<char>(keys::ENTER))) return;
  typed_noted_ = true;
  keplo_note_typed();
}

KeyCode BrowserConsole::poll_key() {
  check_restart();
  read_available();
  std::optional<KeyCode> code = decoder_.next(now_ms());
  if (!code) return KeyCode();
  note_key(*code);
  return *code;
}

KeyCode BrowserConsole::wait_key() { return next_key(*this); }

void BrowserConsole::wait_for_input() {
  present();
  // Bytes queued since the last poll make the page resolve at once. A timer only while a lone Esc
  // waits to be decided; otherwise the tab sleeps until a key.
  keplo_wait_input(static_cast<int>(decoder_.wait_limit_ms(now_ms())));
  check_restart();
}

void BrowserConsole::discard_pending() {
  read_available();
  decoder_.reset();
}

void BrowserConsole::beep() { keplo_beep(); }

void BrowserConsole::pause() {
  present();
  keplo_sleep(CONSOLE_PAUSE_MS);
}

void BrowserConsole::note_number_entry(bool asking) { keplo_note_asking(asking ? 1 : 0); }

void BrowserConsole::note_results(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  keplo_note_results(text.c_str());
}

}  // namespace keplo
