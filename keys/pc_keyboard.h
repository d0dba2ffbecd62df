#pragma once
// The PC keyboard's scan codes, the one table of them: the key decoder (vt/) gives these codes for
// what a terminal sends, and the named keys of keys/key_code.h are taken from it.

#include <array>
#include <cstdint>
#include <string_view>

namespace keplo::keys {

// The scan codes of one key alone and with Shift, Ctrl or Alt.
struct PcKey {
  std::uint8_t plain, shift, ctrl, alt;
};

// F1-F12.
inline constexpr std::array<PcKey, 12> FUNCTION_KEYS = {{
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};
inline constexpr PcKey HOME_KEY{71, 71, 119, 151};
inline constexpr PcKey UP_KEY{72, 72, 141, 152};
inline constexpr PcKey PGUP_KEY{73, 73, 132, 153};
inline constexpr PcKey LEFT_KEY{75, 75, 115, 155};
inline constexpr PcKey RIGHT_KEY{77, 77, 116, 157};
inline constexpr PcKey END_KEY{79, 79, 117, 159};
inline constexpr PcKey DOWN_KEY{80, 80, 145, 160};
inline constexpr PcKey PGDN_KEY{81, 81, 118, 161};
inline constexpr PcKey INS_KEY{82, 82, 146, 162};
inline constexpr PcKey DEL_KEY{83, 83, 147, 163};
inline constexpr PcKey BACKTAB_KEY{15, 15, 148, 165};  // Shift+Tab; Alt+Tab is its alt code

// Alt with a letter or digit: each row of the keyboard numbers its keys from its first code.
struct AltRow {
  std::string_view keys;
  std::uint8_t first_scan;
};
inline constexpr std::array<AltRow, 4> ALT_ROWS = {
    {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}, {"1234567890-=", 120}}};

// Alt with the unshifted US punctuation outside those rows.
struct AltPunctuation {
  char key;
  std::uint8_t scan;
};
inline constexpr std::array<AltPunctuation, 8> ALT_PUNCTUATION = {
    {{']', 27}, {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {',', 51}, {'.', 52}, {'/', 53}}};
inline constexpr std::uint8_t ALT_BACKSPACE = 14;
inline constexpr std::uint8_t ALT_ENTER = 28;

// The Alt code of a lower-case letter or a digit of ALT_ROWS; 0 for any other character.
constexpr std::uint8_t alt_scan(char c) {
  for (const AltRow& row : ALT_ROWS) {
    const std::size_t at = row.keys.find(c);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.first_scan + at);
  }
  return 0;
}

}  // namespace keplo::keys
