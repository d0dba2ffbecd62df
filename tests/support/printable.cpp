/*
 * Handles each byte as unsigned char, so that bytes from 0x80 up compare as large values and print
 * as two hex digits.
 */
#include "support/printable.h"

#include <cstdio>

namespace keplo::test {

std::string printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) {
      text += "ESC ";
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace keplo::test
