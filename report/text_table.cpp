#include "report/text_table.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace keplo {

namespace {

struct Cell {
  std::string_view text;
  std::size_t width = 0;  // in characters
};

// Every row's cells end to end, and a length per cell, while the widths are found: the rows of
// a large table are a million numbers to format, made once. The cells are kept in blocks, a
// cell never split between two, so that they are never copied as they grow.
class StoredRows final : public TableRow {
 public:
  explicit StoredRows(const std::vector<TextColumn>& columns) : columns_(columns.size()) {
    for (const TextColumn& c : columns) widths_.push_back(display_width(c.heading));
  }

  void add(std::string_view cell) override {
    if (added_ == columns_) return;
    // A cell is a number or a name: four bytes of length are plenty, and their top bit marks a
    // cell of other width than length (characters of several bytes), counted again when written.
    if (cell.size() >= NOT_ITS_LENGTH) throw std::length_error("a table cell of more than 2 GiB");
    const std::size_t width = display_width(cell);
    widths_[added_] = std::max(widths_[added_], width);
    if (blocks_.empty() || blocks_.back().size() + cell.size() > blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(BLOCK, cell.size()));
    }
    blocks_.back().append(cell);
    lengths_.push_back(static_cast<std::uint32_t>(cell.size()) |
                       (width == cell.size() ? 0 : NOT_ITS_LENGTH));
    ++added_;
  }

  void end_row() {
    for (; added_ < columns_; ++added_) lengths_.push_back(0);
    added_ = 0;
  }

  const std::vector<std::size_t>& widths() const { return widths_; }
  void reserve(std::size_t rows) { lengths_.reserve(rows * columns_); }

  // The cells in the order they were added.
  class Reader {
   public:
    explicit Reader(const StoredRows& rows) : rows_(rows) {}
    Cell next() {
      const std::uint32_t stored = rows_.lengths_[cell_++];
      const std::size_t length = stored & ~NOT_ITS_LENGTH;
      if (length == 0) return {};
      // A cell that did not fit its block's room opened the next block.
      if (at_ + length > rows_.blocks_[block_].size()) {
        ++block_;
        at_ = 0;
      }
      const std::string_view text = std::string_view(rows_.blocks_[block_]).substr(at_, length);
      at_ += length;
      return {text, (stored & NOT_ITS_LENGTH) != 0 ? display_width(text) : length};
    }

   private:
    const StoredRows& rows_;
    std::size_t cell_ = 0, block_ = 0, at_ = 0;
  };

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 20;
  static constexpr std::uint32_t NOT_ITS_LENGTH = std::uint32_t{1} << 31;
  std::size_t columns_;
  std::vector<std::size_t> widths_;
  std::size_t added_ = 0;  // cells of the row being made
  std::vector<std::string> blocks_;
  std::vector<std::uint32_t> lengths_;
};

std::size_t width_of(std::string_view text) {
  // Every byte but a UTF-8 continuation byte starts a character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Appends one line: the indent, each column's cell padded to its width after its gap, and the
// newline, the line's trailing blanks taken off. The room for the widest the line can be is made
// blank at once and the cells copied into it: a million lines are too many for an append per
// piece.
void append_line(std::string& out, const std::vector<TextColumn>& columns, const Cell* cells,
                 const std::vector<std::size_t>& widths, int indent) {
  const std::size_t start = out.size();
  std::size_t room = static_cast<std::size_t>(indent) + 1;
  for (std::size_t i = 0; i < columns.size(); ++i)
    room += static_cast<std::size_t>(columns[i].gap) + widths[i] + cells[i].text.size();
  out.resize(start + room, ' ');
  char* const line = out.data() + start;
  char* p = line + indent;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string_view cell = cells[i].text;
    const std::size_t padding = widths[i] - std::min(widths[i], cells[i].width);
    if (i > 0) p += columns[i].gap;
    if (columns[i].right_aligned) p += padding;
    p = std::copy(cell.begin(), cell.end(), p);
    if (!columns[i].right_aligned) p += padding;
  }
  while (p > line && p[-1] == ' ') --p;
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

std::size_t display_width(std::string_view text) { return width_of(text); }

void write_text_table(std::ostream& out, const std::vector<TextColumn>& columns, std::size_t rows,
                      const RowMaker& row, int indent) {
  const std::size_t n = columns.size();
  StoredRows stored(columns);
  stored.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    row(r, stored);
    stored.end_row();
  }
  std::vector<Cell> cells(n);
  for (std::size_t i = 0; i < n; ++i)
    cells[i] = {columns[i].heading, display_width(columns[i].heading)};
  std::string text;
  append_line(text, columns, cells.data(), stored.widths(), indent);
  StoredRows::Reader stored_cells(stored);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < n; ++i) cells[i] = stored_cells.next();
    append_line(text, columns, cells.data(), stored.widths(), indent);
    if (text.size() >= (1 << 16)) {
      out << text;
      text.clear();
    }
  }
  out << text;
}

}  // namespace keplo
