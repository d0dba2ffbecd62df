#include "report/text_table.h"

#include <algorithm>
#include <string_view>

namespace keplo {

namespace {

std::size_t width_of(std::string_view text) {
  // Every byte but a UTF-8 continuation byte starts a character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Appends one line: the indent, each column's cell padded to its width after its gap, and the
// newline, the line's trailing blanks taken off.
void append_line(std::string& out, const std::vector<TextColumn>& columns,
                 const std::string_view* cells, const std::vector<std::size_t>& widths,
                 int indent) {
  const std::size_t start = out.size();
  out.append(static_cast<std::size_t>(indent), ' ');
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::size_t padding = widths[i] - std::min(widths[i], width_of(cells[i]));
    if (i > 0) out.append(static_cast<std::size_t>(columns[i].gap), ' ');
    if (columns[i].right_aligned)
      out.append(padding, ' ').append(cells[i]);
    else
      out.append(cells[i]).append(padding, ' ');
  }
  const std::size_t last = out.find_last_not_of(' ');
  out.resize(last == std::string::npos || last < start ? start : last + 1);
  out += '\n';
}

}  // namespace

std::size_t display_width(const std::string& text) { return width_of(text); }

void write_text_table(std::ostream& out, const std::vector<TextColumn>& columns, std::size_t rows,
                      const RowMaker& row, int indent) {
  // Each row made once: its cells kept end to end in one buffer while the widths are found (the
  // rows of a large table are a million numbers to format), then written a block at a time.
  const std::size_t n = columns.size();
  std::vector<std::size_t> widths;
  std::vector<std::string_view> cells(n);
  for (std::size_t i = 0; i < n; ++i) {
    widths.push_back(display_width(columns[i].heading));
    cells[i] = columns[i].heading;
  }
  std::string store;
  std::vector<std::size_t> ends;
  ends.reserve(rows * n);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<std::string> made = row(r);
    for (std::size_t i = 0; i < n; ++i) {
      if (i < made.size()) {
        widths[i] = std::max(widths[i], display_width(made[i]));
        store += made[i];
      }
      ends.push_back(store.size());
    }
  }
  std::string text;
  append_line(text, columns, cells.data(), widths, indent);
  std::size_t begin = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t end = ends[r * n + i];
      cells[i] = std::string_view(store).substr(begin, end - begin);
      begin = end;
    }
    append_line(text, columns, cells.data(), widths, indent);
    if (text.size() >= (1 << 16)) {
      out << text;
      text.clear();
    }
  }
  out << text;
}

}  // namespace keplo
