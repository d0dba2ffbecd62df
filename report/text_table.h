#pragma once
// A table of text for a terminal: columns aligned by their widths in characters (UTF-8 aware),
// headings over them, no trailing blanks. The rows are made on demand, twice (once to measure,
// once to write), so a table of a million rows costs no more memory than one row.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace keplo {

struct TextColumn {
  std::string heading;
  bool right_aligned = true;
  int gap = 2;  // blanks before the column (none before the first)
};

// The cells of row `index`, one per column; missing cells are blank.
using RowMaker = std::function<std::vector<std::string>(std::size_t index)>;

// Writes the headings and `rows` rows, each line indented by `indent` blanks.
void write_text_table(std::ostream& out, const std::vector<TextColumn>& columns, std::size_t rows,
                      const RowMaker& row, int indent = 0);

// The number of characters of a UTF-8 text.
std::size_t display_width(const std::string& text);

}  // namespace keplo
