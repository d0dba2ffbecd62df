#include "vt/key_decoder.h"

#include <array>
#include <cstddef>
#include <vector>

#include "vt/cp437_table.h"

// What the decoder understands, and the choices it makes:
// - Bytes 1-31 and printable ASCII are their own codes; 127 and the erase byte are Backspace (8);
//   NUL (Ctrl+Space, Ctrl+@) is dropped.
// - Cursor, editing and function keys as xterm, VTE, the Linux console, screen/tmux and rxvt send
//   them (CSI and SS3 forms). Modifiers (CSI 1;m X, CSI n;m ~, rxvt's ^ @ $ finals and
//   ESC O a..d) give the PC keyboard's own code for the combination: Ctrl+Left 0,115, Alt+F1
//   0,104, Ctrl+Up 0,141 and so on; Shift with a cursor key is the plain key, as on a PC.
// - ESC followed by a character is Alt with that key: letters, digits and the unshifted US
//   punctuation give their PC Alt codes (Alt+] is 0,27), Alt+Space is Space; others are dropped.
// - UTF-8 characters become their code page 437 code (128-255); characters without one, and the
//   glyphs of codes below 128 (a typed heart must not act as Ctrl+C), are dropped.
// - Any other CSI or SS3 sequence is swallowed whole, mouse and focus reports included.
// - A lone ESC is Esc once ESC_TIMEOUT_MS pass without a further byte. Once ESC [ or ESC O has
//   arrived the sequence is never split; only if the terminal then stays silent for
//   STALE_SEQUENCE_MS is the unfinished sequence dropped, so a lost byte cannot hang the keyboard.
// - A pending sequence longer than MAX_SEQUENCE_BYTES is dropped, and the rest of it swallowed.

