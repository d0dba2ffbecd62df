#pragma once
// The code of one key press: empty (no key waiting), one character byte (code page 437), or two
// bytes, 0 and the PC keyboard scan code, for function, cursor and editing keys and Alt keys.

#include <cstdint>
#include <string>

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

// Scan codes and characters the program distinguishes.
namespace keys {
inline constexpr std::uint8_t F1 = 59, F7 = 65, F10 = 68, F11 = 133, F12 = 134;
inline constexpr std::uint8_t HOME = 71, UP = 72, PGUP = 73, LEFT = 75, RIGHT = 77;
inline constexpr std::uint8_t END = 79, DOWN = 80, PGDN = 81, INS = 82, DEL = 83;
inline constexpr std::uint8_t CTRL_LEFT = 115, CTRL_RIGHT = 116, CTRL_END = 117;
inline constexpr std::uint8_t CTRL_PGDN = 118, CTRL_HOME = 119, ALT_I = 23;
inline constexpr std::uint8_t ESC = 27, ENTER = 13, BACKSPACE = 8, TAB = 9, CTRL_C = 3;
}  // namespace keys

}  // namespace keplo
