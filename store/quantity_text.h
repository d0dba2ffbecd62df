#pragma once
// The numbers of a measurement table and of the fit's options: a decimal with an optional unit
// ("470", "470p", "1nF", "500.8kHz", "502,37" with a decimal comma), converted to the fit's units
// (pF, kHz, dB) by moving the decimal exponent, so that a value reads to the same bits however
// it is written. And input text made safe to quote in a one-line message.

#include <optional>
#include <string>
#include <string_view>

namespace keplo {

// What a value measures, and so which units it may carry.
enum class UnitKind { C, f, A };

// The fit's unit of each quantity: "pF", "kHz", "dB".
const char* fit_unit(UnitKind q);

// The power of ten from `unit` to the fit's unit ("nF" is 3, "F" is 12, "Hz" is -3); none when
// `unit` is no unit of `q`. Case is ignored ("KHZ") but for the farad alone, "F", never "f" (which
// could be meant as femto); "uF" and "µF" are alike.
std::optional<int> unit_exponent(UnitKind q, std::string_view unit);

// Whether `word` is a unit of any quantity written out ("pF", "kHz", "dB"; no bare prefix).
bool is_unit_word(std::string_view word);

// "1.511,6" or "1,511.6": digit groups of three by one mark, the decimal by the other after
// them, which no reading could take otherwise. Takes the group marks out of `text` and returns
// its decimal mark; leaves `text` as it is and returns none for any other text.
std::optional<char> ungroup_digits(std::string& text);

// "1,000", "-4.700", "2,200pF": one mark before exactly three final digits, after one to three
// digits that do not start with 0. Such a number reads as a decimal or as a digit group (1 or
// 1000) alike; only another number of the table can tell which. An exponent makes it a decimal.
bool group_shaped(std::string_view s, char mark);

// "1 511,6", "1 511.6" (a no-break, narrow no-break or thin space), "1'517.48" (Swiss): digit
// groups of three by a mark that is never a decimal mark, taken out of `text`; false, and `text`
// as it was, when it holds none or not in groups of three.
bool remove_unambiguous_groups(std::string& text);

// "1,511,600": two digit groups or more by `group`, which no decimal has.
bool several_digit_groups(std::string_view text, char group);

// "1,000" or "1.511.600" (group ','/'.'): digit groups of three that end the number, taken out
// of `text`; false, and `text` as it was, for any other text. For a table whose decimal mark is
// known to be the other one.
bool remove_digit_groups(std::string& text, char group);

// A value read, or why not (`error` empty when read).
struct QuantityRead {
  double value = 0;
  std::string error;        // e.g. "'abc' is not a number", "'470xF': unknown unit 'xF'"
  bool unit_given = false;  // the text carried its own unit
};

// Reads `text` as a decimal (sign, digits, `decimal_mark`, exponent) with an optional unit of `q`
// after it, a bare prefix allowed ("470p", "1.5M"), blanks around the number and before the
// unit ignored. A value without a unit is in the column's
// unit, `column_exponent` powers of ten from the fit's.
QuantityRead read_quantity(std::string_view text, UnitKind q, int column_exponent,
                           char decimal_mark = '.');

// `text` in single quotes for a message: cut after 32 bytes, control and format characters
// (C0, DEL, C1 however encoded, bidirectional overrides, zero-width marks) and bytes that are no
// UTF-8 written as \xNN or \uNNNN, so that a message never moves the terminal's cursor or text.
std::string quoted(std::string_view text);

// The same escapes without the quotes and without the cut: for a file name in a message.
std::string escaped(std::string_view text);

}  // namespace keplo
