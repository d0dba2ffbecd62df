#pragma once
// The code of one key press: empty (no key waiting), one character byte (code page 437), or two
// bytes, 0 and the PC keyboard scan code, for function, cursor and editing keys and Alt keys.

#include <cstdint>
#include <string>

#include "keys/pc_keyboard.h"

namespace keplo {

class KeyCode {
 public:
  KeyCode() = default;  // the empty code
  static KeyCode character(std::uint8_t code) { return KeyCode(1, code, 0); }
  static KeyCode extended(std::uint8_t scan) { return KeyCode(2, 0, scan); }

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t byte(int i) const { return i == 0 ? first_ : second_; }
  std::string bytes() const;  // the code as a byte string of its length
  bool operator==(const KeyCode&) const = default;

 private:
  KeyCode(int size, std::uint8_t first, std::uint8_t second)
      : size_(size), first_(first), second_(second) {}
  int size_ = 0;
  std::uint8_t first_ = 0;
  std::uint8_t second_ = 0;
};

// The last byte of a code as a one-byte code; the empty code gives the empty code.
KeyCode last_byte(const KeyCode& code);

// Whole-code match: exactly the one-byte code `c`; a two-byte code never passes.
bool is_key(const KeyCode& code, char c);

// Last-byte match: the one-byte code `value`, or any two-byte code with scan code `value`.
bool last_byte_is(const KeyCode& code, std::uint8_t value);

// The text of a code as the key probe and the tests show it: a one-byte code as its decimal value
// ("97"), a two-byte code as "0,scan" ("0,59" for F1), the empty code as "none".
std::string key_name(const KeyCode& code);

// Scan codes and characters the program distinguishes (the scan codes from keys/pc_keyboard.h).
namespace keys {
inline constexpr std::uint8_t F1 = FUNCTION_KEYS[0].plain, F7 = FUNCTION_KEYS[6].plain;
inline constexpr std::uint8_t F10 = FUNCTION_KEYS[9].plain, F11 = FUNCTION_KEYS[10].plain;
inline constexpr std::uint8_t F12 = FUNCTION_KEYS[11].plain;
inline constexpr std::uint8_t HOME = HOME_KEY.plain, UP = UP_KEY.plain, PGUP = PGUP_KEY.plain;
inline constexpr std::uint8_t LEFT = LEFT_KEY.plain, RIGHT = RIGHT_KEY.plain, END = END_KEY.plain;
inline constexpr std::uint8_t DOWN = DOWN_KEY.plain, PGDN = PGDN_KEY.plain, INS = INS_KEY.plain;
inline constexpr std::uint8_t DEL = DEL_KEY.plain;
inline constexpr std::uint8_t CTRL_LEFT = LEFT_KEY.ctrl, CTRL_RIGHT = RIGHT_KEY.ctrl;
inline constexpr std::uint8_t CTRL_END = END_KEY.ctrl, CTRL_PGDN = PGDN_KEY.ctrl;
inline constexpr std::uint8_t CTRL_HOME = HOME_KEY.ctrl;
inline constexpr std::uint8_t ALT_I = alt_scan('i'), ALT_X = alt_scan('x');
// Ctrl+Break arrives as the two-byte code 0,0.
inline constexpr std::uint8_t CTRL_BREAK = 0;

// Characters: the control codes by their Ctrl letter (Ctrl+B is 2, Ctrl+] is 29).
inline constexpr std::uint8_t NUL = 0, CTRL_B = 2, CTRL_C = 3, CTRL_E = 5, CTRL_F = 6, BELL = 7;
inline constexpr std::uint8_t BACKSPACE = 8, TAB = 9, CTRL_J = 10, CTRL_K = 11, CTRL_L = 12;
inline constexpr std::uint8_t ENTER = 13, CTRL_N = 14, CTRL_R = 18, CTRL_T = 20, CTRL_U = 21;
inline constexpr std::uint8_t ESC = 27, CTRL_BACKSLASH = 28, CTRL_RIGHT_BRACKET = 29;
inline constexpr std::uint8_t CTRL_CARET = 30, CTRL_UNDERSCORE = 31;
}  // namespace keys

}  // namespace keplo