namespace keplo {

namespace {

constexpr std::uint8_t ESC_BYTE = 0x1B;
constexpr std::int64_t STALE_SEQUENCE_MS = 1000;
constexpr std::size_t MAX_SEQUENCE_BYTES = 64;
constexpr int MAX_PARAMETER = 9999;  // larger numbers name no key; capped to avoid overflow

// What an incomplete input is waiting for.
enum class Wait { NOTHING, ESCAPE, SEQUENCE, CHARACTER };

// One decoding step: `used` bytes make one key (or nothing, when they are swallowed); used == 0
// means the input is the incomplete start of something and `wait` says what.
struct Step {
  std::size_t used = 0;
  std::optional<KeyCode> key;
  Wait wait = Wait::NOTHING;
};

Step need_more(Wait wait) { return {0, std::nullopt, wait}; }
Step take(std::size_t used, std::optional<KeyCode> key = std::nullopt) {
  return {used, key, Wait::NOTHING};
}

std::uint8_t byte_at(std::string_view in, std::size_t i) {
  return static_cast<std::uint8_t>(in[i]);
}

// ---- PC codes of the cursor, editing and function keys --------------------------------------

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The scan codes of keys/pc_keyboard.h, the one table of them.
using keys::BACKTAB_KEY;
using keys::DEL_KEY;
using keys::DOWN_KEY;
using keys::END_KEY;
using keys::FUNCTION_KEYS;
using keys::HOME_KEY;
using keys::INS_KEY;
using keys::LEFT_KEY;
using keys::PcKey;
using keys::PGDN_KEY;
using keys::PGUP_KEY;
using keys::RIGHT_KEY;
using keys::UP_KEY;

// With several modifiers held the PC reports Alt before Ctrl before Shift.
KeyCode pc_code(const PcKey& key, Modifiers held) {
  if (held.alt) return KeyCode::extended(key.alt);
  if (held.ctrl) return KeyCode::extended(key.ctrl);
  if (held.shift) return KeyCode::extended(key.shift);
  return KeyCode::extended(key.plain);
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt.
Modifiers xterm_modifiers(int parameter) {
  Modifiers held;
  if (parameter <= 1) return held;
  const int bits = parameter - 1;
  held.shift = (bits & 1) != 0;
  held.alt = (bits & 2) != 0 || (bits & 8) != 0;
  held.ctrl = (bits & 4) != 0;
  return held;
}

// The key of a CSI or SS3 sequence ending in a letter: ESC [ A, ESC O P, ESC [ 1;5 D.
const PcKey* letter_key(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return &UP_KEY;
    case 'B': return &DOWN_KEY;
    case 'C': return &RIGHT_KEY;
    case 'D': return &LEFT_KEY;
    case 'H': return &HOME_KEY;
    case 'F': return &END_KEY;
    case 'P': return &FUNCTION_KEYS[0];
    case 'Q': return &FUNCTION_KEYS[1];
    case 'R': return &FUNCTION_KEYS[2];
    case 'S': return &FUNCTION_KEYS[3];
    default: return nullptr;
  }
}

// rxvt's lower-case forms: ESC O a..d with Ctrl, ESC [ a..d with Shift.
const PcKey* rxvt_arrow_key(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'a': return &UP_KEY;
    case 'b': return &DOWN_KEY;
    case 'c': return &RIGHT_KEY;
    case 'd': return &LEFT_KEY;
    default: return nullptr;
  }
}

std::size_t key_index(int i) { return static_cast<std::size_t>(i); }

// The key of ESC [ n ~ by its number. 25-34 (shifted function keys on some terminals, F13-F20
// on others) mean different keys on different terminals and are left out.
const PcKey* numbered_key(int number) {
  switch (number) {
    case 1:
    case 7: return &HOME_KEY;
    case 2: return &INS_KEY;
    case 3: return &DEL_KEY;
    case 4:
    case 8: return &END_KEY;
    case 5: return &PGUP_KEY;
    case 6: return &PGDN_KEY;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return &FUNCTION_KEYS[key_index(number - 11)];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return &FUNCTION_KEYS[key_index(number - 12)];
    case 23:
    case 24: return &FUNCTION_KEYS[key_index(number - 13)];
    default: return nullptr;
  }
}

// Keypad keys in application mode (ESC O p is keypad 0, ESC O M keypad Enter).
std::optional<KeyCode> keypad_key(std::uint8_t final_byte) {
  if (final_byte == 'M') return KeyCode::character(keys::ENTER);
  if (final_byte == 'X') return KeyCode::character('=');
  if (final_byte >= 'j' && final_byte <= 'y') {
    constexpr std::string_view KEYPAD = "*+,-./0123456789";
    return KeyCode::character(static_cast<std::uint8_t>(KEYPAD[final_byte - 'j']));
  }
  return std::nullopt;
}

// The numbers of a parameter string "1;5"; an empty field is 0. Nullopt for the private and
// sub-parameter forms (?, <, =, >, :), which no key uses.
std::optional<std::vector<int>> parse_parameters(std::string_view text) {
  std::vector<int> numbers;
  if (text.empty()) return numbers;
  numbers.push_back(0);
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& n = numbers.back();
      n = n > MAX_PARAMETER ? n : n * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

// The modifiers of a letter-final sequence: none, "m", or "1;m".
std::optional<Modifiers> letter_modifiers(const std::vector<int>& numbers) {
  if (numbers.empty()) return Modifiers{};
  if (numbers.size() == 1) return xterm_modifiers(numbers[0]);
  if (numbers.size() == 2 && numbers[0] <= 1) return xterm_modifiers(numbers[1]);
  return std::nullopt;
}

std::optional<KeyCode> with_alt(const PcKey* key, std::optional<Modifiers> held, bool alt) {
  if (key == nullptr || !held) return std::nullopt;
  held->alt = held->alt || alt;
  return pc_code(*key, *held);
}

std::optional<KeyCode> ss3_key(const std::vector<int>& numbers, std::uint8_t final_byte, bool alt) {
  if (numbers.empty() && !alt) {
    if (const auto key = keypad_key(final_byte)) return key;
  }
  if (numbers.empty() && rxvt_arrow_key(final_byte) != nullptr) {
    return with_alt(rxvt_arrow_key(final_byte), Modifiers{false, false, true}, alt);
  }
  return with_alt(letter_key(final_byte), letter_modifiers(numbers), alt);
}

std::optional<KeyCode> csi_key(const std::vector<int>& numbers, std::uint8_t final_byte, bool alt) {
  switch (final_byte) {
    case '~':
    case '^':
    case '@':
    case '$': {
      if (numbers.empty() || numbers.size() > 2) return std::nullopt;
      Modifiers held = numbers.size() == 2 ? xterm_modifiers(numbers[1]) : Modifiers{};
      if (final_byte == '^') held.ctrl = true;
      if (final_byte == '@') held.ctrl = held.shift = true;
      if (final_byte == '$') held.shift = true;
      return with_alt(numbered_key(numbers[0]), held, alt);
    }
    case 'Z': return with_alt(&BACKTAB_KEY, letter_modifiers(numbers), alt);
    default: break;
  }
  if (numbers.empty() && rxvt_arrow_key(final_byte) != nullptr) {
    return with_alt(rxvt_arrow_key(final_byte), Modifiers{true, false, false}, alt);
  }
  return with_alt(letter_key(final_byte), letter_modifiers(numbers), alt);
}

// The key a whole sequence stands for, or nullopt when it is to be swallowed.
std::optional<KeyCode> sequence_key(char introducer, std::string_view parameters,
                                    std::string_view intermediates, std::uint8_t final_byte,
                                    bool alt) {
  if (!intermediates.empty()) return std::nullopt;
  const auto numbers = parse_parameters(parameters);
  if (!numbers) return std::nullopt;
  return introducer == 'O' ? ss3_key(*numbers, final_byte, alt)
                           : csi_key(*numbers, final_byte, alt);
}

// rxvt ends its Shift forms with '$' (ESC [ 3 $), which is otherwise an intermediate byte.
bool is_rxvt_shift_form(std::string_view parameters, std::string_view intermediates) {
  if (parameters.empty() || !intermediates.empty()) return false;
  for (const char c : parameters) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_parameter_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// A sequence whose introducer ('[' or 'O') is at in[at]. ESC [ [ A..E is the Linux console's F1-F5.
Step decode_sequence(std::string_view in, std::size_t at, bool alt) {
  const char introducer = in[at];
  const std::size_t start = at + 1;
  if (introducer == '[' && start < in.size() && in[start] == '[') {
    if (start + 1 >= in.size()) return need_more(Wait::SEQUENCE);
    const std::uint8_t f = byte_at(in, start + 1);
    if (!is_final_byte(f)) return take(start + 1);
    const bool is_function = f >= 'A' && f <= 'E';
    return take(start + 2,
                is_function ? with_alt(&FUNCTION_KEYS[f - 'A'], Modifiers{}, alt) : std::nullopt);
  }
  // A sequence too long to have come from a key names none, however it was split into reads.
  const auto key_of = [&](std::size_t end, std::string_view parameters,
                          std::string_view intermediates, std::uint8_t final_byte) {
    return end > MAX_SEQUENCE_BYTES
               ? std::nullopt
               : sequence_key(introducer, parameters, intermediates, final_byte, alt);
  };
  std::size_t intermediates_at = std::string_view::npos;
  for (std::size_t i = start; i < in.size(); ++i) {
    const std::uint8_t b = byte_at(in, i);
    const std::size_t split = intermediates_at == std::string_view::npos ? i : intermediates_at;
    const std::string_view parameters = in.substr(start, split - start);
    const std::string_view intermediates = in.substr(split, i - split);
    if (is_parameter_byte(b)) continue;
    if (is_intermediate_byte(b)) {
      if (b == '$' && introducer == '[' && is_rxvt_shift_form(parameters, intermediates)) {
        return take(i + 1, key_of(i + 1, parameters, intermediates, b));
      }
      if (intermediates_at == std::string_view::npos) intermediates_at = i;
      continue;
    }
    if (is_final_byte(b)) {
      return take(i + 1, key_of(i + 1, parameters, intermediates, b));
    }
    // A byte no sequence may hold (a control, ESC, non-ASCII): the sequence was broken off.
    // Drop what came of it and let the byte be read on its own.
    return take(i);
  }
  return need_more(Wait::SEQUENCE);
}

// ---- Characters -------------------------------------------------------------------------------

// The length of a UTF-8 character from its first byte; 0 for a byte that cannot start one.
std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether b may follow in position `index`; the second byte is narrowed to refuse overlong
// forms, surrogates and code points above U+10FFFF.
bool is_utf8_continuation(std::uint8_t lead, std::size_t index, std::uint8_t b) {
  if (index == 1) {
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  }
  return b >= 0x80 && b <= 0xBF;
}

Step decode_utf8(std::string_view in) {
  const std::uint8_t lead = byte_at(in, 0);
  const std::size_t length = utf8_length(lead);
  if (length == 0) return take(1);
  char32_t code_point = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= in.size()) return need_more(Wait::CHARACTER);
    const std::uint8_t b = byte_at(in, i);
    if (!is_utf8_continuation(lead, i, b)) return take(i);
    code_point = (code_point << 6) | (b & 0x3F);
  }
  const auto code = cp437_from_unicode(code_point);
  if (!code || *code < 0x80) return take(length);
  return take(length, KeyCode::character(*code));
}

// Alt with a character key: the PC's Alt code, Space for Alt+Space, nothing for the rest.
std::optional<KeyCode> alt_key(std::uint8_t c, std::uint8_t erase_byte) {
  if (c == 0x7F || (c == erase_byte && c != 0)) return KeyCode::extended(keys::ALT_BACKSPACE);
  if (c == '\r') return KeyCode::extended(keys::ALT_ENTER);
  if (c == '\t') return KeyCode::extended(BACKTAB_KEY.alt);
  if (c == ' ') return KeyCode::character(' ');
  const std::uint8_t lower = (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
  if (const std::uint8_t scan = keys::alt_scan(static_cast<char>(lower))) {
    return KeyCode::extended(scan);
  }
  for (const keys::AltPunctuation& p : keys::ALT_PUNCTUATION) {
    if (static_cast<char>(c) == p.key) return KeyCode::extended(p.scan);
  }
  return std::nullopt;
}

Step decode_escape(std::string_view in, std::uint8_t erase_byte) {
  if (in.size() < 2) return need_more(Wait::ESCAPE);
  const std::uint8_t c = byte_at(in, 1);
  if (c == '[' || c == 'O') return decode_sequence(in, 1, false);
  if (c == ESC_BYTE) {
    // ESC ESC [ ... is Alt with a sequence (rxvt); otherwise the first ESC is Esc by itself.
    if (in.size() < 3) return need_more(Wait::ESCAPE);
    if (in[2] == '[' || in[2] == 'O') return decode_sequence(in, 2, true);
    return take(1, KeyCode::character(ESC_BYTE));
  }
  if (c >= 0x80) {
    // Alt with a non-ASCII character: swallow the character whole.
    const Step character = decode_utf8(in.substr(1));
    if (character.used == 0) return need_more(character.wait);
    return take(1 + character.used);
  }
  return take(2, alt_key(c, erase_byte));
}

Step decode_step(std::string_view in, std::uint8_t erase_byte) {
  const std::uint8_t b = byte_at(in, 0);
  if (b == ESC_BYTE) return decode_escape(in, erase_byte);
  if (b >= 0x80) return decode_utf8(in);
  if (b == 0) return take(1);
  if (b == 0x7F || b == erase_byte) return take(1, KeyCode::character(8));
  return take(1, KeyCode::character(b));
}

}  // namespace

KeyDecoder::KeyDecoder(std::uint8_t erase_byte) : erase_byte_(erase_byte) {}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  drain(now_ms);  // an Esc left waiting may have timed out before these bytes came
  pending_.append(bytes);
  last_arrival_ms_ = now_ms;
  drain(now_ms);
}

