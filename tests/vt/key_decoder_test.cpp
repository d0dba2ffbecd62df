#include "vt/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/key_printer.h"
#include "support/printable.h"
#include "vt/cp437_table.h"

namespace keplo {
namespace {

KeyCode ch(std::uint8_t c) { return KeyCode::character(c); }
KeyCode ext(std::uint8_t scan) { return KeyCode::extended(scan); }

std::string describe(const std::vector<KeyCode>& codes) {
  std::string text;
  for (const KeyCode& code : codes) text += key_name(code) + ' ';
  return text.empty() ? "(none)" : text;
}

// Every key the decoder has ready at time now_ms.
std::vector<KeyCode> take_all(KeyDecoder& decoder, std::int64_t now_ms) {
  std::vector<KeyCode> codes;
  while (const auto code = decoder.next(now_ms)) codes.push_back(*code);
  return codes;
}

// Feeds all bytes at once at time 0, then collects the keys well after every timeout.
std::vector<KeyCode> decode_at_once(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, 0);
  return take_all(decoder, 10'000);
}

struct Case {
  std::string bytes;
  std::vector<KeyCode> expected;
};

const std::string ESC = "\x1b";

// Sequences of xterm, VTE, the Linux console, screen/tmux and rxvt, and what they must give.
const std::vector<Case> KEY_TABLE = {
    // One-byte characters pass through.
    {"a", {ch('a')}},
    {"A", {ch('A')}},
    {"~", {ch('~')}},
    {" ", {ch(' ')}},
    {";", {ch(';')}},
    {"\x01", {ch(1)}},
    {"\x03", {ch(3)}},
    {"\x09", {ch(9)}},
    {"\x0a", {ch(10)}},
    {"\x0d", {ch(13)}},
    {"\x17", {ch(23)}},
    {"\x1c", {ch(28)}},
    {"\x1d", {ch(29)}},
    {"\x1f", {ch(31)}},
    {"\x7f", {ch(8)}},
    {"\x08", {ch(8)}},
    {std::string(1, '\0'), {}},
    // Function keys.
    {ESC + "OP", {ext(59)}},
    {ESC + "OQ", {ext(60)}},
    {ESC + "OR", {ext(61)}},
    {ESC + "OS", {ext(62)}},
    {ESC + "[11~", {ext(59)}},
    {ESC + "[12~", {ext(60)}},
    {ESC + "[13~", {ext(61)}},
    {ESC + "[14~", {ext(62)}},
    {ESC + "[[A", {ext(59)}},
    {ESC + "[[B", {ext(60)}},
    {ESC + "[[C", {ext(61)}},
    {ESC + "[[D", {ext(62)}},
    {ESC + "[[E", {ext(63)}},
    {ESC + "[15~", {ext(63)}},
    {ESC + "[17~", {ext(64)}},
    {ESC + "[18~", {ext(65)}},
    {ESC + "[19~", {ext(66)}},
    {ESC + "[20~", {ext(67)}},
    {ESC + "[21~", {ext(68)}},
    {ESC + "[23~", {ext(133)}},
    {ESC + "[24~", {ext(134)}},
    // Cursor keys.
    {ESC + "[A", {ext(72)}},
    {ESC + "[B", {ext(80)}},
    {ESC + "[C", {ext(77)}},
    {ESC + "[D", {ext(75)}},
    {ESC + "OA", {ext(72)}},
    {ESC + "OB", {ext(80)}},
    {ESC + "OC", {ext(77)}},
    {ESC + "OD", {ext(75)}},
    {ESC + "[H", {ext(71)}},
    {ESC + "[F", {ext(79)}},
    {ESC + "OH", {ext(71)}},
    {ESC + "OF", {ext(79)}},
    {ESC + "[1~", {ext(71)}},
    {ESC + "[7~", {ext(71)}},
    {ESC + "[4~", {ext(79)}},
    {ESC + "[8~", {ext(79)}},
    {ESC + "[2~", {ext(82)}},
    {ESC + "[3~", {ext(83)}},
    {ESC + "[5~", {ext(73)}},
    {ESC + "[6~", {ext(81)}},
    // Ctrl with cursor keys, xterm style.
    {ESC + "[1;5D", {ext(115)}},
    {ESC + "[1;5C", {ext(116)}},
    {ESC + "[1;5H", {ext(119)}},
    {ESC + "[1;5F", {ext(117)}},
    {ESC + "[6;5~", {ext(118)}},
    {ESC + "[5;5~", {ext(132)}},
    {ESC + "[1;5A", {ext(141)}},
    {ESC + "[1;5B", {ext(145)}},
    {ESC + "O5D", {ext(115)}},
    // rxvt.
    {ESC + "Oc", {ext(116)}},
    {ESC + "Od", {ext(115)}},
    {ESC + "Oa", {ext(141)}},
    {ESC + "Ob", {ext(145)}},
    {ESC + "[7^", {ext(119)}},
    {ESC + "[8^", {ext(117)}},
    {ESC + "[6^", {ext(118)}},
    {ESC + "[3$", {ext(83)}},    // Shift+Del
    {ESC + "[6@", {ext(118)}},   // Ctrl+Shift+PgDn
    {ESC + "[23$", {ext(135)}},  // Shift+F11
    {ESC + "[c", {ext(77)}},     // Shift+Right
    {ESC + "[25~", {}},          // shifted F3 on rxvt, F13 on xterm: swallowed
    {ESC + "[34~", {}},
    // Other modifiers give the PC's code for the combination; Shift with a cursor key is the key.
    {ESC + "[1;2D", {ext(75)}},
    {ESC + "[1;6C", {ext(116)}},     // Ctrl+Shift+Right
    {ESC + "[1;3A", {ext(152)}},     // Alt+Up
    {ESC + "[3;3~", {ext(163)}},     // Alt+Del
    {ESC + "[1;2P", {ext(84)}},      // Shift+F1
    {ESC + "[18;2~", {ext(90)}},     // Shift+F7
    {ESC + "[18;5~", {ext(100)}},    // Ctrl+F7
    {ESC + "[18;3~", {ext(110)}},    // Alt+F7
    {ESC + "[24;5~", {ext(138)}},    // Ctrl+F12
    {ESC + "[Z", {ext(15)}},         // Shift+Tab
    {ESC + ESC + "[A", {ext(152)}},  // rxvt's Alt+Up
    // Application keypad.
    {ESC + "OM", {ch(13)}},
    {ESC + "Oq", {ch('1')}},
    {ESC + "Ok", {ch('+')}},
    // Alt with a key.
    {ESC + "q", {ext(16)}},
    {ESC + "p", {ext(25)}},
    {ESC + "a", {ext(30)}},
    {ESC + "l", {ext(38)}},
    {ESC + "z", {ext(44)}},
    {ESC + "m", {ext(50)}},
    {ESC + "i", {ext(23)}},
    {ESC + "I", {ext(23)}},
    {ESC + "x", {ext(45)}},
    {ESC + "X", {ext(45)}},
    {ESC + "1", {ext(120)}},
    {ESC + "9", {ext(128)}},
    {ESC + "0", {ext(129)}},
    {ESC + "-", {ext(130)}},
    {ESC + "]", {ext(27)}},
    {ESC + "\x7f", {ext(14)}},
    {ESC + "\r", {ext(28)}},
    {ESC + " ", {ch(' ')}},
    {ESC + "!", {}},
    {ESC + "\x01", {}},
    {ESC + "\xc3\xa9", {}},  // Alt+é
    // Esc.
    {ESC, {ch(27)}},
    {ESC + ESC, {ch(27), ch(27)}},
    {ESC + ESC + "x", {ch(27), ext(45)}},
    // Unknown sequences are swallowed whole.
    {ESC + "[?1;2c", {}},     // device attributes
    {ESC + "[<0;12;5M", {}},  // SGR mouse
    {ESC + "[I", {}},         // focus in
    {ESC + "[O", {}},         // focus out
    {ESC + "[200~", {}},      // bracketed paste start
    {ESC + "[12;40R", {}},    // cursor report
    {ESC + "[1;2;3~", {}},
    {ESC + "[27;5;9~", {}},  // modifyOtherKeys
    {ESC + "[97;5u", {}},    // CSI u
    {ESC + "[1:2A", {}},
    {ESC + "[99~", {}},
    {ESC + "[E", {}},
    {ESC + "[ q", {}},
    {ESC + "Ow", {ch('7')}},
    {ESC + "OZ", {}},
    {ESC + "[[Z", {}},
    {ESC + "[" + std::string(50, '0') + "1;5D", {ext(115)}},  // long, but within the bound
    {ESC + "[" + std::string(70, '0') + "1;5D", {}},          // beyond it: dropped, never typed
    {ESC + "[" + std::string(70, '0') + "1;5Da", {ch('a')}},
    // A sequence broken off by a byte that cannot be in it: the byte is read on its own.
    {ESC + "[1;5\r", {ch(13)}},
    {ESC + "[" + ESC + "[A", {ext(72)}},
    {ESC + "[1\xc3\xa9", {ch(130)}},
    // Typed non-ASCII characters.
    {"\xc3\xa9", {ch(130)}},      // é
    {"\xc2\xb0", {ch(248)}},      // °
    {"\xc2\xb5", {ch(230)}},      // µ
    {"\xce\xbc", {ch(230)}},      // Greek mu
    {"\xe2\x84\xa6", {ch(234)}},  // ohm sign
    {"\xe2\x96\x91", {ch(176)}},  // ░
    {"\xc2\xa0", {ch(255)}},      // no-break space
    {"\xc3\x87", {ch(128)}},      // Ç
    {"\xe2\x82\xac", {}},         // € has no code
    {"\xf0\x9f\x98\x80", {}},     // emoji
    {"\xe2\x99\xa5", {}},         // ♥ would be Ctrl+C
    {"\xe2\x86\x90", {}},         // ← would be Esc
    // Invalid UTF-8 is dropped; the byte that broke a character off is read on its own.
    {"\xff", {}},
    {"\x80"
     "a",
     {ch('a')}},
    {"\xc3"
     "a",
     {ch('a')}},
    {"\xc0\xa9", {}},          // overlong form
    {"\xed\xa0\x80", {}},      // surrogate
    {"\xf4\x90\x80\x80", {}},  // beyond U+10FFFF
    {"\xe2\x96", {}},          // unfinished at the end
    // Several keys in one read.
    {"ab" + ESC + "[A" + "\xc3\xa9" + ESC + "OP" + "\r",
     {ch('a'), ch('b'), ext(72), ch(130), ext(59), ch(13)}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << test::printable(c.bytes); }

class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, AllAtOnce) {
  const Case& c = GetParam();
  EXPECT_EQ(describe(decode_at_once(c.bytes)), describe(c.expected)) << test::printable(c.bytes);
}

TEST_P(KeyTable, ByteByByteWithinTheTimeout) {
  const Case& c = GetParam();
  KeyDecoder decoder;
  std::vector<KeyCode> codes;
  std::int64_t now = 1000;
  for (const char b : c.bytes) {
    decoder.feed(std::string(1, b), now);
    for (const KeyCode& code : take_all(decoder, now + ESC_TIMEOUT_MS - 1)) codes.push_back(code);
    now += ESC_TIMEOUT_MS - 1;
  }
  for (const KeyCode& code : take_all(decoder, now + 10'000)) codes.push_back(code);
  EXPECT_EQ(describe(codes), describe(c.expected)) << test::printable(c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyTable, ::testing::ValuesIn(KEY_TABLE));

// Once ESC [ or ESC O has come, the rest may take its time: the key is never split.
TEST(KeyDecoder, SequenceIsNotSplitAfterItsIntroducer) {
  for (const std::string& bytes : {ESC + "[1;5D", ESC + "OP", ESC + "[[A", ESC + "[24~"}) {
    KeyDecoder decoder;
    decoder.feed(bytes.substr(0, 2), 0);
    std::int64_t now = 0;
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      now += 500;
      EXPECT_EQ(decoder.next(now), std::nullopt) << test::printable(bytes);
      decoder.feed(bytes.substr(i, 1), now);
    }
    const auto codes = take_all(decoder, now + 10'000);
    ASSERT_EQ(codes.size(), 1u) << test::printable(bytes);
    EXPECT_EQ(codes[0].size(), 2) << test::printable(bytes);
  }
}

TEST(KeyDecoder, LoneEscIsDecidedByTheTimeoutAndNotBefore) {
  KeyDecoder decoder;
  decoder.feed(ESC, 100);
  EXPECT_EQ(decoder.deadline(), 100 + ESC_TIMEOUT_MS);
  EXPECT_EQ(decoder.next(100), std::nullopt);
  EXPECT_EQ(decoder.next(100 + ESC_TIMEOUT_MS - 1), std::nullopt);
  EXPECT_EQ(decoder.next(100 + ESC_TIMEOUT_MS), ch(27));
  EXPECT_EQ(decoder.next(100 + ESC_TIMEOUT_MS), std::nullopt);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
}

// What a console's wait may sleep: until a byte when nothing is pending, until the lone Esc is
// decided, and not at all once that time has come.
TEST(KeyDecoder, WaitLimitRunsToTheDeadline) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.wait_limit_ms(100), -1);
  decoder.feed(ESC, 100);
  EXPECT_EQ(decoder.wait_limit_ms(100), ESC_TIMEOUT_MS);
  EXPECT_EQ(decoder.wait_limit_ms(100 + ESC_TIMEOUT_MS - 1), 1);
  EXPECT_EQ(decoder.wait_limit_ms(100 + ESC_TIMEOUT_MS), 0);
  EXPECT_EQ(decoder.wait_limit_ms(100 + 10 * ESC_TIMEOUT_MS), 0);
}

TEST(KeyDecoder, EscThenQuickLetterIsAlt) {
  KeyDecoder decoder;
  decoder.feed(ESC, 0);
  decoder.feed("x", ESC_TIMEOUT_MS - 1);
  EXPECT_EQ(describe(take_all(decoder, 1000)), describe({ext(45)}));
}

// The letter came after the timeout, even though nobody asked for a key in between.
TEST(KeyDecoder, EscThenLateLetterIsEscAndTheLetter) {
  KeyDecoder decoder;
  decoder.feed(ESC, 0);
  decoder.feed("x", ESC_TIMEOUT_MS);
  EXPECT_EQ(describe(take_all(decoder, ESC_TIMEOUT_MS)), describe({ch(27), ch('x')}));
}

TEST(KeyDecoder, EscThenLateBracketStartsNoSequence) {
  KeyDecoder decoder;
  decoder.feed(ESC, 0);
  decoder.feed("[A", 100);
  EXPECT_EQ(describe(take_all(decoder, 100)), describe({ch(27), ch('['), ch('A')}));
}

// A browser sends each key in an event of its own: an event's last Esc is the key at once, and
// the next event, however soon, is a key of its own (Esc then F7 at the same millisecond).
TEST(KeyDecoder, WholeEventsDecideTheirEscAtOnce) {
  KeyDecoder decoder;
  decoder.feed_whole(ESC, 5);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed_whole(ESC + "[18~", 5);
  decoder.feed_whole("x" + ESC + ESC, 5);
  EXPECT_EQ(describe(take_all(decoder, 5)), describe({ch(27), ext(65), ch('x'), ch(27), ch(27)}));
  // Within one event the bytes still make one key.
  decoder.feed_whole(ESC + "x", 5);
  EXPECT_EQ(describe(take_all(decoder, 5)), describe({ext(45)}));
}

TEST(KeyDecoder, KeysBeforeAPendingEscComeAtOnce) {
  KeyDecoder decoder;
  decoder.feed("ab" + ESC, 0);
  EXPECT_EQ(decoder.next(0), ch('a'));
  EXPECT_EQ(decoder.next(0), ch('b'));
  EXPECT_EQ(decoder.next(0), std::nullopt);
  EXPECT_EQ(decoder.deadline(), ESC_TIMEOUT_MS);
  EXPECT_EQ(decoder.next(ESC_TIMEOUT_MS), ch(27));
}

TEST(KeyDecoder, NoDeadlineWithoutAPendingEsc) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("a", 0);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("\xc3", 0);  // half a character waits for its other half, without a deadline
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("\xa9", 5000);
  EXPECT_EQ(describe(take_all(decoder, 5000)), describe({ch('a'), ch(130)}));
}

// A terminal that stops in the middle of a sequence does not hold the keyboard for ever.
TEST(KeyDecoder, StaleSequenceIsDroppedAfterLongSilence) {
  KeyDecoder decoder;
  decoder.feed(ESC + "[1;", 0);
  const auto deadline = decoder.deadline();
  ASSERT_TRUE(deadline.has_value());
  EXPECT_GT(*deadline, 10 * ESC_TIMEOUT_MS);
  EXPECT_EQ(decoder.next(*deadline - 1), std::nullopt);
  EXPECT_EQ(decoder.next(*deadline), std::nullopt);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("5D", *deadline + 1);  // the rest, much too late, is read as typed keys
  EXPECT_EQ(describe(take_all(decoder, *deadline + 1)), describe({ch('5'), ch('D')}));
}

TEST(KeyDecoder, EraseByteIsBackspace) {
  KeyDecoder decoder(8);
  decoder.feed("\x08\x7f", 0);
  EXPECT_EQ(describe(take_all(decoder, 0)), describe({ch(8), ch(8)}));

  KeyDecoder other(0x15);  // an unusual erase character, Ctrl+U
  other.feed(
      "\x15"
      "\x7f" +
          ESC + "\x15",
      0);
  EXPECT_EQ(describe(take_all(other, 0)), describe({ch(8), ch(8), ext(14)}));
}

TEST(KeyDecoder, OverlongGarbageIsBoundedAndSwallowedWhole) {
  KeyDecoder decoder;
  decoder.feed(ESC + "[", 0);
  for (int i = 0; i < 10'000; ++i) decoder.feed("1;", i);
  decoder.feed("Ax", 10'000);
  EXPECT_EQ(describe(take_all(decoder, 10'000)), describe({ch('x')}));
}

TEST(KeyDecoder, OverlongGarbageInOneReadIsSwallowed) {
  KeyDecoder decoder;
  decoder.feed(ESC + "[" + std::string(5000, '9'), 0);
  EXPECT_TRUE(decoder.deadline().has_value());
  decoder.feed("~a", 1);
  EXPECT_EQ(describe(take_all(decoder, 1)), describe({ch('a')}));
}

TEST(KeyDecoder, OverlongSequenceBrokenOffLetsTheByteThrough) {
  KeyDecoder decoder;
  decoder.feed(ESC + "[" + std::string(100, '1') + "\r", 0);
  EXPECT_EQ(describe(take_all(decoder, 0)), describe({ch(13)}));
  decoder.feed("a", 1);
  EXPECT_EQ(describe(take_all(decoder, 1)), describe({ch('a')}));
}

TEST(KeyDecoder, ResetForgetsPendingInput) {
  KeyDecoder decoder;
  decoder.feed("ab" + ESC + "[1;", 0);
  decoder.reset();
  EXPECT_EQ(decoder.next(10'000), std::nullopt);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("5D", 10'001);
  EXPECT_EQ(describe(take_all(decoder, 10'001)), describe({ch('5'), ch('D')}));
}

// However random input is split into reads (each within the Esc timeout of the last), the keys
// are the same as when it comes in one read.
TEST(KeyDecoder, SplittingNeverChangesTheKeys) {
  const std::string alphabet =
      ESC + ESC + ESC + "[[[OOO0123;;~^$@ADHPa~\r\x7f\x03\xc3\xa9\xe2\x96\x91";
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const auto length = std::uniform_int_distribution<int>(1, 90)(random);
    for (int i = 0; i < length; ++i) {
      bytes += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    KeyDecoder decoder;
    std::vector<KeyCode> codes;
    std::int64_t now = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto piece = std::uniform_int_distribution<std::size_t>(1, 5)(random);
      decoder.feed(std::string_view(bytes).substr(at, piece), now);
      at += piece;
      now += std::uniform_int_distribution<int>(0, ESC_TIMEOUT_MS - 1)(random);
      if (const auto code = decoder.next(now)) codes.push_back(*code);
    }
    for (const KeyCode& code : take_all(decoder, now + 10'000)) codes.push_back(code);
    ASSERT_EQ(describe(codes), describe(decode_at_once(bytes))) << test::printable(bytes);
  }
}

// The canonical xterm bytes of each key the program distinguishes.
struct Encoded {
  KeyCode code;
  std::string bytes;
};

const std::vector<Encoded> XTERM_ENCODING = {
    {ext(59), ESC + "OP"},
    {ext(60), ESC + "OQ"},
    {ext(61), ESC + "OR"},
    {ext(62), ESC + "OS"},
    {ext(63), ESC + "[15~"},
    {ext(64), ESC + "[17~"},
    {ext(65), ESC + "[18~"},
    {ext(66), ESC + "[19~"},
    {ext(67), ESC + "[20~"},
    {ext(68), ESC + "[21~"},
    {ext(133), ESC + "[23~"},
    {ext(134), ESC + "[24~"},
    {ext(71), ESC + "[H"},
    {ext(72), ESC + "[A"},
    {ext(73), ESC + "[5~"},
    {ext(75), ESC + "[D"},
    {ext(77), ESC + "[C"},
    {ext(79), ESC + "[F"},
    {ext(80), ESC + "[B"},
    {ext(81), ESC + "[6~"},
    {ext(82), ESC + "[2~"},
    {ext(83), ESC + "[3~"},
    {ext(115), ESC + "[1;5D"},
    {ext(116), ESC + "[1;5C"},
    {ext(117), ESC + "[1;5F"},
    {ext(118), ESC + "[6;5~"},
    {ext(119), ESC + "[1;5H"},
    {ext(23), ESC + "i"},
    {ch(27), ESC},
    {ch(32), " "},
    {ch(49), "1"},
    {ch(50), "2"},
    {ch(97), "a"},
    {ch(99), "c"},
    {ch(102), "f"},
    {ch(65), "A"},
    {ch(81), "Q"},
    {ch(59), ";"},
    {ch(23), "\x17"},
    {ch(13), "\r"},
    {ch(8), "\x7f"},
    {ch(9), "\t"},
    {ch(3), "\x03"},
    {ch(21), "\x15"},
    {ch(230), "\xc2\xb5"},
};

TEST(KeyDecoder, EveryDistinguishedKeyRoundTrips) {
  for (const Encoded& e : XTERM_ENCODING) {
    EXPECT_EQ(describe(decode_at_once(e.bytes)), describe({e.code})) << test::printable(e.bytes);
  }
}

// Every character of code page 437 from 128 up, typed as UTF-8, comes back as its code.
TEST(KeyDecoder, EveryHighCp437CharacterRoundTrips) {
  for (int code = 128; code < 256; ++code) {
    const char32_t cp = CP437_TO_UNICODE[static_cast<std::size_t>(code)];
    std::string utf8;
    if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    }
    EXPECT_EQ(describe(decode_at_once(utf8)), describe({ch(static_cast<std::uint8_t>(code))}))
        << code;
  }
}

TEST(Cp437FromUnicode, InvertsTheTable) {
  for (int code = 1; code < 256; ++code) {
    if (code == ' ') continue;
    const auto back = cp437_from_unicode(CP437_TO_UNICODE[static_cast<std::size_t>(code)]);
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_EQ(cp437_from_unicode(U' '), 32);
  EXPECT_EQ(cp437_from_unicode(U'a'), 97);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);
  EXPECT_EQ(cp437_from_unicode(U'\U0001F600'), std::nullopt);
}

}  // namespace
}  // namespace keplo
