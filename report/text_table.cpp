#include "report/text_table.h"

#include <algorithm>

namespace keplo {

namespace {

void write_line(std::ostream& out, const std::vector<TextColumn>& columns,
                const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                int indent) {
  std::string line(static_cast<std::size_t>(indent), ' ');
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string cell = i < cells.size() ? cells[i] : std::string();
    const std::string padding(widths[i] - std::min(widths[i], display_width(cell)), ' ');
    if (i > 0) line.append(static_cast<std::size_t>(columns[i].gap), ' ');
    line += columns[i].right_aligned ? padding + cell : cell + padding;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  out << line << '\n';
}

}  // namespace

std::size_t display_width(const std::string& text) {
  // Every byte but a UTF-8 continuation byte starts a character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void write_text_table(std::ostream& out, const std::vector<TextColumn>& columns, std::size_t rows,
                      const RowMaker& row, int indent) {
  std::vector<std::size_t> widths;
  std::vector<std::string> headings;
  for (const TextColumn& column : columns) {
    widths.push_back(display_width(column.heading));
    headings.push_back(column.heading);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<std::string> cells = row(r);
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], display_width(cells[i]));
  }
  write_line(out, columns, headings, widths, indent);
  for (std::size_t r = 0; r < rows; ++r) write_line(out, columns, row(r), widths, indent);
}

}  // namespace keplo
