#pragma once
// Turns the bytes a terminal sends into KeyCodes. Pure: bytes and the time they arrived in, codes
// out, so the lone-Esc timeout is tested without sleeping.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "keys/key_code.h"

namespace keplo {

// A lone Esc is decided when no further byte has followed within this time.
inline constexpr std::int64_t ESC_TIMEOUT_MS = 30;

class KeyDecoder {
 public:
  // erase_byte: the terminal's erase character (VERASE), which becomes Backspace (8) like 127.
  explicit KeyDecoder(std::uint8_t erase_byte = 127);

  // Appends bytes that arrived at time now_ms (a monotonic clock in milliseconds).
  void feed(std::string_view bytes, std::int64_t now_ms);
  // Appends bytes that end on a key's boundary, as a browser delivers each key in an event of its
  // own: Esc bytes left at their end are Esc keys at once, with no wait for a sequence.
  void feed_whole(std::string_view bytes, std::int64_t now_ms);
  // The next complete key, if any, at time now_ms. Unknown sequences are swallowed whole.
  std::optional<KeyCode> next(std::int64_t now_ms);
  // When a pending incomplete input will be decided, if one is pending: a lone Esc after
  // ESC_TIMEOUT_MS, an unfinished sequence (dropped) only after a long silence.
  std::optional<std::int64_t> deadline() const;
  // How long a console waiting for input at now_ms may sleep before it must poll again: -1 (until
  // a byte arrives) when nothing is pending, 0 when the deadline has passed. Both consoles' waits.
  std::int64_t wait_limit_ms(std::int64_t now_ms) const;
  // Forgets every byte not yet decoded.
  void reset();

 private:
  // Decodes every complete key of pending_ into ready_, then settles what is left at now_ms.
  void drain(std::int64_t now_ms);
  // Decides a lone Esc whose time is up, drops a stale or over-long sequence.
  void settle_tail(std::int64_t now_ms);
  // Swallows the rest of an over-long sequence byte by byte; false once it has ended.
  bool skip_overlong(std::uint8_t byte);

  std::string pending_;        // only ever the incomplete end of the input
  std::deque<KeyCode> ready_;  // decoded keys not yet taken by next()
  std::int64_t last_arrival_ms_ = 0;
  std::uint8_t erase_byte_;
  bool skipping_ = false;  // inside an over-long sequence that was dropped
};

// The code page 437 code of a Unicode code point, or nullopt when it has none.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace keplo
