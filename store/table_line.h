#pragma once
// One line of a measurement table cut into its fields, and what separates them: the part of the
// table reader that knows quotes, comments and separators but not what the fields mean.

#include <string>
#include <string_view>
#include <vector>

namespace keplo {

// What stands between two fields.
enum class Gap {
  BLANK,        // spaces only
  TAB,          // blanks with a tab among them
  COMMA,        // a comma, with blanks or beside a field that is no digit
  TIGHT_COMMA,  // a comma right between two digits: a separator or a decimal comma
  SEMICOLON,    // a semicolon, blanks around it or not
};

struct TableField {
  std::string text;
  bool quoted = false;
};

struct TableLine {
  std::vector<TableField> fields;  // none for a blank line or a comment
  std::vector<Gap> gaps;           // gaps[i] between fields[i] and fields[i + 1]
  // True when every field is empty and unquoted (";;;", as spreadsheets write an empty row).
  bool blank() const;
};

// The error values spreadsheets write into a cell whose formula failed.
inline constexpr std::string_view SPREADSHEET_ERRORS[] = {"#DIV/0!", "#N/A",   "#VALUE!", "#REF!",
                                                          "#NUM!",   "#NAME?", "#NULL!"};

// Cuts `text` (one line, its end taken off) into fields; a '#' outside quotes ends it, but for a
// spreadsheet's error value ("#DIV/0!") standing as a field of its own. Returns
// an empty string and fills `line`, or says what is wrong ("a quote is not closed").
std::string cut_table_line(std::string_view text, TableLine& line);

// Joins each field that `joins` (a unit, "470 pF") to the field before it when only blanks
// stand between them, so that a value written with a blank before its unit stays one field.
void join_words(TableLine& line, bool (*joins)(std::string_view));

}  // namespace keplo
