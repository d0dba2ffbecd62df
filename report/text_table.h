#pragma once
// A table of text for a terminal: columns aligned by their widths in characters (UTF-8 aware),
// headings over them, no trailing blanks. Each row is made once, its cells kept end to end
// until every width is known, then the lines are written a block at a time.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace keplo {

struct TextColumn {
  std::string heading;
  bool right_aligned = true;
  int gap = 2;  // blanks before the column (none before the first)
};

// The cells of one row as its maker adds them, left to right; cells not added are blank, cells
// beyond the columns are dropped.
class TableRow {
 public:
  virtual void add(std::string_view cell) = 0;

 protected:
  ~TableRow() = default;
};

// Adds the cells of row `index` to `row`.
using RowMaker = std::function<void(std::size_t index, TableRow& row)>;

// Writes the headings and `rows` rows, each line indented by `indent` blanks.
void write_text_table(std::ostream& out, const std::vector<TextColumn>& columns, std::size_t rows,
                      const RowMaker& row, int indent = 0);

// The number of characters of a UTF-8 text.
std::size_t display_width(std::string_view text);

}  // namespace keplo