void KeyDecoder::feed_whole(std::string_view bytes, std::int64_t now_ms) {
  feed(bytes, now_ms);
  drain(now_ms + ESC_TIMEOUT_MS);
}

std::optional<KeyCode> KeyDecoder::next(std::int64_t now_ms) {
  drain(now_ms);
  if (ready_.empty()) return std::nullopt;
  const KeyCode code = ready_.front();
  ready_.pop_front();
  return code;
}

std::int64_t KeyDecoder::wait_limit_ms(std::int64_t now_ms) const {
  const std::optional<std::int64_t> due = deadline();
  if (!due) return -1;
  return *due > now_ms ? *due - now_ms : 0;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (skipping_) return last_arrival_ms_ + STALE_SEQUENCE_MS;
  if (pending_.empty()) return std::nullopt;
  switch (decode_step(pending_, erase_byte_).wait) {
    case Wait::ESCAPE: return last_arrival_ms_ + ESC_TIMEOUT_MS;
    case Wait::SEQUENCE: return last_arrival_ms_ + STALE_SEQUENCE_MS;
    default: return std::nullopt;
  }
}

void KeyDecoder::reset() {
  pending_.clear();
  ready_.clear();
  skipping_ = false;
}

bool KeyDecoder::skip_overlong(std::uint8_t byte) {
  if (is_parameter_byte(byte) || is_intermediate_byte(byte)) return true;
  skipping_ = false;
  return is_final_byte(byte);
}

