#include "store/table_line.h"

#include <cstddef>
#include <utility>

namespace keplo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_field(char c) { return is_blank(c) || c == ',' || c == ';' || c == '#'; }

// The length of the spreadsheet error value ("#DIV/0!") that starts `s` and ends its field, or 0.
// A spreadsheet writes it unquoted where a number should be; it is no comment.
std::size_t error_value_length(std::string_view s) {
  if (s.empty() || s.front() != '#') return 0;  // every one starts so: most fields at one look
  for (std::string_view error : SPREADSHEET_ERRORS) {
    if (s.starts_with(error) && (s.size() == error.size() || is_blank(s[error.size()]) ||
                                 s[error.size()] == ',' || s[error.size()] == ';'))
      return error.size();
  }
  return 0;
}

}  // namespace

bool TableLine::blank() const {
  for (const TableField& f : fields) {
    if (f.quoted || !f.text.empty()) return false;
  }
  return true;
}

std::string cut_table_line(std::string_view s, TableLine& line) {
  line.fields.clear();
  line.gaps.clear();
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  if (i == s.size() || (s[i] == '#' && error_value_length(s.substr(i)) == 0)) return {};
  for (;;) {
    TableField field;
    if (const std::size_t length = error_value_length(s.substr(i)); length > 0) {
      field.text = s.substr(i, length);
      i += length;
    } else if (s[i] == '"') {
      // "" inside a quoted field is one quote, as spreadsheets write it.
      field.quoted = true;
      for (++i;; ++i) {
        if (i == s.size()) return "a quote is not closed";
        if (s[i] == '"' && (i + 1 == s.size() || s[i + 1] != '"')) break;
        if (s[i] == '"') ++i;
        field.text.push_back(s[i]);
      }
      ++i;
      if (i < s.size() && !ends_field(s[i])) return "a separator is missing after a quoted field";
    } else {
      const std::size_t start = i;
      while (i < s.size() && !ends_field(s[i])) ++i;
      field.text.assign(s.substr(start, i - start));
    }
    const bool digit_before = !field.quoted && !field.text.empty() && is_digit(field.text.back());
    line.fields.push_back(std::move(field));

    const std::size_t start = i;
    bool tab = false;
    while (i < s.size() && is_blank(s[i])) tab |= s[i++] == '\t';
    if (i == s.size() || (s[i] == '#' && error_value_length(s.substr(i)) == 0)) return {};
    Gap gap = tab ? Gap::TAB : Gap::BLANK;
    if (s[i] == ',' || s[i] == ';') {
      const char separator = s[i++];
      const bool tight = i - start == 1 && digit_before && i < s.size() && is_digit(s[i]);
      gap = separator == ';' ? Gap::SEMICOLON : tight ? Gap::TIGHT_COMMA : Gap::COMMA;
      while (i < s.size() && is_blank(s[i])) ++i;
      // A separator at the end: an empty last field.
      if (i == s.size() || (s[i] == '#' && error_value_length(s.substr(i)) == 0)) {
        line.gaps.push_back(gap);
        line.fields.emplace_back();
        return {};
      }
    }
    line.gaps.push_back(gap);
  }
}

void join_words(TableLine& line, bool (*joins)(std::string_view)) {
  bool any = false;
  for (std::size_t i = 1; i < line.fields.size() && !any; ++i)
    any = line.gaps[i - 1] == Gap::BLANK && joins(line.fields[i].text);
  if (!any) return;  // most lines: no copy
  std::vector<TableField> fields;
  std::vector<Gap> gaps;
  for (std::size_t i = 0; i < line.fields.size(); ++i) {
    TableField& f = line.fields[i];
    if (i > 0 && line.gaps[i - 1] == Gap::BLANK && !f.quoted && joins(f.text) &&
        !fields.back().text.empty() && !fields.back().quoted) {
      fields.back().text += " " + f.text;
      continue;
    }
    if (i > 0) gaps.push_back(line.gaps[i - 1]);
    fields.push_back(std::move(f));
  }
  line.fields = std::move(fields);
  line.gaps = std::move(gaps);
}

}  // namespace keplo
