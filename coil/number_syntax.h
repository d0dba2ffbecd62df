#pragma once
// The number syntax shared by typed entry and the data file.

#include <string_view>

namespace keplo {

enum class NumberRejection {
  NONE,             // accepted
  REDO_FROM_START,  // not one acceptable number: "Redo from start" alone
  OVERFLOW,         // "Overflow", then "Redo from start"
  TYPE_MISMATCH,    // "Type mismatch", then "Redo from start"
};

struct ParsedNumber {
  float value = 0;
  NumberRejection rejection = NumberRejection::NONE;
  bool accepted() const { return rejection == NumberRejection::NONE; }
};

// A typed line: the whole line must be one number (an empty line is 0).
ParsedNumber parse_number(std::string_view line);

// A data-file item: blanks (space, TAB, CR, LF) anywhere are ignored and text after the number
// is ignored; a text without digits is 0. Only OVERFLOW and TYPE_MISMATCH reject.
ParsedNumber parse_file_number(std::string_view item);

// The text of a rejection that comes before "Redo from start" ("Overflow", "Type mismatch"),
// empty for REDO_FROM_START.
std::string_view rejection_text(NumberRejection rejection);

}  // namespace keplo