void KeyDecoder::drain(std::int64_t now_ms) {
  const std::string_view in = pending_;
  std::size_t at = 0;
  while (at < in.size()) {
    if (skipping_) {
      if (skip_overlong(byte_at(in, at))) ++at;
      continue;
    }
    const Step step = decode_step(in.substr(at), erase_byte_);
    if (step.used == 0) break;
    if (step.key) ready_.push_back(*step.key);
    at += step.used;
  }
  pending_.erase(0, at);
  settle_tail(now_ms);
}

void KeyDecoder::settle_tail(std::int64_t now_ms) {
  const std::int64_t quiet_ms = now_ms - last_arrival_ms_;
  if (pending_.empty()) {
    if (skipping_ && quiet_ms >= STALE_SEQUENCE_MS) skipping_ = false;
    return;
  }
  const Wait wait = decode_step(pending_, erase_byte_).wait;
  if (pending_.size() > MAX_SEQUENCE_BYTES) {
    pending_.clear();
    skipping_ = wait == Wait::SEQUENCE;
  } else if (wait == Wait::ESCAPE && quiet_ms >= ESC_TIMEOUT_MS) {
    // Only ESC bytes are left ("ESC" or "ESC ESC"): each is an Esc key.
    ready_.insert(ready_.end(), pending_.size(), KeyCode::character(ESC_BYTE));
    pending_.clear();
  } else if (wait == Wait::SEQUENCE && quiet_ms >= STALE_SEQUENCE_MS) {
    pending_.clear();
  }
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  // Look-alikes that the table holds under another code point.
  switch (code_point) {
    case 0x03B2: return 225;  // Greek beta shares the sharp s
    case 0x03BC: return 230;  // Greek mu as the micro sign
    case 0x2126: return 234;  // ohm sign as Greek Omega
    default: break;
  }
  for (std::size_t code = 1; code < CP437_TO_UNICODE.size(); ++code) {
    if (code != ' ' && CP437_TO_UNICODE[code] == code_point) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

}  // namespace keplo
