#include "keys/key_code.h"

namespace keplo {

std::string KeyCode::bytes() const {
  std::string s;
  if (size_ >= 1) s.push_back(static_cast<char>(first_));
  if (size_ >= 2) s.push_back(static_cast<char>(second_));
  return s;
}

KeyCode last_byte(const KeyCode& code) {
  if (code.empty()) return {};
  return KeyCode::character(code.byte(code.size() - 1));
}

bool is_key(const KeyCode& code, char c) {
  return code.size() == 1 && code.byte(0) == static_cast<std::uint8_t>(c);
}

std::string key_name(const KeyCode& code) {
  if (code.empty()) return "none";
  if (code.size() == 2) return std::to_string(code.byte(0)) + "," + std::to_string(code.byte(1));
  return std::to_string(code.byte(0));
}

bool last_byte_is(const KeyCode& code, std::uint8_t value) {
  return !code.empty() && code.byte(code.size() - 1) == value;
}

}  // namespace keplo
